/*
 * Runs FileSystemEventStream against real folders and checks what reaches its callback. A test
 * starts a stream, waits until it has settled, changes files on disk and polls until the expected
 * path and flags turn up in a Recorder, which also notes every broken delivery rule. To show that
 * something was not reported, a test mostly writes a marker file afterwards and waits for that
 * first, or else lets a fixed time pass without a delivery. Streams, recorder and own-change
 * registry are tied together by the fixture, whose temporary folder holds the watched root and
 * whatever must lie outside it.
 */
#include "platform/FileSystemEventStream.h"

#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

using larkspin::test::waitUntil;
using platform::FileSystemEvent;
using platform::FileSystemEventStream;
using platform::FileSystemEventStreamOptions;
using platform::OwnChangeRegistry;
using Flag = FileSystemEventStream::Flag;

namespace {

// These masks are minimums when used with has(): an event may carry more flags and still match. A
// file created and written within one latency period, for instance, matches both kCreatedFile and
// kModifiedFile.
constexpr quint32 kCreatedFile = Flag::ItemCreated | Flag::ItemIsFile;
constexpr quint32 kModifiedFile = Flag::ItemModified | Flag::ItemIsFile;
constexpr quint32 kRenamedFile = Flag::ItemRenamed | Flag::ItemIsFile;
constexpr quint32 kRemovedFile = Flag::ItemRemoved | Flag::ItemIsFile;
constexpr quint32 kCreatedDir = Flag::ItemCreated | Flag::ItemIsDir;
constexpr quint32 kRenamedDir = Flag::ItemRenamed | Flag::ItemIsDir;
constexpr quint32 kMustScanDir = Flag::MustScanSubDirs | Flag::ItemIsDir;

// Every delivery of a stream, with the rules every delivery must keep.
struct Recorder {
    QList<FileSystemEvent> events;
    int deliveries = 0;
    // Broken rules are gathered as text and do not fail a test by themselves; a test makes them
    // count by expecting this list to be empty.
    QStringList faults;

    void deliver(const QList<FileSystemEvent>& batch)
    {
        ++deliveries;
        if (batch.isEmpty())
            faults << QStringLiteral("empty delivery");
        if (!platform::isMainThread())
            faults << QStringLiteral("delivered off the main thread");
        // Starts afresh with each batch: a path may come back in a later delivery, but not twice
        // with the same kind in one.
        QSet<QPair<QString, quint32>> seen;
        for (const FileSystemEvent& e : batch) {
            // A duplicate is the same path with the same kind. Creation and modification are left
            // out of the kind, so those two for one file must have been merged into one event,
            // while a file event and a folder event at one path may stand side by side.
            const quint32 kind = e.flags & (Flag::ItemIsFile | Flag::ItemIsDir | Flag::RootChanged | Flag::MustScanSubDirs);
            if (seen.contains({e.path, kind}))
                faults << QStringLiteral("two events for %1 in one delivery").arg(e.path);
            seen.insert({e.path, kind});
            // The last recorded event is the previous one of this batch or, for the first of a
            // batch, the last of an earlier delivery, so ids must rise strictly across deliveries
            // as well. After a test has cleared `events`, the next one has nothing to be compared
            // with.
            if (!events.isEmpty() && e.eventId <= events.last().eventId)
                faults << QStringLiteral("event id not growing at %1").arg(e.path);
            // The length check exempts the file system root, whose whole path is a slash.
            if (e.path.size() > 1 && e.path.endsWith(QLatin1Char('/')))
                faults << QStringLiteral("trailing slash in %1").arg(e.path);
            if (!e.date.isValid())
                faults << QStringLiteral("no date for %1").arg(e.path);
            events.append(e);
        }
    }

    quint32 flagsAt(const QString& path) const
    {
        quint32 flags = 0;
        for (const FileSystemEvent& e : events)
            if (e.path == path)
                flags |= e.flags;
        return flags;
    }

