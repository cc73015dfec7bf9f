#pragma once

#include <QString>

#include <functional>
#include <optional>

class QVDatabase;

namespace platform {
struct FileAttributes;
}

// What a file found on disk is of the photos the catalogue knows by the
// file their row was last written from or found unchanged as (the
// "FileIdentity" table: device and inode).
class QVFileIdentity {
public:
    // The photo row that `file`, found at `path`, is the file of: a row
    // recorded with its inode, size and modification time whose own path
    // no longer holds that file (nothing is there, or another file). The
    // size and time must agree too, so that an inode the file system gave
    // anew to another file is not taken for the photo's. 0 for none: no row
    // recorded with that file, or one whose path still holds it (the same
    // path, or another hard link of the photo, which keeps its own row).
    // Rows of the file's device come first; a row of another device (a
    // volume numbered anew keeps its inodes) counts only while its folder
    // can be looked at. Rows for which `skip` answers true are passed over.
    static qint64 claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                           const std::function<bool(qint64)>& skip = {});

    // Whether the file at the path a photo row names is the one the row
    // records: no identity recorded (rows of older files), or the same
    // inode on any device.
    static bool isRecordedFile(QVDatabase& db, qint64 fileId, const platform::FileAttributes& file);

    // The content fingerprint of the file at `path`: XXH3 (64 bits) of its
    // first and last `fingerprintSpan` bytes (the whole of a smaller file)
    // seeded with its size. Two reads at most, so a photo of any size costs
    // the same; none when the file cannot be read. Any thread.
    static std::optional<qint64> fingerprintOfFile(const QString& path);
    static constexpr qint64 fingerprintSpan = 64 * 1024;
};
