#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVAliasManager;
class QVExifToolManager;
class QVImageImporterManager;
class QVScanFinishedManager;

// What the scan passes read of the program around them: the root folders,
// the lock held while folder rows of roots are inserted, the two settings
// the passes follow, the reader registry, the ExifTool bridge, the scan
// completion manager and the end of a pass. The composition root installs the source that fills it
// from the application delegate; tests install their own. Taken once per
// operation; any thread.
struct QVScanEnvironment {
    using Source = std::function<QVScanEnvironment()>;

    std::shared_ptr<QVAliasManager> aliasManager;
    // Held while a Folder row is inserted (null: no lock).
    std::mutex* insertFolderAliasLock = nullptr;
    bool recurseSubFolderForOpenFiles = true;
    bool dontAutoSyncIPTC = false;
    std::shared_ptr<QVImageImporterManager> imageImporterManager;
    // Null when the tool is not installed.
    std::shared_ptr<QVExifToolManager> exifToolManager;
    // Told of every finished part of a disk pass (null: nobody).
    std::shared_ptr<QVScanFinishedManager> scanFinishedManager;
    // The end of one pass; called on the scan thread, delivers on the main
    // thread in the default run-loop mode, does not wait.
    std::function<void()> scanFinished;

    // The environment now: the override, else the installed source's, else
    // one with only the shared registry and bridge.
    static QVScanEnvironment current();
    // The source of the running program (the composition root).
    static void setSource(Source source);
    // Replaces the source until reset with nullopt (tests).
    static void setOverride(std::optional<QVScanEnvironment> environment);

    // Whether ExifTool reads files with this extension (NO without the tool).
    bool isReadableFileExt(const QString& extension) const;
};
