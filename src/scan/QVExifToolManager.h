#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
class OperationQueue;
}
class QVExifToolProcess;
class QVExifToolWriteRecord;

// The bridge to the ExifTool command-line tool: reads keywords, rating and
// EPS bounding boxes the image library does not read, and writes ratings and
// keywords into image files. Every run starts the tool directly (no shell)
// with a fixed argument list and is killed when it exceeds its time bound.
//
// Reads and the extension-list runs are synchronous on the calling thread
// (any thread), one run of the tool each. Writes are queued in batches on
// the manager's own queue, one batch per core with the tool at a time, each
// sent as one command to a long-lived tool process in its argument-file
// mode; the processes start when first needed and serve batch after batch;
// one that has had no command for idleRetireInterval() is closed, and the
// next batch starts a new one. What a batch does beside the tool (its note,
// the files' extended attributes, the callback's look at the files) is
// done while the other batches are with the tool: as many batches more get
// ready meanwhile and take the place of one that leaves the tool at once,
// so that no tool process waits for that work. Callbacks run on the queue's
// threads, several at once.
class QVExifToolManager {
public:
    // What one write run reported besides its paths: the tool's exit status
    // (-1 when it did not end by itself), its error lines, for each failed
    // path why it failed (the tool's own words where it gave them), and the
    // failed paths the tool was never given (their files were not touched).
    // For a run whose files were read again after the tool (see
    // WriteJob::checkWritten), what each file read says of the values the
    // run wrote, as readers take them where a file holds several
    // (fileValuesKeys): a file that does not say what was written in every
    // place it holds them is failed, with what it says instead.
    struct WriteReport {
        int exitStatus = -1;
        QStringList errorLines;
        QHash<QString, QString> reasons;
        QSet<QString> notRun;
        QHash<QString, QVariantMap> fileValues;
    };
    // Succeeded and failed paths of a write and the run's report; the failed
    // list is absent when nothing was run.
    using ResultBlock = std::function<void(const QStringList& succeeded, const std::optional<QStringList>& failed,
                                           const WriteReport& report)>;
    // The tool's dictionary of a file (a QVariantMap), or none.
    using ReadBlock = std::function<void(const QVariant& properties)>;
    // What the check of a batch's paths just before the tool says of them.
    struct Admission {
        // The paths that must not be written, each with why.
        QHash<QString, QString> refused;
        // The paths whose files changed (in size or modification time)
        // since what the caller knows of them was read: a rating copies
        // their RatingPercent tags onto themselves, as for files whose
        // tags are not known (see ratingPercentTagsKey).
        QSet<QString> changedSinceRead;
    };
    using AdmitPaths = std::function<Admission(const QStringList& paths)>;

    // The batches of one caller's write, however many runs it took: they can
    // be cancelled together, without touching other callers' batches, and
    // tell when the last of them has ended.
    class WriteJob {
    public:
        // Batches not started yet end without a run (and without their
        // callback); running ones end normally.
        void cancel() { m_cancelled.store(true); }
        bool isCancelled() const { return m_cancelled.load(); }
        // No batch of the job is queued or running.
        bool isFinished() const { return m_pending.load() == 0; }
        // Called on the thread of the batch that ended last, each time the
        // job runs out of batches; set before the first batch is queued.
        std::function<void()> finished;
        // Asked on a batch's thread as the batch gets ready for the tool,
        // before it waits for a place there (see writeBatch()); set
        // before the first batch is queued.
        AdmitPaths admit;
        // Whether each batch's files are read again once the tool has
        // written them, and failed where they do not say what was
        // written (see WriteReport); set before the first batch is queued.
        bool checkWritten = false;

    private:
        friend class QVExifToolManager;
        std::atomic<bool> m_cancelled{false};
        std::atomic<qint64> m_pending{0};
    };
    using WriteJobPtr = std::shared_ptr<WriteJob>;

