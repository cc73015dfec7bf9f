#pragma once

#include "core/QVPhotoIdentity.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QVDatabase;

// What one scan of a root knows beyond a single folder, shared by its
// catalogue passes and the walk that follows them (scan queue only):
// - the photo rows held away from their paths: rows of the folders found
//   gone, and the rows that their folder's settlement gave no file of it
//   (QVScanFolderSettlement). A held row stays in the catalogue, unshown,
//   while the walk may still find its file in another folder (whose
//   settlement takes it as one of its candidates); what is still held when
//   the walk has ended is looked for in the other roots, then removed, its
//   marks waiting for its file (QVScanWalkEnd). A walk that does not end
//   (cancelled, killed) removes nothing, and the next scan looks again;
// - the folders already settled by this scan, which no later pass of it
//   settles again.
class QVScanMovedAway {
public:
    // A held photo as its row records it.
    struct Held {
        qint64 fileId = 0;
        qint64 folderId = 0;
        qint64 aliasId = 0;
        QVPhotoIdentity::Known recorded;
        bool taken = false;
    };

    // The photos listed, and those of the folders listed gone: held (a row
    // held already stays as it is).
    void holdGone(QVDatabase& db, const QList<qint64>& folderIds, const QList<qint64>& fileIds);

    bool isEmpty() const { return m_held.isEmpty(); }

    // The held photos not taken that a file, as `found` tells it (its name,
    // size, time, identity and, where read, fingerprint), may be: of its
    // inode, of its name, size and time, or of its size and fingerprint.
    QList<Held> candidatesFor(const QVPhotoIdentity::Known& found) const;
    // Whether a held photo not taken has a file of that size.
    bool holdsSize(qint64 fileSize) const;
    // The held photos not taken named `name` in one of `folderIds`.
    QList<Held> heldIn(const QSet<qint64>& folderIds, const QString& name) const;

    // The held photo (taken or not); null for one never held.
    const Held* heldPhoto(qint64 fileId) const
    {
        const auto found = m_held.constFind(fileId);
        return found == m_held.constEnd() ? nullptr : &*found;
    }
    // Whether the photo is held and not taken.
    bool holds(qint64 fileId) const;
    // Whether the photo is or was held (taken or not).
    bool isHeld(qint64 fileId) const { return m_held.contains(fileId); }
    // The photo's file was found: no longer held.
    void markFound(qint64 fileId);

    // A gone photo not taken that has a recorded file, to look for outside
    // the walk.
    struct Sought {
        qint64 fileId = 0;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 fileSize = 0;
        double modificationDate = 0;
    };
    QList<Sought> sought() const;

    // What the removal at the end of the walk is given.
    const QList<qint64>& folderIds() const { return m_folderIds; }
    QList<qint64> goneFileIds() const;

    // A file that a folder's settlement found to be a held photo's only by
    // what the photo's file could have become (saved anew under its name, or
    // under another with its capture time): kept for that photo until the
    // walk has ended, when the photo takes it unless its own file was found
    // elsewhere meanwhile; no pass reads it as new before.
    struct Kept {
        qint64 fileId = 0;
        // Where the file is: the folder's row (0 when it has none yet), its
        // root and path below it, its path and the file's name.
        qint64 folderId = 0;
        qint64 aliasId = 0;
        QString relativePath;
        QString folderPath;
        QString fileName;
    };
    void keep(const Kept& kept);
    bool isKept(const QString& folderPath, const QString& fileName) const;
    QList<Kept> takeKept();

    // The photos this scan has put into its working tree: each once, what
    // pass of the scan meets it (a folder whose catalogue pass was put off
    // behind the walk of the opened folder holds the photos that walk
    // catalogued). `markShown` answers whether it was not shown yet.
    bool markShown(qint64 fileId);
    bool wasShown(qint64 fileId) const { return m_shown.contains(fileId); }

    // The folders (by path) this scan has settled.
    void markSettled(const QString& folderPath);
    bool isSettled(const QString& folderPath) const;

private:
    void read(QVDatabase& db, const QString& condition, qint64 id);

    QList<qint64> m_folderIds;
    QList<qint64> m_order;
    QHash<qint64, Held> m_held;
    QMultiHash<quint64, qint64> m_byInode;
    QMultiHash<QString, qint64> m_byName;
    QMultiHash<qint64, qint64> m_bySize;
    QSet<QString> m_settled;
    QSet<qint64> m_shown;
    QList<Kept> m_kept;
    QSet<QString> m_keptPaths;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVScanMovedAway>)
