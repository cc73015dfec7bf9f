#pragma once

#include <QString>

namespace platform {

// Renames a file in place without ever replacing what is at the new name
// (FileOperations::renameWithoutReplacing: renameat2 with RENAME_NOREPLACE
// and its fallbacks; both names registered as the program's own changes).
// A new name that differs only in letter case on a file system that
// ignores case finds the file itself at the new name: it is renamed through
// a free temporary name beside it. Synchronous, on any thread.
class FileRename {
public:
    // 0 when done, else the errno (EEXIST when another item has the new
    // name; EXDEV across file systems).
    static int rename(const QString& from, const QString& to);
};

} // namespace platform
