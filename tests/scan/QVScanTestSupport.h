#pragma once

// Fixture of the scan pass tests: a root folder "Photos" on a fake local
// volume with a checked catalogue and a thumbnail catalogue, the serial scan
// and build queues, the attach list, a scan environment that counts the ends
// of passes, and real JPEG files written (and tagged through ExifTool) on
// demand.

#include "core/QVAliasTestSupport.h"
#include "model/QVGroupTreeTestSupport.h"
#include "scan/QVImageImporterTestSupport.h"

#include "core/QVAliasObject.h"
#include "core/QVAppDelegateAttachList.h"
#include "core/QVAppDelegateGroupList.h"
#include "core/QVMutableNumber.h"
#include "platform/OperationQueue.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"

#include <QColor>
#include <QImage>

#include <atomic>

namespace scantest {

// An edit that logs its name (with "*" when it ran last) and then acts.
class LoggingEdit : public QVScanAttachOperation {
public:
    LoggingEdit(QStringList* log, QString name, std::function<void()> action = {})
        : m_log(log), m_name(std::move(name)), m_action(std::move(action)) {}
    void runWithOwnerNSOperation(platform::Operation&, bool isLast) override
    {
        m_log->append(m_name + (isLast ? QStringLiteral("*") : QString()));
        if (m_action)
            m_action();
    }

private:
    QStringList* m_log;
    QString m_name;
    std::function<void()> m_action;
};

class ScanFixture : public larkspin::test::RootsFixture {
protected:
    void SetUp() override
    {
        RootsFixture::SetUp();
        mkdir(QStringLiteral("vol/Photos"));
        aliasId = addRootRow(QStringLiteral("vol/Photos"));
        manager = loadManager();
        alias = manager->findAliasObjectById(aliasId);
        ASSERT_TRUE(alias && alias->isMounted());
        thumbDb = std::make_shared<QVDatabase>(pathOf(QStringLiteral("thumbnail.db")));
        ASSERT_TRUE(thumbDb->open());
        thumbDb->checkTables_Thumbnail();
        scanQueue = platform::OperationQueue::create(1);
        buildQueue = platform::OperationQueue::create(1);
        attachList = std::make_shared<QVAppDelegateAttachList>();
        work = std::make_shared<QVWorkGroupItemArray::element_type>();
        installEnvironment();
    }
    void TearDown() override
    {
        scanQueue->waitUntilAllOperationsAreFinished();
        buildQueue->waitUntilAllOperationsAreFinished();
        QVScanEnvironment::setOverride(std::nullopt);
        RootsFixture::TearDown();
    }

    // The environment of the passes; tests may change `environment` and
    // call this again.
    void installEnvironment()
    {
        environment.aliasManager = manager;
        environment.insertFolderAliasLock = &insertLock;
        environment.imageImporterManager = QVImageImporterManager::sharedManager();
        environment.scanFinished = [this] { ++scanEnds; };
        QVScanEnvironment::setOverride(environment);
    }

    QString photoPath(const QString& relative) const { return path(QStringLiteral("vol/Photos/") + relative); }

    // A JPEG of `size` in one colour at Photos/`relative` (folders made).
    void writeJpeg(const QString& relative, QSize size = QSize(64, 48), QColor color = Qt::darkCyan) const
    {
        const QString file = photoPath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(file, "JPEG", 80)) << file.toStdString();
    }
    // Writes metadata into Photos/`relative` with the real ExifTool
    // (arguments such as "-Keywords=a", "-Rating=3", "-Orientation#=6").
    static bool exifTool(const QString& file, QStringList arguments)
    {
        arguments << QStringLiteral("-overwrite_original") << file;
        return importertest::runExifTool(arguments);
    }

    // The scan dictionary of a request over the root folder.
    QVariantMap scanDictionary(const QVariantList& groupTypes = {5}, qint32 sortType = 1) const
    {
        QVariantMap d;
        d.insert(QStringLiteral("Database"), QVariant::fromValue(db));
        d.insert(QStringLiteral("OperationQueue"), QVariant::fromValue(scanQueue));
        d.insert(QStringLiteral("AliasObject"), QVariant::fromValue(alias));
        d.insert(QStringLiteral("GroupTypeArray"), groupTypes);
        d.insert(QStringLiteral("WorkGroupItemArray"), QVariant::fromValue(work));
        d.insert(QStringLiteral("SortType"), QVariant::fromValue<quint64>(static_cast<quint64>(sortType)));
        d.insert(QStringLiteral("DescendingSort"), false);
        d.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(0));
        d.insert(QStringLiteral("RecurseSubFolder"), true);
        d.insert(QStringLiteral("PushImageFileItemTime"),
                 QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVScanContext::now())));
        d.insert(QStringLiteral("PushImageFileItemCount"),
                 QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVariant::fromValue<quint64>(0))));
        d.insert(QStringLiteral("ScanFinishedArray"), QVariantList());
        d.insert(QStringLiteral("BuilidThumbOperationQueue"), QVariant::fromValue(buildQueue));
        d.insert(QStringLiteral("BuilidThumbDatabase"), QVariant::fromValue(thumbDb));
        d.insert(QStringLiteral("BuildThumbSize"), 256);
        d.insert(QStringLiteral("AttachOperationArray"), QVariant::fromValue(attachList));
        d.insert(QStringLiteral("GroupOrderDict"), QVariantMap());
        d.insert(QStringLiteral("ImageFilePropertyArray"), QVariant::fromValue(std::make_shared<QVariantList>()));
        return d;
    }

    // Runs `operation` on the scan queue and waits for everything it queued
    // there and on the build queue.
    void runToEnd(const std::shared_ptr<platform::Operation>& operation) const
    {
        scanQueue->addOperation(operation);
        scanQueue->waitUntilAllOperationsAreFinished();
        buildQueue->waitUntilAllOperationsAreFinished();
    }

    // The names of the catalogued photos, sorted.
    QStringList catalogueNames() const
    {
        QStringList names;
        for (const QVariant& name : column(*db, QStringLiteral("select FileName from ImageFile order by FileName")))
            names << name.toString();
        return names;
    }
    // Rows of a table (a fixed name).
    qint64 rowsOf(const char* table) { return count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))); }
    // Photo rows whose folder row is gone, and metadata rows whose photo is.
    qint64 orphanRows()
    {
        qint64 orphans = count(QStringLiteral("select count(*) from ImageFile where FolderId not in (select Id from Folder)"));
        for (const char* table : {"Exif", "ExifAux", "Tiff", "IPTC", "GPS"})
            orphans += count(QStringLiteral("select count(*) from %1 where FileId not in (select Id from ImageFile)")
                                 .arg(QLatin1String(table)));
        return orphans;
    }
    qint64 thumbnailRows() { return scalar(*thumbDb, QStringLiteral("select count(*) from Thumbnail")).toLongLong(); }

    qint64 aliasId = 0;
    std::shared_ptr<QVAliasManager> manager;
    QVAliasObjectPtr alias;
    std::shared_ptr<QVDatabase> thumbDb;
    std::shared_ptr<platform::OperationQueue> scanQueue;
    std::shared_ptr<platform::OperationQueue> buildQueue;
    QVAppDelegateAttachListPtr attachList;
    QVWorkGroupItemArray work;
    std::mutex insertLock;
    QVScanEnvironment environment;
    std::atomic<int> scanEnds{0};
};

} // namespace scantest
