/*
 * Tries a direct rename first and takes a detour through a temporary name only when the name in
 * the way belongs to the file itself.
 */
#include "platform/FileRename.h"

#include "platform/FileOperations.h"
#include "platform/OwnChangeRegistry.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace platform {

int FileRename::rename(const QString& from, const QString& to)
{
    const int error = FileOperations::renameWithoutReplacing(from, to);
    if (error != EEXIST || !FileOperations::isSameFile(from, to))
        return error;
    // The same file under another spelling: through a free name beside it.
    const QString folder = QFileInfo(from).path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary = folder + QStringLiteral("/.larkspin-rename-%1-%2").arg(::getpid()).arg(attempt);
        const int first = FileOperations::renameWithoutReplacing(from, temporary);
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        // If `to` is really a second hard link to the file, it is still there and this fails with
        // EEXIST; the file then goes back to its old name.
        const int second = FileOperations::renameWithoutReplacing(temporary, to);
        if (second != 0)
            FileOperations::renameWithoutReplacing(temporary, from);
        return second;
    }
    return EEXIST;
}

} // namespace platform
