#include "scan/QVMetadataEditEngine.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVPictureFingerprint.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVStringExt.h"
#include "platform/ImageSource.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanSteps.h"
#include "scan/QVWritePathWatch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <sys/statvfs.h>

namespace {

std::atomic<qint64> g_recordSliceNs{QVMetadataEditEngine::defaultRecordSliceNs};

// The write into the files started last (main thread).
std::weak_ptr<QVMetadataEditEngine>& latestWrite()
{
    static std::weak_ptr<QVMetadataEditEngine> latest;
    return latest;
}

// The runs started and not ended (main thread).
std::vector<std::weak_ptr<QVMetadataEditEngine>>& unfinishedRuns()
{
    static std::vector<std::weak_ptr<QVMetadataEditEngine>> runs;
    return runs;
}

// The device and inode each of the photo rows `ids` records its file by
// (FileIdentity).
QHash<qint64, std::pair<quint64, quint64>> recordedIdentities(QVDatabase& db, const QList<qint64>& ids)
{
    QHash<qint64, std::pair<quint64, quint64>> identities;
    QVDatabaseResultSet rows = db.rowsWithFileIds(QStringLiteral("FileIdentity"), ids,
                                                  {QStringLiteral("Device"), QStringLiteral("Inode")});
    while (rows.next())
        identities.insert(rows.value(0).toLongLong(),
                          {quint64(rows.value(1).toLongLong()), quint64(rows.value(2).toLongLong())});
    return identities;
}

// A connection of a bridge thread on the catalogue at `path`, when it can
// be read; none else (the file missing is not made anew).
std::unique_ptr<QVDatabase> readableCatalogue(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    auto catalogue = std::make_unique<QVDatabase>(path);
    catalogue->setOneThreadConnection(true);
    if (!catalogue->open())
        return nullptr;
    // Open says little of a file that is not a catalogue, or a damaged one.
    QVDatabaseResultSet probe = catalogue->executeQuery(QStringLiteral("select FileId from FileIdentity limit 1"));
    probe.next();
    if (!probe.isValid() || probe.failed())
        return nullptr;
    return catalogue;
}

// What a read of the file at `path` tells of it, as a scan records it:
// its capture time, pixel size and content fingerprint besides its look.
QVPhotoIdentity::Known readKnown(const QString& path, const platform::FileAttributes& file, bool inodesLast)
{
    const QVScanSteps::NewFileConversion conversion =
        QVScanSteps::convertNewFileProperties(path, platform::ImageSource::properties(path, 0));
    QVariantMap base = conversion.columns;
    base.insert(QStringLiteral("FileName"), QFileInfo(path).fileName());
    base.insert(QStringLiteral("FileSize"), file.size);
    base.insert(QStringLiteral("ModificationDate"), file.modificationDate);
    const QVariantMap record{
        {QStringLiteral("baseProperty"), base},
        {QStringLiteral("exifProperty"), conversion.metadata.value(QStringLiteral("exifProperty"))},
        {QStringLiteral("fileIdentity"),
         QVScanSteps::identityOf(file.device, file.inode, conversion.fingerprint, conversion.middleFingerprint)},
    };
    return QVPhotoIdentity::ofRecord(record, inodesLast);
}

// More room than this beyond a file's size would have held its rewritten
// copy: a write that failed with less ran out of room.
constexpr qint64 kRoomMargin = 64 * 1024;

// The folder of `path` when its disk has too little room left for a new
// copy of the file there; "" when it has room (or cannot be asked).
QString folderWithoutRoom(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return {};
    const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(path);
    return room < (file ? file->size : 0) + kRoomMargin ? folder : QString();
}

// Commits without copying the write-ahead log into the catalogue files on
// the spot: after the transactions of a large run that copy (a checkpoint,
// with its syncs) would hold the main thread, so the run's end leaves it
// to a passive checkpoint on a background thread.
bool commitWithoutCheckpoint(QVDatabase& db)
{
    qint64 pages = 1000;
    {
        QVDatabaseResultSet current = db.executeQuery(QStringLiteral("PRAGMA wal_autocheckpoint"));
        if (current.next())
            pages = current.value(0).toLongLong();
    }
    db.executeUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    const bool committed = db.commit();
    db.executeUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(pages));
    return committed;
}

