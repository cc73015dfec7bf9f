// A photo's marks follow its file, not its name, in a folder below the root
// as in the root's own: names swapped while the program is closed (two, a
// ring of three, the first deleted and the rest renumbered down, a swap
// with one of the two saved anew by another program), on the home volume
// and on a volume of made-up inodes; another picture put under a photo's
// name (a card formatted and shot again after its photos were copied home)
// is a new photo, and the photo's marks go to its copy; an editor's save, a
// metadata edit and a date shift keep the photo.

#include "QVPhotoVolumeRoadTestSupport.h"

#include "core/QVFileIdentity.h"
#include "platform/MountMonitor.h"

namespace {

using larkspin::test::waitUntil;

using larkspin::test::nameOf;
using larkspin::test::Volume;

using PhotoFollowsItsFileFixture = larkspin::test::PhotoVolumeRoadFixture;

// ---- (a) names swapped while closed, in a folder below the root ----

struct Shuffle {
    const char* name;
    // Run in the photos' folder while the program is closed.
    const char* commands;
    // Each name, and the photo (by its name before) whose file it holds.
    QList<std::pair<const char*, const char*>> after;
};

const Shuffle kShuffles[] = {
    {"TwoNames",
     "mv c03.jpg t.jpg && mv c04.jpg c03.jpg && mv t.jpg c04.jpg",
     {{"c03.jpg", "c04.jpg"}, {"c04.jpg", "c03.jpg"}, {"c05.jpg", "c05.jpg"}, {"c06.jpg", "c06.jpg"}}},
    {"RingOfThree",
     "mv c05.jpg t.jpg && mv c07.jpg c05.jpg && mv c06.jpg c07.jpg && mv t.jpg c06.jpg",
     {{"c05.jpg", "c07.jpg"}, {"c06.jpg", "c05.jpg"}, {"c07.jpg", "c06.jpg"}, {"c03.jpg", "c03.jpg"}}},
    {"FirstDeletedAndTheRestRenumbered",
     "rm c01.jpg && for i in 2 3 4 5 6 7 8; do mv c0$i.jpg c0$((i - 1)).jpg; done",
     {{"c01.jpg", "c02.jpg"},
      {"c02.jpg", "c03.jpg"},
      {"c03.jpg", "c04.jpg"},
      {"c04.jpg", "c05.jpg"},
      {"c05.jpg", "c06.jpg"},
      {"c06.jpg", "c07.jpg"},
      {"c07.jpg", "c08.jpg"}}},
    {"TwoNamesAndOneSavedAnew",
     "mv c03.jpg t.jpg && mv c04.jpg c03.jpg && mv t.jpg c04.jpg"
     " && exiftool -q -overwrite_original -Artist=Someone c04.jpg",
     {{"c03.jpg", "c04.jpg"}, {"c04.jpg", "c03.jpg"}, {"c06.jpg", "c06.jpg"}}},
};

void PrintTo(const Shuffle& shuffle, std::ostream* os) { *os << shuffle.name; }

class SwapRoadTest : public PhotoFollowsItsFileFixture,
                     public ::testing::WithParamInterface<std::tuple<Shuffle, Volume>> {};

TEST_P(SwapRoadTest, EveryPhotoKeepsItsRowAndMarks)
{
    const auto& [shuffle, volume] = GetParam();
    useRoot(volume);
    if (IsSkipped())
        return;
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("c%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    QStringList paths;
    for (const QString& name : names)
        paths << at(QStringLiteral("Walk/") + name);
    writePhotos(paths);
    startShowing({root});
    // Photo 3 and photo 6 marked, the others not.
    markAt(at(QStringLiteral("Walk/c03.jpg")));
    markAt(at(QStringLiteral("Walk/c06.jpg")));
    QHash<QString, QString> before;
    for (const QString& name : names) {
        ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(at("Walk/" + name)).endsWith("thumbnail"); }, 60000));
        before.insert(name, idAndMarks(at(QStringLiteral("Walk/") + name)));
    }

    quit();
    shell(QString::fromLatin1(shuffle.commands)
              .replace(QStringLiteral("exiftool"), QString::fromLatin1(QVExifToolManager::systemToolPath)),
          at(QStringLiteral("Walk")));
    startShowing({root});

    for (const auto& [now, was] : shuffle.after) {
        const QString filePath = at(QStringLiteral("Walk/") + QLatin1String(now));
        EXPECT_TRUE(waitUntil([&] { return settled() && idAndMarks(filePath) == before.value(QLatin1String(was)); },
                              30000))
            << now << " holds " << was << "'s file: " << idAndMarks(filePath).toStdString() << " instead of "
            << before.value(QLatin1String(was)).toStdString();
    }
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(
    Shuffles, SwapRoadTest,
    ::testing::Combine(::testing::ValuesIn(kShuffles), ::testing::Values(Volume::Home, Volume::MadeUp)),
    [](const ::testing::TestParamInfo<std::tuple<Shuffle, Volume>>& info) {
        return std::string(std::get<0>(info.param).name) + "On" + nameOf(std::get<1>(info.param));
    });

