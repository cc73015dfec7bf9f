#pragma once

#include "core/QVFileIdentity.h"
#include "core/QVPhotoIdentity.h"
#include "model/QVGroupItem.h"
#include "platform/FileAttributes.h"
#include "scan/QVExifToolManager.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;
class QVDatabase;
class QVWritePathWatch;
namespace platform {
class OperationQueue;
}

// One run of an edit of the photos' metadata (a rating, keywords, a
// synchronisation): the value written into the files through the ExifTool
// bridge, and what really changed recorded in the catalogue; or the value
// recorded in the catalogue only. No window is involved: whoever runs it
// drives its steps on the main thread and shows what it likes of them.
//
// The files are looked at off the main thread: their paths and times before
// the write on the default global queue, each batch's files just before the
// tool gets them and once it has done with them on the bridge's threads. A
// row records only its photo's own file: just before the tool, the file at
// its path must still be the photo's as QVPhotoIdentity rules (the inode
// of its "FileIdentity", or for a row without one its size and
// modification time; a file saved anew there by another program is still
// the photo's, unless the catalogue knows it as another photo's or it is
// another picture put under the photo's name; a catalogue that cannot be
// read to tell fails the photo, see ownership()), and from then
// until the tool is done nothing may create, remove or rename that name
// but the tool's own rename of its new file over it, nor may its folder's
// path come to lead to another folder (a folder above renamed, or mounted
// over): one QVWritePathWatch of all the run's names, begun before the
// first look, so that the batches add no work for the system while the
// tool writes. The row then records the file found, when that is still
// there as the main thread records it. A photo whose path another file
// took fails and names why; no row records another photo's file. A file
// whose size or time is not its row's any more (another program rewrote
// it in place) may hold other RatingPercent tags than the scan found: a
// rating copies them (QVExifToolManager::Admission). A
// file counts as written only when, read again after the tool, it says
// what was written in every place it holds it, as other programs read it
// (QVExifToolManager::WriteJob::checkWritten), whatever the tool said; a
// file the tool could not read again counts when its modification time
// changed (exactly, in nanoseconds). A rewritten file's row records its
// new size, date, identity and content fingerprint, whether the write
// took or not. A file the tool left saying otherwise
// fails its photo with what it says and the tool's words, and its row and
// item take the values it says (the value readers take where it holds
// several), so that the catalogue shows what the file says; so does a file
// the tool failed, as read after it. A write that failed on a
// disk without room says so, naming the folder. As batches end their photos
// are recorded on the main thread in slices of a short transaction each
// (recordSliceNs), so the catalogue keeps pace with the tool and the main
// thread is never held for long. A photo whose file was not written, or
// whose row was not, fails: the run notes why, and it leaves its chain when
// the run ends.
//
// Cancel drops the batches not started and returns at once; the batches
// already with the tool end in the background and their photos are
// recorded as they come (the run then steps itself through main-thread
// calls), so a photo's row always says what its file says. The background
// queues are held from the start of a write until its end. Writes into the
// files run one after the other: one started while an earlier one has not
// ended (it was cancelled and its batches are still with the tool) begins
// when that one has ended, without the main thread waiting for it; its
// steps drive the earlier run meanwhile. A run that writes no file (into
// the catalogue only, or no photo of a type the tool writes) waits for
// none: it records at once, and the runs still under way then leave the
// values of its photos as it set them (they still record what happened to
// the files), so that the later edit stands.
class QVMetadataEditEngine : public std::enable_shared_from_this<QVMetadataEditEngine> {
public:
    using ImageList = QVGroupItem::ImageList;
    using Chains = QList<QVGroupItem::Chain>;
    using Ptr = std::shared_ptr<QVMetadataEditEngine>;

    // What the run uses.
    struct Environment {
        // The window's connection, where the rows are recorded.
        std::shared_ptr<QVDatabase> fileDb;
        // The thumbnail store, attached to it so that a rewritten file keeps
        // its thumbnail.
        std::shared_ptr<QVDatabase> thumbDb;
        std::shared_ptr<QVExifToolManager> manager;
        // Held while files are written.
        QList<std::shared_ptr<platform::OperationQueue>> queues;
        // The run's main-thread calls are dropped once this object has gone.
        QPointer<QObject> context;
    };
    // The bridge's write of the value into `paths`, its batches in `job`.
    using BridgeWrite = std::function<void(QVExifToolManager& manager, const QStringList& paths,
                                           const QVExifToolManager::WriteJobPtr& job,
                                           QVExifToolManager::ResultBlock resultBlock)>;
    // What a run writes.
    struct ValueWrite {
        BridgeWrite bridgeWrite;
        // The IPTC row of a photo whose file was rewritten (result ignored).
        std::function<bool(QVDatabase& db, qint64 fileId)> iptcWrite;
        // The catalogue value of a photo.
        std::function<bool(QVDatabase& db, qint64 fileId)> valueWrite;
        // The photo item's value, after the commit of its row.
        std::function<void(const QVImageFileItem::Ptr& item)> itemUpdate;
        // Photos of a type the bridge cannot write fail (by default their
        // value changes in the catalogue only).
        bool unwritableFails = false;
    };
    // Why a photo failed; `fileWritten` when its file was written (or none
    // was to be) and only its catalogue row was not.
    struct Failure {
        QString reason;
        bool fileWritten = false;
        // The folder of the file when the write failed for lack of room on
        // its disk; "" otherwise.
        QString fullFolder;
    };