void checkpointInBackground(const QStringList& paths)
{
    platform::OperationQueue::globalBackground()->addOperation([paths] {
        for (const QString& path : paths) {
            if (!QFileInfo::exists(path))
                continue;
            QVDatabase other(path);
            other.setOneThreadConnection(true);
            if (other.open())
                other.executeQuery(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).next();
        }
    });
}

} // namespace

void QVMetadataEditEngine::setRecordSliceNs(qint64 ns) { g_recordSliceNs = std::max<qint64>(ns, 0); }

qint64 QVMetadataEditEngine::recordSliceNs() { return g_recordSliceNs.load(); }

QVMetadataEditEngine::Ptr QVMetadataEditEngine::create(Environment environment, const Chains& chains, ValueWrite write)
{
    return Ptr(new QVMetadataEditEngine(std::move(environment), chains, std::move(write)));
}

QVMetadataEditEngine::Verdict QVMetadataEditEngine::ownership(const Expected& row, const QString& path,
                                                              const platform::FileAttributes& file,
                                                              const std::function<QVDatabase*()>& catalogue)
{
    using AtPath = QVPhotoIdentity::AtPath;
    const QString name = QFileInfo(path).fileName();
    const AtPath atPath = QVPhotoIdentity::atPath(row.known, QVPhotoIdentity::ofFile(name, file));
    if (atPath == AtPath::Unchanged)
        return {Ownership::Own, false};
    // A folder, a link or a FIFO is no photo's file.
    if (!file.isRegularFile)
        return {Ownership::Another, false};
    // Known by its size and time only, a row cannot tell its file rewritten
    // from another put there.
    if (atPath == AtPath::Changed && !row.known.identity)
        return {Ownership::Another, false};
    const bool inodesLast = QVPhotoIdentity::inodesLastAt(path);
    // Its own inode rewritten in place; on a volume that makes its inode
    // numbers up, the number is only the file's place: it is read.
    if (atPath == AtPath::Changed && inodesLast)
        return {Ownership::Own, true};
    QVDatabase* db = catalogue();
    if (!db)
        return {Ownership::Unknown, false};
    if (atPath == AtPath::Contested) {
        const qint64 fileId = row.fileId;
        const qint64 claimant =
            QVFileIdentity::claimant(*db, path, file, [fileId](qint64 id) { return id == fileId; });
        if (claimant != 0) {
            const std::optional<QVPhotoIdentity::Known> other = QVPhotoIdentity::ofRow(*db, claimant);
            if (!other)
                return {Ownership::Unknown, false};
            if (QVPhotoIdentity::likeness(*other, QVPhotoIdentity::ofFile(name, file, inodesLast))
                != QVPhotoIdentity::Likeness::None)
                return {Ownership::Another, false};
        }
    }
    // Saved anew by another program, edited, shifted in time; or another
    // picture put under the photo's name, which a read of it tells.
    const std::optional<QVPhotoIdentity::Known> recorded = QVPhotoIdentity::ofRow(*db, row.fileId);
    if (!recorded)
        return {Ownership::Unknown, false};
    if (QVPhotoIdentity::isOtherPicture(*recorded, readKnown(path, file, inodesLast)))
        return {Ownership::Another, false};
    return {Ownership::Own, true};
}