    // All bits must be found in one event; bits spread over several events at the path do not add
    // up to a match. With `flags` 0 any event at the path matches, which lets a test ask that
    // nothing at all was reported there.
    bool has(const QString& path, quint32 flags) const
    {
        return std::any_of(events.cbegin(), events.cend(),
                           [&](const FileSystemEvent& e) { return e.path == path && (e.flags & flags) == flags; });
    }

    // The slash is added before comparing so that a sibling such as `outside2` does not count as
    // lying under `outside`.
    bool hasAnyUnder(const QString& folder) const
    {
        return std::any_of(events.cbegin(), events.cend(), [&](const FileSystemEvent& e) {
            return e.path == folder || e.path.startsWith(folder + QLatin1Char('/'));
        });
    }
};

class FileSystemEventStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The root is a subfolder, not the temporary folder itself, so that tests can put
        // unwatched folders beside it.
        m_root = makeFolder(QStringLiteral("root"));
    }

    FileSystemEventStreamOptions options(int maxWatches = 0) const
    {
        FileSystemEventStreamOptions o;
        o.latencyMs = 100;
        o.maxWatches = maxWatches;
        // The fixture's own registry is handed in, so a test can register paths or shorten the
        // expiry without touching the shared one.
        o.ownChanges = m_registry;
        return o;
    }

    // The callback holds the recorder by shared pointer, so the recorder lives at least as long as
    // the callback does.
    std::unique_ptr<FileSystemEventStream> makeStream(const std::shared_ptr<Recorder>& recorder, int maxWatches = 0)
    {
        return std::make_unique<FileSystemEventStream>(
            [recorder](const QList<FileSystemEvent>& events) { recorder->deliver(events); }, options(maxWatches));
    }

    std::unique_ptr<FileSystemEventStream> startStream(const QStringList& paths, int maxWatches = 0)
    {
        auto stream = makeStream(m_recorder, maxWatches);
        stream->start(paths);
        // Changes made before the stream has settled might fall before a folder's watch exists, so
        // tests start from here. This is an EXPECT because gtest's fatal assertions need a
        // function returning void; after a failure the stream is still returned.
        EXPECT_TRUE(waitUntil([&] { return stream->isSettled(); }));
        return stream;
    }

    QString makeFolder(const QString& relative) const
    {
        const QString path = m_dir.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The ASSERT ends only this helper, so the calling test runs on after a failed open. The
    // default mode truncates an existing file; pass Append to keep its content.
    static void write(const QString& path, const QByteArray& data = "data", QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(mode)) << qPrintable(path);
        file.write(data);
    }

    static void rename(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QFile::rename(from, to)) << qPrintable(from) << " -> " << qPrintable(to);
    }

    // Looks at everything recorded since the events were last cleared, so an older event that
    // matches ends the wait at once. Clear the list first when the same path and flags may already
    // have occurred.
    bool waitFor(const QString& path, quint32 flags, int timeoutMs = 3000) const
    {
        return waitUntil([&] { return m_recorder->has(path, flags); }, timeoutMs);
    }

    // Writes a new marker file in `folder` and waits for it: whatever was
    // changed before has been delivered by then.
    void sync(const QString& folder)
    {
        // The counter gives every marker in a test a new name, so the event of an earlier marker
        // cannot end the wait too soon.
        const QString marker = QStringLiteral("%1/marker-%2").arg(folder).arg(++m_markers);
        write(marker);
        ASSERT_TRUE(waitFor(marker, kCreatedFile)) << qPrintable(marker);
    }

    // Streams are locals of the test bodies, so they are destroyed before these members and before
    // the temporary folder is removed.
    QTemporaryDir m_dir;
    QString m_root;
    std::shared_ptr<OwnChangeRegistry> m_registry = std::make_shared<OwnChangeRegistry>();
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    int m_markers = 0;
};