// ---- (b) a card formatted and shot again after a copy home ----

class ShotAgainRoadTest : public PhotoFollowsItsFileFixture,
                          public ::testing::WithParamInterface<std::tuple<Volume, bool, int>> {};

// Marked photos of the card's DCIM/100CAMRA (two, or one alone, which no
// renumbered folder's matching sees) copied home (cp -a), the home copies
// catalogued while the card's photos are still there or only after; the
// card formatted and other pictures saved under the old names and one more:
// the card's photos are new and unmarked, the home copies take the marks.
TEST_P(ShotAgainRoadTest, TheNewPhotosStartUnmarkedAndTheHomeCopiesTakeTheMarks)
{
    const auto& [volume, homeFirst, count] = GetParam();
    addStoredRoot(QStringLiteral("vol/A"));
    useRoot(volume);
    if (IsSkipped())
        return;
    const QStringList names = QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}.mid(0, count);
    QStringList paths;
    for (const QString& name : names)
        paths << at(QStringLiteral("DCIM/100CAMRA/") + name);
    writePhotos(paths);
    startShowing({root});
    for (const QString& filePath : std::as_const(paths))
        markAt(filePath);
    const QString home = path(QStringLiteral("vol/A"));
    shell(QStringLiteral("cp -a %1 %2").arg(quoted(at(QStringLiteral("DCIM/100CAMRA"))), quoted(home)));
    if (homeFirst) {
        showFolders({home});
        for (const QString& name : names)
            ASSERT_TRUE(waitUntil([&] { return settled() && marksOnly(home + "/100CAMRA/" + name) == "0 0 0 "; }, 30000))
                << marksAt(home + "/100CAMRA/" + name).toStdString();
    }
    quit();

    // Formatted in the camera and shot again: other pictures under the
    // photos' names.
    if (volume == Volume::FuseFat) {
        unmountFat();
        ASSERT_TRUE(formatFat());
        ASSERT_TRUE(mountFat());
    } else {
        shell(QStringLiteral("rm -r %1").arg(quoted(at(QStringLiteral("DCIM")))));
    }
    QStringList again = paths;
    again << at(QStringLiteral("DCIM/100CAMRA/IMG_0009.JPG"));
    writePhotos(again, 1);
    for (qsizetype i = 0; i < paths.size(); ++i)
        ASSERT_NE(QFileInfo(paths.at(i)).size(), QFileInfo(home + "/100CAMRA/" + names.at(i)).size());

    startShowing({root});
    for (const QString& filePath : std::as_const(again))
        EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(filePath) == "0 0 0 "; }, 30000))
            << filePath.toStdString() << ": " << marksAt(filePath).toStdString();
    showFolders({home});
    for (const QString& name : names) {
        const QString copy = home + QStringLiteral("/100CAMRA/") + name;
        EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(copy) == "1 -90 3 sea"; }, 30000))
            << copy.toStdString() << ": " << marksAt(copy).toStdString();
    }
    for (const QString& filePath : std::as_const(again))
        EXPECT_EQ(marksOnly(filePath), "0 0 0 ") << filePath.toStdString();
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(Cards, ShotAgainRoadTest,
                         ::testing::Combine(::testing::Values(Volume::MadeUp, Volume::FuseFat), ::testing::Bool(),
                                            ::testing::Values(2, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<Volume, bool, int>>& info) {
                             return std::string(nameOf(std::get<0>(info.param)))
                                 + (std::get<1>(info.param) ? "HomeCataloguedBefore" : "HomeCataloguedAfter")
                                 + (std::get<2>(info.param) == 1 ? "OnePhoto" : "TwoPhotos");
                         });

// A card mounted at a folder inside the shown root, its photos marked and
// copied home, then taken out, formatted, shot again and put back while the
// program runs: once it is back (a mount that no watch sees), its folder is
// watched anew and its new photos are shown within 5 s, unmarked, and so is
// what is written to it after; the home copies keep the marks.
TEST_F(PhotoFollowsItsFileFixture, ACardMountedInsideTheRootAndShotAgainWhileRunningShowsItsNewPhotos)
{
    if (const QString missing = larkspin::test::whyNoFuseFat(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    useRoot(Volume::Home);
    mkfs = larkspin::test::mkfsPath();
    image = card.path() + QStringLiteral("/card.img");
    const QString mountPoint = at(QStringLiteral("Card"));
    mkdir(QStringLiteral("vol/A/Card"));
    const larkspin::test::FakeVolumeTable::Volume volume{mountPoint, QStringLiteral("fuse.fusefat"), QStringLiteral("/dev/fake-card"),
                                         QStringLiteral("CA4D-0001")};
    const auto putIn = [&] {
        ASSERT_TRUE(mountFat(mountPoint));
        table.mount(volume);
        if (delegate)
            delegate->mountMonitor()->checkNow();
    };
    ASSERT_TRUE(formatFat());
    putIn();
    const QStringList shot{at(QStringLiteral("Card/DCIM/100CAMRA/IMG_0001.JPG")),
                           at(QStringLiteral("Card/DCIM/100CAMRA/IMG_0002.JPG"))};
    writePhotos(shot);
    startShowing({root});
    for (const QString& filePath : shot)
        markAt(filePath);
    shell(QStringLiteral("cp -a %1 %2").arg(quoted(at(QStringLiteral("Card/DCIM/100CAMRA"))), quoted(root)));

    unmountFat();
    table.unmount(mountPoint);
    delegate->mountMonitor()->checkNow();
    ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(shot.first()).isEmpty(); }, 30000));
    ASSERT_TRUE(formatFat());
    putIn();
    QStringList again = shot;
    again << at(QStringLiteral("Card/DCIM/100CAMRA/IMG_0003.JPG"));
    writePhotos(again, 1);
    for (const QString& filePath : std::as_const(again))
        EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(filePath) == "0 0 0 "; }, 5000))
            << filePath.toStdString() << ": " << marksAt(filePath).toStdString();
    // Written to the card later: shown too.
    const QString later = at(QStringLiteral("Card/DCIM/100CAMRA/IMG_0004.JPG"));
    writePhotos({later}, 2);
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(later) == "0 0 0 "; }, 5000))
        << marksAt(later).toStdString();
    for (const QString& name : {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")})
        EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(at("100CAMRA/" + name)) == "1 -90 3 sea"; }, 30000))
            << name.toStdString() << ": " << marksAt(at("100CAMRA/" + name)).toStdString();
    expectConsistentCatalogue();
    quit();
    unmountFat();
}