QVMetadataEditEngine::QVMetadataEditEngine(Environment environment, const Chains& chains, ValueWrite write)
    : m_environment(std::move(environment))
    , m_write(std::move(write))
    , m_chains(chains)
    , m_hasContext(!m_environment.context.isNull())
{
    QVDatabase* db = m_environment.fileDb.get();
    QVExifToolManager* manager = m_environment.manager.get();
    // Whether the tool writes a type is asked once per extension; the
    // folders' paths come from the window's connection, the paths
    // themselves are made off the main thread.
    QHash<QString, bool> writableByExtension;
    for (const QVGroupItem::Chain& chain : std::as_const(m_chains)) {
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles()) {
            Entry entry;
            entry.photo = photo;
            if (manager) {
                const QString extension = QVStringExt::pathExtension(photo->fileName());
                auto known = writableByExtension.constFind(extension);
                if (known == writableByExtension.constEnd())
                    known = writableByExtension.insert(extension, manager->isWritableFileExt(extension));
                entry.writableType = *known;
            }
            entry.toWrite = entry.writableType && db && !photo->folderPath(db, m_folders).isEmpty();
            m_total += entry.toWrite ? 1 : 0;
            m_entries.push_back(std::move(entry));
        }
    }
    // The files the rows record, to tell them from others at their paths.
    QList<qint64> ids;
    for (const Entry& entry : m_entries)
        if (entry.toWrite)
            ids.append(entry.photo->fileId());
    if (db && !ids.isEmpty()) {
        const QHash<qint64, std::pair<quint64, quint64>> identities = recordedIdentities(*db, ids);
        for (Entry& entry : m_entries)
            if (const auto identity = identities.constFind(entry.photo->fileId()); identity != identities.cend())
                entry.recordedIdentity = *identity;
    }
}

// ---- The write into the files ----------------------------------------------------------

bool QVMetadataEditEngine::followsUnfinishedWrite() const
{
    const Ptr previous = latestWrite().lock();
    return m_total > 0 && previous && previous.get() != this && !previous->isFinished();
}

void QVMetadataEditEngine::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_total == 0) {
        // No file to write: nothing to wait for.
        supersedeEarlierRuns();
        unfinishedRuns().push_back(weak_from_this());
        begin();
        return;
    }
    unfinishedRuns().push_back(weak_from_this());
    const Ptr previous = std::exchange(latestWrite(), weak_from_this()).lock();
    if (previous && !previous->isFinished()) {
        m_previous = previous;
        previous->m_next = shared_from_this();
        return;
    }
    begin();
}

void QVMetadataEditEngine::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    m_previous.reset();
    for (const std::shared_ptr<platform::OperationQueue>& queue : m_environment.queues)
        if (queue)
            m_holds.append(queue->hold());
    // The photos that need no file are ready at once.
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i)
        if (!m_entries[size_t(i)].toWrite)
            m_ready.append(i);
    if (m_total == 0 || !m_environment.manager) {
        m_sent = true;
        postStep();
        return;
    }
    m_job = std::make_shared<QVExifToolManager::WriteJob>();
    // Each batch's files are read again after the tool: a write counts
    // where the files say it.
    m_job->checkWritten = true;
    const std::weak_ptr<QVMetadataEditEngine> weak = weak_from_this();
    m_job->finished = [weak] {
        if (const Ptr self = weak.lock())
            self->postStep();
    };
    m_job->admit = [weak](const QStringList& paths) {
        const Ptr self = weak.lock();
        return self ? self->admit(paths) : QVExifToolManager::Admission();
    };
    platform::OperationQueue::globalDefault()->addOperation([self = shared_from_this()] { self->sendToBridge(); });
}

