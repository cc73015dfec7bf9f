#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class VolumeInfo;

// What the desktop's file manager shows of files and folders and how it
// shows them to the user: the name it gives a folder, and a window of it
// with chosen files and folders selected. Main thread only.
class FileManager {
public:
    // The name the file manager shows for the file or folder at `path`: the
    // label of the volume mounted there when it is a mount point whose
    // volume has one, else the path's last component ("/" for the root).
    static QString displayNameAtPath(const QString& path);
    // The same against a snapshot of the mounts, without first asking the
    // file system whether `path` is a mount point.
    static QString displayNameAtPath(const QString& path, const VolumeInfo& volumes);

    // Shows the items at `paths` selected in the file manager (the
    // org.freedesktop.FileManager1 service's ShowItems on the session bus).
    // Where the service is not there or refuses, opens the folders instead
    // (a folder itself, the folder that holds a file), each once, with the
    // desktop's default application. Returns at once; when nothing could
    // show some of the items (no file manager answered and no application
    // opened their folders), `unshown` runs on the main thread with those
    // items, in the order of `paths`.
    using Unshown = std::function<void(const QStringList& paths)>;
    static void revealPaths(const QStringList& paths, Unshown unshown = {});
    static void revealPaths(const QStringList& paths, const QDBusConnection& bus, Unshown unshown = {});

    // The folders that the fallback opens, in the order of `paths`.
    static QStringList foldersToOpen(const QStringList& paths);

    static constexpr const char* serviceName = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
};

} // namespace platform
