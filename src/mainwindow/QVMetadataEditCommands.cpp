/*
 * Changes the flag, rotation, rating and keywords of the selected photos, from the selection
 * through the write to the redraw. Flag and rotation touch the catalogue alone, in one
 * transaction, and the photo objects follow after the commit. Rating and keywords describe their
 * work as a ValueWrite for writeAndReport, which records it in the catalogue or runs an engine
 * that also has the files written, under a progress sheet or on in the background. The outcome
 * gathers in m_changed, m_failed and m_failures, from which the alert and the choice between
 * regrouping and removal are made; a command does not empty these lists when it starts.
 */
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
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "platform/PredicateArchive.h"
#include "scan/QVExifToolManager.h"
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

namespace {

// One set of hooks is shared by all command objects, including those made later for a write that
// ended in the background.
QVMetadataEditLargeView& largeViewHooks()
{
    static QVMetadataEditLargeView hooks;
    return hooks;
}

// The flag badge's state and the number of the latest badge animation.
int g_flagBadgeState = 0;
// Goes up with each animation. State alone cannot tell two flaggings in a row apart, so the ending
// of the first would hide the badge of the second.
quint64 g_flagBadgeGeneration = 0;
// Becomes null when the animation object is destroyed, so a later stop does not reach a dead one.
QPointer<QVAnimationGroup> g_flagBadgeAnimation;

constexpr int kFlagBadgeTag = 2001;
constexpr double kFlagBadgeSide = 60;
constexpr double kFlagBadgeDuration = 0.5;
// From this many files the wait shows the progress sheet.
constexpr qint64 kProgressSheetThreshold = 10;
// The bridge writes this many files in one run of the tool.
constexpr qint64 kExifToolUnitSize = 3;

// Lets callers use a hook without asking whether it is set: an unset one answers with an empty
// value, such as a null pane, style 0 or false, and one without a result does nothing.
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

// Mixes position and size separately, so t = 0 gives the first rectangle and t = 1 the second. A
// width going from 0 to 60 is 30 at t = 0.5.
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
    // Splitting an empty text would give one empty id, which would make a photo without keywords
    // look as if it had one.
    if (text.isEmpty())
        return ids;
    for (const QString& id : text.split(QLatin1Char(',')))
        ids.append(id);
    return ids;
}

// The ids stay texts on this side as in tagIdsOf, so tagChanged compares values of the same type.
QVariantList toVariantList(const QStringList& texts)
{
    QVariantList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// The RatingPercent tags the catalogue records for the photos of a rating,
// read on the main thread in one query; the paths of the photos that hold
// some, or whose tags are not known, are made with the write's own, off
// the main thread. The others hold none.
class PercentTagsOfPhotos {
public:
    // Must run where the catalogue may be read. Besides the tags it fills the folder cache, which
    // is what lets byPath build paths later without a database.
    PercentTagsOfPhotos(QVDatabase* db, const QList<QVGroupItem::Chain>& chains)
    {
        // Keyed by file id, so a photo that appears in several chains is looked up and kept once.
        QHash<qint64, QVImageFileItem::Ptr> photos;
        for (const QVGroupItem::Chain& chain : chains)
            if (!chain.isEmpty() && chain.last()->imageFiles())
                for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
                    photos.insert(photo->fileId(), photo);
        if (!db)
            return; // nothing is written
        QVDatabaseResultSet rows =
            db->rowsWithFileIds(QStringLiteral("ImageFile"), photos.keys(), {QStringLiteral("RatingPercentTags")});
        QHash<qint64, int> recorded;
        // A null column is entered as unknown and not as 0, because 0 would state that the photo
        // holds no such tags and it would be left out below.
        while (rows.next())
            recorded.insert(rows.value(0).toLongLong(), rows.isNullAt(1) ? QVExifToolManager::unknownRatingPercentTags
                                                                         : rows.value(1).toInt());
        // A failed read knows nothing; a photo without a row neither.
        if (!rows.isValid() || rows.failed())
            recorded.clear();
        // Photos recorded with 0 are dropped, while unknown ones stay. The folderPath call does
        // two jobs here: it drops photos whose folder cannot be found and puts the others' folders
        // into the cache.
        for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
            const int tags = recorded.value(it.key(), QVExifToolManager::unknownRatingPercentTags);
            if (tags != 0 && !it.value()->folderPath(db, m_folders).isEmpty())
                m_photos.append({it.value(), tags});
        }
    }

    QVExifToolManager::RatingPercentTags byPath() const
    {
        // A copy is handed to filePath because this method is const and must leave the shared
        // cache as it is.
        QVImageFileItem::FolderCache folders = m_folders; // filled: no catalogue read
        QVExifToolManager::RatingPercentTags tags;
        tags.reserve(m_photos.size());
        for (const auto& [photo, bits] : m_photos)
            tags.insert(photo->filePath(nullptr, folders), bits);
        return tags;
    }

private:
    QList<std::pair<QVImageFileItem::Ptr, int>> m_photos;
    QVImageFileItem::FolderCache m_folders;
};

} // namespace

