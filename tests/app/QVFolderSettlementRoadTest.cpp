// What a folder's files are is settled from all the evidence at once,
// whatever the folder holds and whatever order its files are met in: each
// case of a table (photos of a kind, marks on some, a change while the
// program is closed or while it runs), with the photos in the shown root
// itself and in a folder below it, on the home's volume and on cards (FAT
// and exFAT). After the start, or once the program followed the change,
// every photo's marks are on its own file, no new photo is marked, the
// window shows each file once within 5 s with its row's marks, and the marks
// of a photo whose file is gone wait or are on its copy at home; where the
// case says, the same holds start after start (a card's image taken out and
// put in again between them).
//
// - photos without a capture time (screenshots, a scan, JPEGs stripped of
//   their metadata) swapped, turned round a ring, the first deleted and the
//   rest renumbered down;
// - camera photos renumbered up, with and without a new photo at the front,
//   and one that has the first's capture time;
// - a ring among photos of one file and pixel size (scans, a burst, photos of
//   one picture);
// - the first deleted and the rest renumbered down where the first had no
//   capture time, and where all are of one picture;
// - a card formatted and shot again under the same names after its photos
//   were copied home, the camera's clock set or never set; closed, and while
//   the program runs (unmounted, formatted, shot again, mounted again);
// - another program's tag written into every photo of the folder in one run
//   (each file written anew through a temporary file, the freed inode
//   handed to the next file written) over a burst of one capture time
//   without sub-seconds, JPEGs stripped of their metadata, screenshots;
// - names that say nothing of an image (a tool's backup, a PNG saved
//   without an extension, a TIFF named as a sidecar): one row each, marks
//   shown, start after start;
// - a capture time shifted by a tool that keeps the old file as a backup
//   beside it: the marks stay with the photo at its name, the backup is a
//   photo of its own, unmarked, listed once; closed and while running;
// - renumberings with one mv after another while the folder is shown
//   (hundreds of photos down and up again, up on a card), swaps of scans
//   through one temporary name used twice at once, an editor's save through
//   a temporary file at once followed by new names for the whole folder;
// - a photo moved to another folder and edited in place there; a file
//   renamed over its copy; a swap among scans of one size and time where
//   one row was catalogued without a fingerprint (by an older build).

#include "QVRenamedFolderRoadTestSupport.h"

#include "platform/MountMonitor.h"