    struct WriteResult {
        QStringList succeeded;
        QStringList failed;
        WriteReport report;
    };
    // One tool run of a batched write.
    struct Batch {
        QVariantMap properties;
        QStringList paths;
    };
    // What one run of the tool gave.
    struct RunResult {
        bool started = false;
        bool timedOut = false; // killed after its time bound
        bool crashed = false;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        // Ran to its end by itself (whatever its exit code).
        bool completed() const { return started && !timedOut && !crashed; }
    };

    static constexpr const char* toolResourceName = "ExifTool-9.90/exiftool";
    static constexpr const char* systemToolPath = "/usr/bin/exiftool";
    static constexpr int defaultReadTimeoutMs = 20000;
    static constexpr int defaultWriteTimeoutMs = 60000;
    // How long a kept tool process may wait for its next command.
    static constexpr int defaultIdleRetireMs = 30000;
    // Batches written at once (and tool processes kept): one per core.
    static int defaultConcurrentWrites();

    // What a file read again after a write says of the values written
    // (WriteReport::fileValues): its "Rating" (0 for none), the one in its
    // XMP where it holds several, and its "Keywords" (a list), those of its
    // IPTC where it holds both, as this program's readers take them.
    static constexpr const char* fileRatingKey = "Rating";
    static constexpr const char* fileKeywordsKey = "Keywords";

    // The keys of the image-property dictionary the conversion answers.
    static constexpr const char* iptcDictionaryKey = "{IPTC}";
    static constexpr const char* iptcKeywordsKey = "Keywords";
    static constexpr const char* iptcStarRatingKey = "StarRating";
    // The write property of a batch's XMP Subject list where it is not its
    // keywords' (a joined batch).
    static constexpr const char* xmpSubjectKey = "XMP-dc:Subject";
    // The write property that says which RatingPercent tags every file of a
    // rating batch holds (platform::ImageSource::RatingPercentTag bits, 0
    // for none): those get the percent of the new rating as a plain value,
    // and no file gets one it lacks. Without it each tag is copied onto
    // itself with the new value, which leaves out the files that lack it
    // but has the tool read every file before it writes.
    static constexpr const char* ratingPercentTagsKey = "RatingPercentTags";
    // What is known of the files' RatingPercent tags, by path: their bits,
    // or unknownRatingPercentTags. A path it lacks holds none.
    using RatingPercentTags = QHash<QString, int>;
    static constexpr int unknownRatingPercentTags = -1;

    // The manager for the tool found as the resource "ExifTool-9.90/exiftool"
    // of the application's resource folder, else at /usr/bin/exiftool (PATH
    // is never searched); nullptr without the tool.
    static std::shared_ptr<QVExifToolManager> create();
    // The manager for the tool at `toolPath`; nullptr when no executable
    // file is there.
    static std::shared_ptr<QVExifToolManager> createWithToolPath(const QString& toolPath);
    // The application's resource folder: share/larkspin beside the
    // executable's bin folder.
    static QString resourceFolder();
    // Where create() finds the tool; "" when it finds none.
    static QString findToolPath();

    // The process-wide manager, set once at start-up (nullptr when there is
    // no tool). Thread-safe.
    static std::shared_ptr<QVExifToolManager> sharedManager();
    static void setSharedManager(std::shared_ptr<QVExifToolManager> manager);
    // Extensions whose keywords and rating are read through ExifTool when the
    // image library's IPTC data lacks them: YES when the shared manager reads
    // the extension and it is one of crw, gif, png, eps, ai.
    static bool canReadIPTC_but_ImageIO(const QString& extension);

    ~QVExifToolManager();
    QVExifToolManager(const QVExifToolManager&) = delete;
    QVExifToolManager& operator=(const QVExifToolManager&) = delete;

    QString exiftoolPath() const { return m_exiftoolPath; }

