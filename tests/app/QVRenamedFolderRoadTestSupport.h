#pragma once

// The fixture of the tests of a folder of photos renamed, renumbered, saved
// anew, deleted and shot again while the program is closed: a
// RenamedPhotoFolder below a root on one of the volumes, the program started
// over it showing the root or the folder itself, marks of its own given to
// each of some photos through the window's commands, and what the catalogue
// and the window hold after the next start checked against the folder's
// account.

#include "QVPhotoVolumeRoadTestSupport.h"
#include "RenamedPhotoFolder.h"

#include "core/QVAppDelegateFileSystemEvents.h"
#include "platform/FileSystemEventStream.h"

#include <QElapsedTimer>

#include <optional>

namespace larkspin::test {

// The folder the window shows: the root, with the photos in a folder below
// it, or the photos' folder itself.
enum class Shown { Root, Folder };

// 1, 2, ..., count.
inline QList<int> oneTo(int count)
{
    QList<int> numbers;
    for (int number = 1; number <= count; ++number)
        numbers << number;
    return numbers;
}

inline const char* nameOf(Shown shown)
{
    return shown == Shown::Root ? "TheRootShown" : "TheFolderShown";
}

class RenamedFolderRoadFixture : public PhotoVolumeRoadFixture {
protected:
    using Kind = RenamedPhotoFolder::Kind;
    using Photo = RenamedPhotoFolder::Photo;

    // The photos' folder `name` below a root on `volume` (the root itself
    // when empty), the window to show `shownFolder`; false when the volume
    // cannot be had here (the test skipped, or failed).
    bool useFolder(Volume volume, Shown shownFolder, bool reversed = false,
                   const QString& name = QStringLiteral("Walk"))
    {
        useRoot(volume);
        if (IsSkipped() || HasFatalFailure())
            return false;
        shown = shownFolder;
        folder.emplace(root, volume == Volume::Home ? RenamedPhotoFolder::Inodes::Last
                                                    : RenamedPhotoFolder::Inodes::MadeUp,
                       reversed, name);
        if (volume == Volume::FuseFat)
            folder->cannotRewriteInPlace();
        return true;
    }
    QString shownPath() const { return shown == Shown::Root ? root : folder->folderPath(); }

    // The marks photo `number` is given: a flag, a rating of 1 + number % 5,
    // a turn right, left or twice right by number % 3, and the keyword
    // "p<number>".
    static QString marksFor(int number)
    {
        static const char* const turns[] = {"-90", "90", "-180"};
        return QStringLiteral("1 %1 %2 p%3").arg(QLatin1String(turns[number % 3])).arg(1 + number % 5).arg(number);
    }