QVMetadataEditCommands::QVMetadataEditCommands(QVAppDelegate& delegate, QVMainWindowController& controller)
    : m_delegate(delegate), m_controller(controller)
{
}

QVMetadataEditCommands::~QVMetadataEditCommands() = default;

// Replaces the hooks for all command objects at once, not just for this one.
void QVMetadataEditCommands::setLargeView(QVMetadataEditLargeView largeView)
{
    largeViewHooks() = std::move(largeView);
}

const QVMetadataEditLargeView& QVMetadataEditCommands::largeView() { return largeViewHooks(); }

QVImageBrowserView* QVMetadataEditCommands::browser() const { return m_controller.imageBrowserView(); }

QVDatabase* QVMetadataEditCommands::mainFileDb() const { return m_delegate.mainFileDb().get(); }

QWidget* QVMetadataEditCommands::window() const { return m_controller.window(); }

// Collects the selected photos together with their groups; an empty accept takes them all. The
// lambda refers to the caller's filter by reference, so it is good just for the duration of this
// call.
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

// fmod keeps the sign of the sum, so results lie between -360 and 360, both excluded: 270 + 90
// gives 0, while 0 - 90 gives -90 and not 270.
double QVMetadataEditCommands::turnedAngle(double angle, double delta) { return std::fmod(angle + delta, 360.0); }

// ---- Holding the background queues ------------------------------------------------------

namespace {

// Entries may be null; holdBackgroundQueues tests for that before it uses one.
QList<std::shared_ptr<platform::OperationQueue>> backgroundQueues(const QVAppDelegate& delegate)
{
    return {delegate.scanOperationQueue(), delegate.buildThumbOperationQueue(),
            delegate.preloadThumbnailOperationQueue()};
}

} // namespace

QVMetadataEditCommands::QueueHolds QVMetadataEditCommands::holdBackgroundQueues(const QVAppDelegate& delegate)
{
    QueueHolds holds;
    for (const std::shared_ptr<platform::OperationQueue>& queue : backgroundQueues(delegate))
        if (queue)
            holds.append(queue->hold());
    return holds;
}

// ---- Writing ------------------------------------------------------------------------------

void QVMetadataEditCommands::failAll(Chains& chains)
{
    for (QVGroupItem::Chain& chain : chains) {
        // Photos are listed by the last item of a chain, and that item may have no list.
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        // Appended before the list is emptied, so each photo moves to the failures and none stays
        // behind in the chain for a later step.
        m_failed += *chain.last()->imageFiles();
        chain.last()->imageFiles()->clear();
    }
}

// Failures are looked up by the photo object's address, so the same object that was written must
// be passed. A photo without an entry gives an empty reason.
QString QVMetadataEditCommands::failureReason(const QVImageFileItem::Ptr& photo) const
{
    return m_failures.value(photo.get()).reason;
}

bool QVMetadataEditCommands::isCatalogueFailure(const QVImageFileItem::Ptr& photo) const
{
    return m_failures.value(photo.get()).fileWritten;
}

// With files false the thumbnail database, the tool's manager and the queues stay unset, which
// marks the environment of a write that goes to the catalogue alone.
QVMetadataEditEngine::Environment QVMetadataEditCommands::engineEnvironment(bool files) const
{
    QVMetadataEditEngine::Environment environment;
    environment.fileDb = m_delegate.mainFileDb();
    environment.context = &m_delegate;
    if (files) {
        environment.thumbDb = m_delegate.mainThumbDb();
        environment.manager = m_delegate.exifToolManager();
        environment.queues = backgroundQueues(m_delegate);
    }
    return environment;
}

// Adds to what is already gathered. The first catalogue failure text is kept, because the alert
// shows one reason for all photos.
void QVMetadataEditCommands::adopt(const QVMetadataEditEngine& engine)
{
    m_changed += engine.changedList();
    m_failed += engine.failedList();
    m_fromFile += engine.fromFileList();
    m_failures.insert(engine.failures());
    if (m_catalogueFailure.isEmpty())
        m_catalogueFailure = engine.catalogueFailure();
}

void QVMetadataEditCommands::setRecordSliceNs(qint64 ns) { QVMetadataEditEngine::setRecordSliceNs(ns); }