    // The extensions the tool reads ("-listr") and writes ("-listwf"), each
    // run once per manager on first use and kept, also when empty.
    QStringList readExtArray();
    QStringList writeExtArray();
    void loadReadExts() { readExtArray(); }
    void loadWriteExts() { writeExtArray(); }
    // YES when the extension is in the list, ignoring case.
    bool isReadableFileExt(const QString& extension);
    bool isWritableFileExt(const QString& extension);

    // The tool's dictionary for the file (a QVariantMap), or none. `tagArray`
    // holds ready arguments ("-Keywords", "-Rating", ...).
    QVariant propertyWithFilePath(const QString& path, const QStringList& tagArray) const;
    // The same, queued on the write queue; the callback runs on its thread.
    void propertyWithFilePath(const QString& path, const QStringList& tagArray, ReadBlock resultBlock);

    // Batched writes (see writeBatches()); they return at once. A rating
    // below 1 clears the rating, no keywords clear the keywords. The batches
    // belong to `job` when one is given. A rating without `percentTags`
    // takes every file's RatingPercent tags as not known.
    void rating(qint64 rating, const QStringList& photoPaths, qint64 photoUnitSize, ResultBlock resultBlock,
                const WriteJobPtr& job = {});
    // The same with the RatingPercent tags the files are known to hold (see
    // ratingBatches()); a file that `job`'s check finds changed since they
    // were known has its tags copied (see writeBatch()).
    void rating(qint64 rating, const QStringList& photoPaths, const RatingPercentTags& percentTags,
                qint64 photoUnitSize, ResultBlock resultBlock, const WriteJobPtr& job = {});
    void tag(const QStringList& keywords, const QStringList& photoPaths, qint64 photoUnitSize,
             ResultBlock resultBlock, const WriteJobPtr& job = {});
    // Empty paths or properties call the callback at once with (all paths,
    // no failed list); otherwise one queued run per batch, each calling the
    // callback with its own result.
    void writeProperty(const QVariantMap& properties, const QStringList& photoPaths, qint64 photoUnitSize,
                       ResultBlock resultBlock, const WriteJobPtr& job = {});
    // One synchronous write run, through an idle tool process of the
    // manager (one is started when none is idle); a run whose arguments
    // the argument file cannot carry (a path holding a line break) is a run
    // of its own with those arguments. A path is failed when the run did not
    // end by itself, or it ended with an error status and the tool named the
    // path in an error (all paths of the run when it named fewer paths than it
    // counted as not updated). The files' user extended attributes, which
    // the tool's replacement of a file drops, are carried over.
    // With a write record the batch is noted there until it ends: a
    // temporary file of the tool beside a path is removed first when an
    // unfinished write of the program's own left it, and else the path
    // fails at once with a reason that names the file (another program's
    // write may be under way); a run that did not end by itself has its
    // temporary files removed.
    WriteResult writeProperty(const QVariantMap& properties, const QStringList& photoPaths) const;

    // Where the batches are noted (see QVExifToolWriteRecord): the folder
    // "ExifToolWrites" beside the catalogue in the program. None by default.
    void setWriteRecord(std::shared_ptr<QVExifToolWriteRecord> record);
    std::shared_ptr<QVExifToolWriteRecord> writeRecord() const;

    // Drops the batches that have not reached the tool, every caller's;
    // running ones end normally (a WriteJob cancels one caller's only).
    void cancel();
    void waitUntilFinished();
    bool isFinished() const;