TEST_F(FileSystemEventStreamTest, FileCreatedModifiedRenamedAndDeleted)
{
    const QString a = m_root + QStringLiteral("/a.jpg");
    const QString b = m_root + QStringLiteral("/b.jpg");
    struct Step {
        const char* label;
        std::function<void()> action;
        QList<QPair<QString, quint32>> expected;
    };
    // The steps build on each other and must stay in this order: the rename needs the file made
    // first, the removal needs its new name. The first step asks for created and modified in one
    // event, as opening and writing fall within one latency period.
    const QList<Step> steps = {
        {"created", [&] { write(a); }, {{a, kCreatedFile | Flag::ItemModified}}},
        {"modified", [&] { write(a, "more", QIODevice::Append); }, {{a, kModifiedFile}}},
        {"renamed", [&] { rename(a, b); }, {{a, kRenamedFile}, {b, kRenamedFile}}},
        {"deleted", [&] { QFile::remove(b); }, {{b, kRemovedFile}}},
    };
    auto stream = startStream({m_root});
    EXPECT_EQ(stream->paths(), QStringList{m_root});
    EXPECT_TRUE(stream->isRunning());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Without this, the event of the first step, which carries the modified flag too, would
        // satisfy the second step before its change was seen.
        m_recorder->events.clear();
        step.action();
        for (const auto& [path, flags] : step.expected)
            EXPECT_TRUE(waitFor(path, flags)) << qPrintable(path) << " flags " << flags;
    }
    sync(m_root);
    EXPECT_TRUE(m_recorder->faults.isEmpty()) << qPrintable(m_recorder->faults.join(QLatin1Char('\n')));
    EXPECT_GE(m_recorder->events.last().date, before);
    EXPECT_LE(m_recorder->events.last().date, QDateTime::currentDateTime());
    // Nothing is changed after the marker, so the newest id the stream has given out must be that
    // of the last event delivered.
    EXPECT_EQ(stream->latestEventId(), m_recorder->events.last().eventId);
}

TEST_F(FileSystemEventStreamTest, ChangesAreCollectedForTheLatencyAndCoalescedByPath)
{
    auto recorder = std::make_shared<Recorder>();
    FileSystemEventStreamOptions slow = options();
    slow.latencyMs = 400;
    FileSystemEventStream stream([recorder](const QList<FileSystemEvent>& e) { recorder->deliver(e); }, slow);
    stream.start({m_root});
    ASSERT_TRUE(waitUntil([&] { return stream.isSettled(); }));

    const QString photo = m_root + QStringLiteral("/burst.jpg");
    // Taken before the first write, so the measured time covers the whole collecting period. The
    // check below accepts 350 ms, 50 less than the latency set above.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 30; ++i)
        write(photo, QByteArray(100, 'x'), QIODevice::Append);
    ASSERT_TRUE(waitUntil([&] { return recorder->deliveries > 0; }));
    // Nothing comes before the latency has passed since the first change.
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - started, 350);
    ASSERT_EQ(recorder->events.size(), 1);
    EXPECT_EQ(recorder->events.first().path, photo);
    // Compared for equality, unlike has(): the thirty appends must leave exactly these flags, with
    // nothing added by the merging.
    EXPECT_EQ(recorder->events.first().flags, kCreatedFile | Flag::ItemModified);
    EXPECT_TRUE(recorder->faults.isEmpty()) << qPrintable(recorder->faults.join(QLatin1Char('\n')));
}

TEST_F(FileSystemEventStreamTest, DeliveriesWaitWhileAModalDialogRuns)
{
    auto stream = startStream({m_root});
    auto dialog = std::make_unique<QDialog>();
    dialog->setModal(true);
    dialog->show();
    // The dialog is only shown, not run with exec(), and must still count as a nested event loop.
    ASSERT_TRUE(waitUntil([] { return platform::isInNestedEventLoop(); }));
    const QString photo = m_root + QStringLiteral("/during-dialog.jpg");
    write(photo);
    // Four times the latency of 100 ms, so the event would have come by now if it were not being
    // held back.
    EXPECT_FALSE(waitFor(photo, kCreatedFile, 400));
    // Destroying the dialog ends the modal state. The held event must then arrive, which shows
    // that it was postponed and not dropped.
    dialog.reset();
    EXPECT_TRUE(waitFor(photo, kCreatedFile));
}