// True means that the write has ended and its results are adopted here. False means that it goes
// on in the background and will call followUp itself, on a new object, so the caller must not run
// it as well.
bool QVMetadataEditCommands::writeMetadataViaExifTool(Chains& chains, const ValueWrite& write, FollowUp followUp)
{
    const QVMetadataEditEngine::Ptr engine = QVMetadataEditEngine::create(engineEnvironment(true), chains, write);
    // Kept so that cancelExifToolWrite can reach the running engine from the sheet's cancel
    // handler.
    m_engine = engine;
    if (engine->total() == 0) {
        // Nothing to write: the record at once (no earlier write waited for).
        engine->start();
        // A step that answers false had nothing to do at the moment, so the short sleep keeps the
        // loop from spinning until the engine reports its end.
        while (!engine->isFinished())
            if (!engine->step())
                QThread::msleep(5);
    } else if (!write.progressSheet && engine->followsUnfinishedWrite()) {
        // An earlier write's batches are still with the tool: this one
        // follows them in the background, and the command goes on when it
        // has ended, as after a Cancel (the window is not held meanwhile).
        engine->start();
    } else {
        // The callbacks below capture the local engine pointer by reference, which holds because
        // the wait is over before this block is left.
        ProgressWait wait;
        wait.total = engine->total();
        wait.labelKey = write.progressLabelKey;
        wait.start = [&engine] { engine->start(); };
        wait.isFinished = [&engine] { return engine->isFinished(); };
        wait.done = [&engine] { return engine->processedCount(); };
        wait.cancel = [this](qint64 returnCode) { cancelExifToolWrite(returnCode); };
        // Set by the cancel callback while the sheet is handled; the wait loop sees it at its next
        // turn and leaves with the engine unfinished.
        wait.abandoned = [this] { return m_cancelled; };
        wait.barValue = write.barValue;
        wait.step = [&engine](bool) { return engine->step(); };
        // A session brought by the caller is used in place of a new one, and the wait ends it in
        // both cases.
        if (write.progressSheet)
            waitWithProgressSheet(*write.progressSheet, wait);
        else
            waitWithProgressSheet(window(), wait);
    }
    if (!engine->isFinished()) {
        // Cancelled: the batches with the tool end without the window, and
        // what follows the write comes once they are recorded.
        QVAppDelegate* delegate = &m_delegate;
        // The command object may be gone when the engine ends, so the callback captures guarded
        // pointers and copies of the two flags instead of this.
        const QPointer<QVAppDelegate> delegateAlive(delegate);
        const QPointer<QVMainWindowController> controller(&m_controller);
        // Held weakly because the engine keeps this callback: a strong pointer inside it would
        // form a cycle and the engine would not be freed.
        const std::weak_ptr<QVMetadataEditEngine> ended = engine;
        const bool cancelled = m_cancelled;
        const bool catalogueOnly = m_catalogueOnly;
        engine->whenFinished([delegate, delegateAlive, controller, ended, followUp, cancelled, catalogueOnly] {
            const QVMetadataEditEngine::Ptr run = ended.lock();
            if (!run || !delegateAlive)
                return;
            // The run ends inside one of its steps, which may come in a
            // nested event loop: what follows waits for the main loop.
            platform::performOnMainThreadInDefaultMode(
                [delegate, delegateAlive, controller, run, followUp, cancelled, catalogueOnly] {
                    // Tested a second time, since the delegate or the window's controller may have
                    // gone between posting this call and running it.
                    if (!delegateAlive || !controller)
                        return;
                    // A new object starts with empty lists, so it reports this run alone. Both
                    // flags have to be carried over: m_cancelled silences the failure alert, and
                    // m_catalogueOnly selects its text and the regroup criteria.
                    QVMetadataEditCommands late(*delegate, *controller);
                    late.m_cancelled = cancelled;
                    late.m_catalogueOnly = catalogueOnly;
                    late.adopt(*run);
                    // The engine's own chains are taken, since the ones the command passed in
                    // belonged to a call that has returned.
                    Chains lateChains = run->chains();
                    if (followUp)
                        followUp(late, lateChains);
                },
                delegate);
        });
        return false;
    }
    adopt(*engine);
    return true;
}

// Runs without sheet or waiting: the outcome is adopted straight after the call, so there is no
// unfinished state for the caller to handle.
void QVMetadataEditCommands::writeCatalogueOnly(Chains& chains, const ValueWrite& write)
{
    const QVMetadataEditEngine::Ptr engine = QVMetadataEditEngine::create(engineEnvironment(false), chains, write);
    engine->recordCatalogueOnly();
    adopt(*engine);
}

// ---- Waiting under the progress sheet --------------------------------------------------------

double QVMetadataEditCommands::progressBarValue(qint64 done, qint64 total, double elapsedSeconds)
{
    // Until the first file is done, time moves the bar: it creeps to 0.1 over 3 seconds, so 1.5
    // seconds give 0.05, and then it stands still.
    if (done <= 0)
        return elapsedSeconds <= 3.0 ? std::max(0.0, elapsedSeconds) * 0.1 / 3.0 : 0.1;
    // Finished files share the other 0.9, so 5 of 10 give 0.55. A total of 0 counts as full, which
    // also avoids the division.
    return total > 0 ? double(done) / double(total) * 0.9 + 0.1 : 1.0;
}

