#pragma once

#include "model/QVGroupItem.h"
#include "platform/FileError.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QVAppDelegate;
class QVMainWindowController;

// The Move to Trash command: the selected photos' files go to the desktop's
// trash (platform::Trash, on a background queue), after a confirmation
// that depends on the setting "IgnoreTrashAlert" and on the kinds of the
// root folders selected in the source list. When the trash reports, every
// shown photo of the request whose file is gone leaves the catalogue (its
// rows in one transaction), the thumbnail store, the shown groups, the
// scan queue's working tree and the large view's strip; photos whose files
// stayed are left alone. Made for each step; main thread only.
class QVTrashCommands {
public:
    using ImageList = QVGroupItem::ImageList;
    // File id (decimal text) -> the path handed to the trash.
    using RequestMap = QHash<QString, QString>;

    explicit QVTrashCommands(QVMainWindowController& controller);

    // The command: the selected photos, collapsed groups included, asked
    // about first when the rules say so.
    void deleteClicked();
    // Whether the confirmation is shown for these photos (the setting aside):
    // by the kinds of the source list's selected roots.
    bool shouldAskBeforeTrash(const ImageList& photos) const;
    // The confirmation as a sheet; its answer comes to trashAlertDidEnd.
    void showConfirmation(const ImageList& photos);
    // Stores the checkbox in "IgnoreTrashAlert"; "Move to Trash" (1000)
    // goes on with doDelete.
    void trashAlertDidEnd(qint64 returnCode, bool suppress, const ImageList& photos);
    // Hands the photos' files to the trash without asking; returns at once.
    void doDelete(const ImageList& photos);
    // The trash's report: its error (unless the user cancelled), then the
    // removal of the photos whose files went.
    void recycleDidFinish(const QStringList& trashedPaths, const std::optional<platform::FileError>& error,
                          const RequestMap& requestMap);
    // YES for a photo of the request whose file is certainly gone.
    static bool isRecycledFileItem(const QVImageFileItem::Ptr& photo, const RequestMap& requestMap);

    // Removes the chains' photos' rows from the catalogue in one
    // transaction; answers the file ids removed (none when it could not
    // begin; those of a failed, rolled back commit all the same).
    static QList<qint64> removeCatalogueRows(QVDatabase& db, const QList<QVGroupItem::Chain>& chains);

private:
    QVAppDelegate* delegate() const;
    void showErrorAlert(const platform::FileError& error);

    QVMainWindowController& m_controller;
};
