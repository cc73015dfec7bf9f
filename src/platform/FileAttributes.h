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

    // What one look at a path found (below).
    struct Lookup;

    // With `followSymlinks` false a final symbolic link is described itself.
    // An empty path is gone.
    static Lookup lookup(const QString& path, bool followSymlinks = true);
    // The attributes alone: nullopt when the path is gone or unavailable.
    static std::optional<FileAttributes> of(const QString& path, bool followSymlinks = true);

    // The creation date as an object: a double, or the null object without one.
    QVariant creationDateObject() const;
};

// What one look at a path found: its attributes, or why there are none.
// Only a path that names nothing (it, or a folder on the way to it, does not
// exist) is gone; any other failure (no permission, an I/O error, a stale or
// lost network or FUSE mount, a loop of links) says nothing of whether the
// file is there: it is unavailable now.
struct FileAttributes::Lookup {
    std::optional<FileAttributes> attributes;
    int error = 0; // errno of the failed look; 0 when found

    bool exists() const { return attributes.has_value(); }
    bool isGone() const;
    bool isUnavailable() const { return !exists() && !isGone(); }
};

} // namespace platform