    // A run over the photos of `chains` (whose leaves lose the failed photos
    // when it ends). The files to write are chosen here: those of a type the
    // bridge writes whose folder the catalogue knows.
    static Ptr create(Environment environment, const Chains& chains, ValueWrite write);
    QVMetadataEditEngine(const QVMetadataEditEngine&) = delete;
    QVMetadataEditEngine& operator=(const QVMetadataEditEngine&) = delete;

    // ---- A write into the files (main thread) ----------------------------------------------
    // The number of files to write.
    qint64 total() const { return m_total; }
    // Files the tool has done with so far (any thread).
    qint64 processedCount() const { return m_processed.load(); }
    // Holds the queues and sends the files to the bridge (once the
    // earlier write has ended).
    void start();
    // Whether start() would wait for an earlier write that has not ended.
    bool followsUnfinishedWrite() const;
    // One slice of the catalogue's record of the files done so far; YES
    // while more is ready to record now. The run ends in the step after its
    // last batch has been recorded.
    bool step();
    bool isFinished() const { return m_finished; }
    // Drops the batches not started; the run goes on by itself with the
    // rest and ends without help.
    void cancel();
    // Called on the main thread when the run ends (at once when it has).
    void whenFinished(std::function<void()> handler);

    // ---- A record in the catalogue only (main thread) ---------------------------------------
    // Every photo's value in one transaction, then the end; no queue is
    // held, no file touched and no earlier run waited for.
    void recordCatalogueOnly();

    // ---- What the run did ----------------------------------------------------------------------
    const Chains& chains() const { return m_chains; }
    const ImageList& changedList() const { return m_changed; }
    const ImageList& failedList() const { return m_failed; }
    const QHash<const QVImageFileItem*, Failure>& failures() const { return m_failures; }
    // The failed photos whose rows and items took the values their files
    // say after the tool.
    const ImageList& fromFileList() const { return m_fromFile; }
    // The catalogue's first reason for refusing a row ("" when none came).
    QString catalogueFailure() const { return m_catalogueFailure; }

    // How long one slice of the record lasts (at least one photo).
    static constexpr qint64 defaultRecordSliceNs = 10'000'000;
    static void setRecordSliceNs(qint64 ns);
    static qint64 recordSliceNs();

private:
    QVMetadataEditEngine(Environment environment, const Chains& chains, ValueWrite write);

