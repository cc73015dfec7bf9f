#pragma once

#include "core/QVPhotoIdentity.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class QVDatabase;
class QVFolderMetadataRows;

namespace platform {
struct FileAttributes;
}

// The photo rows that the catalogue passes of one scan of a root found
// away from their paths, held for the disk pass of that root that follows
// them instead of being removed or read again at once:
// - gone: nothing is at the row's path;
// - contested: another file is at the row's path (another inode than the
//   one recorded). It may be the photo's own file saved anew by a program
//   (written beside it and renamed over it), or another file put in its
//   place while the photo's own file went elsewhere.
// A file the walk finds that is a held row's own file (by its recorded
// device and inode, with the row's size and time; else, for a gone row of
// the same root, by name, size and time, and the stored content digest
// when there is one) is that photo moved: its row is carried to the new
// path (`take`). What is left when the walk has ended is settled then
// (QVScanWalkEnd): a contested row keeps its path and is read again from
// the file there, a gone one is removed. A walk that does not end
// (cancelled, killed) settles nothing, and the next pass looks again.
// Scan queue only.
class QVScanMovedAway {
public:
    // The photos listed gone, and those of the folders listed gone: held
    // (a row held already stays as it is).
    void holdGone(QVDatabase& db, const QList<qint64>& folderIds, const QList<qint64>& fileIds);
    // The photo whose path holds another file: held as contested.
    void holdContested(QVDatabase& db, qint64 fileId);

    bool isEmpty() const { return m_held.isEmpty(); }

    // The held photo that `file`, found at `path` with `name` below root
    // `aliasId`, is; taken from the held ones. 0 for none. Of several
    // photos recorded with the file (hard links), the one of the same name;
    // by name, size and time, one of the same root first.
    qint64 take(const QString& path, const QString& name, qint64 aliasId, const platform::FileAttributes& file);
    // The gone photo of that size and content fingerprint, its middle
    // agreeing (a copy under a new name, or one that did not keep its
    // time), the same root first; taken. 0 for none.
    qint64 takeByFingerprint(const QString& path, qint64 aliasId, qint64 fileSize, qint64 fingerprint,
                             const std::optional<qint64>& middleFingerprint = std::nullopt);
    // The gone photo named `name` in one of `folderIds` (a folder whose
    // other photos were found elsewhere: this one was saved anew on the
    // way); taken. 0 for none.
    qint64 takeByName(const QSet<qint64>& folderIds, const QString& name);
    // The one held photo of folder `folderId`, not taken, that a file read
    // there (`found`) is by its capture time (QVPhotoIdentity::isSameCapture):
    // the photo saved anew under another photo's name; 0 for none or
    // several.
    qint64 heldOfSameCapture(qint64 folderId, const QVPhotoIdentity::Known& found) const;
    // A new file's record held back until the walk has ended, when photo
    // `fileId` may still be the one it is (found elsewhere meanwhile, it is
    // a new photo); taken once.
    void defer(qint64 fileId, const QVariantMap& record);
    QList<std::pair<qint64, QVariantMap>> takeDeferred();

    // The folder a held photo was in; 0 for one not held.
    qint64 folderOf(qint64 fileId) const;
    // Whether the photo is held and not taken.
    bool holds(qint64 fileId) const;
    // Whether the photo is or was held (taken or not).
    bool isHeld(qint64 fileId) const { return m_held.contains(fileId); }
    // Whether a contested photo not taken has that folder and name: the
    // file there is settled when the walk ends.
    bool holdsContestedAt(qint64 folderId, const QString& fileName) const;

    // Where a held photo was when it was held.
    struct Place {
        qint64 fileId = 0;
        qint64 folderId = 0;
        QString fileName;
    };
    // The contested photos not taken, and those taken (moved away from a
    // path that another file holds), in the order they were held.
    QList<Place> contested(bool taken) const;

    // A gone photo not taken that has a recorded file, to look for outside
    // the walk; `markFound` takes it from the held ones once it is found.
    struct Sought {
        qint64 fileId = 0;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 fileSize = 0;
        double modificationDate = 0;
    };
    QList<Sought> sought() const;
    void markFound(qint64 fileId);

    // What the removal at the end of the walk is given (a moved photo's
    // row is found at its new path then, and stays; a contested one that
    // was settled in place is left out).
    const QList<qint64>& folderIds() const { return m_folderIds; }
    QList<qint64> goneFileIds() const;

    // Whether `file`, found at `path`, the path of photo row `fileId`, is
    // the file the row records: no identity recorded (rows of older files:
    // the file's is recorded now), the same inode (on a volume numbered
    // anew, the new device is recorded), or a file the program is writing
    // now. Another inode is a contested file. The recorded identity is read
    // from `folderRows` when given (the rows of the photo's folder).
    static bool isRecordedFile(QVDatabase& db, qint64 fileId, const QString& path,
                               const platform::FileAttributes& file, QVFolderMetadataRows* folderRows = nullptr);

private:
    struct Held {
        qint64 fileId = 0;
        qint64 folderId = 0;
        qint64 aliasId = 0;
        QString fileName;
        qint64 fileSize = 0;
        double modificationDate = 0;
        std::optional<std::pair<quint64, quint64>> identity;
        std::optional<std::pair<quint64, quint64>> digest;
        std::optional<qint64> fingerprint;
        std::optional<qint64> middleFingerprint;
        QString captureTime;
        QSize pixelSize;
        bool contested = false;
        bool taken = false;
    };

    void read(QVDatabase& db, const QString& condition, qint64 id, bool contested);
    static bool sameContent(const Held& held, const QString& path);
    static QVPhotoIdentity::Known knownOf(const Held& held);

    QList<qint64> m_folderIds;
    QList<qint64> m_order;
    QHash<qint64, Held> m_held;
    QMultiHash<quint64, qint64> m_byInode;
    QMultiHash<QString, qint64> m_byName;
    QList<std::pair<qint64, QVariantMap>> m_deferred;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVScanMovedAway>)
