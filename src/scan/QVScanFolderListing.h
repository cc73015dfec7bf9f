#pragma once

#include "platform/FileAttributes.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct QVScanEnvironment;

// One folder's entries as the scan passes see them, each looked at once:
// hidden names (starting with ".") are left out, a symbolic link to a folder
// is never followed (a link loop cannot hold a scan), a symbolic link to a
// file is followed only to a file inside a root folder, and only regular
// files are files (a pipe or a device would block a reader). Names that are
// not UTF-8 and paths too long to open are reported to
// QVUndecodableNameReport. Any thread.
class QVScanFolderListing {
public:
    enum class Kind { Folder, LinkToFolder, File, Other };
    struct Entry {
        QString name;
        QString path;
        Kind kind = Kind::Other;
        // A file's attributes (of the link's target for a link).
        std::optional<platform::FileAttributes> file;
    };

    // The entries of the folder by name; stops early when `cancelled`
    // answers true. `readable` (when given) tells whether the folder could
    // be read at all: an empty listing of a folder that cannot be read now
    // (no permission, an I/O error, a lost mount) says nothing of its files.
    static QList<Entry> list(const QString& folderPath, const QVScanEnvironment& environment,
                             const std::function<bool()>& cancelled, bool* readable = nullptr);
    // What the entry at `path` is; a file's attributes into `file`.
    static Kind kindOf(const QString& path, std::optional<platform::FileAttributes>* file,
                       const QVScanEnvironment& environment);
    static QString childPath(const QString& folderPath, const QString& name);
    // Whether a file of that name may be an image file, by its extension
    // alone (no reader is asked for).
    static bool isImageName(const QVScanEnvironment& environment, const QString& name);
    // The one answer to which files of a folder are photos, for the
    // settlement, the walk and the watcher alike: a regular file named as an
    // image file, or one whose content a reader takes (a photo saved
    // without an extension, a tool's backup "IMG_0001.jpg_original", a
    // sidecar that is a TIFF). The tool's temporary files are none. What a
    // reader said of a file is kept while the file is as it was.
    static bool isPhotoFile(const QVScanEnvironment& environment, const Entry& entry);
};