void QVMetadataEditEngine::sendToBridge()
{
    QStringList paths;
    QHash<QString, qint64> before;
    QMultiHash<QString, qsizetype> entryOfPath;
    QHash<QString, Expected> expected;
    paths.reserve(qsizetype(m_total));
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
        const Entry& entry = m_entries[size_t(i)];
        if (!entry.toWrite)
            continue;
        // Never empty: the photo's folder is known (see create()).
        const QString path = entry.photo->filePath(nullptr, m_folders);
        if (!entryOfPath.contains(path)) {
            paths.append(path);
            if (const auto attributes = platform::FileAttributes::of(path))
                before.insert(path, attributes->modificationTimeNs);
            Expected row;
            row.fileId = entry.photo->fileId();
            row.known.fileName = entry.photo->fileName();
            row.known.fileSize = qint64(entry.photo->fileSize());
            row.known.modificationDate = entry.photo->modifiedDate();
            row.known.identity = entry.recordedIdentity;
            expected.insert(path, row);
        }
        entryOfPath.insert(path, i);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_before = std::move(before);
        m_entryOfPath = std::move(entryOfPath);
        m_expected = std::move(expected);
        m_cataloguePath = m_environment.fileDb ? m_environment.fileDb->databasePath() : QString();
    }
    {
        // A Cancel before this point writes nothing.
        const std::lock_guard lock(m_startMutex);
        if (!m_cancelled && m_environment.manager && m_write.bridgeWrite) {
            {
                // Watched before any is looked at (see admit()), until the run ends.
                auto watch = std::make_unique<QVWritePathWatch>(paths);
                const std::lock_guard watchLock(m_watchMutex);
                m_watch = std::move(watch);
            }
            // The batches hold the run until they have ended.
            m_write.bridgeWrite(*m_environment.manager, paths, m_job,
                                [self = shared_from_this()](const QStringList& succeeded,
                                                            const std::optional<QStringList>& failed,
                                                            const QVExifToolManager::WriteReport& report) {
                                    self->takeResult(failed ? succeeded + *failed : succeeded, report);
                                });
        }
    }
    m_sent = true;
    postStep();
}

QVExifToolManager::Admission QVMetadataEditEngine::admit(const QStringList& paths)
{
    // Paths whose folder's path leads to another folder than the one watched.
    QSet<QString> elsewhere;
    {
        // Watched from before they are looked at: whatever happens to a
        // name after its look is seen, what happened before is the look's.
        const std::lock_guard lock(m_watchMutex);
        if (m_watch)
            elsewhere = m_watch->restart(paths);
    }
    QHash<QString, Expected> expected;
    QString cataloguePath;
    {
        const std::lock_guard lock(m_mutex);
        for (const QString& path : paths)
            if (const auto found = m_expected.constFind(path); found != m_expected.cend())
                expected.insert(path, *found);
        cataloguePath = m_cataloguePath;
    }
    // Opened only for a file that is not the one its row records.
    std::optional<std::unique_ptr<QVDatabase>> catalogue;
    const auto openCatalogue = [&]() -> QVDatabase* {
        if (!catalogue)
            catalogue = readableCatalogue(cataloguePath);
        return catalogue->get();
    };
    QVExifToolManager::Admission admission;
    QHash<QString, qint64> before;
    for (const QString& path : paths) {
        const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(path);
        // A path with no file: the tool says what it finds.
        if (!look.exists())
            continue;
        // Found through another folder than the photo's: another file.
        if (elsewhere.contains(path)) {
            admission.refused.insert(path, platform::localized("FailureAnotherFileAtPath"));
            continue;
        }
        const auto wanted = expected.constFind(path);
        if (wanted != expected.cend()) {
            const Verdict verdict = ownership(*wanted, path, *look.attributes, openCatalogue);
            switch (verdict.ownership) {
            case Ownership::Own:
                break;
            case Ownership::Another:
                admission.refused.insert(path, platform::localized("FailureAnotherFileAtPath"));
                continue;
            case Ownership::Unknown:
                admission.refused.insert(path, platform::localized("FailureCatalogueUnreadable"));
                continue;
            }
            if (verdict.changed)
                admission.changedSinceRead.insert(path);
        }
        before.insert(path, look.attributes->modificationTimeNs);
    }
    const std::lock_guard lock(m_mutex);
    for (const QString& path : paths) {
        if (admission.refused.contains(path))
            continue;
        if (const auto time = before.constFind(path); time != before.cend())
            m_before.insert(path, *time);
    }
    return admission;
}

