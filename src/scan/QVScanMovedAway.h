#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>

#include <memory>

class QVDatabase;
class QVFolderMetadataRows;

namespace platform {
struct FileAttributes;
}

// The photo rows that a catalogue pass found gone from their paths, held
// for the disk pass of the same root that follows it instead of being
// removed at once. A new file that walk finds with the device, inode, size
// and modification time stored for one of them is that photo moved: its
// row is carried to the new path. What is left when the walk has ended is
// removed as the catalogue pass would have removed it; a walk that does not
// end (cancelled, killed) removes nothing, and the next pass looks again.
// Rows without a stored identity are never matched. Scan queue only.
class QVScanMovedAway {
public:
    // The listed photos and the photos of the listed folders, held; null
    // when none of them has a stored identity (the caller removes them
    // then, as before).
    static std::shared_ptr<QVScanMovedAway> hold(QVDatabase& db, const QList<qint64>& folderIds,
                                                 const QList<qint64>& fileIds);

    // The held photo that `file` is, taken from the held ones; 0 for none.
    qint64 take(const platform::FileAttributes& file);
    // Whether the photo is held (and not taken).
    bool holds(qint64 fileId) const { return m_heldIds.contains(fileId); }

    // Whether `file`, found at `path`, the path of photo row `fileId`, is
    // that photo's file: no identity stored (rows of older files; the
    // file's is stored now), the same inode, or another inode with the size
    // and time the row holds (a rewrite by the program itself, which
    // updates the row, or a copy that kept its times), the stored identity
    // then brought up to date. A file the program is writing now counts as
    // the photo's. Another inode with another size or time is a file put in
    // the photo's place: a new photo. The stored identity is read from
    // `folderRows` when given (the rows of the photo's folder).
    static bool isPhotoFile(QVDatabase& db, qint64 fileId, const QString& path, const platform::FileAttributes& file,
                            QVFolderMetadataRows* folderRows = nullptr);

    // What the removal at the end of the walk is given (a moved photo's
    // row is found at its new path then, and stays).
    const QList<qint64>& folderIds() const { return m_folderIds; }
    const QList<qint64>& fileIds() const { return m_fileIds; }

private:
    struct Held {
        qint64 fileId = 0;
        qint64 fileSize = 0;
        double modificationDate = 0;
    };
    using Identity = std::pair<quint64, quint64>;

    QList<qint64> m_folderIds;
    QList<qint64> m_fileIds;
    QHash<Identity, Held> m_held;
    QSet<qint64> m_heldIds;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVScanMovedAway>)
