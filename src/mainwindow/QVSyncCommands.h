#pragma once

#include "mainwindow/QVMetadataEditCommands.h"
#include "mainwindow/QVSyncIPTCWindowController.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QVAppDelegate;
class QVDatabase;
class QVMainWindowController;
class QVProgressSheetSession;

// The synchronisations of the selected photos' ratings and keywords between
// the catalogue, the metadata inside their image files (written and read
// through the ExifTool bridge and the image readers) and the file manager's
// tags (platform::FileTags):
//
// - to the files: the catalogue's rating and keywords written into the
//   files; the catalogue then records which files really changed;
// - from the files: the files' rating and keywords read back into the
//   catalogue (a file that cannot be read keeps its catalogue values);
// - to the file tags: each file's tags set to the photo's keywords;
// - from the file tags: the keywords set from each file's tags, in the
//   catalogue only (setting "dontAutoSyncIPTC") or also in the files.
//
// One object serves one run; the run's changed and failed lists, its
// cancellation, the waits, the failure alert and the regroup are those of
// QVMetadataEditCommands. Main thread, except the bridge's writes and the
// reads of the image files, which run on their queues.
class QVSyncCommands {
public:
    using Chains = QVMetadataEditCommands::Chains;

    // From this many photos the runs show the progress sheet (the catalogue-
    // only read of file tags from the larger number).
    static constexpr qint64 progressSheetThreshold = 10;
    static constexpr qint64 catalogueOnlyProgressSheetThreshold = 50;
    // One tool run writes this many files; two photos are read at a time.
    static constexpr qint64 exifToolUnitSize = 3;
    static constexpr int concurrentReads = 2;

    QVSyncCommands(QVAppDelegate& delegate, QVMainWindowController& controller);
    QVSyncCommands(const QVSyncCommands&) = delete;
    QVSyncCommands& operator=(const QVSyncCommands&) = delete;

    // The menu actions of the two synchronisations with the files: the
    // options sheet on the main window; on OK with a type chosen, the
    // command on a run of its own, the background queues held around
    // it. They return once the sheet is shown.
    static void syncToIPTC(QVAppDelegate& delegate, QVMainWindowController& controller);
    static void syncFromIPTC(QVAppDelegate& delegate, QVMainWindowController& controller);

    // Writes the chosen types of the selected photos of a writable type.
    void doSyncToIPTC(QVSyncTypes types);
    // Reads the chosen types of the selected photos of a readable type.
    void doSyncFromIPTC(QVSyncTypes types);
    // Sets each selected file's tags to its photo's keywords; nothing else
    // changes and no queue is held.
    void syncTagsToFinderTags();
    // Takes the selected photos' keywords from their files' tags, the
    // background queues held meanwhile: in the catalogue only with
    // "dontAutoSyncIPTC", else also into the files.
    void syncTagsFromFinderTags();
    void doSyncTagsFromFinderTags_DontSyncToIPTC();
    void doSyncTagsFromFinderTags_SyncToIPTC();

    // The run's state: changed and failed photos, cancellation.
    const QVMetadataEditCommands& run() const { return m_edit; }

    // The names of the photo's catalogue keywords in the order of its ids
    // (missing and empty names left out).
    static QStringList tagNamesOfFile(QVDatabase& db, qint64 fileId);
    // The keywords of a text of names joined by ",": each cut to a keyword's
    // length, empty ones left out.
    static QStringList keywordsOfText(const QString& text);

private:
    // What the reading of the selected files' tags found.
    struct FileTagRead {
        // The run's progress sheet; none when nothing was selected or the
        // reading was cancelled.
        std::unique_ptr<QVProgressSheetSession> sheet;
        // Per photo id: its file's tags as keywords joined by ",".
        QHash<qint64, QString> keys;
        // Each key once, in the order first met.
        QStringList keyOrder;
    };
    using CommandWithTypes = void (QVSyncCommands::*)(QVSyncTypes);
    static void showOptionsSheet(QVAppDelegate& delegate, QVMainWindowController& controller,
                                 CommandWithTypes command);
    QVDatabase* mainFileDb() const;
    QWidget* window() const;
    // Every photo of the chains; a photo for which `visit` answers NO leaves
    // its chain.
    static void keepPhotos(Chains& chains, const std::function<bool(const QVImageFileItem::Ptr& photo)>& visit);
    static qint64 photoCount(const Chains& chains);
    // The selected photos of a type the bridge writes (`writing`) or reads;
    // none without the bridge or the catalogue, or with no type chosen.
    Chains selectedForExifTool(QVSyncTypes types, bool writing);
    // What the grouping and the smart filter read of a synchronised type.
    struct Dependency {
        QVSyncTypes syncType;
        int groupType;
        const char* criterionKey;
    };
    // The regroup of the run's photos still in the chains when a level of the
    // grouping, or the smart filter, depends on what changed: the types'
    // dependencies, and `groupTypes` and `criterionKeys` in any case.
    static void regroupChanged(QVMetadataEditCommands& run, const Chains& chains, QVSyncTypes types,
                               const QList<Dependency>& dependencies, QList<int> groupTypes = {},
                               QStringList criterionKeys = {});
    // What follows a write of `types` into the files: the regroup by their
    // dependencies and the files' dates, then the info pane refreshed.
    static QVMetadataEditCommands::FollowUp filesWrittenFollowUp(QVSyncTypes types,
                                                                 const QList<Dependency>& dependencies);
    void showFailureAlert();
    // The start of a run on file tags: every selected photo, and the run's
    // progress sheet (shown from `threshold` photos on); none when nothing
    // is selected.
    std::unique_ptr<QVProgressSheetSession> beginFileTagRun(Chains& chains, qint64 threshold);
    // The same, then the tags of the selected files read, one turn of the
    // sheet after each (the bar moving to `barShare` of its length when that
    // is above 0). A photo whose tags cannot be read, or, unless
    // `keepUnresolved`, whose path is unknown, leaves its chain.
    FileTagRead readFileTags(Chains& chains, qint64 threshold, double barShare, bool keepUnresolved);

    QVAppDelegate& m_delegate;
    QVMainWindowController& m_controller;
    QVMetadataEditCommands m_edit;
};
