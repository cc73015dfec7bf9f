#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Files read only when they are regular files: a link is not followed and
// a named pipe, a device or a folder is never read (nor waited on when it is
// opened), so nothing placed there can hold up the reader or hand it another
// file's contents. The small files the program keeps beside its own
// (records, settings) are read whole; photos are opened and read in parts.
// Any thread.
class RegularFile {
public:
    // What is at a path.
    enum class Kind { Missing, Regular, Folder, Pipe, Socket, Device, Link, Unknown };

    // The kind of what is at `path`: a final symbolic link is itself
    // (Link), unless `followLink`, which answers what it leads to (Missing
    // for a link to nothing). Unknown when the path cannot be looked at (no
    // permission, an I/O error).
    static Kind kindOf(const QString& path, bool followLink = false);
    // The kind in a few words for a log ("a named pipe", "a symbolic link").
    static const char* describe(Kind kind);

    struct Read {
        // Regular: `bytes` holds the file. Missing: nothing is there. Any
        // other kind: something that is not a regular file is there and was
        // left as it is. Unknown: the file could not be read (`error`), or
        // it is larger than asked.
        Kind kind = Kind::Missing;
        QByteArray bytes;
        int error = 0;

        bool isRegular() const { return kind == Kind::Regular; }
        // Something other than a regular file is there, and was left alone.
        bool isOther() const { return kind != Kind::Regular && kind != Kind::Missing && kind != Kind::Unknown; }
    };
    // The regular file at `path` opened for reading, looked at before a byte
    // is read: invalid for anything else there, or nothing (`kind`, when
    // given, says what is there; for Unknown errno tells why it could not
    // be opened).
    static FileDescriptor open(const QString& path, Kind* kind = nullptr);

    // The contents of the regular file at `path` when it holds at most
    // `maxBytes` (read to its end, so a file that grew, or one of /proc whose
    // size is not known ahead, is read whole within the bound).
    static Read read(const QString& path, qint64 maxBytes);

    // The same, with the file's size in `size`.
    static FileDescriptor openSized(const QString& path, qint64* size);
    // Reads `length` bytes at `offset` of `fd` into `into` with pread (the
    // descriptor's file offset stays where it was); false on an error or a
    // short read (the file ends before).
    static bool readAt(int fd, char* into, qint64 offset, qint64 length);

    // Whether writing a new file at `path` (by writing beside it and
    // renaming over it) replaces nothing but a regular file of ours: YES
    // when nothing or a regular file is there.
    static bool mayReplace(const QString& path);
    // The same; what stands there instead is told once in the log (see
    // tellLeftAlone()).
    static bool mayReplace(const QString& path, const char* role, const char* consequence = nullptr);
    // The same, and a regular file there must hold at most `maxBytes`: a
    // larger one is no file of the program's either, and is told the same way.
    static bool mayReplace(const QString& path, qint64 maxBytes, const char* role, const char* consequence);

    // "<role> <path> is <kind>, not a file of the program's; it is left
    // alone[: <consequence>].", once for each path and kind in the process.
    static void tellLeftAlone(const QString& path, Kind kind, const char* role, const char* consequence = nullptr);

private:
    // Tells that `path` is `what`, once for each path and `sort` of thing.
    static void tell(const QString& path, const char* sort, const QByteArray& what, const char* role,
                     const char* consequence);
};

} // namespace platform
