#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// What the file system says of one path, read with statx. Every comparison
// of modification dates uses `modificationDate`, never QFileInfo's
// millisecond dates.
struct FileAttributes {
    qint64 size = 0;
    // Content modification date, seconds since 1970 with sub-second precision.
    double modificationDate = 0;
    // The same date exactly, in nanoseconds since 1970: two dates compared
    // to see whether a file was rewritten are compared here.
    qint64 modificationTimeNs = 0;
    // Birth time, seconds since 1970, or nullopt when the file system has none.
    std::optional<double> creationDate;
    bool isDirectory = false;
    bool isRegularFile = false;
    bool isSymbolicLink = false;
    quint64 device = 0;
    quint64 inode = 0;

    // nullopt when nothing is at `path` (or it cannot be read). With
    // `followSymlinks` false a final symbolic link is described itself.
    static std::optional<FileAttributes> of(const QString& path, bool followSymlinks = true);

    // The creation date as an object: a double, or the null object without one.
    QVariant creationDateObject() const;
};

} // namespace platform