// A catalogue of an older version recorded no file identities: the file at
// a photo's path is its own unless it is another picture, so a card shot
// again still gives its new photos no marks, and the old ones' wait.
TEST_F(PhotoFollowsItsFileFixture, ACardShotAgainUnderRowsWithoutFileIdentitiesGivesNoMarks)
{
    useRoot(Volume::MadeUp);
    const QString filePath = at(QStringLiteral("DCIM/100CAMRA/IMG_0001.JPG"));
    writePhotos({filePath});
    startShowing({root});
    markAt(filePath);
    quit();
    {
        QVDatabase db(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("delete from FileIdentity")));
    }
    shell(QStringLiteral("rm -r %1").arg(quoted(at(QStringLiteral("DCIM")))));
    writePhotos({filePath}, 1);

    startShowing({root});
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(filePath) == "0 0 0 "; }, 30000))
        << marksAt(filePath).toStdString();
    QVDatabaseResultSet waiting = db().executeQuery(QStringLiteral("select count(*) from LeftMarks"));
    EXPECT_TRUE(waiting.next() && waiting.value(0).toLongLong() == 1);
    waiting.close();
    expectConsistentCatalogue();
}

// ---- (c) the same photo changed at its path ----

class ChangedInPlaceRoadTest : public PhotoFollowsItsFileFixture, public ::testing::WithParamInterface<Volume> {};

