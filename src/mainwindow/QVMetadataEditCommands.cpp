#include "mainwindow/QVMetadataEditCommands.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVAlertDetails.h"
#include "controls/QVAnimationGroup.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVNamedImage.h"
#include "controls/QVSheet.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVProgressSheetSession.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "platform/PredicateArchive.h"
#include "scan/QVGroupItemChainArray.h"
#include "scan/QVRemoveFileItemOperation.h"
#include "scan/QVUpdateFileItemOperation.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <cstring>

namespace {

QVMetadataEditLargeView& largeViewHooks()
{
    static QVMetadataEditLargeView hooks;
    return hooks;
}

// The flag badge's state and the number of the latest badge animation.
int g_flagBadgeState = 0;
quint64 g_flagBadgeGeneration = 0;
QPointer<QVAnimationGroup> g_flagBadgeAnimation;

constexpr int kFlagBadgeTag = 2001;
constexpr double kFlagBadgeSide = 60;
constexpr double kFlagBadgeDuration = 0.5;
// From this many files the wait shows the progress sheet.
constexpr qint64 kProgressSheetThreshold = 10;
// The bridge writes this many files in one run of the tool.
constexpr qint64 kExifToolUnitSize = 3;
// How long one slice of the catalogue's record of a run lasts.
qint64 g_recordSliceNs = QVMetadataEditCommands::defaultRecordSliceNs;

template <typename Hook, typename... Args>
auto callHook(const Hook& hook, Args&&... args)
{
    using Result = decltype(hook(std::forward<Args>(args)...));
    if (!hook) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    return hook(std::forward<Args>(args)...);
}

QRect interpolated(const QRect& from, const QRect& to, double t)
{
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

// The set of keyword ids of a photo's stored "Tag" text.
QVariantList tagIdsOf(const QString& text)
{
    QVariantList ids;
    if (text.isEmpty())
        return ids;
    for (const QString& id : text.split(QLatin1Char(',')))
        ids.append(id);
    return ids;
}

QVariantList toVariantList(const QStringList& texts)
{
    QVariantList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

} // namespace

QVMetadataEditCommands::QVMetadataEditCommands(QVAppDelegate& delegate, QVMainWindowController& controller)
    : m_delegate(delegate), m_controller(controller)
{
}

QVMetadataEditCommands::~QVMetadataEditCommands() = default;

void QVMetadataEditCommands::setLargeView(QVMetadataEditLargeView largeView)
{
    largeViewHooks() = std::move(largeView);
}

const QVMetadataEditLargeView& QVMetadataEditCommands::largeView() { return largeViewHooks(); }

QVImageBrowserView* QVMetadataEditCommands::browser() const { return m_controller.imageBrowserView(); }

QVDatabase* QVMetadataEditCommands::mainFileDb() const { return m_delegate.mainFileDb().get(); }

QWidget* QVMetadataEditCommands::window() const { return m_controller.window(); }

bool QVMetadataEditCommands::isWritable(const QVImageFileItem::Ptr& photo) const
{
    const std::shared_ptr<QVExifToolManager> manager = m_delegate.exifToolManager();
    return manager && manager->isWritableFileExt(QVStringExt::pathExtension(photo->fileName()));
}

QVMetadataEditCommands::Chains QVMetadataEditCommands::selectedChains(
    const std::function<bool(const QVImageFileItem::Ptr& photo)>& accept) const
{
    QVImageBrowserView* view = browser();
    if (!view)
        return {};
    return view->selectedFileGroupTreeArray(
        [&accept](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo) {
            return photo->isSelected() && (!accept || accept(photo));
        },
        true);
}

double QVMetadataEditCommands::turnedAngle(double angle, double delta) { return std::fmod(angle + delta, 360.0); }

// ---- Suspending the background queues --------------------------------------------------

QVMetadataEditCommands::SuspendedQueues QVMetadataEditCommands::suspendBackgroundQueues(const QVAppDelegate& delegate)
{
    SuspendedQueues suspended;
    const auto suspend = [](const std::shared_ptr<platform::OperationQueue>& queue, bool& flag) {
        if (queue && !queue->isSuspended()) {
            queue->setSuspended(true);
            flag = true;
        }
    };
    suspend(delegate.scanOperationQueue(), suspended.scan);
    suspend(delegate.buildThumbOperationQueue(), suspended.build);
    suspend(delegate.preloadThumbnailOperationQueue(), suspended.preload);
    return suspended;
}

void QVMetadataEditCommands::resumeBackgroundQueues(const QVAppDelegate& delegate, const SuspendedQueues& suspended)
{
    const auto resume = [](const std::shared_ptr<platform::OperationQueue>& queue, bool flag) {
        if (queue && flag)
            queue->setSuspended(false);
    };
    resume(delegate.scanOperationQueue(), suspended.scan);
    resume(delegate.buildThumbOperationQueue(), suspended.build);
    resume(delegate.preloadThumbnailOperationQueue(), suspended.preload);
}

// ---- Writing ------------------------------------------------------------------------------

void QVMetadataEditCommands::failAll(Chains& chains)
{
    for (QVGroupItem::Chain& chain : chains) {
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        m_failed += *chain.last()->imageFiles();
        chain.last()->imageFiles()->clear();
    }
}

void QVMetadataEditCommands::noteFailure(const QVImageFileItem::Ptr& photo, const QString& reason, bool fileWritten)
{
    m_failures.insert(photo.get(), {reason, fileWritten});
}

void QVMetadataEditCommands::noteCatalogueFailure(const QVImageFileItem::Ptr& photo, const QVDatabase* db)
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

QString QVMetadataEditCommands::failureReason(const QVImageFileItem::Ptr& photo) const
{
    return m_failures.value(photo.get()).reason;
}

bool QVMetadataEditCommands::isCatalogueFailure(const QVImageFileItem::Ptr& photo) const
{
    return m_failures.value(photo.get()).fileWritten;
}

namespace {

// Commits without copying the write-ahead log into the catalogue files on
// the spot: after a large transaction that copy (a checkpoint, with its
// syncs) would hold the main thread, so a passive checkpoint on connections
// of a background thread does it.
bool commitLeavingCheckpoint(QVDatabase& db, const QStringList& checkpointed)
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
    if (committed)
        platform::OperationQueue::globalBackground()->addOperation([checkpointed] {
            for (const QString& path : checkpointed) {
                if (!QFileInfo::exists(path))
                    continue;
                QVDatabase other(path);
                other.setOneThreadConnection(true);
                if (other.open())
                    other.executeQuery(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).next();
            }
        });
    return committed;
}

} // namespace

void QVMetadataEditCommands::commitChanges(QVDatabase& db, const ValueWrite& write)
{
    QStringList checkpointed{db.databasePath()};
    if (m_recording.thumbnailsAttached)
        if (const std::shared_ptr<QVDatabase> thumbDb = m_delegate.mainThumbDb())
            checkpointed.append(thumbDb->databasePath());
    if (commitLeavingCheckpoint(db, checkpointed)) {
        if (write.itemUpdate)
            for (const QVImageFileItem::Ptr& item : std::as_const(m_changed))
                write.itemUpdate(item);
        return;
    }
    for (const QVImageFileItem::Ptr& photo : std::as_const(m_changed))
        noteCatalogueFailure(photo, &db);
    m_failed += m_changed;
    db.rollback();
    m_changed.clear();
}

void QVMetadataEditCommands::writeMetadataViaExifTool(Chains& chains, const ValueWrite& write)
{
    m_recording = {};
    QVDatabase* db = mainFileDb();
    const SuspendedQueues suspended = suspendBackgroundQueues(m_delegate);
    const std::shared_ptr<QVExifToolManager> manager = m_delegate.exifToolManager();

    // The files to write. Whether the tool writes a type is asked once per
    // extension.
    QHash<QString, bool> writableByExtension;
    const auto writable = [&](const QVImageFileItem::Ptr& photo) {
        if (!manager)
            return false;
        const QString extension = QVStringExt::pathExtension(photo->fileName());
        auto known = writableByExtension.constFind(extension);
        if (known == writableByExtension.constEnd())
            known = writableByExtension.insert(extension, manager->isWritableFileExt(extension));
        return *known;
    };
    // Their folders' paths come from the window's connection; the paths
    // themselves are made off the main thread.
    ImageList toWrite;
    QVImageFileItem::FolderCache folders;
    for (const QVGroupItem::Chain& chain : std::as_const(chains)) {
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
            if (writable(photo) && db && !photo->folderPath(db, folders).isEmpty())
                toWrite.append(photo);
    }

    // Off the main thread: the paths and each file's modification time
    // before the write, then the bridge's batches, each of which looks at
    // its files again once the tool has done with them.
    QStringList paths;
    QHash<const QVImageFileItem*, QString> pathOf;
    FileLooks looks;
    if (!toWrite.isEmpty() && manager) {
        std::atomic<bool> queued{false};
        std::shared_ptr<platform::Operation> start;
        ProgressWait wait;
        wait.total = toWrite.size();
        wait.labelKey = write.progressLabelKey;
        wait.start = [&] {
            start = platform::OperationQueue::globalDefault()->addOperation([&] {
                QHash<QString, qint64> before;
                paths.reserve(toWrite.size());
                for (const QVImageFileItem::Ptr& photo : std::as_const(toWrite)) {
                    const QString path = photo->filePath(nullptr, folders);
                    paths.append(path);
                    pathOf.insert(photo.get(), path);
                    if (const auto attributes = platform::FileAttributes::of(path))
                        before.insert(path, attributes->modificationTimeNs);
                }
                {
                    const std::lock_guard lock(looks.mutex);
                    looks.before = std::move(before);
                }
                {
                    // A Cancel before this point writes nothing.
                    const std::lock_guard lock(m_startMutex);
                    if (!m_cancelled)
                        write.bridgeWrite(*manager, paths,
                                          [this, &looks](const QStringList& succeeded,
                                                         const std::optional<QStringList>& failed,
                                                         const QVExifToolManager::WriteReport& report) {
                                              looks.lookAfter(succeeded);
                                              if (failed)
                                                  looks.lookAfter(*failed);
                                              countExifToolResults(succeeded, failed, report);
                                          });
                }
                queued = true;
            });
        };
        wait.isFinished = [&] { return queued && manager->isFinished(); };
        wait.done = [this] { return m_processed.load(); };
        wait.cancel = [this](qint64 returnCode) { cancelExifToolWrite(returnCode); };
        wait.barValue = write.barValue;
        wait.step = [&](bool finished) { return finished && recordStep(chains, write, pathOf, looks); };
        m_runningManager = manager.get();
        if (write.progressSheet)
            waitWithProgressSheet(*write.progressSheet, wait);
        else
            waitWithProgressSheet(window(), wait);
        m_runningManager = nullptr;
        start->waitUntilFinished();
    }
    // Nothing was written (or the steps ran out early): the rest at once.
    while (recordStep(chains, write, pathOf, looks))
        ;
    m_recording = {}; // it points at this run's paths and looks
    resumeBackgroundQueues(m_delegate, suspended);
}

void QVMetadataEditCommands::FileLooks::lookAfter(const QStringList& paths)
{
    QList<platform::FileAttributes::Lookup> found;
    found.reserve(paths.size());
    for (const QString& path : paths)
        found.append(platform::FileAttributes::lookup(path));
    const std::lock_guard lock(mutex);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const platform::FileAttributes::Lookup& look = found.at(i);
        const auto time = before.constFind(paths.at(i));
        if (look.attributes && time != before.constEnd() && look.attributes->modificationTimeNs != *time)
            written.insert(paths.at(i), *look.attributes);
        else
            notWritten.insert(paths.at(i), look.error);
    }
}