TEST_F(FileSystemEventStreamTest, SubfolderCreatedAndFilledAtOnceMissesNoFile)
{
    auto stream = startStream({m_root});
    // inotify reports only on folders that already have a watch, so files made right after
    // mkpath() can be older than the watch on their folder. Those give no event of their own and
    // have to be found by listing the new folder.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString folder = m_root + QStringLiteral("/new%1").arg(round);
        const QString deeper = folder + QStringLiteral("/deeper/deepest");
        ASSERT_TRUE(QDir().mkpath(deeper));
        QStringList files;
        for (int i = 0; i < 30; ++i) {
            // Odd numbers go into the new folder and even ones into the deepest, 15 files each, so
            // both ends of the new tree are filled while it is being discovered.
            files << QStringLiteral("%1/f%2.jpg").arg(i % 2 ? folder : deeper).arg(i);
            write(files.last());
        }
        EXPECT_TRUE(waitFor(folder, kCreatedDir));
        EXPECT_TRUE(waitFor(deeper, kCreatedDir));
        const auto reported = [&](const QString& file) { return m_recorder->has(file, kCreatedFile); };
        EXPECT_TRUE(waitUntil([&] { return std::all_of(files.cbegin(), files.cend(), reported); }));
        for (const QString& file : std::as_const(files))
            EXPECT_TRUE(reported(file)) << qPrintable(file);
        // The new folders are watched from now on.
        ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); }));
        // A marker in the deepest folder arrives only if the watches reach all the way down.
        sync(deeper);
    }
    EXPECT_TRUE(m_recorder->faults.isEmpty()) << qPrintable(m_recorder->faults.join(QLatin1Char('\n')));
}

TEST_F(FileSystemEventStreamTest, SubfolderMovedWithinOrOutOfTheRoot)
{
    const QString sub = makeFolder(QStringLiteral("root/sub/inner"));
    const QString outside = makeFolder(QStringLiteral("outside"));
    auto stream = startStream({m_root});
    const int watchesBefore = stream->watchCount();

    // Within the root: the moved folders keep being watched under their new path.
    const QString moved = m_root + QStringLiteral("/moved");
    rename(m_root + QStringLiteral("/sub"), moved);
    EXPECT_TRUE(waitFor(m_root + QStringLiteral("/sub"), kRenamedDir));
    EXPECT_TRUE(waitFor(moved, kRenamedDir));
    // The marker lies in a folder below the moved one, so the new path has to be carried down to
    // the children as well.
    sync(moved + QStringLiteral("/inner"));
    // An inotify watch belongs to the folder, not to its name, so a move inside the root must
    // neither add nor lose one.
    EXPECT_EQ(stream->watchCount(), watchesBefore);

    // Out of the root: reported at its old path, then no longer watched.
    rename(moved, outside + QStringLiteral("/moved"));
    EXPECT_TRUE(waitFor(moved, kRenamedDir));
    // A watch left on the moved folder would still fire for this write, since it follows the
    // folder to its new place.
    write(outside + QStringLiteral("/moved/inner/lost.jpg"));
    sync(m_root);
    EXPECT_FALSE(m_recorder->hasAnyUnder(outside));
    // The moved folder and its `inner` each held one watch, hence two fewer.
    EXPECT_EQ(stream->watchCount(), watchesBefore - 2);
}