    // Time bounds of a run, in milliseconds.
    int readTimeout() const { return m_readTimeout.load(); }
    void setReadTimeout(int ms) { m_readTimeout.store(ms); }
    int writeTimeout() const { return m_writeTimeout.load(); }
    void setWriteTimeout(int ms) { m_writeTimeout.store(ms); }
    // Batches with the tool at once; at most that many tool processes are kept.
    int concurrentWrites() const { return m_concurrentWrites.load(); }
    void setConcurrentWrites(int count);
    // Tool processes started for writes so far (for tests and benchmarks).
    int startedWriteProcessCount() const { return m_startedProcesses.load(); }
    // A kept tool process that has had no command for this long is asked
    // to end ("-stay_open False"), waited for a moment and killed when it
    // hangs, on a thread of the manager's own.
    int idleRetireInterval() const { return m_idleRetireMs.load(); }
    void setIdleRetireInterval(int ms);
    // Tool processes kept waiting for a command now, and those closed so far
    // for idling.
    int idleWriteProcessCount() const;
    int retiredWriteProcessCount() const { return m_retiredProcesses.load(); }

    // The tool's dictionary turned into image properties: {"{IPTC}":
    // {"Keywords": [texts], "StarRating": number}} with the entries present;
    // an empty map when neither is.
    static QVariantMap exifToolPropDictToImageIOPropDict(const QVariant& toolProperties);

    // The parts of the bridge that involve no process.
    static QStringList readArguments(const QString& path, const QStringList& tagArray);
    // Keywords go to IPTC Keywords and the same list to XMP Subject; a
    // rating goes to Rating, and to RatingPercent where the file has it.
    static QStringList writeArguments(const QVariantMap& properties, const QStringList& paths);
    // The runs of a batched write, in queue order: with two or more keywords,
    // the files whose keywords are written joined (crw, gif, ai) come first
    // with the keywords joined by "," (their XMP Subject still a list:
    // xmpSubjectKey holds it); each group is cut into runs of
    // `unitSize` paths (at least 1). Empty paths or properties give none.
    static QList<Batch> writeBatches(const QVariantMap& properties, const QStringList& paths, qint64 unitSize);
    // The runs of a rating: the paths grouped by their RatingPercent tags,
    // each group with its own ratingPercentTagsKey, those whose tags are not
    // known (the slowest runs) first, then by their bits; each group cut
    // as in writeBatches().
    static QList<Batch> ratingBatches(qint64 rating, const QStringList& paths, const RatingPercentTags& percentTags,
                                      qint64 unitSize);
    // The extensions of a list run: the first line skipped, then every
    // space-separated word.
    static QStringList parseExtensionList(const QByteArray& output);
    // A read's output: an object, or the first object of an array; none for
    // anything else. Keywords written as JSON numbers keep their literal text.
    static QVariant parseReadOutput(const QByteArray& output);
    static WriteResult writeOutcome(const RunResult& run, const QStringList& paths);
    // The read, after a write of `properties`, of every place of its files
    // that holds what it wrote: every rating of their EXIF and XMP, their
    // XMP Subject and IPTC Keywords, each tag by its groups.
    static QStringList readBackArguments(const QVariantMap& properties, const QStringList& paths);
    // That read's output, by path ({"EXIF:IFD0:Rating": 4, ...}); a path
    // the tool gave nothing for is left out.
    static QHash<QString, QVariantMap> parseReadBack(const QByteArray& output, const QStringList& paths);
    // What a file's read says of a write of `properties`: the values as
    // readers take them (see fileRatingKey), and where it says otherwise,
    // each place and what it holds (none when it says what was written).
    struct ReadBack {
        QVariantMap values;
        QStringList otherwise;
    };
    static ReadBack compareReadBack(const QVariantMap& properties, const QVariantMap& read);
    // The outcome of a run of `paths` whose files were read again (`read`),
    // as the files say: a path whose file says what was written succeeds
    // (whatever the run said of it), one whose file says otherwise fails,
    // its reason the tool's where it failed it, else naming what the file
    // says and what the tool warned of it. A path the read gave nothing
    // for stays as the run said.
    static void applyReadBack(const QVariantMap& properties, const RunResult& run, const RunResult& read,
                              const QStringList& paths, WriteResult& outcome);
    // The reason of a failed path of the run of `paths`: the tool's error
    // line naming it without its "Error" and " - <file>", else the run's
    // first error line that names none of its files, else what happened to
    // the run.
    static QString failureReason(const RunResult& run, const QStringList& errorLines, const QString& path,
                                 const QStringList& paths);
    // Runs `program` with `arguments` and no shell, standard input empty,
    // output and error collected; killed after `timeoutMs`.
    static RunResult runTool(const QString& program, const QStringList& arguments, int timeoutMs);

private:
    explicit QVExifToolManager(const QString& exiftoolPath);
    QStringList extensionList(std::optional<QStringList>& list, const char* option);
    void addOperation(std::function<void()> work);
    // One queued run per batch, each calling the callback with its own
    // result; none calls it at once with (all paths, no failed list).
    void queueBatches(const QList<Batch>& batches, const QStringList& photoPaths, ResultBlock resultBlock,
                      const WriteJobPtr& job);
    // The write of one batch (see writeProperty()), once it holds one of
    // the concurrentWrites() places at the tool; none, with nothing run and
    // nothing left behind, when `wanted` then says it is no longer wanted.
    // The paths `admit` refuses, asked before the wait for a place, fail
    // without a run with the reason it gives; a batch of known RatingPercent
    // tags with a path it finds changed since they were read copies the
    // tags instead, every file of it.
    // With `checkWritten` the files are read again after a run that
    // started, in its place (see WriteJob::checkWritten).
    std::optional<WriteResult> writeBatch(const QVariantMap& properties, const QStringList& photoPaths,
                                          const AdmitPaths& admit, const std::function<bool()>& wanted,
                                          bool checkWritten = false) const;
    // The run of one batch's arguments: a kept tool process, or a run of
    // its own when the argument file cannot carry them.
    RunResult runWrite(const QStringList& arguments) const;
    // Waits for a place at the tool, and gives it back (m_processMutex).
    void takePlace() const;
    void releasePlace() const;
    // A write run through a kept tool process.
    RunResult runInToolProcess(const QStringList& arguments) const;
    // Keeps a process that has just ended a command (under m_processMutex).
    void keepIdle(std::unique_ptr<QVExifToolProcess> process) const;
    // The retiring thread: closes the processes that idled too long.
    void retireIdleProcesses() const;

