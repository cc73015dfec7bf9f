// A photo's marks follow its file, not its name, in a folder below the root
// as in the root's own: names swapped while the program is closed (two, a
// ring of three, the first deleted and the rest renumbered down, a swap
// with one of the two saved anew by another program), on the home volume
// and on a volume of made-up inodes; another picture put under a photo's
// name (a card formatted and shot again after its photos were copied home)
// is a new photo, and the photo's marks go to its copy; an editor's save, a
// metadata edit and a date shift keep the photo.

#include "QVMovedPhotoRoadTestSupport.h"

#include "core/QVFileIdentity.h"
#include "platform/Bookmark.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

using larkspin::test::waitUntil;

// Where the photos' root lies.
enum class Volume {
    Home,     // vol/A on the home's volume (ext4)
    MadeUp,   // a tmpfs under /dev/shm listed as a FAT card
    FuseFat,  // a FAT image mounted through fusefat (inodes by place)
};

const char* nameOf(Volume volume)
{
    switch (volume) {
    case Volume::Home:
        return "Home";
    case Volume::MadeUp:
        return "MadeUpInodes";
    case Volume::FuseFat:
        return "FuseFat";
    }
    return "";
}

class PhotoFollowsItsFileFixture : public larkspin::test::MovedPhotoRoadFixture {
protected:
    void TearDown() override
    {
        MovedPhotoRoadFixture::TearDown();
        unmountFat();
    }

    // The root on `volume`, stored in the catalogue.
    void useRoot(Volume volume)
    {
        if (volume == Volume::Home) {
            root = path(QStringLiteral("vol/A"));
            addStoredRoot(QStringLiteral("vol/A"));
            return;
        }
        ASSERT_TRUE(card.isValid());
        const QString base = QFileInfo(card.path()).canonicalFilePath();
        root = base + QStringLiteral("/CARD");
        ASSERT_TRUE(QDir().mkpath(root));
        if (volume == Volume::FuseFat) {
            mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin"});
            if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty() || mkfs.isEmpty()
                || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
                GTEST_SKIP() << "fusefat or mkfs.vfat or /dev/fuse is missing: no FAT card to test on";
            image = base + QStringLiteral("/card.img");
            if (!formatFat() || !mountFat())
                GTEST_SKIP() << "fusefat could not mount a FAT image here";
        }
        table.mount({root, volume == Volume::FuseFat ? QStringLiteral("fuse.fusefat") : QStringLiteral("vfat"),
                     QStringLiteral("/dev/fake-card"), "CA4D-0001"});
        QVDatabase db(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        ASSERT_GT(db.insertFolderAliasWithData(platform::Bookmark::create(root), QVAliasTypeRemovable, root, 0), 0);
    }

    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // Photos of their own pictures, sizes and capture times (with
    // sub-seconds): `seed` makes them other pictures than those of another
    // seed under the same names. `large`: of a camera's size (more than the
    // two ends a fingerprint reads), grainy as a camera's pictures are.
    static void writePhotos(const QStringList& paths, int seed = 0, bool large = false)
    {
        QStringList arguments;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString& filePath = paths.at(i);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(filePath).path()));
            const QByteArray hash = QCryptographicHash::hash(
                (QFileInfo(filePath).fileName() + QString::number(seed)).toUtf8(), QCryptographicHash::Md5);
            QImage image(64 + int(i) * 4 + seed * 40 + (large ? 900 : 0), large ? 700 : 48, QImage::Format_RGB32);
            image.fill(QColor::fromRgb(quint8(hash.at(1)), quint8(hash.at(2)), quint8(hash.at(3))));
            QPainter painter(&image);
            for (int k = 4; k < 16; ++k)
                painter.fillRect(quint8(hash.at(k)) % 60, k * 3, 4, 3, QColor::fromRgb(quint32(hash.at(k)) * 0x10101u));
            painter.end();
            if (large) {
                quint32 grain = quint32(quint8(hash.at(0))) + 1;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        grain = grain * 1664525u + 1013904223u;
                        image.setPixel(x, y, image.pixel(x, y) ^ (grain >> 8 & 0x3f3f3f));
                    }
            }
            ASSERT_TRUE(image.save(filePath, "JPEG", 90));
            arguments << QStringLiteral("-DateTimeOriginal=20%1:05:01 10:%2:%3")
                             .arg(21 + seed)
                             .arg(i / 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                      << QStringLiteral("-SubSecTimeOriginal=%1").arg(100 + i * 7 + seed)
                      << QStringLiteral("-overwrite_original") << filePath << QStringLiteral("-execute");
        }
        ASSERT_TRUE(runTool(arguments));
    }
    // Runs the tool with `arguments` read from a file (one a line).
    static bool runTool(const QStringList& arguments)
    {
        QTemporaryFile list;
        if (!list.open())
            return false;
        list.write(arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
        list.close();
        QProcess process;
        process.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                      {QStringLiteral("-q"), QStringLiteral("-@"), list.fileName()});
        return process.waitForFinished(120000) && process.exitCode() == 0;
    }
    static void shell(const QString& command, const QString& folder = QString())
    {
        QProcess process;
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << command.toStdString() << ": " << process.readAllStandardError().toStdString();
    }
    static QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

    void showFolders(const QStringList& folders)
    {
        fixedSourceList->select(folders);
        delegate->scan(false);
        EXPECT_TRUE(waitUntil([&] { return settled(); }, 60000));
    }
    void startShowing(const QStringList& folders)
    {
        start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        controller()->window()->resize(1000, 700);
        showFolders(folders);
    }
    void quit()
    {
        delegate->applicationWillTerminate();
        delegate.reset();
    }

    // Marks the shown photo at `filePath` as mark() does, once its
    // thumbnail is there.
    void markAt(const QString& filePath)
    {
        ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(filePath).endsWith("thumbnail"); }, 60000))
            << filePath.toStdString();
        select({QFileInfo(filePath).fileName()});
        trigger(1);
        trigger(3);
        trigger(13);
        controller()->tagChanged({QStringLiteral("sea")});
        ASSERT_EQ(marksAt(filePath).section(' ', 1), "1 -90 3 sea thumbnail") << filePath.toStdString();
    }
    // "id flag angle stars keywords" of the photo at `filePath`.
    QString idAndMarks(const QString& filePath) const { return marksAt(filePath).section(' ', 0, 4); }
    // The same without the id.
    QString marksOnly(const QString& filePath) const { return marksAt(filePath).section(' ', 1, 4); }

    // The FAT image formatted anew (the card formatted in the camera).
    bool formatFat() const
    {
        QFile::remove(image);
        return QProcess::execute(mkfs,
                                 {QStringLiteral("-C"), QStringLiteral("-n"), QStringLiteral("CARD"), image,
                                  QStringLiteral("16384")})
            == 0;
    }
    bool mountFat()
    {
        mounted = QProcess::execute(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, root})
            == 0;
        return mounted && waitUntil([&] {
                   struct stat there {};
                   struct stat below {};
                   return ::stat(QFile::encodeName(root).constData(), &there) == 0
                       && ::stat(QFile::encodeName(QFileInfo(root).path()).constData(), &below) == 0
                       && there.st_dev != below.st_dev;
               });
    }
    void unmountFat()
    {
        if (!mounted)
            return;
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), root});
        mounted = false;
    }

    QTemporaryDir card{QStringLiteral("/dev/shm/larkspin-card-XXXXXX")};
    QString root;
    QString image;
    QString mkfs;
    bool mounted = false;
};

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
void PrintTo(Volume volume, std::ostream* os) { *os << nameOf(volume); }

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
