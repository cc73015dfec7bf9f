#pragma once

#include "platform/FileError.h"

#include <QString>

#include <optional>

namespace platform {

// Copies, moves and replaces of single files that never overwrite what
// they were not asked to, and folder creation. Synchronous, on any thread.
// Each registers the paths it is about to change as the program's own
// changes (OwnChangeRegistry) before it touches them. Errors name the file
// and the folder concerned (FileError).
class FileOperations {
public:
    // Empty when the operation was done.
    using Result = std::optional<FileError>;

    // Copies the file at `source` to `destination`, which must not exist:
    // the new file is created exclusively, so a name that is taken (even by
    // a dangling link) fails with the taken-name error. The copy keeps the
    // source's permission bits, modification date and user extended
    // attributes. A copy that fails midway leaves nothing at `destination`.
    static Result copyFile(const QString& source, const QString& destination);
    // Moves the file at `source` to `destination`, which must not exist:
    // within one file system a rename that never replaces; across file
    // systems a copy as above, written through to the disk, and then the
    // removal of the source. When the source cannot be removed the copy is
    // taken back and the move has failed.
    static Result moveFile(const QString& source, const QString& destination);

    // How a replace ended.
    enum class ReplaceOutcome {
        Replaced,
        // `destination` is the source itself: nothing was done.
        SameFile,
        // The destination's folder takes no new file, or the destination
        // cannot be replaced; `error` says why.
        NotReplaceable,
        // The new content could not be made (or, for a move across file
        // systems, the source could not be removed after the destination
        // was replaced by its copy); `error` says why.
        Failed,
    };
    struct ReplaceResult {
        ReplaceOutcome outcome = ReplaceOutcome::Failed;
        std::optional<FileError> error;
    };
    // Puts a copy of `source` (with `move`, the source itself) in the place
    // of the file at `destination`. The new file is made under a temporary
    // hidden name beside the destination and renamed over it in one step, so the
    // old file stays whole until then and every failure before that leaves
    // it. When `destination` is the source itself (one device and inode,
    // through links or other spellings of the path) nothing happens.
    static ReplaceResult replaceFile(const QString& source, const QString& destination, bool move);

    // A rename that never replaces what is at `to` (where the file system
    // lacks such a rename: a hard link and the removal of the old name,
    // else a look first). 0 when done, else the errno; EXDEV across file
    // systems.
    static int renameWithoutReplacing(const QString& from, const QString& to);

    // Whether the two paths name one file: the identities (device, inode)
    // of each path and of what it links to meet.
    static bool isSameFile(const QString& path, const QString& otherPath);

    // Makes the folder and its missing parents; a folder that is there
    // already is no error, anything else of that name is.
    static Result createFolder(const QString& path);
};

} // namespace platform