void QVMetadataEditCommands::waitWithProgressSheet(QWidget* window, const ProgressWait& wait)
{
    // The session lives for this one wait, and the cancel handler goes in with it because the
    // sheet's answer arrives while the loop below runs.
    QVProgressSheetSession session(window, wait.total, wait.labelKey, kProgressSheetThreshold, wait.cancel);
    waitWithProgressSheet(session, wait);
}

void QVMetadataEditCommands::waitWithProgressSheet(QVProgressSheetSession& session, const ProgressWait& wait)
{
    // Each callback may be left empty. Without isFinished the wait counts as finished from the
    // first turn and lasts just as long as step reports more work.
    if (wait.start)
        wait.start();
    const BarValue barValue = wait.barValue ? wait.barValue : BarValue(&progressBarValue);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Asked first in each turn, so that after a cancel no further slice is started from here.
        if (wait.abandoned && wait.abandoned())
            break;
        // Read once and before the count, so when it is true the progress shown in the same turn
        // is already the final one. Reading it again at the bottom could end the loop with an
        // older count on the bar.
        const bool finished = !wait.isFinished || wait.isFinished();
        const qint64 done = wait.done ? wait.done() : 0;
        session.setProgress(barValue(done, wait.total, double(clock.elapsed()) / 1000.0), done);
        if (wait.step && wait.step(finished)) {
            // More slices: the sheet's events in between while it shows
            // (after Cancel the window is not served until they are done).
            if (session.isRunning())
                session.runOnce();
            // Goes to the next slice without waiting. It also skips the exit below, so a finished
            // write is not left while step still has results to work through.
            continue;
        }
        if (session.isShown()) {
            if (finished)
                session.runTurns(5, 20); // the sheet shows the last state before it goes
            else
                session.waitForEvents();
        } else if (!finished) {
            // With no sheet on screen there are no sheet events to wait for, so the loop looks
            // again every 50 ms.
            QThread::msleep(50);
        }
        if (finished)
            break;
    }
    session.end();
}

void QVMetadataEditCommands::cancelExifToolWrite(qint64 returnCode)
{
    // The handler is given the sheet's return code, and other codes leave the write running.
    if (returnCode != QVSheet::ReturnCancel)
        return;
    m_cancelled = true;
    // There is no engine when the sheet belongs to a wait that was not started by
    // writeMetadataViaExifTool; setting the flag is then all that happens.
    if (m_engine)
        m_engine->cancel();
}

// ---- The failure alert -------------------------------------------------------------------------

