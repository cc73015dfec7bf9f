// Marks follow their files through whatever a user and the user's programs
// do to a folder, while the program is closed or while it runs. Each seed
// makes a case of its own: a folder below the root of 8 to 40 photos of
// random kinds (JPEGs with a capture time, some sharing one, some without;
// JPEGs stripped of their metadata; PNGs; TIFFs, some of one file and pixel
// size; photos of one picture that differ in their metadata alone; now and
// then a photo saved without an extension or a TIFF named as a sidecar) and
// a few in a folder beside it, the root or the folder itself shown, the
// names sorting one way or the other (so that the files are listed in
// another order), marks of its own on a random third; then a random run of
// swaps, rings, renumberings down and up and re-sorts (one mv after another,
// through a temporary name where they close a ring), new prefixes, moves to
// another folder or out of the roots and back, editors' saves (in place and through a new file),
// metadata edits, date shifts (one keeping the old file as a backup beside
// it), a tag written into every photo of the folder in one run of the tool,
// deletions, new photos, and the card formatted and shot again.
//
// Closed: the changes are made while the program is closed; after the next
// start (and the one after it, where a name says nothing of an image)
// every photo's marks are on its own file (or wait where the file cannot
// tell), no new photo is marked, each file has one row and is shown, and no
// marks are lost. Running: the changes are made while the program shows the
// folder, one or two at a time, each followed, once the program has taken
// what its watcher saw, by the same checks against the folder as it was
// after the one before; then again after a start.
//
// On the home's volume, on one of made-up inodes, and on a FAT image through
// fusefat and an exFAT image through exfat-fuse where the machine has them.
// LARKSPIN_PROPERTY_SEEDS sets how many seeds each volume runs;
// LARKSPIN_PROPERTY_SEED runs that one seed alone (a failure names its seed
// and how to run it again).

#include "QVRenamedFolderRoadTestSupport.h"

#include <QtGlobal>

#include <random>

namespace {

using namespace larkspin::test;

// When the changes are made.
enum class Mode { Closed, Running };

const char* nameOf(Mode mode)
{
    return mode == Mode::Closed ? "Closed" : "Running";
}

// How the seeds of a volume are shared out among test cases, which ctest
// runs side by side.
struct Plan {
    Volume volume;
    Mode mode;
    int shards;
    int seeds; // unless LARKSPIN_PROPERTY_SEEDS says
};

std::string nameOf(const Plan& plan)
{
    return std::string(nameOf(plan.volume)) + nameOf(plan.mode);
}
void PrintTo(const Plan& plan, std::ostream* os)
{
    *os << nameOf(plan);
}

const Plan kPlans[] = {
    {Volume::Home, Mode::Closed, 8, 128},   {Volume::MadeUp, Mode::Closed, 8, 128},
    {Volume::FuseFat, Mode::Closed, 2, 16}, {Volume::ExFat, Mode::Closed, 2, 16},
    {Volume::Home, Mode::Running, 6, 48},   {Volume::MadeUp, Mode::Running, 6, 48},
    {Volume::FuseFat, Mode::Running, 1, 4}, {Volume::ExFat, Mode::Running, 2, 8},
};

int environmentNumber(const char* name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : -1;
}

// The random choices of one case, made again alike from its seed.
class Choices {
public:
    Choices(int seed, Volume volume, Mode mode) : m_engine(engineOf(seed, volume, mode)) {}
    int below(int n) { return n <= 1 ? 0 : int(m_engine() % quint32(n)); }
    bool oneIn(int n) { return below(n) == 0; }
    template <class T>
    T pick(const QList<T>& from) { return from.at(below(int(from.size()))); }
    QList<int> distinct(QList<int> from, int count)
    {
        for (int i = 0; i < count; ++i)
            from.swapItemsAt(i, i + below(int(from.size()) - i));
        return from.mid(0, count);
    }

private:
    static std::mt19937 engineOf(int seed, Volume volume, Mode mode)
    {
        std::seed_seq sequence{seed, int(volume), int(mode)};
        return std::mt19937(sequence);
    }
    std::mt19937 m_engine;
};

class RenamingCase : public RenamedFolderRoadFixture {
public:
    RenamingCase(int seed, Volume volume, Mode mode)
        : m_seed(seed), m_volume(volume), m_mode(mode), m_random(seed, volume, mode)
    {
    }
    void TestBody() override {}