// The new path of a move inside the watched trees names the old one; a move
// in from outside names none.
TEST_F(FileSystemEventStreamTest, AMoveInsideTheTreesCarriesItsOldPath)
{
    makeFolder(QStringLiteral("root/sub/deeper"));
    const QString outside = makeFolder(QStringLiteral("outside"));
    write(m_root + QStringLiteral("/a.jpg"));
    write(outside + QStringLiteral("/in.jpg"));
    auto stream = startStream({m_root});
    // Gives the first old path recorded for an event at `path`, or an empty string when none of
    // them names one.
    const auto movedFrom = [&](const QString& path) {
        for (const FileSystemEvent& event : std::as_const(m_recorder->events))
            if (event.path == path && !event.movedFrom.isEmpty())
                return event.movedFrom;
        return QString();
    };
    // The moves run in order on the same tree. The third starts from `other/deeper`, a path that
    // exists only since the second renamed `sub`, so the old path expected is the one valid just
    // before the move, not the one the stream started with.
    const struct {
        QString from;
        QString to;
        quint32 flags;
        QString expected;
    } moves[] = {
        {m_root + QStringLiteral("/a.jpg"), m_root + QStringLiteral("/sub/b.jpg"), kRenamedFile,
         m_root + QStringLiteral("/a.jpg")},
        {m_root + QStringLiteral("/sub"), m_root + QStringLiteral("/other"), kRenamedDir, m_root + QStringLiteral("/sub")},
        {m_root + QStringLiteral("/other/deeper"), m_root + QStringLiteral("/deeper"), kRenamedDir,
         m_root + QStringLiteral("/other/deeper")},
        {outside + QStringLiteral("/in.jpg"), m_root + QStringLiteral("/in.jpg"), kRenamedFile, QString()},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(qPrintable(move.to));
        m_recorder->events.clear();
        rename(move.from, move.to);
        ASSERT_TRUE(waitFor(move.to, move.flags));
        EXPECT_EQ(movedFrom(move.to), move.expected);
    }
}

TEST_F(FileSystemEventStreamTest, RootMovedOrDeletedIsARootChangeAndIsWatchedAgainWhenBack)
{
    struct Case {
        const char* label;
        const char* movedFolder; // relative to the case folder; empty: the root is deleted
    };
    const QList<Case> cases = {
        {"root renamed", "parent/root"},
        {"parent of the root renamed", "parent"},
        {"root deleted", ""},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, so what a rename leaves behind cannot disturb the next
        // one.
        const QString base = makeFolder(QStringLiteral("case%1").arg(i));
        // Dropping the last path component turns `case0/parent/root/sub` into `case0/parent/root`;
        // the extra `sub` gives the root something below it to be watched.
        const QString root = makeFolder(QStringLiteral("case%1/parent/root/sub").arg(i)).section(QLatin1Char('/'), 0, -2);
        auto stream = startStream({root});
        m_recorder->events.clear();

        if (*c.movedFolder) {
            const QString from = base + QLatin1Char('/') + QLatin1String(c.movedFolder);
            // Renaming the parent makes the root's path vanish although the root folder itself
            // gets no inotify event, so watching the root alone would not reveal it.
            rename(from, from + QStringLiteral("-old"));
        } else {
            ASSERT_TRUE(QDir(root).removeRecursively());
        }
        ASSERT_TRUE(waitFor(root, Flag::RootChanged));
        // Nothing below the old root is watched any more under its old path.
        ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); }));

        // The path is a folder again: a root change, and watched again.
        m_recorder->events.clear();
        // This makes a new folder, and in the second case a new parent too, so watches on the old
        // folders are of no use and the path itself must be noticed again.
        ASSERT_TRUE(QDir().mkpath(root));
        EXPECT_TRUE(waitFor(root, Flag::RootChanged));
        ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); }));
        sync(root);
        // The watched list keeps the root throughout, even while no folder existed at that path.
        EXPECT_EQ(stream->paths(), QStringList{root});
    }
    EXPECT_TRUE(m_recorder->faults.isEmpty()) << qPrintable(m_recorder->faults.join(QLatin1Char('\n')));
}