void QVMetadataEditCommands::showFailureAlert(const char* oneFileKey, const char* severalFilesKey)
{
    if (m_failed.isEmpty() || m_cancelled)
        return;
    QVDatabase* db = mainFileDb();
    QVImageFileItem::FolderCache folders;
    // Falls back to the bare file name when there is no database or the path comes back empty, so
    // a photo is still named in the alert. The folder cache is shared by all lookups of this one
    // alert.
    const auto pathOf = [db, &folders](const QVImageFileItem::Ptr& photo) {
        const QString path = db ? photo->filePath(db, folders) : QString();
        return path.isEmpty() ? photo->fileName() : path;
    };
    // Files written whose rows were not are told apart from files not written.
    const bool catalogueOnly = std::all_of(m_failed.cbegin(), m_failed.cend(),
                                           [this](const QVImageFileItem::Ptr& photo) { return isCatalogueFailure(photo); });
    // One of three branches fills these: catalogue failures alone, a single failed photo, or
    // several. A mix of catalogue and file failures goes to the latter, since the catalogue text
    // holds just when it fits every photo.
    QString message;
    QString informative;
    QStringList details;
    if (catalogueOnly) {
        // One reason holds for every photo: the catalogue's own, and where it lies.
        const QString reason =
            m_catalogueFailure.isEmpty() ? platform::localized("CatalogueFailureUnknown") : m_catalogueFailure;
        // The text key is put together from this stem and the number of photos:
        // CatalogueOnlyFailed when no file was to be written, FailedCatalogue when the files were
        // written, each followed by One or Multiple.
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
        // Each disk that ran out of room, above the photos.
        QStringList fullFolders;
        // Several photos can fail on the same full disk, so each folder is named once, in the
        // order in which the failures came.
        for (const QVImageFileItem::Ptr& photo : std::as_const(m_failed))
            if (const QString folder = m_failures.value(photo.get()).fullFolder;
                !folder.isEmpty() && !fullFolders.contains(folder))
                fullFolders.append(folder);
        QStringList lines;
        for (const QString& folder : std::as_const(fullFolders))
            lines.append(platform::localizedFormat(QStringLiteral("FailedDiskFull"), folder));
        informative = lines.join(QLatin1Char('\n'));
        // The list stops at failureAlertListLimit, and the extra line after it states how many
        // photos were left out, so the numbers add up to the headline's count.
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
    // The sheet itself does not block, so a local event loop holds the method here until it is
    // answered; writeAndReport relies on this to refresh after the alert.
    QEventLoop loop;
    bool answered = false;
    QVSheet::qvBeginSheetModalForWindow(alert, window(), [&loop, &answered](qint64) {
        answered = true;
        loop.quit();
    });
    // If the sheet is answered before this point, quit has met a loop that was not running and is
    // lost. Without the flag exec would then wait with nothing left to end it.
    if (!answered)
        loop.exec();
    // Deferred to the event loop, because the alert may still be handling the click that closed
    // it.
    alert->deleteLater();
}

// ---- Regroup and removal ------------------------------------------------------------------------

QVMetadataEditCommands::RegroupDecision QVMetadataEditCommands::regroupTest(const QList<int>& groupTypes,
                                                                            const QStringList& criterionKeys) const
{
    // There are two grounds to regroup: a grouping level in use depends on the changed property,
    // or the active smart filter tests it.
    RegroupDecision decision;
    for (const QVariant& level : m_delegate.groupTypeArrayForScan()) {
        if (groupTypes.contains(level.toInt())) {
            decision.regroup = true;
            // The predicate stays null on this path even when a smart filter is active;
            // regroupDictionary then unarchives it itself.
            return decision;
        }
    }
    // Bit 8 is the smart filter, the same bit that filter_SmartFilter marks in the menu. Without
    // it the stored filter has no say.
    if (!(m_delegate.filter() & 8))
        return decision;
    const QVariant data = const_cast<QVAppDelegate&>(m_delegate).selectedSmartFilter().toMap().value(
        QStringLiteral("predicate"));
    if (!data.isValid())
        return decision;
    const platform::PredicatePtr predicate = platform::PredicateArchive::unarchivedPredicate(data.toByteArray());
    // The predicate goes back with the decision, so that regroupDictionary need not unarchive it a
    // second time.
    if (predicate && QVUtilities::isPredicate(predicate, criterionKeys)) {
        decision.regroup = true;
        decision.predicate = predicate;
    }
    return decision;
}

// Gathers the grouping, sorting and filtering in force at this moment for the update operation.
// The key names are a contract with that operation, and entries that do not apply are left out
// rather than set empty.
QVariantMap QVMetadataEditCommands::regroupDictionary(const Chains& chains, const platform::PredicatePtr& predicate,
                                                      bool keepScroll) const
{
    const QVAppDelegateGroupList* groups = m_delegate.groupTreeDataSource();
    QVariantMap d;
    d.insert(QStringLiteral("Database"), QVariant::fromValue(m_delegate.scanFileDb()));
    d.insert(QStringLiteral("GroupTypeArray"), m_delegate.groupTypeArrayForScan());
    d.insert(QStringLiteral("WorkGroupItemArray"), QVariant::fromValue(groups ? groups->workGroupItemArray() : nullptr));
    // Going through quint32 first keeps a negative sort type from being sign-extended to 64 bits:
    // -1 becomes 4294967295.
    d.insert(QStringLiteral("SortType"), QVariant::fromValue<quint64>(quint32(m_delegate.sortType())));
    d.insert(QStringLiteral("DescendingSort"), m_delegate.descendingSort());
    d.insert(QStringLiteral("Filter"), QVariant::fromValue<quint64>(m_delegate.filter()));
    d.insert(QStringLiteral("AttachOperationArray"), QVariant::fromValue(m_delegate.scanAttachedOperationArray()));
    d.insert(QStringLiteral("UpdateFileItemArray"), QVariant::fromValue<QVGroupItemChainArray>(chains));
    if (keepScroll)
        d.insert(QStringLiteral("UpdateScrollCapture"), true);
    d.insert(QStringLiteral("GroupOrderDict"), m_delegate.groupOrderDict());
    // Added whenever the smart filter is on, even if a grouping level was the ground to regroup,
    // because the edited photos still have to pass the filter.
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

// Smaller than the regroup dictionary: photos are just taken out of existing groups, so no
// database, sort order or filter is handed over.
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
    // The capture goes with the UpdateScrollCapture entry set above, so the two must be given or
    // left out together.
    if (keepScroll)
        if (QVImageBrowserView* view = browser())
            view->setScrollCapture(view->captureScrollWithMode(QVImageBrowserView::CaptureInPlace));
}

// Removes the photos twice: through a queued operation on the work groups, and at once from the
// groups on screen, so the view need not wait for the queue.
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
    // The old capture refers to groups that are about to change, so it is dropped first and a new
    // one is taken after the update.
    if (view)
        view->setScrollCapture(nullptr);
    if (groups) {
        // The groups are changed before the reload and before the browser asks for the leaf
        // groups, so that both see the list without the removed photos.
        QVRemoveFileItemOperation::removeFileItemInGroupArray(groups->groupItemArray(), chains);
        groups->reloadData();
    }
    if (view) {
        view->updateImageBrowserViewData(groups ? groups->leafGroupItemArray() : QVGroupItem::List());
        if (updateLargeView)
            updateLargeView();
        view->setScrollCapture(view->captureScrollWithMode(QVImageBrowserView::CaptureNearest));
        // Comes last, so that whatever follows the selection finds groups, browser and large view
        // already updated.
        view->selectDidChange();
    }
}