namespace {

using namespace larkspin::test;

using Kind = RenamedPhotoFolder::Kind;
using Photo = RenamedPhotoFolder::Photo;

// Where the photos lie: in the root the window shows, or in a folder below it.
enum class Place { InTheRoot, BelowTheRoot };

const char* nameOf(Place place)
{
    return place == Place::InTheRoot ? "InTheRoot" : "BelowTheRoot";
}
void PrintTo(Place place, std::ostream* os) { *os << nameOf(place); }

// `count` photos of `kind`, each of its own pixel size, with a capture time
// of its own when `timed`.
std::function<void(RenamedPhotoFolder&)> photos(Kind kind, int count, bool timed = false)
{
    return [=](RenamedPhotoFolder& folder) {
        for (int i = 0; i < count; ++i) {
            Photo photo{kind, QSize(64 + 8 * i, 48)};
            if (timed)
                photo.captureTime = folder.freshCaptureTime();
            folder.add(photo);
        }
    };
}

// `count` photos of one pixel size (and so, for these kinds, of one file
// size): TIFF scans, or a burst's JPEGs of one picture; sharing
// `captureTime` when it is given.
std::function<void(RenamedPhotoFolder&)> oneSize(Kind kind, int count, QByteArray captureTime, bool onePicture)
{
    return [=](RenamedPhotoFolder& folder) {
        for (int i = 0; i < count; ++i) {
            Photo photo{kind, QSize(64, 48), captureTime};
            photo.label = onePicture ? 1 : 0;
            folder.add(photo);
        }
    };
}

// A camera's photos, each with its capture time to the sub-second; the
// first, when `firstUntimed`, without one (stripped by a messaging
// program); all of one picture with `onePicture`.
std::function<void(RenamedPhotoFolder&)> cameraPhotos(int count, bool firstUntimed = false, bool onePicture = false,
                                                     QByteArray clock = {})
{
    return [=](RenamedPhotoFolder& folder) {
        for (int i = 0; i < count; ++i) {
            Photo photo{Kind::Jpeg, onePicture || !clock.isEmpty() ? QSize(64, 48) : QSize(64 + 8 * i, 48)};
            if (!clock.isEmpty()) {
                photo.captureTime = clock;
            } else if (!(firstUntimed && i == 0)) {
                photo.captureTime = folder.freshCaptureTime();
                photo.subSeconds = QByteArray::number(20 + i);
            }
            photo.label = onePicture ? 1 : 0;
            folder.add(photo);
        }
    };
}

// `count` camera photos of one pixel size, each of its own picture and
// capture time (to the sub-second).
std::function<void(RenamedPhotoFolder&)> manyPhotos(int count)
{
    return [=](RenamedPhotoFolder& folder) {
        for (int i = 0; i < count; ++i)
            folder.add(Photo{Kind::Jpeg, QSize(64, 48), folder.freshCaptureTime(), QByteArray::number(10 + i % 90)});
    };
}

using Change = std::function<void(RenamedPhotoFolder&)>;

// Two camera photos of one picture and pixel size, each with a capture time
// of its own.
Change twoOfOnePicture()
{
    return [](RenamedPhotoFolder& folder) {
        for (int i = 0; i < 2; ++i) {
            Photo photo{Kind::Jpeg, QSize(64, 64), folder.freshCaptureTime(), QByteArray::number(81 + i)};
            photo.label = 1;
            folder.add(photo);
        }
    };
}

// When the change is made: while the program is closed, while it runs, or
// (the card shot again) while the card is out.
enum class When { Closed, Running, CardOut };

struct Settlement {
    const char* name;
    Change make;
    QList<int> marked;
    // Made while the program is closed, or while it runs (none for the card
    // shot again while it runs: the test takes the card out, formats it and
    // puts it back).
    Change change;
    // The photos are copied home first (cp -a), where the window shows them
    // too; the marks of the card's photos go to those copies.
    bool copiedHome = false;
    QList<When> whens{When::Closed};
    QList<Volume> volumes{Volume::Home, Volume::MadeUp, Volume::FuseFat, Volume::ExFat};
    // The starts after the first that each must leave the catalogue and the
    // window as they were.
    int startsAfter = 0;
    // While running: changes made each once the program followed the one
    // before.
    QList<Change> then;
    QList<Place> places{Place::InTheRoot, Place::BelowTheRoot};
    // The photos whose rows lose their fingerprints before the change (a
    // catalogue an older build wrote).
    QList<int> withoutFingerprint;
};

const auto kSwap = [](RenamedPhotoFolder& folder) { folder.swap(2, 3); };
const auto kRing = [](RenamedPhotoFolder& folder) { folder.ring({2, 3, 4}); };
const auto kFirstDeletedAndRenumberedDown = [](RenamedPhotoFolder& folder) { folder.deleteAndRenumberDown(1); };
const QList<Volume> kCards{Volume::MadeUp, Volume::FuseFat, Volume::ExFat};
const QList<Volume> kHomeAndCards{Volume::Home, Volume::MadeUp, Volume::ExFat};
const QList<When> kBoth{When::Closed, When::Running};
const auto kTagFolder = [](RenamedPhotoFolder& folder) { folder.tagFolder(); };
const auto kNothing = [](RenamedPhotoFolder&) {};

const Settlement kSettlements[] = {
    {"ScreenshotsSwapped", photos(Kind::Png, 4), {2}, kSwap},
    {"ScreenshotsRing", photos(Kind::Png, 5), {2, 4}, kRing},
    {"ScreenshotsFirstDeletedAndRenumberedDown", photos(Kind::Png, 5), {2, 4}, kFirstDeletedAndRenumberedDown},
    {"ScansSwapped", photos(Kind::Tiff, 4), {2}, kSwap},
    {"ScansRing", photos(Kind::Tiff, 5), {2, 4}, kRing},
    {"ScansFirstDeletedAndRenumberedDown", photos(Kind::Tiff, 5), {2, 4}, kFirstDeletedAndRenumberedDown},
    {"StrippedJpegsSwapped", photos(Kind::StrippedJpeg, 4), {2}, kSwap},
    {"StrippedJpegsRing", photos(Kind::StrippedJpeg, 5), {2, 4}, kRing},
    {"StrippedJpegsFirstDeletedAndRenumberedDown", photos(Kind::StrippedJpeg, 5), {2, 4},
     kFirstDeletedAndRenumberedDown},
    {"RenumberedUp", cameraPhotos(6), {1, 2, 3, 4, 5, 6},
     [](RenamedPhotoFolder& folder) { folder.insertAndRenumberUp(1, std::nullopt); }},
    {"RenumberedUpForANewPhotoAtTheFront", cameraPhotos(6), {1, 2, 3, 4, 5, 6},
     [](RenamedPhotoFolder& folder) {
         folder.insertAndRenumberUp(1, Photo{Kind::Jpeg, QSize(40, 40), folder.freshCaptureTime(), "50"});
     }},
    {"RenumberedUpForANewPhotoOfTheFirstsCaptureTime", cameraPhotos(6), {1, 2, 3, 4, 5, 6},
     [](RenamedPhotoFolder& folder) {
         folder.insertAndRenumberUp(
             1, Photo{Kind::Jpeg, QSize(40, 40), folder.photo(1).captureTime, folder.photo(1).subSeconds});
     }},
    {"RingOfScansOfOneSize", oneSize(Kind::Tiff, 5, {}, false), {2, 3}, kRing},
    {"RingOfABurstOfOneCaptureTime", oneSize(Kind::Tiff, 5, "2022:03:04 05:06:07", false), {2, 3}, kRing},
    {"RingOfPhotosOfOnePicture", oneSize(Kind::Jpeg, 5, "2022:03:04 05:06:07", true), {2, 3}, kRing},
    {"FirstWithoutCaptureTimeDeletedAndRenumberedDown", cameraPhotos(6, true), {2, 4},
     kFirstDeletedAndRenumberedDown},
    {"FirstOfOnePictureDeletedAndRenumberedDown", cameraPhotos(6, true, true), {2, 3, 4, 5, 6},
     kFirstDeletedAndRenumberedDown},
    {"CardShotAgain", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) { folder.shootAgain(false); }, true, {When::Closed}, kCards},
    {"CardOfAClockNeverSetShotAgain", cameraPhotos(4, false, false, "2000:01:01 00:00:00"), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) { folder.shootAgain(true); }, true, {When::Closed}, kCards},
    {"CardShotAgainWhileRunning", cameraPhotos(4), {1, 2, 3, 4}, {}, true, {When::CardOut}, kCards},
    // (Written anew one after another, each photo's file may take the inode
    // of the one before.)
    {"TagWrittenIntoABurstOfOneSecond", oneSize(Kind::Jpeg, 10, "2022:03:04 05:06:07", false), oneTo(9), kTagFolder,
     false, kBoth},
    {"TagWrittenIntoStrippedJpegs", oneSize(Kind::StrippedJpeg, 10, {}, false), oneTo(9), kTagFolder, false, kBoth},
    {"TagWrittenIntoScreenshots", oneSize(Kind::Png, 10, {}, false), oneTo(9), kTagFolder, false, kBoth},
    {"NamesThatSayNothingOfAnImage",
     [](RenamedPhotoFolder& folder) {
         folder.add(Photo{Kind::Jpeg, QSize(64, 48), folder.freshCaptureTime()});
         Photo screenshot{Kind::Png, QSize(72, 48)};
         screenshot.extension = QStringLiteral("");
         folder.add(screenshot);
         Photo sidecar{Kind::Tiff, QSize(80, 48), folder.freshCaptureTime()};
         sidecar.extension = QStringLiteral("exif");
         folder.add(sidecar);
         Photo saved{Kind::Jpeg, QSize(64, 64), folder.freshCaptureTime()};
         saved.extension = QStringLiteral("");
         folder.add(saved);
         // (Photo 5: the backup of photo 1's old file.)
         folder.shiftDateKeepingBackup(1);
     },
     oneTo(5), kNothing, false, {When::Closed}, {Volume::Home, Volume::FuseFat, Volume::ExFat}, 3},
    {"DateShiftedKeepingABackup", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) { folder.shiftDateKeepingBackup(2); }, false, kBoth,
     {Volume::Home, Volume::MadeUp, Volume::FuseFat, Volume::ExFat}, 2},
    // The backup made of a photo renamed, or written anew, in the same
    // change: its marks stay with the file at its new name.
    {"RenamedThenDateShiftedKeepingABackup", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) {
         folder.renamePrefix(QStringLiteral("DSC_"));
         folder.shiftDateKeepingBackup(2);
     },
     false, kBoth},
    {"TaggedThenDateShiftedKeepingABackup", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) {
         folder.tagFolder();
         folder.shiftDateKeepingBackup(2);
     },
     false, kBoth},
    // Two photos of one picture, their capture times shifted in one run of
    // the tool, each through a new file (the second taking the inode the
    // first freed): each keeps its marks at its name.
    {"PhotosOfOnePictureShiftedInOneRun", twoOfOnePicture(), {1},
     [](RenamedPhotoFolder& folder) {
         folder.shiftDate(1, false);
         folder.shiftDate(2, false);
     }},
    // The marks that wait for a file gone from the roots go back to it when
    // it comes back.
    {"MovedOutOfTheRootsAndBack", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) { folder.moveOut(2); }, false, {When::Running}, {Volume::Home, Volume::MadeUp}, 1,
     {[](RenamedPhotoFolder& folder) { folder.moveBackIn(); }}},
    // Only the deleted photo's marks wait.
    {"HundredsRenumberedDownAndUpOneByOne", manyPhotos(300), oneTo(300),
     [](RenamedPhotoFolder& folder) { folder.deleteAndRenumberDown(1); }, false, {When::Running}, kHomeAndCards, 1,
     {[](RenamedPhotoFolder& folder) { folder.insertAndRenumberUp(folder.numbers().first(), std::nullopt); }},
     {Place::BelowTheRoot}},
    // No photo takes its neighbour's marks, after the card is taken out and
    // put in again either.
    {"HundredsRenumberedUpOneByOne", manyPhotos(300), oneTo(300),
     [](RenamedPhotoFolder& folder) { folder.insertAndRenumberUp(1, std::nullopt); }, false, {When::Running},
     kHomeAndCards, 1, {}, {Place::BelowTheRoot}},
    {"ScansSwappedTwiceThroughOneTemporaryName", oneSize(Kind::Tiff, 6, {}, false), oneTo(6),
     [](RenamedPhotoFolder& folder) {
         folder.swap(1, 2);
         folder.swap(3, 4);
     },
     false, kBoth},
    {"EditorSavesThroughATemporaryFileThenTheFolderIsRenamed", cameraPhotos(6), oneTo(6),
     [](RenamedPhotoFolder& folder) {
         folder.editorSave(2, false, false);
         folder.renamePrefix(QStringLiteral("DSC_"));
     },
     false, kBoth},
    {"MovedToAnotherFolderAndEditedInPlace", cameraPhotos(4), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) {
         folder.metadataEdit(2, true);
         folder.moveAway(2);
     }},
    // (Photo 4: a copy of photo 1, catalogued with it.)
    {"RenamedOverItsCopy",
     [](RenamedPhotoFolder& folder) {
         cameraPhotos(3)(folder);
         folder.copyBeside(1);
     },
     {1, 2}, [](RenamedPhotoFolder& folder) { folder.renameOver(1, 4); }, false, kBoth},
    {"ScansOfOneTimeSwappedWhereARowHasNoFingerprint",
     [](RenamedPhotoFolder& folder) {
         oneSize(Kind::Tiff, 3, {}, false)(folder);
         folder.oneTime();
     },
     {1, 2, 3}, [](RenamedPhotoFolder& folder) { folder.swap(2, 3); }, false, {When::Closed},
     {Volume::Home, Volume::MadeUp, Volume::FuseFat, Volume::ExFat}, 0, {}, {Place::InTheRoot, Place::BelowTheRoot},
     {1}},
    // The photo of a row without fingerprints, its file written anew: its
    // capture time tells it at its name, where the other photo of its
    // picture was edited (its picture changed) and has its own.
    {"EditedAndTaggedWhereARowHasNoFingerprint", twoOfOnePicture(), {1, 2},
     [](RenamedPhotoFolder& folder) {
         folder.editorSave(2, false, false);
         folder.tagFolder();
     },
     false,
     {When::Closed}, {Volume::Home, Volume::MadeUp, Volume::FuseFat, Volume::ExFat}, 0, {},
     {Place::InTheRoot, Place::BelowTheRoot}, {2}},
};