    // Starts the program showing its folder, gives each photo of `marked`
    // its marks, and tells the folder that the catalogue is made.
    void startAndMark(const QList<int>& marked)
    {
        startShowing({shownPath()});
        for (int number : marked) {
            const QString filePath = folder->pathOfPhoto(number);
            ASSERT_TRUE(waitUntil([&] { return settled() && !marksAt(filePath).isEmpty(); }, 60000))
                << filePath.toStdString();
            selectShownPhotoAt(*browser(), db(), filePath);
            trigger(1);
            trigger(11 + number % 5);
            trigger(number % 3 == 1 ? 2 : 3);
            if (number % 3 == 2)
                trigger(3);
            controller()->tagChanged({QStringLiteral("p%1").arg(number)});
        }
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 60000));
        QHash<int, QString> marks;
        for (int number = 1; number <= folder->photoCount(); ++number)
            marks.insert(number, marksOnly(folder->pathOfPhoto(number)));
        for (int number : marked)
            ASSERT_EQ(marks.value(number), marksFor(number)) << folder->pathOfPhoto(number).toStdString();
        folder->catalogued(marks);
    }

    // Waits until the program's work has ended and stays ended a moment
    // (a pass that ends may queue another).
    void settle()
    {
        for (int quiet = 0; quiet < 3;) {
            if (!waitUntil([&] { return settled(); }, 60000)) {
                ADD_FAILURE() << "the program's work has not ended within a minute";
                stalled = true;
                return;
            }
            waitUntil([] { return false; }, 100);
            quiet = settled() ? quiet + 1 : 0;
        }
    }

    // Waits until the program's watcher watches every folder of the root
    // (false when it does not within 10 s).
    bool watching()
    {
        deliveriesSettled = deliveries;
        return waitUntil(
            [&] {
                const platform::FileSystemEventStream* watcher = delegate->fileSystemWatcher();
                return watcher && watcher->isRunning() && watcher->isSettled() && !watcher->paths().isEmpty();
            },
            10000);
    }
    // After changes made while the program runs: waits until its watcher has
    // handed over what it saw of them (a delivery comes a second after the
    // first change it holds, later on a busy machine), the disk has been
    // quiet long enough for the program to take them as one change, and its
    // work has ended.
    void settleWatched()
    {
        QElapsedTimer since;
        since.start();
        const int quiet = QVAppDelegateFileSystemEvents::defaultChangeQuietMs;
        waitUntil([&] { return deliveries > deliveriesSettled; }, 10000);
        waitUntil(
            [&] {
                return since.elapsed() > platform::FileSystemEventStreamOptions().latencyMs + 200
                    && lastDelivery.isValid() && lastDelivery.elapsed() > quiet + 300;
            },
            60000);
        settle();
        deliveriesSettled = deliveries;
    }

    // The row ids of the photos.
    QList<qint64> rowIds(const QList<int>& numbers) const
    {
        QList<qint64> ids;
        for (int number : numbers)
            ids << idAndMarks(folder->pathOfPhoto(number)).section(' ', 0, 0).toLongLong();
        return ids;
    }
    // The rows `ids` of the photos `numbers` as an older build wrote them,
    // which kept no fingerprint of a file, nor of its picture, nor its birth
    // time (while the program is closed).
    void forgetFingerprints(const QList<qint64>& ids, const QList<int>& numbers)
    {
        if (ids.isEmpty())
            return;
        QVDatabase files(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(files.open());
        for (qint64 id : ids)
            ASSERT_TRUE(files.executeUpdate(QStringLiteral("update FileIdentity set Fingerprint = null, "
                                                            "MiddleFingerprint = null, PictureFingerprint = null, "
                                                            "BirthTime = null where FileId = ?"),
                                            {id}));
        for (int number : numbers)
            folder->forgetFingerprint(number);
    }

    // What the catalogue and the window hold now.
    RenamedPhotoFolder::Seen seen() const { return {catalogueMarks(), waitingMarks(), listedPhotos()}; }

    // Quits, makes `changes` while closed and starts again; answers what is
    // wrong after the start in the shown folder and, where the folder
    // itself is shown, in the whole root once the root is shown too.
    QStringList restartAndCheck(const std::function<void()>& changes)
    {
        quit();
        changes();
        folder->flush();
        EXPECT_EQ(folder->unlikeTheirPictures(), QStringList());
        startShowing({shownPath()});
        return check();
    }
    // What is wrong now (once the program's work has ended), as above.
    QStringList check()
    {
        settle();
        QStringList problems = folder->problems(seen(), shownPath(), shown == Shown::Root) + shownUnlikeRows();
        if (shown == Shown::Folder) {
            showFolders({root});
            settle();
            for (const QString& problem : folder->problems(seen(), root, true) + shownUnlikeRows())
                problems << QStringLiteral("once the root is shown: ") + problem;
        }
        return problems;
    }
    // The shown photos whose flag, turn or rating the window shows other
    // than their rows hold, one line each.
    QStringList shownUnlikeRows() const
    {
        QStringList problems;
        const QMultiMap<QString, QString> rows = catalogueMarks();
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& item : *leaf->imageFiles()) {
                const QString filePath = item->filePath(&db());
                const QString shownMarks =
                    QStringLiteral("%1 %2 %3").arg(item->flagged() ? 1 : 0).arg(item->rotateAngle()).arg(item->star());
                if (const QString row = rows.value(filePath).section(QLatin1Char(' '), 0, 2); shownMarks != row)
                    problems << QStringLiteral("the window shows %1 as \"%2\", its row holds \"%3\"")
                                    .arg(filePath.mid(root.size() + 1), shownMarks, row);
            }
        return problems;
    }

    std::optional<RenamedPhotoFolder> folder;
    Shown shown = Shown::Root;
    bool stalled = false; // the program's work did not end
    int deliveriesSettled = 0; // the watcher's deliveries settled so far
};

} // namespace larkspin::test
