#pragma once

#include "platform/FileError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace platform {

// The desktop's trash, as the freedesktop trash specification lays it out.
// A file on the mount that holds the home trash ($XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash) goes there; a file on another mount goes to that
// mount's own trash: $topdir/.Trash/$uid when the administrator made
// $topdir/.Trash (a real, sticky folder), else $topdir/.Trash-$uid. Trash
// folders and their "files" and "info" folders are made when missing, for
// the user alone. Moving a file in writes its "info/<name>.trashinfo"
// exclusively (original path and deletion date), then renames the file to
// "files/<name>" without replacing anything; a name already used in either
// folder gets the next free one ("photo.2.jpg"). Every failure takes the
// info file back and leaves the file where it was: nothing is ever deleted
// for want of a trash.
class Trash {
public:
    // Moves the file or folder at `path` to its trash; `trashedPath`, when
    // given, receives its new place. Synchronous, on any thread.
    static std::optional<FileError> moveToTrash(const QString& path, QString* trashedPath = nullptr);

    // The trash folder that holds what moveToTrash puts away from `path`,
    // made (with its "files" and "info" folders) when missing and `create`
    // is set; empty when there is none, with `error` (errno) set.
    static QString trashFolderForPath(const QString& path, bool create, int* error = nullptr);
    // The home trash folder, whether it exists or not.
    static QString homeTrashFolder();

    // What the asynchronous form hands back: for each path in order its new
    // place (empty where it failed), and the first error.
    using Completion = std::function<void(const QStringList& trashedPaths, const std::optional<FileError>& error)>;
    // Moves each path to its trash, in order, on a background queue; the
    // completion runs once on the main thread after every path was handled
    // (unless `context` was destroyed by then). Returns at once.
    static void recycle(const QStringList& paths, Completion completion, const QObject* context = nullptr);
};

} // namespace platform
