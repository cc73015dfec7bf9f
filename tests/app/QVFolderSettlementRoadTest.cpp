// What a folder's files are is settled from all the evidence at once,
// whatever the folder holds and whatever order its files are met in: each
// case of a table (photos of a kind, marks on some, a change while the
// program is closed), with the photos in the shown root itself and in a
// folder below it, on the home's volume and on cards. After the start every
// photo's marks are on its own file, no new photo is marked, the window
// shows each file once within 5 s, and the marks of a photo whose file is
// gone wait or are on its copy at home.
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
//   the program runs (unmounted, formatted, shot again, mounted again).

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

struct Settlement {
    const char* name;
    std::function<void(RenamedPhotoFolder&)> make;
    QList<int> marked;
    // Made while the program is closed (none for the card shot again while
    // it runs: the test takes the card out, formats it and puts it back).
    std::function<void(RenamedPhotoFolder&)> change;
    // The photos are copied home first (cp -a), where the window shows them
    // too; the marks of the card's photos go to those copies.
    bool copiedHome = false;
    bool whileRunning = false;
    QList<Volume> volumes{Volume::Home, Volume::MadeUp, Volume::FuseFat};
};

const auto kSwap = [](RenamedPhotoFolder& folder) { folder.swap(2, 3); };
const auto kRing = [](RenamedPhotoFolder& folder) { folder.ring({2, 3, 4}); };
const auto kFirstDeletedAndRenumberedDown = [](RenamedPhotoFolder& folder) { folder.deleteAndRenumberDown(1); };
const QList<Volume> kCards{Volume::MadeUp, Volume::FuseFat};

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
     [](RenamedPhotoFolder& folder) { folder.shootAgain(false); }, true, false, kCards},
    {"CardOfAClockNeverSetShotAgain", cameraPhotos(4, false, false, "2000:01:01 00:00:00"), {1, 2, 3, 4},
     [](RenamedPhotoFolder& folder) { folder.shootAgain(true); }, true, false, kCards},
    {"CardShotAgainWhileRunning", cameraPhotos(4), {1, 2, 3, 4}, {}, true, true, kCards},
};

using Case = std::tuple<Settlement, Place, Volume>;

class FolderSettlementRoadTest : public RenamedFolderRoadFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The card taken out, formatted in the camera (emptied, or made anew as
    // a FAT image) and, once shot again, put back at the same path.
    void unplugAndFormat(Volume volume)
    {
        table.unmount(root);
        if (volume == Volume::FuseFat) {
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
    void plugIn(Volume volume)
    {
        table.mount({root, volume == Volume::FuseFat ? QStringLiteral("fuse.fusefat") : QStringLiteral("vfat"),
                     QStringLiteral("/dev/fake-card"), "CA4D-0001"});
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
    const auto& [settlement, place, volume] = GetParam();
    if (volume != Volume::Home)
        addStoredRoot(QStringLiteral("vol/A"));
    if (!useFolder(volume, Shown::Root, false, place == Place::InTheRoot ? QString() : QStringLiteral("DCIM")))
        return;
    settlement.make(*folder);
    startAndMark(settlement.marked);
    if (HasFatalFailure())
        return;
    if (settlement.copiedHome) {
        folder->copyAway(home() + QStringLiteral("/Imported"));
        showFolders({root, home()});
        showFolders({root});
    }

    if (settlement.whileRunning) {
        folder->shootAgain(false, [&] { unplugAndFormat(volume); }, [&] { plugIn(volume); });
        if (HasFatalFailure())
            return;
    } else {
        quit();
        settlement.change(*folder);
        folder->flush();
        launchShowing({shownPath()});
    }
    // Within 5 s of the start or of the card's return; a card's photos are
    // all new, and shown unflagged.
    QStringList problems;
    if (!waitUntil([&] { return showsTheFiles(settlement.copiedHome); }, 5000))
        problems << QStringLiteral("after 5 s the window shows %1, not %2%3")
                        .arg(listedPhotos().join(QLatin1Char(' ')), folder->namesUnder(shownPath()).join(' '),
                             settlement.copiedHome ? QStringLiteral(" unflagged") : QString());
    problems << check();
    if (settlement.copiedHome && !settlement.whileRunning) {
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
    EXPECT_TRUE(problems.isEmpty()) << folder->account().toStdString() << "\nwrong after the start:\n  "
                                    << problems.join(QStringLiteral("\n  ")).toStdString();
    expectConsistentCatalogue();
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Settlement& settlement : kSettlements)
        for (Place place : {Place::InTheRoot, Place::BelowTheRoot})
            for (Volume volume : settlement.volumes)
                all.emplace_back(settlement, place, volume);
    return all;
}

void PrintTo(const Settlement& settlement, std::ostream* os) { *os << settlement.name; }

INSTANTIATE_TEST_SUITE_P(Table, FolderSettlementRoadTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param).name) + nameOf(std::get<1>(info.param))
                                 + "On" + nameOf(std::get<2>(info.param));
                         });

} // namespace
