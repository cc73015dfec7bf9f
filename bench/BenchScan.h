/*
 * Builds a catalogue on disk for one library folder and measures how long a scan of it takes.
 * openCatalogue makes the databases and the alias, and hands them over in a Library; timeScan
 * turns that into the operation's dictionary and runs it on a queue. The end of the scan comes
 * back through a callback in an environment override, which raises a counter that the calling
 * thread polls while it handles Qt events. Runs must not overlap, since each one sets the override
 * and clears it on its way out.
 */
#pragma once
// What the benchmarks of a scan share: a fresh catalogue whose one root is
// a library folder, and one scan of it timed until its end is announced.
#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVAppDelegateAttachList.h"
#include "core/QVAppDelegateGroupList.h"
#include "core/QVDatabase.h"
#include "core/QVMutableNumber.h"
#include "platform/Bookmark.h"
#include "platform/OperationQueue.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanDatabaseOperation.h"
#include "scan/QVScanEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace benchscan {

// The alias comes from the manager, which is built on db. timeScan uses thumbDb only when
// thumbnails are asked for.
struct Library {
    QString root;
    std::shared_ptr<QVDatabase> db;
    std::shared_ptr<QVDatabase> thumbDb;
    std::shared_ptr<QVAliasManager> manager;
    QVAliasObjectPtr alias;
};

// A fresh catalogue with the library folder as its one root.
inline Library openCatalogue(const QString& folder, const QString& libraryPath)
{
    Library library;
    QDir().mkpath(folder);
    library.db = std::make_shared<QVDatabase>(folder + QStringLiteral("/files.db"));
    library.db->open();
    library.db->checkTables_FilesDb();
    library.thumbDb = std::make_shared<QVDatabase>(folder + QStringLiteral("/thumbnail.db"));
    library.thumbDb->open();
    library.thumbDb->checkTables_Thumbnail();
    // The alias row goes in first, because its id ties the folder row to it and later finds the
    // alias object.
    const qint64 aliasId =
        library.db->insertFolderAliasWithData(platform::Bookmark::create(libraryPath), 0, libraryPath, 0);
    library.db->insertFolderWithAliasId(aliasId, QString());
    library.manager = std::make_shared<QVAliasManager>(library.db);
    library.manager->loadAlias();
    library.alias = library.manager->findAliasObjectById(aliasId);
    return library;
}

// One scan of the library's root, timed until its end is announced (and,
// with `thumbnails`, until the build queue has drained). Seconds; the time
// until the end was announced goes to `announced`.
inline double timeScan(const Library& library, bool thumbnails, double* announced = nullptr)
{
    // Atomic because the callback may run on another thread than the loop that polls it.
    std::atomic<int> ends{0};
    std::mutex lock;
    QVScanEnvironment environment;
    environment.aliasManager = library.manager;
    // The environment holds the address of a local mutex, and its callback refers to a local
    // counter, so the override must be cleared before this function returns.
    environment.insertFolderAliasLock = &lock;
    environment.imageImporterManager = QVImageImporterManager::sharedManager();
    environment.exifToolManager = QVExifToolManager::sharedManager();
    environment.scanFinished = [&] { ++ends; };
    QVScanEnvironment::setOverride(environment);

    const auto scanQueue = platform::OperationQueue::create(1);
    const auto buildQueue = platform::OperationQueue::create(1);
    QVariantMap d;
    d.insert(QStringLiteral("Database"), QVariant::fromValue(library.db));
    d.insert(QStringLiteral("OperationQueue"), QVariant::fromValue(scanQueue));
    d.insert(QStringLiteral("AliasObject"), QVariant::fromValue(library.alias));
    d.insert(QStringLiteral("GroupTypeArray"), QVariantList{1});
    d.insert(QStringLiteral("WorkGroupItemArray"),
             QVariant::fromValue(std::make_shared<QVWorkGroupItemArray::element_type>()));
    d.insert(QStringLiteral("SortType"), QVariant::fromValue<quint64>(1));
    d.insert(QStringLiteral("DescendingSort"), false);
    d.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(0));
    d.insert(QStringLiteral("RecurseSubFolder"), true);
    d.insert(QStringLiteral("PushImageFileItemTime"),
             QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVScanContext::now())));
    d.insert(QStringLiteral("PushImageFileItemCount"),
             QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVariant::fromValue<quint64>(0))));
    d.insert(QStringLiteral("ScanFinishedArray"), QVariantList());
    // Without thumbnails these two keys are absent and the build queue is neither handed over nor
    // waited for.
    if (thumbnails) {
        d.insert(QStringLiteral("BuilidThumbOperationQueue"), QVariant::fromValue(buildQueue));
        d.insert(QStringLiteral("BuilidThumbDatabase"), QVariant::fromValue(library.thumbDb));
    }
    d.insert(QStringLiteral("BuildThumbSize"), 256);
    d.insert(QStringLiteral("AttachOperationArray"), QVariant::fromValue(std::make_shared<QVAppDelegateAttachList>()));
    d.insert(QStringLiteral("GroupOrderDict"), QVariantMap());

    // The clock starts after the dictionary is built, so the setup is not counted.
    QElapsedTimer timer;
    timer.start();
    scanQueue->addOperation(QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(d));
    // Handling events lets work posted to this thread run during the scan. The 2 ms sleep limits
    // how finely the end is seen, and there is no timeout: the loop runs until the callback fires.
    while (ends.load() == 0) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    if (announced)
        *announced = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // The scan queue is drained before the build queue, since a scan still running could add
    // further builds.
    scanQueue->waitUntilAllOperationsAreFinished();
    if (thumbnails)
        buildQueue->waitUntilAllOperationsAreFinished();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QVScanEnvironment::setOverride(std::nullopt);
    return seconds;
}

} // namespace benchscan