void QVMetadataEditEngine::takeResult(const QStringList& paths, const QVExifToolManager::WriteReport& report)
{
    QHash<QString, qint64> before;
    {
        const std::lock_guard lock(m_mutex);
        for (const QString& path : paths)
            if (const auto time = m_before.constFind(path); time != m_before.cend())
                before.insert(path, *time);
    }
    QList<Done> done;
    QHash<QString, QString> reasons = report.reasons;
    QHash<QString, QString> fullFolders;
    done.reserve(paths.size());
    for (const QString& path : paths) {
        // A path the bridge did not run was not written, whatever its time says now.
        if (report.notRun.contains(path)) {
            done.append({path, std::nullopt, 0, std::nullopt, std::nullopt});
            continue;
        }
        const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(path);
        Done file{path, look.attributes, look.error, std::nullopt, std::nullopt};
        if (const auto values = report.fileValues.constFind(path); values != report.fileValues.cend())
            file.fileValues = *values;
        const auto time = before.constFind(path);
        if (!file.after || time == before.cend() || file.after->modificationTimeNs == *time)
            file.after.reset();
        else {
            file.fingerprint = QVFileIdentity::fingerprintsOfFile(path);
            file.picture = QVPictureFingerprint::ofFile(path);
        }
        // The tool's failure on a disk without room says so.
        if (reasons.contains(path)) {
            if (const QString folder = folderWithoutRoom(path); !folder.isEmpty()) {
                fullFolders.insert(path, folder);
                reasons.insert(path, platform::localizedFormat(QStringLiteral("FailureDiskFull"), folder));
            }
        }
        done.append(std::move(file));
    }
    // Read after the looks: a name that changed hands before them is seen.
    QSet<QString> changed;
    {
        const std::lock_guard lock(m_watchMutex);
        if (m_watch)
            changed = m_watch->changedPaths(paths);
    }
    for (Done& file : done) {
        if (!changed.contains(file.path) || report.notRun.contains(file.path))
            continue;
        file.after.reset();
        file.error = 0;
        // What was read there may be another file's.
        file.fileValues.reset();
        reasons.insert(file.path, platform::localized("FailureFileReplacedDuringWrite"));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_done.append(done);
        m_toolReasons.insert(reasons);
        m_fullFolders.insert(fullFolders);
    }
    m_processed.fetch_add(paths.size());
    postStep();
}

void QVMetadataEditEngine::postStep()
{
    if (m_stepPosted.exchange(true))
        return;
    // Dropped once the context has gone (the program is ending).
    const QObject* context = m_environment.context.data();
    if (m_hasContext && !context)
        return;
    platform::performOnMainThread(
        [self = shared_from_this()] {
            self->m_stepPosted = false;
            if (self->step())
                self->postStep();
        },
        context);
}

bool QVMetadataEditEngine::allBatchesEnded() const { return m_sent && (!m_job || m_job->isFinished()); }

void QVMetadataEditEngine::collectReady()
{
    // Read before the results: a batch that ends after it is collected next time.
    const bool ended = allBatchesEnded();
    QList<Done> done;
    QMultiHash<QString, qsizetype> entryOfPath;
    {
        const std::lock_guard lock(m_mutex);
        done.swap(m_done);
        entryOfPath = m_entryOfPath; // shared, not copied
    }
    const auto isDone = [](const Entry& entry) { return entry.lookError != -1 || entry.after.has_value(); };
    for (const Done& file : std::as_const(done)) {
        for (auto it = entryOfPath.constFind(file.path); it != entryOfPath.cend() && it.key() == file.path; ++it) {
            Entry& entry = m_entries[size_t(it.value())];
            if (isDone(entry))
                continue;
            entry.path = file.path;
            entry.after = file.after;
            entry.fingerprint = file.fingerprint;
            entry.picture = file.picture;
            entry.fileValues = file.fileValues;
            entry.lookError = file.after ? 0 : file.error;
            m_ready.append(it.value());
        }
    }
    if (!ended || m_collectedRest)
        return;
    // The files never sent (a Cancel came first) were not written.
    m_collectedRest = true;
    for (auto it = entryOfPath.cbegin(); it != entryOfPath.cend(); ++it) {
        Entry& entry = m_entries[size_t(it.value())];
        if (isDone(entry))
            continue;
        entry.path = it.key();
        entry.lookError = 0;
        m_ready.append(it.value());
    }
}