bool QVMetadataEditCommands::recordStep(Chains& chains, const ValueWrite& write,
                                        const QHash<const QVImageFileItem*, QString>& pathOf, FileLooks& looks)
{
    if (m_recording.done)
        return false;
    QVDatabase* db = mainFileDb();
    if (!m_recording.begun) {
        m_recording.begun = true;
        // A file counts as written only when its modification time changed,
        // whatever the tool reported; its new size and date are recorded
        // first, and its stored thumbnail (the pixels did not change) is
        // carried over to them in the same transaction.
        const std::shared_ptr<QVDatabase> thumbDb = m_delegate.mainThumbDb();
        m_recording.thumbnailsAttached =
            db && thumbDb && !pathOf.isEmpty() && db->attachThumbnailDatabase(thumbDb->databasePath());
        // The run's written files, told apart when the transaction cannot begin.
        m_recording.noteWritten = [this, &pathOf, &looks] {
            for (auto path = pathOf.cbegin(); path != pathOf.cend(); ++path)
                if (looks.written.contains(*path))
                    m_written.insert(path.key());
        };
    }
    // The background work has ended: the looks are read without the lock.
    const auto writtenLook = [&looks](const QString& path) -> const platform::FileAttributes* {
        const auto found = looks.written.constFind(path);
        return found != looks.written.constEnd() ? &*found : nullptr;
    };
    // Why a file was not written: the tool's words, else the file system's.
    const auto fileFailureReason = [this, &looks](const QString& path) {
        if (path.isEmpty())
            return platform::localized("FailureNoPath");
        {
            const std::lock_guard lock(m_toolReasonMutex);
            const auto tool = m_toolReasons.constFind(path);
            if (tool != m_toolReasons.constEnd())
                return *tool;
        }
        const auto after = looks.notWritten.constFind(path);
        const int error = after != looks.notWritten.constEnd() ? *after : platform::FileAttributes::lookup(path).error;
        return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : platform::localized("FailureFileUnchanged");
    };
    const bool more = recordInCatalogue(
        chains, write,
        [&](QVDatabase& db, const QVImageFileItem::Ptr& photo) {
            if (!pathOf.contains(photo.get()) && !isWritable(photo)) {
                if (write.unwritableFails)
                    noteFailure(photo, platform::localized("FailureTypeNotWritable"));
                return !write.unwritableFails;
            }
            const QString path = pathOf.value(photo.get());
            const platform::FileAttributes* after = writtenLook(path);
            if (!after) {
                noteFailure(photo, fileFailureReason(path));
                return false;
            }
            m_written.insert(photo.get());
            if (m_recording.thumbnailsAttached)
                db.carryThumbnailOverFileChange(photo->fileId(), qint64(photo->fileSize()), photo->modifiedDate(),
                                                after->size, after->modificationDate);
            photo->setModifiedDate(after->modificationDate);
            photo->setFileSize(quint64(after->size));
            db.updateImageFileWithId(photo->fileId(), after->size, after->modificationDate);
            // The tool replaced the file: the photo's identity is the new
            // file's, so that a later move of it is still followed.
            db.setFileIdentityWithFileId(photo->fileId(), after->device, after->inode);
            if (write.iptcWrite)
                write.iptcWrite(db, photo->fileId());
            return true;
        },
        g_recordSliceNs);
    if (!more && m_recording.thumbnailsAttached)
        db->detachThumbnailDatabase();
    return more;
}