TEST_F(FileSystemEventStreamTest, OwnChangesAndToolTemporaryFilesAreNotReported)
{
    const QString photo = m_root + QStringLiteral("/photo.jpg");
    // Written before the stream starts, so any later event at this path comes from the rewrite
    // below.
    write(photo);
    const QString own = m_root + QStringLiteral("/own.jpg");
    const QString ownFolder = m_root + QStringLiteral("/exported");
    // Five times the latency, yet short enough for the 600 ms sleep near the end to outlast it.
    m_registry->setExpiryMs(500);
    auto stream = startStream({m_root});

    // A rating written the way the metadata tool writes: a temporary file
    // beside the photo, renamed over it.
    {
        // The scope closes with this block, most likely while the events are still being
        // collected, so the photo must go on counting as an own change for a while afterwards.
        OwnChangeRegistry::Scope writing(m_registry, {photo});
        const QString temporary = photo + QStringLiteral("_exiftool_tmp");
        write(temporary, "rated");
        // QFile::rename() does not replace an existing target, so the overwrite needs the POSIX
        // call.
        ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(photo).constData()), 0);
    }
    // A temporary file is never reported, even when nobody registered it.
    write(m_root + QStringLiteral("/other.jpg_exiftool_tmp"));
    m_registry->registerChange(own);
    write(own);
    // With `true` the registration must cover what lies below the folder: `day` and `day/copy.jpg`
    // are never registered themselves, yet the check includes them.
    m_registry->registerChange(ownFolder, true);
    ASSERT_TRUE(QDir().mkpath(ownFolder + QStringLiteral("/day")));
    write(ownFolder + QStringLiteral("/day/copy.jpg"));
    sync(m_root);

    for (const QString& path : {photo, own, ownFolder, m_root + QStringLiteral("/other.jpg_exiftool_tmp")})
        EXPECT_FALSE(m_recorder->hasAnyUnder(path)) << qPrintable(path);
    for (const FileSystemEvent& e : std::as_const(m_recorder->events))
        EXPECT_FALSE(e.path.contains(QLatin1String("_exiftool_tmp"))) << qPrintable(e.path);

    // Once the registration has expired the same path is reported again.
    QThread::msleep(600);
    write(own, "later", QIODevice::Append);
    EXPECT_TRUE(waitFor(own, kModifiedFile));
}