bool QVMetadataEditEngine::step()
{
    if (m_finished || m_inStep || !m_started)
        return false;
    if (!m_begun) {
        // The earlier write first (it begins this one when it ends).
        if (const Ptr previous = m_previous.lock(); previous && !previous->isFinished())
            return previous->step();
        begin();
    }
    m_inStep = true;
    collectReady();
    if (m_readyAt < m_ready.size())
        recordSlice(g_recordSliceNs.load());
    if (m_collectedRest && m_readyAt == qsizetype(m_entries.size()))
        finish();
    m_inStep = false;
    return !m_finished && m_readyAt < m_ready.size();
}

void QVMetadataEditEngine::cancel()
{
    {
        const std::lock_guard lock(m_startMutex);
        m_cancelled = true;
    }
    if (m_job)
        m_job->cancel();
    postStep();
}

void QVMetadataEditEngine::whenFinished(std::function<void()> handler)
{
    if (m_finished) {
        if (handler)
            handler();
        return;
    }
    m_finishedHandler = std::move(handler);
}

// ---- The record in the catalogue ---------------------------------------------------------

void QVMetadataEditEngine::recordCatalogueOnly()
{
    if (m_started)
        return;
    m_started = true;
    m_catalogueOnly = true;
    // The writes still under way record their files, but leave these
    // photos' values to this edit.
    supersedeEarlierRuns();
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
        m_entries[size_t(i)].toWrite = false;
        m_ready.append(i);
    }
    recordSlice(-1);
    finish();
}

void QVMetadataEditEngine::recordSlice(qint64 sliceNs)
{
    QVDatabase* db = m_environment.fileDb.get();
    // The thumbnails of rewritten files are carried over in the same
    // transaction (the pixels did not change).
    const bool attached = db && !m_catalogueOnly && m_total > 0 && m_environment.thumbDb
        && db->attachThumbnailDatabase(m_environment.thumbDb->databasePath());
    if (!db || !db->beginTransaction()) {
        // Nothing of these reaches the catalogue (files rewritten stay so).
        for (; m_readyAt < m_ready.size(); ++m_readyAt) {
            const Entry& entry = m_entries[size_t(m_ready.at(m_readyAt))];
            if (entry.after)
                m_written.insert(entry.photo.get());
            noteCatalogueFailure(entry.photo, db);
            fail(entry.photo);
        }
        if (attached)
            db->detachThumbnailDatabase();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    ImageList recorded;
    QSet<const QVImageFileItem*> filesOnly; // whose value a later run set
    bool any = false;
    while (m_readyAt < m_ready.size()) {
        // The slice ends between two photos.
        if (any && sliceNs >= 0 && slice.nsecsElapsed() >= sliceNs)
            break;
        any = true;
        Entry& entry = m_entries[size_t(m_ready.at(m_readyAt++))];
        if (m_superseded.contains(entry.photo->fileId())) {
            // Its file is still recorded as the tool left it.
            if (!entry.toWrite)
                continue;
            if (recordEntry(*db, entry)) {
                recorded.append(entry.photo);
                filesOnly.insert(entry.photo.get());
                continue;
            }
        } else if (recordEntry(*db, entry) && m_write.valueWrite && m_write.valueWrite(*db, entry.photo->fileId())) {
            recorded.append(entry.photo);
            continue;
        }
        noteCatalogueFailure(entry.photo, db);
        fail(entry.photo);
    }
    const QList<std::pair<QVImageFileItem::Ptr, quint64>> starsFromFile = std::exchange(m_sliceStarsFromFile, {});
    if (commitWithoutCheckpoint(*db)) {
        m_committed = true;
        if (m_write.itemUpdate)
            for (const QVImageFileItem::Ptr& item : std::as_const(recorded))
                if (!filesOnly.contains(item.get()))
                    m_write.itemUpdate(item);
        for (const auto& [item, stars] : starsFromFile)
            item->setStar(stars);
        m_changed += recorded;
    } else {
        for (const auto& [item, stars] : starsFromFile)
            m_fromFile.removeAll(item);
        for (const QVImageFileItem::Ptr& photo : std::as_const(recorded)) {
            noteCatalogueFailure(photo, db);
            fail(photo);
        }
        db->rollback();
    }
    if (attached)
        db->detachThumbnailDatabase();
}

bool QVMetadataEditEngine::recordEntry(QVDatabase& db, Entry& entry)
{
    const QVImageFileItem::Ptr& photo = entry.photo;
    if (!entry.toWrite) {
        if (!entry.writableType) {
            if (m_write.unwritableFails)
                noteFailure(photo, platform::localized("FailureTypeNotWritable"));
            return !m_write.unwritableFails;
        }
        if (!m_catalogueOnly) {
            noteFailure(photo, platform::localized("FailureNoPath"));
            return false;
        }
        return true;
    }
    QString folder;
    bool toolFailed = false;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_fullFolders.value(entry.path);
        toolFailed = m_toolReasons.contains(entry.path);
    }
    // Read again after the tool, the file tells; else a file counts as
    // written when its modification time changed.
    const bool written = entry.fileValues ? !toolFailed : entry.after.has_value();
    if (entry.after) {
        const platform::FileAttributes& after = *entry.after;
        // Still the file the tool left there: else the row keeps its own.
        const std::optional<platform::FileAttributes> now = platform::FileAttributes::of(entry.path);
        if (!now || now->device != after.device || now->inode != after.inode
            || now->modificationTimeNs != after.modificationTimeNs || now->size != after.size) {
            noteFailure(photo, platform::localized("FailureFileReplacedAfterWrite"));
            return false;
        }
        recordRewrittenFile(db, entry);
        if (written)
            m_written.insert(photo.get());
    }
    if (written) {
        if (m_write.iptcWrite)
            m_write.iptcWrite(db, photo->fileId());
        return true;
    }
    // Not written as asked: the row says what the file says, and the
    // photo fails with why.
    if (entry.fileValues && !m_superseded.contains(photo->fileId()))
        recordFileValues(db, entry);
    noteFailure(photo, fileFailureReason(entry));
    m_failures[photo.get()].fullFolder = folder;
    return false;
}