void QVMetadataEditCommands::setRecordSliceNs(qint64 ns) { g_recordSliceNs = std::max<qint64>(ns, 0); }

void QVMetadataEditCommands::writeCatalogueOnly(Chains& chains, const ValueWrite& write)
{
    m_recording = {};
    recordInCatalogue(chains, write, {}, -1);
}

bool QVMetadataEditCommands::recordInCatalogue(Chains& chains, const ValueWrite& write, const PhotoStep& prepare,
                                               qint64 sliceNs)
{
    Recording& r = m_recording;
    if (r.done)
        return false;
    QVDatabase* db = mainFileDb();
    if (!r.inTransaction) {
        r.inTransaction = true;
        if (!db || !db->beginTransaction()) {
            // Nothing reaches the catalogue (files already rewritten stay so).
            if (r.noteWritten)
                r.noteWritten();
            for (const QVGroupItem::Chain& chain : std::as_const(chains))
                if (!chain.isEmpty() && chain.last()->imageFiles())
                    for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
                        noteCatalogueFailure(photo, db);
            failAll(chains);
            r.done = true;
            return false;
        }
    }
    QElapsedTimer slice;
    slice.start();
    bool recorded = false;
    for (; r.chain < chains.size(); ++r.chain, r.photo = 0) {
        QVGroupItem::Chain& chain = chains[r.chain];
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        ImageList& photos = *chain.last()->imageFiles();
        while (r.photo < photos.size()) {
            // The slice ends between two photos (taken out of its leaf, a
            // photo leaves the next one at its index).
            if (recorded && sliceNs >= 0 && slice.nsecsElapsed() >= sliceNs)
                return true;
            recorded = true;
            const QVImageFileItem::Ptr photo = photos.at(r.photo);
            if ((!prepare || prepare(*db, photo)) && write.valueWrite && write.valueWrite(*db, photo->fileId())) {
                m_changed.append(photo);
                ++r.photo;
            } else {
                noteCatalogueFailure(photo, db);
                m_failed.append(photo);
                photos.removeAt(r.photo);
            }
        }
    }
    commitChanges(*db, write);
    r.done = true;
    return false;
}

