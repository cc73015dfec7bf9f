#pragma once

#include "mainwindow/QVSourceTreeDataSource.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>

class QVAppDelegate;
class QWidget;

// The commands that change which root folders the source list shows and
// how the user moves through it: adding a folder (through a folder panel,
// and for files opened from outside), taking back a root removed earlier,
// removing roots from the list (their catalogue rows stay), switching
// whether scans include subfolders, and going back and forward through the
// folder history. The main window makes one where it needs it: it holds
// nothing but the delegate, the source list (may be null) and the source
// bar whose recursion button follows the switch (may be null). Main thread
// only.
class QVSourceListCommands {
public:
    explicit QVSourceListCommands(QVAppDelegate& delegate, QVSourceTreeDataSource* sourceList,
                                  QWidget* sourceBar = nullptr);

    // The delegate's source list, when it is this layer's.
    static QVSourceTreeDataSource* sourceListOf(const QVAppDelegate& delegate);

    // The folder panel, then the browser's tip is brought up to date.
    void addFolderAlias();
    // A folder panel (folders only, one choice, no new folders) as a sheet
    // on the main window, at `startPath` when given. A chosen folder other
    // than `startPath` drops the opened files; the choice is added after
    // the current event. The completion gets 1, or 0 when cancelled.
    void doAddFolder(const QString& startPath, std::function<void(int result)> completion);
    // Adds the folder as a root and selects it (which scans it): a root
    // there already says so, one removed from the list earlier comes back
    // with its catalogue rows; a new one gets its bookmark and row and takes
    // over the catalogued folders of the roots around it.
    void doAddFolder(const QString& folderPath);
    void alertFolderAliasIsAlreadyExist();

    // Removes the roots of the selected rows (each once).
    void removeFolderAlias();
    // Marks the roots removed (in the catalogue, and on the roots whose row
    // was written) and takes their rows out of the list; a running scan of
    // a selected root is cancelled first. Nothing is deleted.
    void doRemoveFolderAliasArray(const QVSourceTreeDataSource::AliasItemList& items);

    // Switches subfolders in or out of the scans and scans again.
    void recurseSubFolder();
    // The source bar's recursion button (its child with the "tag" 4) shows
    // whether subfolders are included.
    void updateSourceBarBtn();
    // Segment 0 goes back, 1 forward: to the nearest entry of the history
    // with rows still there, selected without a new entry.
    void back(int segment);

    // The recursion button's images, "subFolder_s" (included) and
    // "subFolder_n".
    static QIcon subFolderImage(bool included);

private:
    QVAppDelegate& m_delegate;
    QPointer<QVSourceTreeDataSource> m_sourceList;
    QPointer<QWidget> m_sourceBar;
};