void QVMetadataEditEngine::recordRewrittenFile(QVDatabase& db, const Entry& entry)
{
    const QVImageFileItem::Ptr& photo = entry.photo;
    const platform::FileAttributes& after = *entry.after;
    // Its new size and date first, and its stored thumbnail carried over to
    // them.
    db.carryThumbnailOverFileChange(photo->fileId(), qint64(photo->fileSize()), photo->modifiedDate(), after.size,
                                    after.modificationDate);
    photo->setModifiedDate(after.modificationDate);
    photo->setFileSize(quint64(after.size));
    db.updateImageFileWithId(photo->fileId(), after.size, after.modificationDate);
    // The tool replaced the file: the photo's identity is the new
    // file's, so that a later move of it is still followed.
    db.setFileIdentityWithFileId(photo->fileId(),
                                 {after.device, after.inode, after.creationDate,
                                  entry.fingerprint ? std::optional(entry.fingerprint->ends) : std::nullopt,
                                  entry.fingerprint ? entry.fingerprint->middle : std::nullopt, entry.picture});
}

void QVMetadataEditEngine::recordFileValues(QVDatabase& db, const Entry& entry)
{
    const QVariantMap& values = *entry.fileValues;
    const qint64 fileId = entry.photo->fileId();
    bool recorded = false;
    if (const auto rating = values.constFind(QString::fromLatin1(QVExifToolManager::fileRatingKey));
        rating != values.cend()) {
        const quint64 stars = QVScanSteps::clampedStarRating(*rating);
        recorded = db.updateImageFileWithIdStar(fileId, quint32(stars))
            && db.updateOrInsertIPTCWithImageFileId(fileId, qint64(stars));
        if (recorded)
            m_sliceStarsFromFile.append({entry.photo, stars});
    }
    if (const auto keywords = values.constFind(QString::fromLatin1(QVExifToolManager::fileKeywordsKey));
        keywords != values.cend()) {
        const QString text = keywords->toStringList().join(QLatin1Char(','));
        const bool tagged = db.updateImageFileWithIdTag(fileId, QVScanSteps::tagTextForKeywords(db, text))
            && db.updateOrInsertIPTCWithImageFileId(fileId, text);
        recorded = tagged || recorded;
    }
    if (recorded)
        m_fromFile.append(entry.photo);
}