// While closed: an editor's save (other pixels and size, the capture time
// kept, a new file renamed over the photo), another program's metadata edit
// (in place), a date shift (the capture time an hour later, the pixels
// kept, a new file renamed over the photo): each photo keeps its row and
// marks, read again. (A camera's photos: a date shift is told by the image
// data it keeps where it was, which the fingerprint samples between its
// ends; a size and pixel size alone tell nothing.)
TEST_P(ChangedInPlaceRoadTest, AnEditorsSaveAMetadataEditAndADateShiftKeepThePhoto)
{
    useRoot(GetParam());
    if (IsSkipped())
        return;
    const QStringList names{"saved.jpg", "edited.jpg", "shifted.jpg"};
    QStringList paths;
    for (const QString& name : names)
        paths << at(QStringLiteral("Walk/") + name);
    writePhotos(paths, 0, true);
    ASSERT_GT(QFileInfo(paths.at(2)).size(), 2 * QVFileIdentity::fingerprintSpan);
    startShowing({root});
    QHash<QString, QString> before;
    for (const QString& filePath : std::as_const(paths)) {
        markAt(filePath);
        before.insert(filePath, idAndMarks(filePath));
    }
    quit();

    const QString saved = paths.at(0);
    QImage pixels(saved);
    ASSERT_FALSE(pixels.isNull());
    pixels = pixels.scaled(pixels.width() + 17, pixels.height() + 9);
    ASSERT_TRUE(pixels.save(saved + QStringLiteral(".tmp.jpg"), "JPEG", 70));
    ASSERT_TRUE(runTool({QStringLiteral("-tagsFromFile"), saved, QStringLiteral("-all:all"),
                         QStringLiteral("-overwrite_original"), saved + QStringLiteral(".tmp.jpg")}));
    shell(QStringLiteral("mv %1 %2").arg(quoted(saved + QStringLiteral(".tmp.jpg")), quoted(saved)));
    ASSERT_TRUE(runTool({QStringLiteral("-Artist=Someone"), QStringLiteral("-overwrite_original_in_place"), paths.at(1)}));
    ASSERT_TRUE(runTool({QStringLiteral("-AllDates+=1:0:0"), QStringLiteral("-overwrite_original"), paths.at(2)}));

    startShowing({root});
    for (const QString& filePath : std::as_const(paths)) {
        EXPECT_TRUE(waitUntil(
            [&] {
                const QVImageFileItem::Ptr shown = photo(QFileInfo(filePath).fileName());
                return settled() && idAndMarks(filePath) == before.value(filePath) && shown
                    && shown->fileSize() == quint64(QFileInfo(filePath).size());
            },
            30000))
            << filePath.toStdString() << ": " << idAndMarks(filePath).toStdString();
    }
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(Volumes, ChangedInPlaceRoadTest, ::testing::Values(Volume::Home, Volume::MadeUp, Volume::FuseFat),
                         [](const ::testing::TestParamInfo<Volume>& info) { return std::string(nameOf(info.param)); });

} // namespace
