#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVAliasManager;
class QVImageImporterManager;
class QVExifToolManager;

// What the scan passes read of the application delegate: the root folders,
// the lock held while folder rows of roots are inserted, the two settings
// the passes follow, the reader registry, the ExifTool bridge, and the end
// of a pass. By default it is taken from the running delegate (and the
// shared registry and bridge); tests install their own. Any thread.
struct QVScanEnvironment {
    std::shared_ptr<QVAliasManager> aliasManager;
    // Held while a Folder row is inserted (null: no lock).
    std::mutex* insertFolderAliasLock = nullptr;
    bool recurseSubFolderForOpenFiles = true;
    bool dontAutoSyncIPTC = false;
    std::shared_ptr<QVImageImporterManager> imageImporterManager;
    // Null when the tool is not installed.
    std::shared_ptr<QVExifToolManager> exifToolManager;
    // The end of one pass; called on the scan thread, delivers on the main
    // thread in the default run-loop mode, does not wait.
    std::function<void()> scanFinished;

    // The environment now: the installed one, else the delegate's.
    static QVScanEnvironment current();
    // Replaces the delegate's environment until reset with nullopt (tests).
    static void setOverride(std::optional<QVScanEnvironment> environment);

    // Whether ExifTool reads files with this extension (NO without the tool).
    bool isReadableFileExt(const QString& extension) const;
};