TEST_F(FileSystemEventStreamTest, ChangingTheWatchedList)
{
    const QString a = m_root;
    const QString b = makeFolder(QStringLiteral("other"));
    const QString inner = makeFolder(QStringLiteral("root/inner"));
    auto stream = makeStream(m_recorder);
    // Compares the lists as sets of lower-case paths, so order and repeated entries make no
    // difference either.
    const auto ignoringCase = [](const QStringList& x, const QStringList& y) {
        const auto lower = [](const QStringList& l) {
            QSet<QString> s;
            for (const QString& p : l)
                s.insert(p.toLower());
            return s;
        };
        return lower(x) == lower(y);
    };
    const auto settle = [&] { ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); })); };

    EXPECT_FALSE(stream->isRunning());
    // The result tells whether the list changed: an empty list given to a stream that watches
    // nothing is no change.
    EXPECT_FALSE(stream->updatePaths({}));
    EXPECT_TRUE(stream->updatePaths({a}));
    EXPECT_FALSE(stream->updatePaths({a}));
    // Under the given comparison the upper-case path is the same root, so the call changes nothing
    // and paths() keeps the first spelling.
    EXPECT_FALSE(stream->updatePaths({a.toUpper()}, ignoringCase));
    EXPECT_EQ(stream->paths(), QStringList{a});
    settle();
    write(b + QStringLiteral("/unwatched.jpg"));
    sync(a);
    EXPECT_FALSE(m_recorder->hasAnyUnder(b));

    // Changed from another thread: the other root only.
    std::thread([&] { EXPECT_TRUE(stream->updatePaths({b})); }).join();
    // The join() above blocks the main thread while updatePaths() runs, so that call must be able
    // to finish without it.
    settle();
    write(a + QStringLiteral("/dropped.jpg"));
    sync(b);
    EXPECT_FALSE(m_recorder->has(a + QStringLiteral("/dropped.jpg"), 0));

    // A root inside another, then the outer one dropped: the inner tree stays.
    EXPECT_TRUE(stream->updatePaths({a, inner}));
    settle();
    // Both roots cover `inner` now, yet the marker must not come twice in one delivery; the
    // recorder would note that.
    sync(inner);
    EXPECT_TRUE(stream->updatePaths({inner}));
    settle();
    write(a + QStringLiteral("/outer.jpg"));
    // The marker proves that dropping the outer root did not take away the watch both roots
    // needed.
    sync(inner);
    EXPECT_FALSE(m_recorder->has(a + QStringLiteral("/outer.jpg"), 0));

    // An empty list stops the stream.
    EXPECT_TRUE(stream->updatePaths({}));
    EXPECT_FALSE(stream->isRunning());
    EXPECT_TRUE(stream->paths().isEmpty());
    settle();
    EXPECT_EQ(stream->watchCount(), 0);
    // Taken once the stream has settled, so that only deliveries made after the stop are counted.
    const int deliveries = m_recorder->deliveries;
    write(inner + QStringLiteral("/stopped.jpg"));
    EXPECT_FALSE(waitUntil([&] { return m_recorder->deliveries > deliveries; }, 400));
    EXPECT_TRUE(m_recorder->faults.isEmpty()) << qPrintable(m_recorder->faults.join(QLatin1Char('\n')));
}

TEST_F(FileSystemEventStreamTest, AtTheWatchLimitWhatFitsIsWatchedAndTheRestMustBeScanned)
{
    for (const char* name : {"a", "b", "c", "d"})
        makeFolder(QStringLiteral("root/%1").arg(QLatin1String(name)));
    // The full number is measured with a stream that ends with this statement, leaving its watches
    // free again.
    const int needed = startStream({m_root})->watchCount();
    // The root and its four subfolders account for 5, so a higher count means that something
    // beyond them is watched as well.
    ASSERT_GT(needed, 5);

    // Two watches short of what the tree needs: if 8 were needed, 6 are allowed, and two of the
    // four subfolders go without.
    auto stream = makeStream(m_recorder, needed - 2);
    int announced = 0;
    // Set before start(), as the limit is already reached during the first walk.
    stream->setWatchLimitHandler([&] {
        EXPECT_TRUE(platform::isMainThread());
        ++announced;
    });
    stream->start({m_root});
    ASSERT_TRUE(waitUntil([&] { return stream->isSettled() && announced > 0; }));
    EXPECT_TRUE(stream->isWatchLimitReached());
    EXPECT_EQ(stream->watchCount(), needed - 2);
    const auto mustScan = [&](const QString& folder) { return m_recorder->has(folder, kMustScanDir); };
    QStringList subfolders;
    for (const char* name : {"a", "b", "c", "d"})
        subfolders << m_root + QLatin1Char('/') + QLatin1String(name);
    ASSERT_TRUE(waitUntil([&] { return std::count_if(subfolders.cbegin(), subfolders.cend(), mustScan) == 2; }));
    QStringList leftOut;
    QStringList watched;
    for (const QString& folder : std::as_const(subfolders))
        (mustScan(folder) ? leftOut : watched) << folder;
    // Being left out of the scan notices is not enough; the marker shows that the folder really
    // has a watch.
    sync(watched.first());

    // A folder made now does not fit either; the notice came once only.
    const QString late = makeFolder(QStringLiteral("root/e"));
    EXPECT_TRUE(waitFor(late, kCreatedDir));
    // The recorder treats this as another kind than the creation, so both events may come in one
    // delivery.
    EXPECT_TRUE(waitFor(late, kMustScanDir));
    sync(m_root);
    EXPECT_EQ(announced, 1);
    // Exactly one event each: meeting the limit again with the late folder must not repeat the
    // notice for these.
    for (const QString& folder : std::as_const(leftOut))
        EXPECT_EQ(std::count_if(m_recorder->events.cbegin(), m_recorder->events.cend(),
                                [&](const FileSystemEvent& e) { return e.path == folder; }),
                  1);
}