    const QString m_exiftoolPath;
    std::atomic<int> m_readTimeout{defaultReadTimeoutMs};
    std::atomic<int> m_writeTimeout{defaultWriteTimeoutMs};
    std::mutex m_listMutex; // guards both lists
    std::optional<QStringList> m_readExtArray;
    std::optional<QStringList> m_writeExtArray;
    // Idle tool processes, the longest idle first; a running batch holds
    // its own outside the list.
    struct IdleProcess {
        std::unique_ptr<QVExifToolProcess> process;
        std::chrono::steady_clock::time_point since;
    };
    std::atomic<int> m_concurrentWrites{defaultConcurrentWrites()};
    // Raised by cancel(): the batches queued before it are no longer wanted.
    std::atomic<quint64> m_cancelGeneration{0};
    mutable std::mutex m_processMutex;
    mutable std::vector<IdleProcess> m_idleProcesses;
    mutable std::condition_variable m_idleChanged;
    mutable int m_placesTaken = 0; // under m_processMutex
    mutable std::condition_variable m_placeFreed;
    mutable std::thread m_retirer; // started with the first idle process
    bool m_stopping = false;       // under m_processMutex
    std::atomic<int> m_idleRetireMs{defaultIdleRetireMs};
    mutable std::atomic<int> m_startedProcesses{0};
    mutable std::atomic<int> m_retiredProcesses{0};
    mutable std::mutex m_recordMutex;
    std::shared_ptr<QVExifToolWriteRecord> m_writeRecord;
    // Last, so that it is destroyed first: its running batches still use the
    // members above (the processes among them).
    std::shared_ptr<platform::OperationQueue> m_operationQueue;
};