// ---- Badges and refreshes ---------------------------------------------------------------------

int QVMetadataEditCommands::flagBadgeState() { return g_flagBadgeState; }

// Finds the badge by its tag among the host's direct children, so repeated calls reuse one label
// per host. A new one is owned by the host and starts hidden; without create the answer can be
// null.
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
    // Makes the picture follow the label's size while the animation grows or shrinks it.
    badge->setScaledContents(true);
    // Lets clicks pass to the photo below while the badge lies over it.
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
        // Bit 32 is the flag badge, as in the view_Flag menu row; views that do not show it need
        // no redraw.
        if (callHook(hooks.style) & 32)
            callHook(hooks.updateFocusPaneInfoView);
    } else {
        host = m_controller.thumbnailView();
        if (QVImageBrowserView* view = browser(); view && (view->style() & 32))
            view->setNeedsDisplay(true);
    }
    const QRect bounds = host ? host->rect() : QRect();
    // The animation runs between a point at the middle of the lower edge and a centred square. In
    // a host of 800 by 600 these are (400, 600) without size and (370, 270) with sides of 60.
    const QRect collapsed(bounds.x() + int(std::lround(bounds.width() * 0.5)), bounds.y() + bounds.height(), 0, 0);
    const int side = int(kFlagBadgeSide);
    const QRect shown(bounds.x() + int(std::rint((bounds.width() - kFlagBadgeSide) * 0.5)),
                      bounds.y() + int(std::rint((bounds.height() - kFlagBadgeSide) * 0.5)), side, side);
    QLabel* badge = flagBadgeView(host, true);
    if (!badge)
        return;

    const int state = flag ? 1 : -1;
    // Number and state change before the older animation is stopped, so if stopping it runs its
    // ending callback, the callback finds a newer number and leaves the badge alone.
    const quint64 generation = ++g_flagBadgeGeneration;
    g_flagBadgeState = state;
    // A newer animation takes the badge over; the older one ends quietly.
    if (g_flagBadgeAnimation)
        g_flagBadgeAnimation->stop();
    badge->setPixmap(QVNamedImage::imageNamed(QLatin1String(flag ? "flag_32_s" : "flag_32_n")).pixmap(side, side));
    const QRect from = flag ? collapsed : shown;
    const QRect to = flag ? shown : collapsed;
    // Placed before it is shown, so the badge does not flash at its previous position.
    badge->setGeometry(from);
    badge->raise();
    badge->show();
    // The host can be destroyed with its badge while the animation runs, so both callbacks test
    // this pointer before they use the label.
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
            // Hidden after flagging as well as after unflagging: the badge is a brief signal, not
            // a lasting mark.
            if (guard)
                guard->hide();
            g_flagBadgeState = 0;
        },
        flag ? &QVAnimationGroup::easeOut : &QVAnimationGroup::easeIn);
}

// The style bit is that of the badge concerned, 32 for flags and 64 for ratings. When the mode on
// screen does not show that badge, nothing is redrawn.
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

