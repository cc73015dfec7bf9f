#pragma once

#include "mainwindow/QVMetadataEditLargeView.h"
#include "model/QVGroupItem.h"
#include "platform/FileAttributes.h"
#include "platform/Predicate.h"
#include "scan/QVExifToolManager.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class QLabel;
class QVAppDelegate;
class QVDatabase;
class QVImageBrowserView;
class QVMainWindowController;
class QVProgressSheetSession;
class QWidget;

// The commands that change what the catalogue knows of the selected photos
// (flag, rotation, star rating, keywords) and the steps they share with the
// other commands of the main window: the selection as group chains, the
// suspension of the background queues, the write through the ExifTool
// bridge (or into the catalogue only), the wait for the bridge under the
// progress sheet, the failure alert, and the regroup or removal of the
// edited photos through the scan queue's attach list.
//
// One object serves one run of a command: it holds that run's lists of
// changed and failed photos, its cancelled flag and its processed counter.
// The flag badge's animation state is shared by all runs. Everything runs
// on the main thread except the bridge's result callbacks, which only raise
// the atomic processed counter and note the tool's reasons under a lock.
class QVMetadataEditCommands {
public:
    using ImageList = QVGroupItem::ImageList;
    using Chains = QList<QVGroupItem::Chain>;

    QVMetadataEditCommands(QVAppDelegate& delegate, QVMainWindowController& controller);
    ~QVMetadataEditCommands();
    QVMetadataEditCommands(const QVMetadataEditCommands&) = delete;
    QVMetadataEditCommands& operator=(const QVMetadataEditCommands&) = delete;

    // The large view's part of the commands (see QVMetadataEditLargeView).
    static void setLargeView(QVMetadataEditLargeView largeView);
    static const QVMetadataEditLargeView& largeView();

    // ---- Flag and rotation ----------------------------------------------------------
    // Flags the selection, or unflags it when every selected photo is
    // flagged; animates the badge and regroups or removes the photos.
    void flagClicked();
    // QVRotateKind: 0 left (+90), 1 right (-90), 2 as taken (the stored
    // orientation), 3 reset. YES when at least one photo changed.
    bool doRotate(qint64 kind);
    // The same, then the large view's focused pane turns; NO (and nothing
    // changes) while it is still turning or when the large view has no pane.
    bool image_doRotate(qint64 kind);
    // The menu commands: the large view's form in the large view.
    bool rotateWithKind(qint64 kind);

    // ---- Rating and keywords ----------------------------------------------------------
    // 0 to 5; 0 clears the rating.
    void ratingWithStar(qint64 rating);
    // The keyword field's tokens become the keywords of the selection.
    void tagChanged(const QStringList& tokens);

    // ---- The shared steps ---------------------------------------------------------------
    // Chains of the selected photos that `accept` takes, collapsed groups
    // included.
    Chains selectedChains(const std::function<bool(const QVImageFileItem::Ptr& photo)>& accept) const;
    // The large view's badges, else the browser's, follow the style bit.
    void redisplayBadges(quint64 styleBit);
    // The info pane refreshed, and with `revalidateToolbar` the toolbar's
    // visible items validated.
    void refreshAfterEdit(bool revalidateToolbar);
    // Which of the scan, build and preload queues a suspension stopped.
    struct SuspendedQueues {
        bool scan = false;
        bool build = false;
        bool preload = false;
    };
    // Suspends those of the three queues that are not suspended already;
    // the resume starts again exactly those, in the same order.
    static SuspendedQueues suspendBackgroundQueues(const QVAppDelegate& delegate);
    static void resumeBackgroundQueues(const QVAppDelegate& delegate, const SuspendedQueues& suspended);

    // The progress bar's value after `elapsedSeconds` of a wait with `done`
    // of `total` finished.
    using BarValue = std::function<double(qint64 done, qint64 total, double elapsedSeconds)>;

