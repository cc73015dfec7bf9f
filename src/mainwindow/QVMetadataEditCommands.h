#pragma once

#include "mainwindow/QVMetadataEditLargeView.h"
#include "model/QVGroupItem.h"
#include "platform/Predicate.h"
#include "scan/QVMetadataEditEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
// hold on the background queues, the run of a write
// (QVMetadataEditEngine: through the ExifTool bridge, or into the catalogue
// only) under the progress sheet, the failure alert, and the regroup or
// removal of the edited photos through the scan queue's attach list.
//
// One object serves one run of a command: it holds that run's lists of
// changed and failed photos and its cancelled flag. A write cancelled on
// its sheet goes on without the command, which returns at once: what the
// command does after its write runs then, in an object of its own, when
// the write ends. The flag badge's animation state is shared by all runs.
// Main thread only.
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
    // Holds on the scan, build and preload queues: they start nothing new
    // until the holds go (see platform::OperationQueue::hold).
    using QueueHolds = QList<std::shared_ptr<void>>;
    [[nodiscard]] static QueueHolds holdBackgroundQueues(const QVAppDelegate& delegate);

    // The progress bar's value after `elapsedSeconds` of a wait with `done`
    // of `total` finished.
    using BarValue = std::function<double(qint64 done, qint64 total, double elapsedSeconds)>;

    // What a metadata command writes: the engine's write, and its progress.
    struct ValueWrite : QVMetadataEditEngine::ValueWrite {
        // The count line of the progress sheet, filled with (done, total).
        QString progressLabelKey;
        // The run's progress sheet when it was shown before the write (its
        // completion then cancels through cancelExifToolWrite), and the bar's
        // values during the wait (progressBarValue by default).
        QVProgressSheetSession* progressSheet = nullptr;
        BarValue barValue;
    };
    // What a command does once its write has ended, given the run and the
    // chains of its photos (the failed ones taken out).
    using FollowUp = std::function<void(QVMetadataEditCommands& run, Chains& chains)>;
    // Every photo of the chains counts as failed and leaves them.
    void failAll(Chains& chains);
    // Writes the value into the files the bridge can write and records
    // every photo of the chains in the catalogue (see QVMetadataEditEngine),
    // the background queues held meanwhile, under the progress sheet
    // from 10 files on. Photos not written, or whose row was not, join the
    // failed list and leave the chains; the others join the changed list.
    // YES when the write has ended. After a Cancel on the sheet it answers
    // NO at once, and `followUp` runs in a run of its own (cancelled: no
    // alert) when the batches already with the tool have ended and been
    // recorded; the caller then does nothing more. So does a write that
    // must follow an earlier one still under way, unless the caller showed
    // its sheet: it goes on in the background (not cancelled) and the
    // window is not held for the earlier write.
    bool writeMetadataViaExifTool(Chains& chains, const ValueWrite& write, FollowUp followUp = {});
    // How long one slice of the catalogue's record lasts (at least one photo).
    static constexpr qint64 defaultRecordSliceNs = QVMetadataEditEngine::defaultRecordSliceNs;
    static void setRecordSliceNs(qint64 ns);
    // The same into the catalogue only (the setting "dontAutoSyncIPTC"): no
    // queue held, no file touched.
    void writeCatalogueOnly(Chains& chains, const ValueWrite& write);

    // What the main thread waits for under the progress sheet.
    struct ProgressWait {
        // The wait ends at once when this answers YES (the work goes on
        // without it).
        std::function<bool()> abandoned;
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
    // Returns when the work has finished and no slice of `step` is left, or
    // at once when it is abandoned.
    static void waitWithProgressSheet(QWidget* window, const ProgressWait& wait);
    // The same on a sheet the run has shown already (its completion is the
    // session's, `wait.cancel` is not used); the sheet ends with the wait.
    static void waitWithProgressSheet(QVProgressSheetSession& session, const ProgressWait& wait);
    // The bar: while nothing is done a tenth over the first 3 seconds, then
    // the rest by the done count.
    static double progressBarValue(qint64 done, qint64 total, double elapsedSeconds);
    // The sheet's completion: Cancel drops the batches not started and
    // returns at once; the running ones end in the background.
    void cancelExifToolWrite(qint64 returnCode);

    // One alert for the failed photos, answered before the command goes on:
    // the one-file form with the photo's path and its reason below, else the
    // count with the first ten photos and their reasons (then "and N more")
    // in a scrollable details area, below the folders whose disk had no
    // room left for a write. When every failed photo's file was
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
    // The failed photos that took the values their files say (their stars
    // may show otherwise now).
    const ImageList& fromFileList() const { return m_fromFile; }
    bool isCancelled() const { return m_cancelled; }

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
    void animateFlagBadge(bool flag);
    // The write by the setting "dontAutoSyncIPTC", its alert and the
    // refreshes; then, when a photo changed, `changed` (also after a Cancel,
    // once the write has ended).
    void writeAndReport(Chains& chains, const ValueWrite& write, const char* oneFileKey, const char* severalFilesKey,
                        bool revalidateToolbar, const FollowUp& changed);
    // The environment of a run's engine; with `files` the bridge and the
    // queues a write holds.
    QVMetadataEditEngine::Environment engineEnvironment(bool files) const;
    // Takes over what the run's engine did.
    void adopt(const QVMetadataEditEngine& engine);
    // The regroup test for a value of `groupType` and `criterionKey`, with
    // the files' dates and their IPTC field when they were written; then the
    // regroup.
    void regroupEdited(const Chains& chains, int groupType, const QString& criterionKey, int iptcGroupType,
                       const QString& iptcCriterionKey);

    QVAppDelegate& m_delegate;
    QVMainWindowController& m_controller;

    ImageList m_changed;
    ImageList m_failed;
    ImageList m_fromFile;
    QHash<const QVImageFileItem*, QVMetadataEditEngine::Failure> m_failures;
    QString m_catalogueFailure; // the catalogue's first reason for refusing a write
    QVMetadataEditEngine::Ptr m_engine; // the run's write
    bool m_cancelled = false;
    bool m_catalogueOnly = false;
};