// Flag and rating ask for the toolbar because their items show an image that depends on the
// photos; keywords have no such item and pass false.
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
    // One unflagged photo is enough to make the click flag the whole selection; with all of them
    // flagged it unflags. The empty case is spelled out because all_of is true for an empty list
    // and would turn the click into an unflag.
    const bool target = selected.isEmpty()
        || !std::all_of(selected.cbegin(), selected.cend(), [](const auto& photo) { return photo->flagged(); });
    const Chains chains = selectedChains({});
    // The order matters: with nothing selected no transaction is opened, so there is none to close
    // on this return.
    if (chains.isEmpty() || !db->beginTransaction())
        return;
    // A photo counts as changed when its flag differed and its row was updated; the others are
    // left as they are.
    for (const QVGroupItem::Chain& chain : chains)
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
            if (photo->flagged() != target && db->updateImageFileWithIdFlag(photo->fileId(), target))
                m_changed.append(photo);
    // The photo objects have not been touched yet, so rolling back and emptying the list leaves
    // catalogue and memory agreeing on the old flags.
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

    // With the flag filter on, unflagged photos no longer belong in the view, so they are taken
    // out and the regroup test is skipped.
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
    // Kind 0 adds 90 degrees, 1 takes 90 away, 2 goes to the angle of the stored Orientation and 3
    // goes to 0. The targets of kind 2 are read before the transaction and used twice, for the row
    // and later for the photo object.
    QHash<const QVImageFileItem*, double> targets;
    if (kind == 2) {
        for (const QVImageFileItem::Ptr& photo : photos) {
            const QVariant orientation = db->tiffDataWithFileIdAndFields(photo->fileId(), {QStringLiteral("Orientation")})
                                             .toList()
                                             .value(0);
            // A photo without a stored orientation is turned to 0 and not skipped.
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
            // The database adds to the angle it holds, whereas the photo object is turned by
            // turnedAngle after the commit, so both steps must use the same delta.
            updated = db->updateImageFileWithIdAddRotateAngle(photo->fileId(), kind == 0 ? 90.0 : -90.0);
            break;
        case 2:
            // A photo already at its target is not updated, so it does not count as changed and
            // causes no reload.
            updated = photo->rotateAngle() != targets.value(photo.get())
                && db->updateImageFileWithIdRotateAngle(photo->fileId(), targets.value(photo.get()));
            break;
        case 3:
            updated = photo->rotateAngle() != 0 && db->updateImageFileWithIdRotateAngle(photo->fileId(), 0);
            break;
        // An unknown kind updates nothing, so the list stays empty and the method ends by
        // answering false.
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
        // Means kind 3 here, since an unknown kind has left no changed photos to loop over.
        default:
            photo->setRotateAngle(0);
            break;
        }
    }
    // False also tells image_doRotate that nothing turned, so that it leaves the pane and the
    // strip as they are.
    if (m_changed.isEmpty())
        return false;
    view->reloadData();
    return true;
}

// Turns the large view along with the catalogue. A second request during a running turn is
// refused, so that two turns do not overlap on the same pane.
bool QVMetadataEditCommands::image_doRotate(qint64 kind)
{
    const QVMetadataEditLargeView& hooks = largeView();
    if (!callHook(hooks.focusPane) || callHook(hooks.isFocusPaneRotating))
        return false;
    // Read before the rotation, because the centring below needs the size from before the turn.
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
    // Photos that already have this many stars are left out, so their files are not rewritten. A
    // negative rating becomes a huge unsigned number that no ordinary star count equals, so it
    // takes in the whole selection.
    Chains chains = selectedChains([rating](const QVImageFileItem::Ptr& photo) {
        return photo->star() != quint64(rating);
    });
    if (chains.isEmpty())
        return;
    ValueWrite write;
    // Known RatingPercent tags get plain values, so that the tool need not
    // read the files first (see QVExifToolManager::ratingBatches).
    const auto percentTags = m_delegate.dontAutoSyncIPTC()
        ? nullptr
        : std::make_shared<const PercentTagsOfPhotos>(mainFileDb(), chains);
    // May run after this method has returned, so everything is captured by value; the shared
    // pointer keeps copies of the function from copying the tag list. Paths are made at the time
    // of the write by byPath.
    write.bridgeWrite = [rating, percentTags](QVExifToolManager& manager, const QStringList& paths,
                                              const QVExifToolManager::WriteJobPtr& job,
                                              QVExifToolManager::ResultBlock resultBlock) {
        if (percentTags)
            manager.rating(rating, paths, percentTags->byPath(), kExifToolUnitSize, std::move(resultBlock), job);
        else
            manager.rating(rating, paths, kExifToolUnitSize, std::move(resultBlock), job);
    };
    write.progressLabelKey = QStringLiteral("ItemCountInfoWithRating");
    // The IPTC record gets the rating as given, including a negative one. The cast picks the
    // overload for numbers; tagChanged calls the one for text.
    write.iptcWrite = [rating](QVDatabase& db, qint64 fileId) {
        return db.updateOrInsertIPTCWithImageFileId(fileId, qint64(rating));
    };
    write.valueWrite = [rating](QVDatabase& db, qint64 fileId) {
        // Stars cannot be negative, so a rating of -1 is stored as 0 here, and the item update
        // below does the same to keep photo and row equal.
        return db.updateImageFileWithIdStar(fileId, quint32(std::max<qint64>(rating, 0)));
    };
    write.itemUpdate = [rating](const QVImageFileItem::Ptr& item) { item->setStar(quint64(std::max<qint64>(rating, 0))); };
    writeAndReport(chains, write, "FailedWriteRatingOne", "FailedWriteRatingMultiple", true,
                   [rating](QVMetadataEditCommands& run, Chains& changed) {
                       run.redisplayBadges(64);
                       // Photos that lose their stars while the star filter is on drop out of the
                       // view, so they are removed instead of regrouped.
                       if (rating == 0 && (run.m_delegate.filter() & 2))
                           run.requestRemoval(changed);
                       else
                           run.regroupEdited(changed, 12, QStringLiteral("FileStars"), 64,
                                             QStringLiteral("StarRating"));
                   });
}