QString QVMetadataEditEngine::fileFailureReason(const Entry& entry) const
{
    // The tool's words, else the file system's.
    {
        const std::lock_guard lock(m_mutex);
        const auto tool = m_toolReasons.constFind(entry.path);
        if (tool != m_toolReasons.constEnd())
            return *tool;
    }
    const int error = entry.lookError >= 0 ? entry.lookError : platform::FileAttributes::lookup(entry.path).error;
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : platform::localized("FailureFileUnchanged");
}

void QVMetadataEditEngine::fail(const QVImageFileItem::Ptr& photo)
{
    m_failed.append(photo);
    m_failedSet.insert(photo.get());
}

void QVMetadataEditEngine::noteFailure(const QVImageFileItem::Ptr& photo, const QString& reason, bool fileWritten)
{
    m_failures.insert(photo.get(), {reason, fileWritten});
}

void QVMetadataEditEngine::noteCatalogueFailure(const QVImageFileItem::Ptr& photo, const QVDatabase* db)
{
    if (m_catalogueFailure.isEmpty() && db)
        m_catalogueFailure = !db->lastStorageFailure().isEmpty() ? db->lastStorageFailure()
            : db->lastFailureWasBusy()                          ? platform::localized("CatalogueFailureBusy")
                                                                : QString();
    if (m_failures.contains(photo.get()))
        return; // its file failed first
    const bool written = m_written.contains(photo.get());
    noteFailure(photo, platform::localized(written ? "FailureCatalogueNotRecorded" : "FailureCatalogueOnly"),
                written || m_catalogueOnly);
}

void QVMetadataEditEngine::supersedeEarlierRuns()
{
    QSet<qint64> photos;
    for (const Entry& entry : m_entries)
        photos.insert(entry.photo->fileId());
    for (const std::weak_ptr<QVMetadataEditEngine>& weak : unfinishedRuns())
        if (const Ptr run = weak.lock(); run && run.get() != this && !run->m_finished)
            run->m_superseded.unite(photos);
}

void QVMetadataEditEngine::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    {
        // Every batch has ended: no name is looked after any more.
        const std::lock_guard lock(m_watchMutex);
        m_watch.reset();
    }
    std::erase_if(unfinishedRuns(), [this](const std::weak_ptr<QVMetadataEditEngine>& weak) {
        const Ptr run = weak.lock();
        return !run || run.get() == this;
    });
    // The failed photos leave their chains.
    if (!m_failedSet.isEmpty()) {
        for (QVGroupItem::Chain& chain : m_chains) {
            if (chain.isEmpty() || !chain.last()->imageFiles())
                continue;
            ImageList& photos = *chain.last()->imageFiles();
            photos.removeIf([this](const QVImageFileItem::Ptr& photo) { return m_failedSet.contains(photo.get()); });
        }
    }
    if (m_committed && m_environment.fileDb) {
        QStringList checkpointed{m_environment.fileDb->databasePath()};
        if (m_total > 0 && m_environment.thumbDb)
            checkpointed.append(m_environment.thumbDb->databasePath());
        checkpointInBackground(checkpointed);
    }
    // The write that waited for this one takes the queues over without a gap.
    if (const Ptr next = std::exchange(m_next, {}))
        next->begin();
    m_holds.clear();
    if (const std::function<void()> handler = std::exchange(m_finishedHandler, {}))
        handler();
}
