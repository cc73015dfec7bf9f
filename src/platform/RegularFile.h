#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The program's own small files (beside the catalogue, in folders of its
// own) read and replaced so that whatever else stands at their names can
// neither hold the program up nor be lost: a file is read only when it is a
// regular file, opened without following a final symbolic link and without
// blocking (a FIFO with no writer, a device), and a file is replaced only
// where nothing or a regular file is. What stands there instead is left
// alone and told once in the log. Any thread.
class RegularFile {
public:
    struct Read {
        // The whole file; none when it was not read.
        std::optional<QByteArray> bytes;
        // errno of the failed open or read (ENOENT: nothing is there); 0
        // when read, or when refused for what it is.
        int error = 0;
        // When refused: what is there instead ("a FIFO", "a symbolic link",
        // "a folder", ...); empty otherwise.
        QString refusedKind;

        bool isGone() const { return error == ENOENT; }
        bool isRefused() const { return !refusedKind.isEmpty(); }
    };
    // The file at `path` when it is a regular file of at most `maxBytes`;
    // a larger one is not read (EFBIG).
    static Read read(const QString& path, qint64 maxBytes);

    // What stands at `path` when it is neither nothing nor a regular file
    // (its final link not followed): "a FIFO", "a symbolic link", "a
    // folder", "a socket", "a device"; empty for nothing or a regular file
    // (or when it cannot be looked at).
    static QString otherKind(const QString& path);
    // Whether a new file may be renamed over `path`: nothing or a regular
    // file is there. Anything else is told once in the log as `role`.
    static bool mayReplace(const QString& path, const char* role);

    // "<role> <path> is <kind>, not a file of the program's; it is left
    // alone.", once for each path in the process.
    static void tellLeftAlone(const QString& path, const QString& kind, const char* role);
};

} // namespace platform