    // What a metadata command writes.
    struct ValueWrite {
        // The bridge's write of the value into `paths` (three files a run).
        std::function<void(QVExifToolManager& manager, const QStringList& paths,
                           QVExifToolManager::ResultBlock resultBlock)>
            bridgeWrite;
        // The count line of the progress sheet, filled with (done, total).
        QString progressLabelKey;
        // The IPTC row of a photo whose file was rewritten (result ignored).
        std::function<bool(QVDatabase& db, qint64 fileId)> iptcWrite;
        // The catalogue value of a photo.
        std::function<bool(QVDatabase& db, qint64 fileId)> valueWrite;
        // The photo item's value, after the commit.
        std::function<void(const QVImageFileItem::Ptr& item)> itemUpdate;
        // Photos of a type the bridge cannot write fail (by default their
        // value changes in the catalogue only).
        bool unwritableFails = false;
        // The run's progress sheet when it was shown before the write (its
        // completion then cancels through cancelExifToolWrite), and the bar's
        // values during the wait (progressBarValue by default).
        QVProgressSheetSession* progressSheet = nullptr;
        BarValue barValue;
    };
    // Every photo of the chains counts as failed and leaves them.
    void failAll(Chains& chains);
    // Writes the value into the files the bridge can write, then records
    // every photo of the chains in one transaction: a file counts as
    // written only when its modification time changed (exactly, in
    // nanoseconds). Photos not written, or whose row was not, join the
    // failed list and leave the chains; the others join the changed list.
    // When the transaction cannot begin or commit, every photo of the run
    // has failed. The queues are suspended meanwhile. The files are looked
    // at off the main thread, and the transaction is made in slices while
    // the progress sheet still shows, so the window keeps answering.
    void writeMetadataViaExifTool(Chains& chains, const ValueWrite& write);
    // How long one slice of that transaction lasts (at least one photo).
    static constexpr qint64 defaultRecordSliceNs = 10'000'000;
    static void setRecordSliceNs(qint64 ns);
    // The same into the catalogue only (the setting "dontAutoSyncIPTC"): no
    // queue suspended, no file touched.
    void writeCatalogueOnly(Chains& chains, const ValueWrite& write);

    // What the main thread waits for under the progress sheet.
    struct ProgressWait {
        qint64 total = 0;
        // The count line's format, filled with (done, total).
        QString labelKey;
        // Queues the background work; run once the sheet is up.
        std::function<void()> start;
        std::function<bool()> isFinished;
        std::function<qint64()> done;
        // The sheet's completion (-1001 for its Cancel button).
        std::function<void(qint64 returnCode)> cancel;
        // The bar's values (progressBarValue by default).
        BarValue barValue;
        // Main-thread work in slices, given whether the background work has
        // finished: each call does one slice and answers whether more is
        // left; the sheet's events are served between slices.
        std::function<bool(bool finished)> step;
    };
    // From 10 files on a progress sheet with a Cancel button shows the
    // count and a bar from 0 to 1; the main thread serves only the sheet
    // and waits for events meanwhile (it wakes at least every 20 ms).
    // Without the sheet it sleeps 0.05 s a turn and handles no events.
    // Returns when the work has finished and no slice of `step` is left.
    static void waitWithProgressSheet(QWidget* window, const ProgressWait& wait);
    // The same on a sheet the run has shown already (its completion is the
    // session's, `wait.cancel` is not used); the sheet ends with the wait.
    static void waitWithProgressSheet(QVProgressSheetSession& session, const ProgressWait& wait);
    // The bar: while nothing is done a tenth over the first 3 seconds, then
    // the rest by the done count.
    static double progressBarValue(qint64 done, qint64 total, double elapsedSeconds);
    // The sheet's completion: Cancel drops the batches not started and
    // waits for the running ones.
    void cancelExifToolWrite(qint64 returnCode);
    // The bridge's callback for each finished batch (any thread): counts
    // the batch and keeps the tool's reason for each failed path.
    void countExifToolResults(const QStringList& succeeded, const std::optional<QStringList>& failed,
                              const QVExifToolManager::WriteReport& report);

    // One alert for the failed photos, answered before the command goes on:
    // the one-file form with the photo's path and its reason below, else the
    // count with the first ten photos and their reasons (then "and N more")
    // in a scrollable details area. When every failed photo's file was
    // written and only its catalogue row was not, the alert says that
    // instead. Nothing when none failed or the run was cancelled.
    void showFailureAlert(const char* oneFileKey, const char* severalFilesKey);
    // Why a failed photo failed ("" when nothing was noted), and whether its
    // file was written and only its catalogue row was not.
    QString failureReason(const QVImageFileItem::Ptr& photo) const;
    bool isCatalogueFailure(const QVImageFileItem::Ptr& photo) const;
    static constexpr qsizetype failureAlertListLimit = 10;

    // Whether an edit of values that the group types `groupTypes` or the
    // smart-filter criteria `criterionKeys` depend on must regroup the
    // photos, and the smart filter's predicate when that decided it.
    struct RegroupDecision {
        bool regroup = false;
        platform::PredicatePtr predicate;
    };
    RegroupDecision regroupTest(const QList<int>& groupTypes, const QStringList& criterionKeys) const;
    // Queues the regroup of the chains' photos on the scan queue; with
    // `keepScroll` the next reload keeps the photo in view where it is on
    // screen (the first unselected one, else the first selected one).
    void requestRegroup(const Chains& chains, const platform::PredicatePtr& predicate = {}, bool keepScroll = true);
    // Takes the chains' photos out of what is shown at once, and queues the
    // same removal for the working tree.
    void requestRemoval(const Chains& chains);
    // Its two halves: the removal queued for the working tree, and the
    // photos taken out of the shown groups, the browser reloaded (with
    // `updateLargeView` run after it) and its selection reported.
    void queueRemoval(const Chains& chains);
    void removeFromShownGroups(const Chains& chains, const std::function<void()>& updateLargeView);