TEST_F(FileSystemEventStreamTest, QueueOverflowAsksForAFullScanAndWatchesWhatWasMissed)
{
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    ASSERT_GT(queued, 0);
    const QString flood = makeFolder(QStringLiteral("root/flood"));
    auto stream = startStream({m_root});

    // While nothing is read, events pile up in the kernel's queue. With a limit of 16384 the loop
    // makes 8292 files, or at least 16584 events, 200 more than fit. The names all differ because
    // inotify merges identical events that follow each other.
    stream->setReadingSuspendedForTesting(true);
    // Each new file gives at least a create and a close event.
    for (int i = 0; i < queued / 2 + 100; ++i)
        write(QStringLiteral("%1/%2").arg(flood).arg(i), "x");
    // Made when the queue is already full, so its creation event is lost and only a new scan can
    // find the folder.
    const QString missed = makeFolder(QStringLiteral("root/missed"));
    stream->setReadingSuspendedForTesting(false);

    EXPECT_TRUE(waitFor(m_root, kMustScanDir | Flag::KernelDropped));
    ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); }));
    // The folder whose creation was lost is watched after all.
    sync(missed);
}

TEST_F(FileSystemEventStreamTest, StopAndDestroyWithEventsInFlight)
{
    // Gives 20 folders with 10 subfolders each, 222 watched folders with `tree` and the root, so
    // that the first walk takes some time.
    for (int i = 0; i < 200; ++i)
        makeFolder(QStringLiteral("root/tree/%1/%2").arg(i % 20).arg(i));

    // Stopped while changes are being collected: nothing is delivered.
    auto stream = startStream({m_root});
    for (int i = 0; i < 100; ++i)
        write(QStringLiteral("%1/stop%2.jpg").arg(m_root).arg(i));
    stream->stop();
    // No delivery may have happened since the test began, so the count is compared with 0 here and
    // in the later checks.
    EXPECT_FALSE(waitUntil([&] { return m_recorder->deliveries > 0; }, 400));

    // Destroyed with a delivery already handed to the main thread.
    stream->start({m_root});
    ASSERT_TRUE(waitUntil([&] { return stream->isSettled(); }));
    const quint64 before = stream->latestEventId();
    write(m_root + QStringLiteral("/posted.jpg"));
    // Sleeps instead of using waitUntil() so that the main thread runs no event loop: the delivery
    // gets its id but cannot reach the callback yet. Gives up after about 3 seconds.
    for (int i = 0; i < 300 && stream->latestEventId() == before; ++i)
        QThread::msleep(10);
    ASSERT_GT(stream->latestEventId(), before);
    // The delivery still waiting for the main thread must be dropped with the stream, not run
    // afterwards.
    stream.reset();
    EXPECT_FALSE(waitUntil([&] { return m_recorder->deliveries > 0; }, 300));

    // Destroyed while the first walk runs, on the main thread and on another.
    for (int i = 0; i < 3; ++i) {
        auto walking = makeStream(m_recorder);
        // Not waiting for the stream to settle is the point here: it is destroyed with the walk
        // likely still going on.
        walking->start({m_root});
        write(QStringLiteral("%1/walk%2.jpg").arg(m_root).arg(i));
        if (i % 2)
            std::thread([s = std::move(walking)]() mutable { s.reset(); }).join();
    }
    EXPECT_FALSE(waitUntil([&] { return m_recorder->deliveries > 0; }, 300));
}

} // namespace