using Case = std::tuple<Settlement, When, Place, Volume>;

class FolderSettlementRoadTest : public RenamedFolderRoadFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The card taken out, formatted in the camera (emptied, or made anew as
    // a FAT image) and, once shot again, put back at the same path.
    void unplugAndFormat(Volume volume)
    {
        table.unmount(root);
        if (isImage(volume)) {
            unmountFat();
            delegate->mountMonitor()->checkNow();
            ASSERT_TRUE(formatFat());
            ASSERT_TRUE(mountFat());
        } else {
            delegate->mountMonitor()->checkNow();
            ASSERT_TRUE(QDir(folder->folderPath()).removeRecursively());
        }
    }
    // (The source list shows a card's folders again when it comes back and
    // scans them; the fixed list of these tests keeps its selection, so the
    // scan it would start is asked for here.)
    void plugIn()
    {
        table.mount(cardMount());
        delegate->mountMonitor()->checkNow();
        delegate->scan(true);
    }
    // Whether the window shows what the folder holds, with no photo
    // flagged where all are new.
    bool showsTheFiles(bool allNew) const
    {
        bool flagged = false;
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& item : *leaf->imageFiles())
                flagged = flagged || item->flagged();
        return listedPhotos() == folder->namesUnder(shownPath()) && !(allNew && flagged);
    }
    QString home() const { return path(QStringLiteral("vol/A")); }
};