// ---- Waiting under the progress sheet --------------------------------------------------------

double QVMetadataEditCommands::progressBarValue(qint64 done, qint64 total, double elapsedSeconds)
{
    if (done <= 0)
        return elapsedSeconds <= 3.0 ? std::max(0.0, elapsedSeconds) * 0.1 / 3.0 : 0.1;
    return total > 0 ? double(done) / double(total) * 0.9 + 0.1 : 1.0;
}

void QVMetadataEditCommands::waitWithProgressSheet(QWidget* window, const ProgressWait& wait)
{
    QVProgressSheetSession session(window, wait.total, wait.labelKey, kProgressSheetThreshold, wait.cancel);
    waitWithProgressSheet(session, wait);
}

void QVMetadataEditCommands::waitWithProgressSheet(QVProgressSheetSession& session, const ProgressWait& wait)
{
    if (wait.start)
        wait.start();
    const BarValue barValue = wait.barValue ? wait.barValue : BarValue(&progressBarValue);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const bool finished = !wait.isFinished || wait.isFinished();
        const qint64 done = wait.done ? wait.done() : 0;
        session.setProgress(barValue(done, wait.total, double(clock.elapsed()) / 1000.0), done);
        if (wait.step && wait.step(finished)) {
            // More slices: the sheet's events in between while it shows
            // (after Cancel the window is not served until they are done).
            if (session.isRunning())
                session.runOnce();
            continue;
        }
        if (session.isShown()) {
            if (finished)
                session.runTurns(5, 20); // the sheet shows the last state before it goes
            else
                session.waitForEvents();
        } else if (!finished) {
            QThread::msleep(50);
        }
        if (finished)
            break;
    }
    session.end();
}

void QVMetadataEditCommands::cancelExifToolWrite(qint64 returnCode)
{
    if (returnCode != QVSheet::ReturnCancel)
        return;
    {
        const std::lock_guard lock(m_startMutex);
        m_cancelled = true;
    }
    if (m_runningManager) {
        m_runningManager->cancel();
        m_runningManager->waitUntilFinished();
    }
}

void QVMetadataEditCommands::countExifToolResults(const QStringList& succeeded, const std::optional<QStringList>& failed,
                                                  const QVExifToolManager::WriteReport& report)
{
    if (!report.reasons.isEmpty()) {
        const std::lock_guard lock(m_toolReasonMutex);
        m_toolReasons.insert(report.reasons);
    }
    m_processed.fetch_add(succeeded.size() + (failed ? failed->size() : 0));
}

// ---- The failure alert -------------------------------------------------------------------------

