#pragma once

#include "mainwindow/QVFileTransferRun.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QMimeData;
class QVAppDelegate;
class QVImageImporterManager;
class QVMainMenu;
class QVMainWindowController;
class QWidget;

// The main window's file commands on photos: copy and move into a chosen
// folder (the selected photos, or the whole shown tree into folders named
// after its groups), duplicate beside themselves, and paste of image files
// from the clipboard into the folder selected in the source list. Each run
// goes under the progress sheet (QVFileTransferRun) and writes no catalogue
// row: the touched folders that lie in the shown folders are scanned again,
// and after a move the shown photos are checked against the disk. Made for
// each command; a folder panel's completion makes a new one. Main thread
// only.
class QVFileCommands {
public:
    explicit QVFileCommands(QVMainWindowController& controller);

    // The File menu's Copy To (7), Move To (8), Duplicate (9) and the Edit
    // menu's Paste (5).
    static void bindCommands(QVMainWindowController& controller, QVMainMenu& menu);

    // ---- Copy, move and duplicate ----------------------------------------------------
    // The folder panel, then the selected photos (outside collapsed groups)
    // copied or moved into the chosen folder.
    void doCopyMoveTo(bool move);
    // The folder panel, then every photo of the shown tree copied or moved
    // into nested folders named after its groups.
    void doGroupCopyMoveTo(bool move);
    // The selected photos (outside collapsed groups) copied beside themselves.
    void doDuplicate();
    // The panels' completions.
    void copyMoveFilesToFolder(const QString& folder, bool move);
    void copyMoveGroupTreeToFolder(const QString& folder, bool move);
    // The files at `paths` (photos or not) copied or moved into `folder` the
    // same way, with the same follow-up: for files dropped on a folder.
    void copyMoveFilesToFolder(const QStringList& paths, const QString& folder, bool move);

    // The re-scan pairs [folder, NO] of the touched folders that lie at or
    // inside one of the folders selected in the source list.
    static QVariantList collectRescanFolders(const QStringList& touchedFolders, const QStringList& selectedFolders);

    // ---- Paste ------------------------------------------------------------------------------
    // Copies the image files on the clipboard into the one folder selected
    // in the source list; never in the large view.
    void doPaste();
    // The folder paste would copy into: the path of the one selected folder
    // of the source list; empty otherwise.
    QString pasteDestination() const;
    // Whether paste has something to do now (the menu's rule).
    bool canPaste() const;
    // The local files of the clipboard's URL lists ("text/uri-list", and the
    // desktop's copied-files list) that the image readers take, in order;
    // folders and other files are left out.
    static QStringList pasteboardImagePaths(const QMimeData* data, QVImageImporterManager* manager);

    // ---- The folder panel -----------------------------------------------------------------
    // One folder, new folders allowed, window-modal on `window` and titled
    // `title` (the command's name); the completion runs at the next turn
    // after the panel accepted a folder.
    static void chooseFolder(QWidget* window, const QString& title,
                             std::function<void(const QString& folder)> completion);

private:
    QVAppDelegate* delegate() const;
    // The selected photos outside collapsed groups with their paths (photos
    // whose path cannot be formed are left out).
    QList<QVFileTransferRun::Item> selectedItems() const;
    std::unique_ptr<QVFileTransferRun> makeRun() const;
    // The folder panel, then `completion` with the chosen folder.
    void chooseFolderThen(void (QVFileCommands::*completion)(const QString& folder, bool move), bool move) const;
    // One run over `items` into `folder`, then the follow-up.
    void transferItemsToFolder(const QList<QVFileTransferRun::Item>& items, const QString& folder, bool move);
    // The existence check after a move, then the re-scans of the touched
    // folders inside the shown ones.
    void followUp(const QVFileTransferRun& run) const;

    QVMainWindowController& m_controller;
};
