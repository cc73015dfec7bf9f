#pragma once

#include "core/QVPhotoIdentity.h"
#include "platform/FileAttributes.h"
#include "scan/QVScanFolderListing.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QVDatabase;

// What one change knows beyond a single folder (a scan request's catalogue
// passes and the walk after them, or one settlement of what the watcher saw;
// scan queue only). Each folder of the change is listed once and its files
// that plainly are their rows are settled at once (QVScanFolderSettlement);
// what is left is gathered here for the one settlement of the whole change
// (QVScanChangeSettlement):
// - the photo rows held away from their paths: the rows of the folders
//   found gone, and the rows that no file of their folder plainly is. A
//   held row stays in the catalogue, unshown, until the settlement gives it
//   a file or leaves it to be removed when the change ends, its marks going
//   to the photo that is its file or waiting for it;
// - the files that no row plainly is, by folder, with the folder's listing;
// - what the settlement answered: the files that are new (each with the
//   waiting mark it takes, if any), the folders' names that rows came to,
//   and the rows that got no file.
// A change that does not end (cancelled, killed) removes nothing, and the
// next one looks again.
class QVScanMovedAway {
public:
    // A held photo as its row records it.
    struct Held {
        qint64 fileId = 0;
        qint64 folderId = 0;
        qint64 aliasId = 0;
        // Its folder's path; empty where its root is not where it was.
        QString folderPath;
        QVPhotoIdentity::Known recorded;
        // Whether nothing stands at its path now.
        bool placeEmpty = false;
        bool taken = false;
    };

    // A folder of the change as its listing found it.
    struct Folder {
        QString folderPath;
        // Its row (0 while it has none), root and path below the root.
        qint64 folderId = 0;
        qint64 aliasId = 0;
        QString relativePath;
        bool inodesLast = true;
        // Whether its new files are read and catalogued by this change (a
        // folder shown, or walked).
        bool readsNewFiles = true;
        // The image files no row of it plainly is, by name, as a look at
        // them told.
        QHash<QString, platform::FileAttributes> unexplained;
        // Every name the listing holds (of any kind), and the listing
        // itself until the walk takes it.
        QSet<QString> names;
        std::optional<QList<QVScanFolderListing::Entry>> entries;
    };

    // The photos listed, and those of the folders listed gone: held (a row
    // held already stays as it is).
    void holdGone(QVDatabase& db, const QList<qint64>& folderIds, const QList<qint64>& fileIds);
    void hold(const Held& held);

    bool isEmpty() const { return m_held.isEmpty(); }
    // Whether the photo is held and not taken.
    bool holds(qint64 fileId) const;
    // Whether the photo is or was held (taken or not).
    bool isHeld(qint64 fileId) const { return m_held.contains(fileId); }
    const Held* heldPhoto(qint64 fileId) const
    {
        const auto found = m_held.constFind(fileId);
        return found == m_held.constEnd() ? nullptr : &*found;
    }
    // The held photos not taken, in the order they were held.
    QList<Held> heldRows() const;
    // The photo's file was found: no longer held.
    void markFound(qint64 fileId);
    // A photo found gone after all (its file holds no image now): removed
    // at the change's end like the held photos that got no file.
    void markGone(qint64 fileId);

    // What the removal at the change's end is given: the folders found gone
    // and the held photos that got no file.
    const QList<qint64>& folderIds() const { return m_folderIds; }
    QList<qint64> goneFileIds() const;

    // The folders listed, by path.
    void addFolder(const Folder& folder);
    Folder* folder(const QString& folderPath);
    const QList<QString>& folderPaths() const { return m_folderOrder; }

    // The settlement's answer for a folder's file: new (and the waiting
    // mark it takes: 0 for none), or a file that a row came to.
    void markNew(const QString& folderPath, const QString& name, qint64 waitingMark);
    // Whether the file is to be read as new; its waiting mark into
    // `waitingMark`. A file the settlement has not answered for (a folder
    // not settled yet) is not.
    bool isNew(const QString& folderPath, const QString& name, qint64* waitingMark = nullptr) const;
    // The names of the folder's files to be read as new.
    QSet<QString> newNames(const QString& folderPath) const;
    void markMovedHere(const QString& folderPath, const QString& name);
    QStringList takeMovedHere(const QString& folderPath);
    // The folder's listing as its part of the change took it, once; none
    // when it was not listed or was taken.
    std::optional<QList<QVScanFolderListing::Entry>> takeEntries(const QString& folderPath);

    // The folders (by path) whose files this change has settled plainly.
    void markSettled(const QString& folderPath);
    bool isSettled(const QString& folderPath) const;

private:
    void read(QVDatabase& db, const QString& condition, qint64 id);

    QList<qint64> m_folderIds;
    QList<qint64> m_order;
    QHash<qint64, Held> m_held;
    QHash<QString, Folder> m_folders;
    QList<QString> m_folderOrder;
    QHash<QString, QHash<QString, qint64>> m_new;
    QHash<QString, QStringList> m_movedHere;
    QSet<QString> m_settled;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVScanMovedAway>)