TEST_P(FolderSettlementRoadTest, EveryPhotosMarksStayWithItsFile)
{
    const auto& [settlement, when, place, volume] = GetParam();
    if (const QString missing = whyNo(volume); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    if (volume != Volume::Home)
        addStoredRoot(QStringLiteral("vol/A"));
    if (!useFolder(volume, Shown::Root, false, place == Place::InTheRoot ? QString() : QStringLiteral("DCIM")))
        return;
    settlement.make(*folder);
    folder->flush();
    startAndMark(settlement.marked);
    if (HasFatalFailure())
        return;
    if (settlement.copiedHome) {
        folder->copyAway(home() + QStringLiteral("/Imported"));
        showFolders({root, home()});
        showFolders({root});
    }

    QStringList problems;
    const auto checkNow = [&](const QString& when) {
        for (const QString& problem : check())
            problems << when + problem;
    };
    if (when == When::CardOut) {
        folder->shootAgain(false, [&] { unplugAndFormat(volume); }, [&] { plugIn(); });
        if (HasFatalFailure())
            return;
    } else if (when == When::Running) {
        ASSERT_TRUE(watching());
        settlement.change(*folder);
        folder->flush();
        settleWatched();
        for (const Change& step : settlement.then) {
            checkNow(QString());
            if (!problems.isEmpty())
                break;
            folder->caughtUp(seen());
            step(*folder);
            folder->flush();
            settleWatched();
        }
    } else {
        const QList<qint64> ids = rowIds(settlement.withoutFingerprint);
        quit();
        forgetFingerprints(ids, settlement.withoutFingerprint);
        settlement.change(*folder);
        folder->flush();
        launchShowing({shownPath()});
    }
    // Within 5 s of the start or of the card's return; a card's photos are
    // all new, and shown unflagged.
    if (!waitUntil([&] { return showsTheFiles(settlement.copiedHome); }, 5000))
        problems << QStringLiteral("after 5 s the window shows %1, not %2%3")
                        .arg(listedPhotos().join(QLatin1Char(' ')), folder->namesUnder(shownPath()).join(' '),
                             settlement.copiedHome ? QStringLiteral(" unflagged") : QString());
    checkNow(QString());
    if (settlement.copiedHome && when == When::Closed) {
        // The copies at home take the marks of the card's photos.
        showFolders({root, home()});
        settle();
        for (int number = 1; number <= folder->photoCount(); ++number)
            if (const int original = folder->photo(number).copyOf; original != 0)
                if (const QString copy = folder->pathOfPhoto(number); marksOnly(copy) != folder->marksOf(original))
                    problems << QStringLiteral("the copy %1 of p%2 holds \"%3\", not p%2's marks")
                                    .arg(copy.mid(home().size() + 1))
                                    .arg(original)
                                    .arg(marksOnly(copy));
    }
    // What a start found, the next start finds again, the card's image
    // taken out and put in again in between.
    for (int again = 1; again <= settlement.startsAfter && problems.isEmpty(); ++again) {
        folder->caughtUp(seen());
        quit();
        if (isImage(volume)) {
            unmountFat();
            ASSERT_TRUE(mountFat());
        }
        startShowing({shownPath()});
        checkNow(QStringLiteral("after start %1 after it: ").arg(again));
    }
    EXPECT_TRUE(problems.isEmpty()) << folder->account().toStdString() << "\nwrong after the start:\n  "
                                    << problems.join(QStringLiteral("\n  ")).toStdString();
    expectConsistentCatalogue();
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Settlement& settlement : kSettlements)
        for (When when : settlement.whens)
            for (Place place : settlement.places)
                for (Volume volume : settlement.volumes)
                    all.emplace_back(settlement, when, place, volume);
    return all;
}

void PrintTo(const Settlement& settlement, std::ostream* os) { *os << settlement.name; }

INSTANTIATE_TEST_SUITE_P(Table, FolderSettlementRoadTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::string(std::get<0>(c).name)
                                 + (std::get<1>(c) == When::Running ? "WhileRunning" : "") + nameOf(std::get<2>(c))
                                 + "On" + nameOf(std::get<3>(c));
                         });

} // namespace