    // The regroup and removal dictionaries (see the scan operations).
    QVariantMap regroupDictionary(const Chains& chains, const platform::PredicatePtr& predicate,
                                  bool keepScroll) const;
    QVariantMap removalDictionary(const Chains& chains) const;

    // ---- State of the run ------------------------------------------------------------------
    const ImageList& changedList() const { return m_changed; }
    const ImageList& failedList() const { return m_failed; }
    bool isCancelled() const { return m_cancelled; }
    qint64 processedCount() const { return m_processed.load(); }

    // The flag badge's state: 1 while a flag animation runs, -1 while an
    // unflag animation runs, 0 when idle (one for the whole process).
    static int flagBadgeState();
    // The badge inside `host` (its child with the "tag" 2001), made when
    // missing and `create` is set.
    static QLabel* flagBadgeView(QWidget* host, bool create);

    // The angle after a turn by `delta`: the remainder by 360 with the sign
    // of the sum.
    static double turnedAngle(double angle, double delta);

private:
    QVImageBrowserView* browser() const;
    QVDatabase* mainFileDb() const;
    QWidget* window() const;
    bool isWritable(const QVImageFileItem::Ptr& photo) const;
    // One transaction over the chains' photos, each recorded when `prepare`
    // (if given) accepts it and its value write succeeds, else failed and
    // taken out of its chain; then the commit. With `sliceNs` of 0 or more
    // it returns after that long with the transaction open, answering YES,
    // and the next call goes on where it stopped.
    using PhotoStep = std::function<bool(QVDatabase& db, const QVImageFileItem::Ptr& photo)>;
    bool recordInCatalogue(Chains& chains, const ValueWrite& write, const PhotoStep& prepare, qint64 sliceNs);
    // The files' looks before and after the bridge's write of a run: taken
    // on the background threads, read by the main thread under the lock.
    struct FileLooks {
        std::mutex mutex;
        QHash<QString, qint64> before; // modification times in nanoseconds
        // After the tool: the files whose modification time changed, and
        // the others with the errno of the look (0 when found unchanged).
        QHash<QString, platform::FileAttributes> written;
        QHash<QString, int> notWritten;
        // Looks at `paths` once the tool has done with them.
        void lookAfter(const QStringList& paths);
    };
    // One slice of the catalogue's record of the written files; YES while
    // more is left.
    bool recordStep(Chains& chains, const ValueWrite& write, const QHash<const QVImageFileItem*, QString>& pathOf,
                    FileLooks& looks);
    // Commits, then runs the item update; a failed commit fails the changed
    // photos and rolls back.
    void commitChanges(QVDatabase& db, const ValueWrite& write);
    void animateFlagBadge(bool flag);
    // The write by the setting "dontAutoSyncIPTC", its alert and the
    // refreshes; YES when a photo changed.
    bool writeAndReport(Chains& chains, const ValueWrite& write, const char* oneFileKey, const char* severalFilesKey,
                        bool revalidateToolbar);
    // The regroup test for a value of `groupType` and `criterionKey`, with
    // the files' dates and their IPTC field when they were written; then the
    // regroup.
    void regroupEdited(const Chains& chains, int groupType, const QString& criterionKey, int iptcGroupType,
                       const QString& iptcCriterionKey);

    QVAppDelegate& m_delegate;
    QVMainWindowController& m_controller;
    // Notes why `photo` failed; `fileWritten` when only its catalogue row did.
    void noteFailure(const QVImageFileItem::Ptr& photo, const QString& reason, bool fileWritten = false);
    // Notes that the catalogue did not record `photo` (unless its file
    // failed first): with its file written when the run wrote it. The first
    // reason `db` gives is kept for the alert.
    void noteCatalogueFailure(const QVImageFileItem::Ptr& photo, const QVDatabase* db);

    ImageList m_changed;
    ImageList m_failed;
    struct Failure {
        QString reason;
        bool fileWritten = false;
    };
    QHash<const QVImageFileItem*, Failure> m_failures;
    QSet<const QVImageFileItem*> m_written; // files the run rewrote
    QString m_catalogueFailure; // the catalogue's first reason for refusing a write
    // The tool's reasons by path, from the bridge's callbacks.
    std::mutex m_toolReasonMutex;
    QHash<QString, QString> m_toolReasons;
    // Where the run's transaction has got to.
    struct Recording {
        bool begun = false;
        bool inTransaction = false;
        bool done = false;
        bool thumbnailsAttached = false;
        qsizetype chain = 0;
        qsizetype photo = 0;
        std::function<void()> noteWritten; // fills m_written before the files' photos fail
    };
    Recording m_recording;
    // Set by Cancel on the main thread; read under the lock by the step that
    // queues the bridge's batches.
    std::mutex m_startMutex;
    bool m_cancelled = false;
    bool m_catalogueOnly = false;
    std::atomic<qint64> m_processed{0};
    QVExifToolManager* m_runningManager = nullptr;
};