    // One photo of the run.
    struct Entry {
        QVImageFileItem::Ptr photo;
        bool writableType = false;
        bool toWrite = false;
        // Once its file is done with: its path, its look after the tool
        // (when its modification time changed), else the errno of the look
        // (0 when found unchanged, -1 when not looked at).
        QString path;
        std::optional<platform::FileAttributes> after;
        int lookError = -1;
        // The device and inode its row records its file by, when it
        // records them.
        std::optional<std::pair<quint64, quint64>> recordedIdentity;
        // The content fingerprint of its file after the tool, and the one of
        // its image data.
        std::optional<QVFileIdentity::Fingerprint> fingerprint;
        std::optional<qint64> picture;
        // What its file says after the tool (WriteReport::fileValues).
        std::optional<QVariantMap> fileValues;
    };
    // What the row of the file at a path knows of it.
    struct Expected {
        qint64 fileId = 0;
        // Its name, size, time and the device and inode it records, as
        // QVPhotoIdentity weighs them.
        QVPhotoIdentity::Known known;
    };
    // Whether the file found at a photo's path is the photo's.
    enum class Ownership {
        Own,
        Another,
        // The catalogue, which would tell, could not be read.
        Unknown,
    };
    struct Verdict {
        Ownership ownership = Ownership::Own;
        // The photo's file rewritten by another program since the scan (its
        // size or time is not the row's): what the scan read of it may be old.
        bool changed = false;
    };
    // The run's one answer to it, just before the tool, as QVPhotoIdentity
    // rules: the file the row records (QVPhotoIdentity::atPath Unchanged)
    // is, and so is the row's own inode rewritten in place (Changed); a row
    // that records no inode knows its file by size and time alone, and
    // takes no other. Another inode (Contested) is another photo's file
    // where the catalogue knows it as one (QVFileIdentity::claimant, and
    // QVPhotoIdentity::likeness of that row); else it is read, as is a
    // changed file of a volume whose inode numbers do not last, and it is
    // the photo saved anew unless QVPhotoIdentity::isOtherPicture tells
    // another picture put under its name. `catalogue` is asked only for
    // the files that are not as recorded; it gives none when it cannot be
    // read.
    static Verdict ownership(const Expected& row, const QString& path, const platform::FileAttributes& file,
                             const std::function<QVDatabase*()>& catalogue);
    // The start of the write proper, once no earlier write is under way.
    void begin();
    // Off the main thread: the paths, the times before, the batches.
    void sendToBridge();
    // A batch's paths just before the tool (bridge threads): those whose
    // file is not the photo's, each with why, and those changed since the
    // scan; the rest are watched.
    QVExifToolManager::Admission admit(const QStringList& paths);
    // A batch's result (bridge threads).
    void takeResult(const QStringList& paths, const QVExifToolManager::WriteReport& report);
    // A main-thread step soon (any thread; one waits at a time).
    void postStep();
    // The files done with since the last step join the ready list; when
    // every batch has ended, the files never done with too.
    void collectReady();
    bool allBatchesEnded() const;
    // One transaction over ready photos, for `sliceNs` at most (-1: all).
    void recordSlice(qint64 sliceNs);
    bool recordEntry(QVDatabase& db, Entry& entry);
    // The row of a photo whose file the tool replaced records the new file.
    void recordRewrittenFile(QVDatabase& db, const Entry& entry);
    // The row takes the values the photo's file says (its item once the
    // slice has committed).
    void recordFileValues(QVDatabase& db, const Entry& entry);
    QString fileFailureReason(const Entry& entry) const;
    void fail(const QVImageFileItem::Ptr& photo);
    void noteFailure(const QVImageFileItem::Ptr& photo, const QString& reason, bool fileWritten = false);
    void noteCatalogueFailure(const QVImageFileItem::Ptr& photo, const QVDatabase* db);
    // The runs under way leave this run's photos' values as it sets them.
    void supersedeEarlierRuns();
    void finish();

    const Environment m_environment;
    const ValueWrite m_write;
    Chains m_chains;
    const bool m_hasContext;
    std::vector<Entry> m_entries;
    qint64 m_total = 0;
    QVImageFileItem::FolderCache m_folders; // filled by create(), read after

    // Main thread.
    QList<qsizetype> m_ready;
    qsizetype m_readyAt = 0; // entries recorded so far
    bool m_started = false;
    bool m_begun = false;
    bool m_finished = false;
    bool m_inStep = false;
    bool m_catalogueOnly = false;
    bool m_committed = false;
    bool m_collectedRest = false;
    QList<std::shared_ptr<void>> m_holds;
    // The write this one waits for, and the one that waits for this one.
    std::weak_ptr<QVMetadataEditEngine> m_previous;
    Ptr m_next;
    std::function<void()> m_finishedHandler;
    ImageList m_changed;
    ImageList m_failed;
    ImageList m_fromFile;
    // The stars the items of the slice being recorded take from their files.
    QList<std::pair<QVImageFileItem::Ptr, quint64>> m_sliceStarsFromFile;
    QSet<const QVImageFileItem*> m_failedSet;
    QHash<const QVImageFileItem*, Failure> m_failures;
    QSet<const QVImageFileItem*> m_written; // files the run rewrote
    QString m_catalogueFailure;
    // Photos (by row) whose value a later run has set: their files are
    // recorded, their values left.
    QSet<qint64> m_superseded;

    // Shared with the background threads, under m_mutex.
    mutable std::mutex m_mutex;
    QHash<QString, qint64> m_before; // modification times in nanoseconds
    QMultiHash<QString, qsizetype> m_entryOfPath;
    QHash<QString, Expected> m_expected;
    QString m_cataloguePath; // for a connection of the bridge's threads
    // The names of the run, watched from before the first batch is looked
    // at; its changes are read by any batch's thread, under m_watchMutex.
    std::mutex m_watchMutex;
    std::unique_ptr<QVWritePathWatch> m_watch;
    struct Done {
        QString path;
        std::optional<platform::FileAttributes> after;
        int error = 0;
        std::optional<QVFileIdentity::Fingerprint> fingerprint;
        std::optional<QVariantMap> fileValues;
        std::optional<qint64> picture;
    };
    QList<Done> m_done;              // since the last step
    QHash<QString, QString> m_toolReasons;
    QHash<QString, QString> m_fullFolders; // failed paths on a disk without room: their folders
    // Set by Cancel; read by the step that queues the batches.
    std::mutex m_startMutex;
    bool m_cancelled = false;

    std::atomic<bool> m_sent{false};
    std::atomic<bool> m_stepPosted{false};
    std::atomic<qint64> m_processed{0};
    QVExifToolManager::WriteJobPtr m_job;
};