void QVMetadataEditCommands::showFailureAlert(const char* oneFileKey, const char* severalFilesKey)
{
    if (m_failed.isEmpty() || m_cancelled)
        return;
    QVDatabase* db = mainFileDb();
    QVImageFileItem::FolderCache folders;
    const auto pathOf = [db, &folders](const QVImageFileItem::Ptr& photo) {
        const QString path = db ? photo->filePath(db, folders) : QString();
        return path.isEmpty() ? photo->fileName() : path;
    };
    // Files written whose rows were not are told apart from files not written.
    const bool catalogueOnly = std::all_of(m_failed.cbegin(), m_failed.cend(),
                                           [this](const QVImageFileItem::Ptr& photo) { return isCatalogueFailure(photo); });
    QString message;
    QString informative;
    QStringList details;
    if (catalogueOnly) {
        // One reason holds for every photo: the catalogue's own, and where it lies.
        const QString reason =
            m_catalogueFailure.isEmpty() ? platform::localized("CatalogueFailureUnknown") : m_catalogueFailure;
        const QString kind = m_catalogueOnly ? QStringLiteral("CatalogueOnlyFailed") : QStringLiteral("FailedCatalogue");
        message = m_failed.size() == 1
            ? platform::localizedFormat(kind + QStringLiteral("One"), pathOf(m_failed.first()), reason)
            : platform::localizedFormat(kind + QStringLiteral("Multiple"), qint64(m_failed.size()), reason);
        const QString folder = db ? QFileInfo(db->databasePath()).absolutePath() : QString();
        informative = platform::localizedFormat(QStringLiteral("CatalogueFailedInfo"), folder);
    } else if (m_failed.size() == 1) {
        const QVImageFileItem::Ptr& photo = m_failed.first();
        message = platform::localizedFormat(QString::fromLatin1(oneFileKey), pathOf(photo));
        informative = failureReason(photo);
    } else {
        message = platform::localizedFormat(QString::fromLatin1(severalFilesKey), qint64(m_failed.size()));
        for (qsizetype i = 0; i < std::min(m_failed.size(), failureAlertListLimit); ++i) {
            const QString reason = failureReason(m_failed.at(i));
            details.append(reason.isEmpty() ? pathOf(m_failed.at(i))
                                            : platform::localizedFormat(QStringLiteral("FailedPhotoWithReason"),
                                                                        pathOf(m_failed.at(i)), reason));
        }
        if (m_failed.size() > failureAlertListLimit)
            details.append(platform::localizedFormat(QStringLiteral("FailedPhotosMore"),
                                                     qint64(m_failed.size() - failureAlertListLimit)));
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::Ok,
                                  window());
    alert->setObjectName(QStringLiteral("FailedWriteAlert"));
    if (!informative.isEmpty())
        alert->setInformativeText(informative);
    QVAlertDetails::setDetails(alert, details);
    QEventLoop loop;
    bool answered = false;
    QVSheet::qvBeginSheetModalForWindow(alert, window(), [&loop, &answered](qint64) {
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
    alert->deleteLater();
}

// ---- Regroup and removal ------------------------------------------------------------------------

QVMetadataEditCommands::RegroupDecision QVMetadataEditCommands::regroupTest(const QList<int>& groupTypes,
                                                                            const QStringList& criterionKeys) const
{
    RegroupDecision decision;
    for (const QVariant& level : m_delegate.groupTypeArrayForScan()) {
        if (groupTypes.contains(level.toInt())) {
            decision.regroup = true;
            return decision;
        }
    }
    if (!(m_delegate.filter() & 8))
        return decision;
    const QVariant data = const_cast<QVAppDelegate&>(m_delegate).selectedSmartFilter().toMap().value(
        QStringLiteral("predicate"));
    if (!data.isValid())
        return decision;
    const platform::PredicatePtr predicate = platform::PredicateArchive::unarchivedPredicate(data.toByteArray());
    if (predicate && QVUtilities::isPredicate(predicate, criterionKeys)) {
        decision.regroup = true;
        decision.predicate = predicate;
    }
    return decision;
}

QVariantMap QVMetadataEditCommands::regroupDictionary(const Chains& chains, const platform::PredicatePtr& predicate,
                                                      bool keepScroll) const
{
    const QVAppDelegateGroupList* groups = m_delegate.groupTreeDataSource();
    QVariantMap d;
    d.insert(QStringLiteral("Database"), QVariant::fromValue(m_delegate.scanFileDb()));
    d.insert(QStringLiteral("GroupTypeArray"), m_delegate.groupTypeArrayForScan());
    d.insert(QStringLiteral("WorkGroupItemArray"), QVariant::fromValue(groups ? groups->workGroupItemArray() : nullptr));
    d.insert(QStringLiteral("SortType"), QVariant::fromValue<quint64>(quint32(m_delegate.sortType())));
    d.insert(QStringLiteral("DescendingSort"), m_delegate.descendingSort());
    d.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(m_delegate.filter()));
    d.insert(QStringLiteral("AttachOperationArray"), QVariant::fromValue(m_delegate.scanAttachedOperationArray()));
    d.insert(QStringLiteral("UpdateFileItemArray"), QVariant::fromValue<QVGroupItemChainArray>(chains));
    if (keepScroll)
        d.insert(QStringLiteral("UpdateScrollCapture"), true);
    d.insert(QStringLiteral("GroupOrderDict"), m_delegate.groupOrderDict());
    if (m_delegate.filter() & 8) {
        platform::PredicatePtr smart = predicate;
        if (!smart) {
            const QVariant data = const_cast<QVAppDelegate&>(m_delegate).selectedSmartFilter().toMap().value(
                QStringLiteral("predicate"));
            if (data.isValid())
                smart = platform::PredicateArchive::unarchivedPredicate(data.toByteArray());
        }
        if (smart)
            d.insert(QStringLiteral("SmartFilterPredicate"), QVariant::fromValue(smart));
    }
    if (!m_delegate.searchString().isEmpty())
        d.insert(QStringLiteral("SearchString"), m_delegate.searchString());
    return d;
}

QVariantMap QVMetadataEditCommands::removalDictionary(const Chains& chains) const
{
    const QVAppDelegateGroupList* groups = m_delegate.groupTreeDataSource();
    QVariantMap d;
    d.insert(QStringLiteral("WorkGroupItemArray"), QVariant::fromValue(groups ? groups->workGroupItemArray() : nullptr));
    d.insert(QStringLiteral("AttachOperationArray"), QVariant::fromValue(m_delegate.scanAttachedOperationArray()));
    d.insert(QStringLiteral("GroupItemArray"), QVariant::fromValue<QVGroupItemChainArray>(chains));
    d.insert(QStringLiteral("GroupTypeArray"), m_delegate.groupTypeArrayForScan());
    d.insert(QStringLiteral("GroupOrderDict"), m_delegate.groupOrderDict());
    return d;
}

void QVMetadataEditCommands::requestRegroup(const Chains& chains, const platform::PredicatePtr& predicate,
                                            bool keepScroll)
{
    m_delegate.enqueueAttachOperation(
        QVUpdateFileItemOperation::updateFileItemOperationWithDictionary(regroupDictionary(chains, predicate, keepScroll)));
    if (keepScroll)
        if (QVImageBrowserView* view = browser())
            view->setScrollCapture(view->captureScrollWithMode(QVImageBrowserView::CaptureInPlace));
}

void QVMetadataEditCommands::requestRemoval(const Chains& chains)
{
    queueRemoval(chains);
    QVImageBrowserView* view = browser();
    removeFromShownGroups(chains, [view] {
        if (view)
            view->updateLargeViewData();
    });
}

void QVMetadataEditCommands::queueRemoval(const Chains& chains)
{
    m_delegate.enqueueAttachOperation(
        QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(removalDictionary(chains)));
}

void QVMetadataEditCommands::removeFromShownGroups(const Chains& chains, const std::function<void()>& updateLargeView)
{
    QVImageBrowserView* view = browser();
    QVGroupTreeDataSource* groups = m_controller.groupTreeDataSource();
    if (view)
        view->setScrollCapture(nullptr);
    if (groups) {
        QVRemoveFileItemOperation::removeFileItemInGroupArray(groups->groupItemArray(), chains);
        groups->reloadData();
    }
    if (view) {
        view->updateImageBrowserViewData(groups ? groups->leafGroupItemArray() : QVGroupItem::List());
        if (updateLargeView)
            updateLargeView();
        view->setScrollCapture(view->captureScrollWithMode(QVImageBrowserView::CaptureNearest));
        view->selectDidChange();
    }
}

// ---- Badges and refreshes ---------------------------------------------------------------------

int QVMetadataEditCommands::flagBadgeState() { return g_flagBadgeState; }

QLabel* QVMetadataEditCommands::flagBadgeView(QWidget* host, bool create)
{
    if (!host)
        return nullptr;
    for (QLabel* label : host->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->property("tag").toInt() == kFlagBadgeTag)
            return label;
    if (!create)
        return nullptr;
    auto* badge = new QLabel(host);
    badge->setObjectName(QStringLiteral("FlagBadgeView"));
    badge->setProperty("tag", kFlagBadgeTag);
    badge->setScaledContents(true);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->hide();
    return badge;
}

void QVMetadataEditCommands::animateFlagBadge(bool flag)
{
    QWidget* host = nullptr;
    if (m_delegate.isLargeViewMode()) {
        const QVMetadataEditLargeView& hooks = largeView();
        host = callHook(hooks.focusPane);
        if (callHook(hooks.style) & 32)
            callHook(hooks.updateFocusPaneInfoView);
    } else {
        host = m_controller.thumbnailView();
        if (QVImageBrowserView* view = browser(); view && (view->style() & 32))
            view->setNeedsDisplay(true);
    }
    const QRect bounds = host ? host->rect() : QRect();
    const QRect collapsed(bounds.x() + int(std::lround(bounds.width() * 0.5)), bounds.y() + bounds.height(), 0, 0);
    const int side = int(kFlagBadgeSide);
    const QRect shown(bounds.x() + int(std::rint((bounds.width() - kFlagBadgeSide) * 0.5)),
                      bounds.y() + int(std::rint((bounds.height() - kFlagBadgeSide) * 0.5)), side, side);
    QLabel* badge = flagBadgeView(host, true);
    if (!badge)
        return;

    const int state = flag ? 1 : -1;
    const quint64 generation = ++g_flagBadgeGeneration;
    g_flagBadgeState = state;
    // A newer animation takes the badge over; the older one ends quietly.
    if (g_flagBadgeAnimation)
        g_flagBadgeAnimation->stop();
    badge->setPixmap(QVNamedImage::imageNamed(QLatin1String(flag ? "flag_32_s" : "flag_32_n")).pixmap(side, side));
    const QRect from = flag ? collapsed : shown;
    const QRect to = flag ? shown : collapsed;
    badge->setGeometry(from);
    badge->raise();
    badge->show();
    const QPointer<QLabel> guard(badge);
    g_flagBadgeAnimation = QVAnimationGroup::begin(
        badge, kFlagBadgeDuration,
        [guard, from, to](double t) {
            if (guard)
                guard->setGeometry(interpolated(from, to, t));
        },
        [guard, state, generation] {
            if (g_flagBadgeState != state || g_flagBadgeGeneration != generation)
                return;
            if (guard)
                guard->hide();
            g_flagBadgeState = 0;
        },
        flag ? &QVAnimationGroup::easeOut : &QVAnimationGroup::easeIn);
}

void QVMetadataEditCommands::redisplayBadges(quint64 styleBit)
{
    if (m_delegate.isLargeViewMode()) {
        const QVMetadataEditLargeView& hooks = largeView();
        if (callHook(hooks.style) & styleBit)
            callHook(hooks.updateFocusPaneInfoView);
    } else if (QVImageBrowserView* view = browser(); view && (view->style() & styleBit)) {
        view->setNeedsDisplay(true);
    }
}

void QVMetadataEditCommands::refreshAfterEdit(bool revalidateToolbar)
{
    m_controller.updateInfo();
    if (revalidateToolbar)
        if (QVToolbar* toolbar = m_controller.mainToolbar())
            toolbar->validateVisibleItems();
}

// ---- Flag ---------------------------------------------------------------------------------------

void QVMetadataEditCommands::flagClicked()
{
    QVImageBrowserView* view = browser();
    QVDatabase* db = mainFileDb();
    if (!view || !db)
        return;
    const ImageList selected = view->selectedFileArray(false);
    const bool target = selected.isEmpty()
        || !std::all_of(selected.cbegin(), selected.cend(), [](const auto& photo) { return photo->flagged(); });
    const Chains chains = selectedChains({});
    if (chains.isEmpty() || !db->beginTransaction())
        return;
    for (const QVGroupItem::Chain& chain : chains)
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
            if (photo->flagged() != target && db->updateImageFileWithIdFlag(photo->fileId(), target))
                m_changed.append(photo);
    if (!db->commit()) {
        db->rollback();
        m_changed.clear();
        return;
    }
    for (const QVImageFileItem::Ptr& photo : std::as_const(m_changed))
        photo->setFlagged(target);
    if (m_changed.isEmpty())
        return;
    refreshAfterEdit(true);
    animateFlagBadge(target);

    if (!target && (m_delegate.filter() & 1)) {
        requestRemoval(chains);
        return;
    }
    const RegroupDecision decision = regroupTest({11}, {QStringLiteral("Flagged")});
    if (decision.regroup)
        requestRegroup(chains, decision.predicate);
}

// ---- Rotation -------------------------------------------------------------------------------------

bool QVMetadataEditCommands::doRotate(qint64 kind)
{
    QVImageBrowserView* view = browser();
    QVDatabase* db = mainFileDb();
    if (!view || !db)
        return false;
    const ImageList photos = view->selectedFileArray(true);
    if (photos.isEmpty())
        return false;
    QHash<const QVImageFileItem*, double> targets;
    if (kind == 2) {
        for (const QVImageFileItem::Ptr& photo : photos) {
            const QVariant orientation = db->tiffDataWithFileIdAndFields(photo->fileId(), {QStringLiteral("Orientation")})
                                             .toList()
                                             .value(0);
            targets.insert(photo.get(), platform::isAbsent(orientation)
                                            ? 0.0
                                            : QVUtilities::orientationToAngle(qint32(orientation.toLongLong())));
        }
    }
    if (!db->beginTransaction())
        return false;
    for (const QVImageFileItem::Ptr& photo : photos) {
        bool updated = false;
        switch (kind) {
        case 0:
        case 1:
            updated = db->updateImageFileWithIdAddRotateAngle(photo->fileId(), kind == 0 ? 90.0 : -90.0);
            break;
        case 2:
            updated = photo->rotateAngle() != targets.value(photo.get())
                && db->updateImageFileWithIdRotateAngle(photo->fileId(), targets.value(photo.get()));
            break;
        case 3:
            updated = photo->rotateAngle() != 0 && db->updateImageFileWithIdRotateAngle(photo->fileId(), 0);
            break;
        default:
            break;
        }
        if (updated)
            m_changed.append(photo);
    }
    if (!db->commit()) {
        db->rollback();
        m_changed.clear();
        return false;
    }
    for (const QVImageFileItem::Ptr& photo : std::as_const(m_changed)) {
        switch (kind) {
        case 0:
        case 1:
            photo->setRotateAngle(turnedAngle(photo->rotateAngle(), kind == 0 ? 90.0 : -90.0));
            break;
        case 2:
            photo->setRotateAngle(targets.value(photo.get()));
            break;
        default:
            photo->setRotateAngle(0);
            break;
        }
    }
    if (m_changed.isEmpty())
        return false;
    view->reloadData();
    return true;
}

bool QVMetadataEditCommands::image_doRotate(qint64 kind)
{
    const QVMetadataEditLargeView& hooks = largeView();
    if (!callHook(hooks.focusPane) || callHook(hooks.isFocusPaneRotating))
        return false;
    const QSizeF oldImageSize = callHook(hooks.focusPaneImageSize);
    if (!doRotate(kind))
        return false;
    callHook(hooks.tryCenterWithOldImageSize, oldImageSize);
    callHook(hooks.turnFocusPane, kind);
    callHook(hooks.redisplayPhotoStrip);
    return true;
}

bool QVMetadataEditCommands::rotateWithKind(qint64 kind)
{
    return m_delegate.isLargeViewMode() ? image_doRotate(kind) : doRotate(kind);
}

// ---- Rating and keywords --------------------------------------------------------------------------

void QVMetadataEditCommands::ratingWithStar(qint64 rating)
{
    Chains chains = selectedChains([rating](const QVImageFileItem::Ptr& photo) {
        return photo->star() != quint64(rating);
    });
    if (chains.isEmpty())
        return;
    ValueWrite write;
    write.bridgeWrite = [rating](QVExifToolManager& manager, const QStringList& paths,
                                 QVExifToolManager::ResultBlock resultBlock) {
        manager.rating(rating, paths, kExifToolUnitSize, std::move(resultBlock));
    };
    write.progressLabelKey = QStringLiteral("ItemCountInfoWithRating");
    write.iptcWrite = [rating](QVDatabase& db, qint64 fileId) {
        return db.updateOrInsertIPTCWithImageFileId(fileId, qint64(rating));
    };
    write.valueWrite = [rating](QVDatabase& db, qint64 fileId) {
        return db.updateImageFileWithIdStar(fileId, quint32(std::max<qint64>(rating, 0)));
    };
    write.itemUpdate = [rating](const QVImageFileItem::Ptr& item) { item->setStar(quint64(std::max<qint64>(rating, 0))); };
    if (!writeAndReport(chains, write, "FailedWriteRatingOne", "FailedWriteRatingMultiple", true))
        return;
    redisplayBadges(64);
    if (rating == 0 && (m_delegate.filter() & 2)) {
        requestRemoval(chains);
        return;
    }
    regroupEdited(chains, 12, QStringLiteral("FileStars"), 64, QStringLiteral("StarRating"));
}

void QVMetadataEditCommands::tagChanged(const QStringList& tokens)
{
    // The keyboard focus goes back to the photos.
    if (m_delegate.isLargeViewMode())
        callHook(largeView().makeFirstResponder);
    else if (QVImageBrowserView* view = browser())
        view->setFocus(Qt::OtherFocusReason);

    QStringList unique;
    for (const QString& token : tokens)
        if (!unique.contains(token))
            unique.append(token);

    // The keywords' rows, found or made, each use counted.
    QVDatabase* db = mainFileDb();
    if (!db)
        return;
    QStringList ids;
    QStringList names;
    for (const QString& token : std::as_const(unique)) {
        const QString keyword = QVStringExt::keywordString(token);
        if (keyword.isEmpty())
            continue;
        qint64 id = db->findTagIdByTag(keyword);
        if (id != 0)
            db->increaseTagCountWithTagId(id);
        else
            id = db->insertTag(keyword);
        if (id == 0)
            continue;
        ids.append(QString::number(id));
        names.append(keyword);
    }
    const QString idText = ids.join(QLatin1Char(','));
    const QString nameText = names.join(QLatin1Char(','));
    const QVariantList newIds = toVariantList(ids);

    Chains chains = selectedChains([db, &newIds](const QVImageFileItem::Ptr& photo) {
        return !QVUtilities::isEqualArray(tagIdsOf(db->tagWithFileId(photo->fileId())), newIds);
    });
    if (chains.isEmpty())
        return;
    ValueWrite write;
    write.bridgeWrite = [names](QVExifToolManager& manager, const QStringList& paths,
                                QVExifToolManager::ResultBlock resultBlock) {
        manager.tag(names, paths, kExifToolUnitSize, std::move(resultBlock));
    };
    write.progressLabelKey = QStringLiteral("ItemCountInfoWithTag");
    write.iptcWrite = [nameText](QVDatabase& db, qint64 fileId) {
        return db.updateOrInsertIPTCWithImageFileId(fileId, nameText);
    };
    write.valueWrite = [idText](QVDatabase& db, qint64 fileId) { return db.updateImageFileWithIdTag(fileId, idText); };
    if (writeAndReport(chains, write, "FailedWriteTagOne", "FailedWriteTagMultiple", false))
        regroupEdited(chains, 13, QStringLiteral("Tag"), 39, QStringLiteral("Keywords"));
}

bool QVMetadataEditCommands::writeAndReport(Chains& chains, const ValueWrite& write, const char* oneFileKey,
                                            const char* severalFilesKey, bool revalidateToolbar)
{
    m_catalogueOnly = m_delegate.dontAutoSyncIPTC();
    if (m_catalogueOnly)
        writeCatalogueOnly(chains, write);
    else
        writeMetadataViaExifTool(chains, write);
    showFailureAlert(oneFileKey, severalFilesKey);
    refreshAfterEdit(revalidateToolbar);
    return !m_changed.isEmpty();
}

void QVMetadataEditCommands::regroupEdited(const Chains& chains, int groupType, const QString& criterionKey,
                                           int iptcGroupType, const QString& iptcCriterionKey)
{
    QList<int> groupTypes{groupType};
    QStringList keys{criterionKey};
    if (!m_catalogueOnly) {
        // The rewritten files' dates changed too, and their IPTC field.
        groupTypes << 1 << 2 << 3 << 4 << iptcGroupType;
        keys << iptcCriterionKey << QStringLiteral("ModificationDate") << QStringLiteral("Date Taken");
    }
    const RegroupDecision decision = regroupTest(groupTypes, keys);
    if (decision.regroup)
        requestRegroup(chains, decision.predicate);
}
