#pragma once

#include "model/QVGroupItem.h"
#include "model/QVImageFileItem.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QMimeData;
class QVAppDelegate;
class QVImageBrowserView;
class QVMainWindowController;

// The small commands of the main window on the browser: renaming one photo
// file in place, copying the selected photos' files to the clipboard, the
// four Select All commands, Find, and the regroup that follows the arrival
// of place names. One object serves one run; the controller's slots make
// it. Main thread only.
class QVEditCommands {
public:
    QVEditCommands(QVAppDelegate& delegate, QVMainWindowController& controller);

    // ---- Rename ---------------------------------------------------------------------
    // Whether `name` can be a file name in a folder: one path component, not
    // empty, "." or "..", without "/" or a control character (U+0000 to
    // U+001F, U+007F to U+009F).
    static bool isValidFileName(const QString& name);
    // The name committed in a name field (`contextObj` the field's photo,
    // else the one photo selected over all groups): the file is renamed in
    // its folder, never over another item, and the catalogue follows; a
    // name that only changes letter case is a rename too. When the
    // catalogue cannot take the new name the file gets its old one back.
    // Every failure is told in an alert on the window and changes nothing.
    // The photo is regrouped when the smart filter in force has a
    // file-name criterion. Answers whether the photo was renamed.
    bool textFieldDidFinished(const QVariant& contextObj, const QString& text);
    // The Rename command: the browser's name field on the one selected photo.
    bool canRename() const;
    void rename();

    // ---- Clipboard ---------------------------------------------------------------------
    // The selected photos of the open groups (also while the large view is
    // shown), as file URLs, their paths as text and the file managers'
    // copied-files list; nothing without such a photo.
    void copy();
    static QMimeData* mimeDataForPaths(const QStringList& paths);

    // ---- Selection ----------------------------------------------------------------------
    void selectAll();
    void selectAllInSameGroup();
    void selectAllInSameFolder();
    void selectAllInSameGroupAndFolder();
    // The toolbar's search field takes the keyboard, the toolbar shown first.
    void find();

    // ---- Place names arrived --------------------------------------------------------------
    // While grouping by place, or filtering by a place criterion, regroups
    // every photo of a place group still without a place (keeping no
    // scroll position).
    void reverseGeoFinished();
    // The chains of every photo, selected or not and collapsed groups
    // included, whose leaf group or one above it is a place group (type 14)
    // without a place yet (the null object).
    static QList<QVGroupItem::Chain> chainsWaitingForPlace(const QVImageBrowserView& browser);

private:
    QVImageBrowserView* browser() const;
    void alert(const QString& message) const;
    // After one of the Select All commands: the browser told when it
    // changed, and given the keyboard in every case.
    void selectionCommandDone(bool changed);

    QVAppDelegate& m_delegate;
    QVMainWindowController& m_controller;
};