    // Runs the case; answers what went wrong, with what it takes to replay
    // it, or nothing. (`stalled` tells whether the program's work ended.)
    QString run()
    {
        const int failedBefore = failedParts();
        SetUp();
        QStringList problems;
        if (!HasFatalFailure())
            problems = play();
        QString report;
        if (!problems.isEmpty() || failedParts() != failedBefore)
            report = QStringLiteral("seed %1 on %2 %3 (replay: LARKSPIN_PROPERTY_SEED=%1 "
                                    "--gtest_filter='*Renaming*%2%3*'), %4, names %5:\n%6\nwrong %7:\n  %8")
                         .arg(m_seed)
                         .arg(QLatin1String(nameOf(m_volume)), QLatin1String(nameOf(m_mode)),
                              QLatin1String(nameOf(shown)),
                              m_reversed ? QStringLiteral("reversed") : QStringLiteral("in order"),
                              folder ? folder->account() : QString(), m_when, problems.join(QStringLiteral("\n  ")));
        TearDown();
        return report;
    }

    bool hasStalled() const { return stalled; }

private:
    static int failedParts()
    {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    QStringList play()
    {
        m_reversed = m_random.oneIn(2);
        if (!useFolder(m_volume, m_random.below(5) < 3 ? Shown::Root : Shown::Folder, m_reversed))
            return {QStringLiteral("the volume could not be had")};
        // What the folder holds: a capture time that several share (a clock
        // never set, a burst without sub-seconds), TIFFs of one size,
        // photos of one picture.
        if (m_random.oneIn(3))
            m_sharedTime = m_random.oneIn(2) ? QByteArray("2000:01:01 00:00:00") : folder->freshCaptureTime();
        m_oneTiffSize = m_random.oneIn(2);
        const int count = 8 + m_random.below(33);
        for (int i = 0; i < count; ++i)
            folder->add(randomPhoto(true));
        // Some photos in a folder beside it that nothing changes, listed
        // before or after it.
        for (int i = m_random.below(4); i > 0; --i)
            folder->add(randomPhoto(false), m_reversed ? QStringLiteral("Zeta") : QStringLiteral("Alpha"));
        // (Marks are given in the window, to the photos it shows.)
        QList<int> shownPhotos;
        for (int number = 1; number <= folder->photoCount(); ++number)
            if (folder->pathOfPhoto(number).startsWith(shownPath() + QLatin1Char('/')))
                shownPhotos << number;
        startAndMark(m_random.distinct(shownPhotos, int(shownPhotos.size()) / 3));
        if (HasFatalFailure())
            return {};
        if (m_mode == Mode::Running)
            return playRunning();
        m_when = QStringLiteral("after the start");
        // Now and then some rows as an older build wrote them.
        QList<int> unprinted;
        if (m_random.oneIn(4))
            unprinted = m_random.distinct(oneTo(folder->photoCount()), 1 + m_random.below(folder->photoCount() / 4));
        const QList<qint64> ids = rowIds(unprinted);
        QStringList problems = restartAndCheck([&] {
            forgetFingerprints(ids, unprinted);
            randomChanges(1 + m_random.below(4));
        });
        // A file that is a photo by its content alone keeps its one row start
        // after start.
        if (problems.isEmpty() && folder->hasContentTypedNames()) {
            m_when = QStringLiteral("after the start after it");
            problems = restartAndCheck([] {});
        }
        return problems;
    }

    // One to three rounds of one or two changes made while the program
    // shows the folder, each checked once the program has followed it; then
    // a start.
    QStringList playRunning()
    {
        if (!watching())
            return {QStringLiteral("the program's watcher does not watch the root")};
        const int rounds = 1 + m_random.below(3);
        for (int round = 1; round <= rounds; ++round) {
            randomChanges(1 + m_random.below(2));
            folder->flush();
            EXPECT_EQ(folder->unlikeTheirPictures(), QStringList());
            settleWatched();
            m_when = QStringLiteral("once the program followed the changes of round %1").arg(round);
            if (QStringList problems = check(); !problems.isEmpty() || stalled)
                return problems;
            folder->caughtUp(seen());
            if (shown == Shown::Folder)
                showFolders({shownPath()});
        }
        m_when = QStringLiteral("after a start once the program followed the changes");
        return restartAndCheck([] {});
    }

    Photo randomPhoto(bool mayShare)
    {
        static const QList<QSize> sizes{{64, 48}, {72, 48}, {80, 48}, {64, 64}};
        Photo photo;
        // Another photo of a picture already there, with other metadata.
        QList<int> pictures;
        for (int number = 1; number <= folder->photoCount(); ++number)
            if (const Photo& other = folder->photo(number);
                !other.isNew && (other.kind == Kind::Jpeg || other.kind == Kind::Tiff))
                pictures << number;
        if (mayShare && !pictures.isEmpty() && m_random.oneIn(7)) {
            const Photo& picture = folder->photo(m_random.pick(pictures));
            photo.kind = picture.kind;
            photo.size = picture.size;
            photo.label = picture.label;
        } else {
            const int kind = m_random.below(10);
            photo.kind = kind < 4 ? Kind::Jpeg : kind < 6 ? Kind::StrippedJpeg : kind < 8 ? Kind::Png : Kind::Tiff;
            photo.size = photo.kind == Kind::Tiff && m_oneTiffSize ? sizes.first() : m_random.pick(sizes);
        }
        // Now and then a name that says nothing of an image: a photo saved
        // without an extension, a TIFF named as a camera's sidecar.
        if (mayShare && m_random.oneIn(12))
            photo.extension = photo.kind == Kind::Tiff ? QStringLiteral("exif") : QStringLiteral("");
        if (photo.kind == Kind::Jpeg || photo.kind == Kind::Tiff) {
            const int time = m_random.below(10);
            if (!m_sharedTime.isEmpty() && time < 3) {
                photo.captureTime = m_sharedTime;
            } else if (time < 8 || (photo.kind == Kind::Jpeg && time < 9)) {
                photo.captureTime = folder->freshCaptureTime();
                if (m_random.oneIn(2))
                    photo.subSeconds = QByteArray::number(10 + m_random.below(90));
            }
        }
        return photo;
    }

    // `changes` changes of the folder, each of a random kind.
    void randomChanges(int changes)
    {
        bool shotAgain = false;
        for (int done = 0; done < changes;) {
            const QList<int> numbers = folder->numbers();
            const int n = int(numbers.size());
            switch (m_random.below(14)) {
            case 0:
                if (n < 2)
                    continue;
                {
                    const QList<int> two = m_random.distinct(numbers, 2);
                    folder->swap(two.at(0), two.at(1));
                }
                break;
            case 1:
                if (n < 3)
                    continue;
                folder->ring(m_random.distinct(numbers, 3));
                break;
            case 2:
                if (n < 2)
                    continue;
                folder->deleteAndRenumberDown(m_random.oneIn(2) ? numbers.first() : m_random.pick(numbers));
                break;
            case 3: {
                if (n < 1)
                    continue;
                const int at = m_random.oneIn(2) ? numbers.first() : m_random.pick(numbers);
                std::optional<Photo> front;
                if (!m_random.oneIn(4)) {
                    front = randomPhoto(false);
                    // The capture time of the photo whose name it takes.
                    const Photo& there = folder->photo(photoAt(at));
                    if (!there.captureTime.isEmpty() && front->kind != Kind::StrippedJpeg && front->kind != Kind::Png
                        && m_random.oneIn(3)) {
                        front->captureTime = there.captureTime;
                        front->subSeconds = there.subSeconds;
                    }
                }
                folder->insertAndRenumberUp(at, front);
                break;
            }
            case 4:
                if (n < 2)
                    continue;
                folder->renumber(m_random.distinct(numbers, n));
                break;
            case 5:
                folder->renamePrefix(m_random.pick(QList<QString>{QStringLiteral("DSC_"), QStringLiteral("Trip-"),
                                                                  QStringLiteral("A_"), QStringLiteral("IMG_")}));
                break;
            case 6:
                // To another folder of the root, or out of the roots and
                // (later) back.
                if (folder->hasFilesOutside() && m_random.oneIn(2)) {
                    folder->moveBackIn();
                    break;
                }
                if (n < 1)
                    continue;
                for (int number : m_random.distinct(numbers, std::min(n, 1 + m_random.below(2))))
                    if (m_random.oneIn(3) && folder->canMoveOut())
                        folder->moveOut(number);
                    else
                        folder->moveAway(number);
                break;
            case 7:
                if (n < 1)
                    continue;
                folder->editorSave(m_random.pick(numbers), m_random.oneIn(2), m_random.oneIn(2));
                break;
            case 8:
                if (n < 1)
                    continue;
                folder->metadataEdit(m_random.pick(numbers), m_random.oneIn(2));
                break;
            case 9: {
                QList<int> timed;
                for (int number : numbers)
                    if (!folder->photo(photoAt(number)).captureTime.isEmpty())
                        timed << number;
                if (timed.isEmpty())
                    continue;
                // In place, through a new file, or keeping the old file as a
                // backup beside it.
                if (const int how = m_random.below(3); how < 2)
                    folder->shiftDate(m_random.pick(timed), how == 0);
                else
                    folder->shiftDateKeepingBackup(m_random.pick(timed));
                break;
            }
            case 10:
                if (n < 1)
                    continue;
                folder->remove(m_random.pick(numbers));
                break;
            case 11:
                folder->add(randomPhoto(false));
                break;
            case 12:
                if (shotAgain || n < 1)
                    continue;
                shotAgain = true;
                if (m_random.oneIn(2))
                    folder->copyAway();
                folder->shootAgain(m_random.oneIn(3));
                break;
            case 13:
                if (n < 1)
                    continue;
                folder->tagFolder();
                break;
            }
            ++done;
        }
    }

    // The photo whose file the folder's file of that number holds.
    int photoAt(int fileNumber) const
    {
        const QString name = folder->nameAt(fileNumber);
        for (int number = 1; number <= folder->photoCount(); ++number)
            if (QFileInfo(folder->pathOfPhoto(number)).fileName() == name
                && QFileInfo(folder->pathOfPhoto(number)).path() == folder->folderPath())
                return number;
        return 0;
    }

    int m_seed;
    Volume m_volume;
    Mode m_mode;
    Choices m_random;
    QString m_when;
    bool m_reversed = false;
    QByteArray m_sharedTime;
    bool m_oneTiffSize = false;
};

class RenamingPropertyRoadTest : public ::testing::TestWithParam<std::tuple<Plan, int>> {};

TEST_P(RenamingPropertyRoadTest, MarksFollowTheirFilesWhateverIsDoneToTheFolder)
{
    const auto& [plan, shard] = GetParam();
    if (const QString missing = whyNo(plan.volume); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const int seeds = environmentNumber("LARKSPIN_PROPERTY_SEEDS") >= 0 ? environmentNumber("LARKSPIN_PROPERTY_SEEDS")
                                                                        : plan.seeds;
    const int only = environmentNumber("LARKSPIN_PROPERTY_SEED");
    QStringList failed;
    for (int seed = shard; seed < (only >= 0 ? only + 1 : seeds); seed += plan.shards) {
        if (only >= 0 && seed != only)
            continue;
        RenamingCase renaming(seed, plan.volume, plan.mode);
        const QString report = renaming.run();
        if (!report.isEmpty()) {
            ADD_FAILURE() << report.toStdString();
            failed << QString::number(seed);
        }
        // (A program that hangs would hang the seeds after it as well.)
        if (renaming.hasStalled()) {
            ADD_FAILURE() << "the seeds after " << seed << " are not run";
            break;
        }
    }
    if (!failed.isEmpty())
        ADD_FAILURE() << "seeds that failed on " << nameOf(plan) << ": " << failed.join(' ').toStdString();
}

std::vector<std::tuple<Plan, int>> shards()
{
    std::vector<std::tuple<Plan, int>> all;
    for (const Plan& plan : kPlans)
        for (int shard = 0; shard < plan.shards; ++shard)
            all.emplace_back(plan, shard);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RenamingPropertyRoadTest, ::testing::ValuesIn(shards()),
                         [](const ::testing::TestParamInfo<std::tuple<Plan, int>>& info) {
                             return nameOf(std::get<0>(info.param)) + "Shard" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