void QVMetadataEditCommands::tagChanged(const QStringList& tokens)
{
    // The keyboard focus goes back to the photos.
    if (m_delegate.isLargeViewMode())
        callHook(largeView().makeFirstResponder);
    else if (QVImageBrowserView* view = browser())
        view->setFocus(Qt::OtherFocusReason);

    // A list with a linear search keeps the order in which the tokens came, which a set would
    // lose; the order goes into the joined texts below.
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
        // An id of 0 stands for "none": after the search it leads to an insert, and after the
        // insert it means that this failed, so the keyword is skipped.
        qint64 id = db->findTagIdByTag(keyword);
        if (id != 0)
            db->increaseTagCountWithTagId(id);
        else
            id = db->insertTag(keyword);
        if (id == 0)
            continue;
        // Id and name are added together, so both joined texts keep the same order and length; ids
        // 4 and 17 give "4,17".
        ids.append(QString::number(id));
        names.append(keyword);
    }
    const QString idText = ids.join(QLatin1Char(','));
    const QString nameText = names.join(QLatin1Char(','));
    const QVariantList newIds = toVariantList(ids);

    // The new list replaces a photo's keywords rather than adding to them, so photos whose stored
    // ids already equal it need no write.
    Chains chains = selectedChains([db, &newIds](const QVImageFileItem::Ptr& photo) {
        return !QVUtilities::isEqualArray(tagIdsOf(db->tagWithFileId(photo->fileId())), newIds);
    });
    if (chains.isEmpty())
        return;
    ValueWrite write;
    // The names are captured by value, as this can run after the command has returned.
    write.bridgeWrite = [names](QVExifToolManager& manager, const QStringList& paths,
                                const QVExifToolManager::WriteJobPtr& job, QVExifToolManager::ResultBlock resultBlock) {
        manager.tag(names, paths, kExifToolUnitSize, std::move(resultBlock), job);
    };
    write.progressLabelKey = QStringLiteral("ItemCountInfoWithTag");
    write.iptcWrite = [nameText](QVDatabase& db, qint64 fileId) {
        return db.updateOrInsertIPTCWithImageFileId(fileId, nameText);
    };
    // No item update is set, unlike for ratings, since the filter above reads a photo's keywords
    // from the catalogue by its id and not from the photo object.
    write.valueWrite = [idText](QVDatabase& db, qint64 fileId) { return db.updateImageFileWithIdTag(fileId, idText); };
    writeAndReport(chains, write, "FailedWriteTagOne", "FailedWriteTagMultiple", false,
                   [](QVMetadataEditCommands& run, Chains& changed) {
                       run.regroupEdited(changed, 13, QStringLiteral("Tag"), 39, QStringLiteral("Keywords"));
                   });
}

// Runs the follow-up here when the write has ended; otherwise the engine's end does so later. The
// two text keys are kept as bare pointers until then, so they have to be string literals or live
// equally long.
void QVMetadataEditCommands::writeAndReport(Chains& chains, const ValueWrite& write, const char* oneFileKey,
                                            const char* severalFilesKey, bool revalidateToolbar,
                                            const FollowUp& changed)
{
    // The alert too, for a write that ends after the command has returned
    // (none after a Cancel).
    const FollowUp followUp = [oneFileKey, severalFilesKey, revalidateToolbar, changed](QVMetadataEditCommands& run,
                                                                                       Chains& edited) {
        // The alert blocks until it is answered, so refreshing and regrouping come after it and
        // not underneath it.
        run.showFailureAlert(oneFileKey, severalFilesKey);
        run.refreshAfterEdit(revalidateToolbar);
        if (!run.m_fromFile.isEmpty())
            run.redisplayBadges(64);
        // If no photo was changed, nothing has moved between groups, so the regroup or removal is
        // left out.
        if (!run.m_changed.isEmpty() && changed)
            changed(run, edited);
    };
    // Set before the write starts, because the failure alert and regroupEdited read it afterwards,
    // and a background run copies it.
    m_catalogueOnly = m_delegate.dontAutoSyncIPTC();
    if (m_catalogueOnly)
        writeCatalogueOnly(chains, write);
    else if (!writeMetadataViaExifTool(chains, write, followUp))
        return;
    followUp(*this, chains);
}

// Asks for a regroup if the edited value matters to the current groups or smart filter. A rating
// kept in the catalogue checks group type 12 and FileStars; one written to files also checks types
// 1 to 4 and 64 with their criteria.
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
