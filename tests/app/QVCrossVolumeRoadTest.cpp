// A photo keeps its marks when its file moves to another volume, whichever
// side the program sees first: a card root on a second file system (a tmpfs
// under /dev/shm, listed as a FAT card) beside the root vol/A in the home's.
// Photos flagged, turned, rated and given a keyword in the catalogue alone
// keep all four when they are moved across (running and closed), copied
// over with their times kept and deleted (the old root scanned first or
// last), renamed on the way or copied without their times (found by their
// content), put back from the Trash, and when their folder is renamed and
// some of them saved anew on the way, or the card's inodes are made anew
// and names swapped. A copy with both files kept, or one made while the
// card is unplugged, takes no marks.

#include "QVMovedPhotoRoadTestSupport.h"

#include "platform/Bookmark.h"
#include "platform/Localized.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

namespace {

using larkspin::test::waitUntil;

class CrossVolumeRoadTest : public larkspin::test::MovedPhotoRoadFixture {
protected:
    void SetUp() override
    {
        MovedPhotoRoadFixture::SetUp();
        struct stat here {};
        struct stat there {};
        if (!card.isValid() || ::stat(QFile::encodeName(path(QString())).constData(), &here) != 0
            || ::stat(QFile::encodeName(card.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            GTEST_SKIP() << "no second file system at /dev/shm";
        cardRoot = QFileInfo(card.path()).canonicalFilePath() + QStringLiteral("/CARD");
        ASSERT_TRUE(QDir().mkpath(cardRoot));
        plugIn();
        QVDatabase db(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        ASSERT_GT(db.insertFolderAliasWithData(platform::Bookmark::create(cardRoot), QVAliasTypeRemovable, cardRoot, 0),
                  0);
    }

    void plugIn() { table.mount({cardRoot, cardType, QStringLiteral("/dev/fake-card"), "CA4D-0001"}); }
    // The card taken out: its volume leaves the mount table and its mount
    // point goes.
    void unplug()
    {
        table.unmount(cardRoot);
        ASSERT_TRUE(QDir().rename(cardRoot, cardRoot + QStringLiteral(".out")));
    }
    void plugBackIn()
    {
        ASSERT_TRUE(QDir().rename(cardRoot + QStringLiteral(".out"), cardRoot));
        plugIn();
    }

    QString onCard(const QString& relative) const { return cardRoot + QLatin1Char('/') + relative; }

    // A photo of its own content (files of the same size and fingerprint
    // would be taken for one another).
    void writePhoto(const QString& filePath) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(filePath).path()));
        const QByteArray seed = QCryptographicHash::hash(filePath.toUtf8(), QCryptographicHash::Md5);
        QImage image(64 + quint8(seed.at(0)) % 32, 48, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(quint8(seed.at(1)), quint8(seed.at(2)), quint8(seed.at(3))));
        QPainter painter(&image);
        for (int i = 4; i < 16; ++i)
            painter.fillRect(quint8(seed.at(i)) % 60, i * 3, 4, 3, QColor::fromRgb(quint32(seed.at(i)) * 0x10101u));
        painter.end();
        ASSERT_TRUE(image.save(filePath, "JPEG", 90));
    }

    // Starts with the card's photos `names` shown (written here unless
    // `written`), marks each, and answers their marks by name.
    QHash<QString, QString> startWithMarkedCardPhotos(const QStringList& names, bool written = false)
    {
        for (const QString& name : names)
            if (!written)
                writePhoto(onCard(name));
        writePhoto(file(QStringLiteral("home.jpg")));
        addStoredRoot(QStringLiteral("vol/A"));
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        controller()->window()->resize(1000, 700);
        showCard();
        (void)d;
        QHash<QString, QString> marked;
        for (const QString& name : names) {
            EXPECT_TRUE(waitUntil([&] { return settled() && marksAt(onCard(name)).endsWith("thumbnail"); }, 30000))
                << name.toStdString();
            select({QFileInfo(name).fileName()});
            trigger(1);
            trigger(3);
            trigger(13);
            controller()->tagChanged({QStringLiteral("sea")});
            marked.insert(name, marksAt(onCard(name)));
            EXPECT_EQ(marked.value(name).section(' ', 1), "1 -90 3 sea thumbnail") << name.toStdString();
        }
        return marked;
    }

    void showFolders(const QStringList& folders)
    {
        fixedSourceList->select(folders);
        delegate->scan(false);
        EXPECT_TRUE(waitUntil([&] { return settled(); }, 30000));
    }
    void showCard() { showFolders({cardRoot}); }
    void showHome() { showFolders({path(QStringLiteral("vol/A"))}); }
    // Quits and starts again showing `folders`, `meanwhile` run while closed.
    void restartShowing(const QStringList& folders, const std::function<void()>& meanwhile)
    {
        delegate->applicationWillTerminate();
        delegate.reset();
        meanwhile();
        start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        showFolders(folders);
    }

    static void shell(const QString& command)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}), 0) << command.toStdString();
    }
    static QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

    // The marks of a photo without its id (a photo that took them back
    // has a new one) and without the thumbnail (built again later).
    static QString marksOnly(const QString& marks) { return marks.section(' ', 1, 4); }
    // How many rows of the catalogue name `name`.
    qint64 rowsNamed(const QString& name) const
    {
        QVDatabaseResultSet rows =
            db().executeQuery(QStringLiteral("select count(*) from ImageFile where FileName = ?"), {name});
        return rows.next() ? rows.value(0).toLongLong() : -1;
    }

    // The colour in the middle of the stored thumbnail of the photo
    // catalogued at `filePath`; invalid without one.
    QColor thumbnailColorAt(const QString& filePath) const
    {
        const qint64 id = marksAt(filePath).section(' ', 0, 0).toLongLong();
        QVDatabaseResultSet rows =
            delegate->mainThumbDb()->executeQuery(QStringLiteral("select Data from Thumbnail where FileId = ?"), {id});
        const QImage image = rows.next() ? QImage::fromData(rows.value(0).toByteArray()) : QImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    static bool isReddish(const QColor& color) { return color.isValid() && color.red() > 150 && color.blue() < 100; }
    static bool isBluish(const QColor& color) { return color.isValid() && color.blue() > 150 && color.red() < 100; }

    QTemporaryDir card{QStringLiteral("/dev/shm/larkspin-card-XXXXXX")};
    QString cardRoot;
    // The card's file system as the mount table tells it.
    QString cardType = QStringLiteral("vfat");
};

// A second volume of lasting inodes.
class StableVolumeRoadTest : public CrossVolumeRoadTest {
protected:
    StableVolumeRoadTest() { cardType = QStringLiteral("ext4"); }
};

// mv from the card to the home: while running with the card not shown, the
// row moves with its id when the home's new file is seen; while closed the
// same at the next start.
TEST_F(CrossVolumeRoadTest, AMoveToAnotherVolumeTakesTheRowAlong)
{
    const QHash<QString, QString> marked = startWithMarkedCardPhotos({"DCIM/a.jpg", "DCIM/b.jpg"});
    showHome();
    shell(QStringLiteral("mv %1 %2").arg(quoted(onCard("DCIM/a.jpg")), quoted(file("a.jpg"))));
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("a.jpg") == marked.value("DCIM/a.jpg"); }, 30000))
        << marks("a.jpg").toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("a.jpg")); }));
    EXPECT_EQ(marksAt(onCard("DCIM/a.jpg")), QString());

    restartShowing({path(QStringLiteral("vol/A"))},
                   [&] { shell(QStringLiteral("mv %1 %2").arg(quoted(onCard("DCIM/b.jpg")), quoted(file("b.jpg")))); });
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("b.jpg") == marked.value("DCIM/b.jpg"); }, 30000))
        << marks("b.jpg").toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("b.jpg")); }));
    EXPECT_EQ(rowsNamed(QStringLiteral("a.jpg")), 1);
    EXPECT_EQ(rowsNamed(QStringLiteral("b.jpg")), 1);
    expectConsistentCatalogue();
}

// A card folder copied to the home with its times kept, then deleted, while
// closed: seen from either side first, every photo keeps its marks.
TEST_F(CrossVolumeRoadTest, ACopiedThenDeletedFolderKeepsItsMarksWhicheverRootIsScannedFirst)
{
    const QHash<QString, QString> marked =
        startWithMarkedCardPhotos({"ONE/a.jpg", "ONE/b.jpg", "TWO/c.jpg", "TWO/d.jpg"});
    const QString home = path(QStringLiteral("vol/A"));
    const auto copyAndDelete = [&](const char* folder) {
        shell(QStringLiteral("cp -a %1 %2 && rm -r %1").arg(quoted(onCard(QLatin1String(folder))), quoted(home)));
    };

    // The card first: its rows go and leave their marks, which the home's
    // new files take back.
    restartShowing({cardRoot}, [&] { copyAndDelete("ONE"); });
    EXPECT_EQ(marksAt(onCard("ONE/a.jpg")), QString());
    showHome();
    for (const char* name : {"a.jpg", "b.jpg"})
        EXPECT_TRUE(waitUntil(
            [&] { return settled() && marksOnly(marks(QStringLiteral("ONE/") + QLatin1String(name))) ==
                                        marksOnly(marked.value(QStringLiteral("ONE/") + QLatin1String(name))); },
            30000))
            << name << " " << marks(QStringLiteral("ONE/") + QLatin1String(name)).toStdString();

    // The home first: the card's rows move there, ids and all.
    restartShowing({home}, [&] { copyAndDelete("TWO"); });
    for (const char* name : {"c.jpg", "d.jpg"})
        EXPECT_TRUE(waitUntil(
            [&] { return settled() && marks(QStringLiteral("TWO/") + QLatin1String(name)) ==
                                        marked.value(QStringLiteral("TWO/") + QLatin1String(name)); },
            30000))
            << name << " " << marks(QStringLiteral("TWO/") + QLatin1String(name)).toStdString();
    showCard();
    EXPECT_EQ(marksAt(onCard("TWO/c.jpg")), QString());
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        EXPECT_EQ(rowsNamed(QLatin1String(name)), 1) << name;
    expectConsistentCatalogue();
}

// A new name on the way keeps the time; a copy without its time keeps the
// name: both are found by the file's content.
TEST_F(CrossVolumeRoadTest, ARenamedOrRetimedCopyIsFoundByItsContent)
{
    const QHash<QString, QString> marked = startWithMarkedCardPhotos({"a.jpg", "b.jpg", "c.jpg"});
    restartShowing({path(QStringLiteral("vol/A"))}, [&] {
        shell(QStringLiteral("mv %1 %2").arg(quoted(onCard("a.jpg")), quoted(file("renamed.jpg"))));
        shell(QStringLiteral("cp %1 %2 && touch -d 2001-01-01 %2 && rm %1").arg(quoted(onCard("b.jpg")),
                                                                                quoted(file("b.jpg"))));
    });
    EXPECT_TRUE(waitUntil([&] { return settled() && marks("renamed.jpg") == marked.value("a.jpg"); }, 30000))
        << marks("renamed.jpg").toStdString();
    EXPECT_TRUE(waitUntil([&] { return settled() && marks("b.jpg").section(' ', 0, 4) ==
                                                      marked.value("b.jpg").section(' ', 0, 4); }, 30000))
        << marks("b.jpg").toStdString();

    // Seen gone first, the content still finds its marks.
    restartShowing({cardRoot}, [&] {
        shell(QStringLiteral("cp %1 %2 && touch -d 2001-01-01 %2 && rm %1").arg(quoted(onCard("c.jpg")),
                                                                                quoted(file("new name.jpg"))));
    });
    showHome();
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(marks("new name.jpg")) == marksOnly(marked.value("c.jpg")); },
                          30000))
        << marks("new name.jpg").toStdString();
    expectConsistentCatalogue();
}

// A copy is a new photo: kept beside its original, or made while the card
// is unplugged and the card back with the file, it takes no marks.
TEST_F(CrossVolumeRoadTest, ACopyTakesNoMarks)
{
    const QHash<QString, QString> marked = startWithMarkedCardPhotos({"a.jpg", "b.jpg"});
    shell(QStringLiteral("cp -a %1 %2").arg(quoted(onCard("a.jpg")), quoted(file("a.jpg"))));
    showHome();
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("a.jpg").endsWith("thumbnail"); }, 30000));
    EXPECT_EQ(marks("a.jpg").section(' ', 1, 4), "0 0 0 ");
    showCard();
    EXPECT_EQ(marksAt(onCard("a.jpg")), marked.value("a.jpg"));

    restartShowing({path(QStringLiteral("vol/A"))}, [&] {
        shell(QStringLiteral("cp -a %1 %2").arg(quoted(onCard("b.jpg")), quoted(file("b.jpg"))));
        unplug();
    });
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("b.jpg").endsWith("thumbnail"); }, 30000));
    EXPECT_EQ(marks("b.jpg").section(' ', 1, 4), "0 0 0 ");
    restartShowing({path(QStringLiteral("vol/A")), cardRoot}, [&] { plugBackIn(); });
    EXPECT_EQ(marks("b.jpg").section(' ', 1, 4), "0 0 0 ");
    EXPECT_EQ(marksAt(onCard("b.jpg")), marked.value("b.jpg"));
    expectConsistentCatalogue();
}

// A catalogue damaged while the card is out: the marks of the card's photos
// read back from it wait for the card, as the card's rows would have with a
// whole catalogue. Copies of them at home take nothing; the card back, its
// photos have their marks.
TEST_F(CrossVolumeRoadTest, MarksReadBackWhileTheCardIsOutWaitForTheCard)
{
    const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    const QHash<QString, QString> marked = startWithMarkedCardPhotos(names);
    delegate->applicationWillTerminate();
    delegate.reset();
    for (const QString& name : names)
        shell(QStringLiteral("cp -a %1 %2").arg(quoted(onCard(name)), quoted(file(name))));
    unplug();
    // Past the tick of the file system's clock, a page of the EXIF rows.
    QThread::msleep(20);
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    qint64 page = 0;
    {
        QVDatabase catalogue(files);
        ASSERT_TRUE(catalogue.open());
        QVDatabaseResultSet rows = catalogue.executeQuery(
            QStringLiteral("select pageno from dbstat where name = 'Exif' order by pageno limit 1"));
        ASSERT_TRUE(rows.next());
        page = rows.value(0).toLongLong();
    }
    ASSERT_TRUE(larkspin::test::writeBytes(files, larkspin::test::randomBytes(4096, 91), (page - 1) * 4096));

    QStringList alerts;
    QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
    services.showAlert = [&alerts](QVAppDelegate&, const QString& message, const QString&) { alerts << message; };
    start(services);
    controller()->showWindow();
    ASSERT_EQ(alerts, QStringList{platform::localized("CatalogueSetAside")});
    showHome();
    for (const QString& name : names) {
        ASSERT_TRUE(waitUntil([&] { return settled() && marks(name).endsWith("thumbnail"); }, 30000));
        EXPECT_EQ(marks(name).section(' ', 1, 4), "0 0 0 ") << name.toStdString();
    }

    restartShowing({path(QStringLiteral("vol/A")), cardRoot}, [&] { plugBackIn(); });
    for (const QString& name : names) {
        EXPECT_TRUE(waitUntil(
            [&] { return settled() && marksOnly(marksAt(onCard(name))) == marksOnly(marked.value(name)); }, 30000))
            << marksAt(onCard(name)).toStdString();
        EXPECT_EQ(marks(name).section(' ', 1, 4), "0 0 0 ") << name.toStdString();
    }
}

// A copy catalogued as a new photo while its original was still there takes
// the original's marks once the original is seen gone (an import from a
// card, then the card emptied), shown at once where it is shown.
TEST_F(CrossVolumeRoadTest, ACopyCataloguedFirstTakesTheMarksWhenTheOriginalGoes)
{
    const QHash<QString, QString> marked = startWithMarkedCardPhotos({"a.jpg"});
    shell(QStringLiteral("cp -a %1 %2").arg(quoted(onCard("a.jpg")), quoted(file("a.jpg"))));
    showFolders({cardRoot, path(QStringLiteral("vol/A"))});
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("a.jpg").endsWith("thumbnail"); }, 30000));
    const QString copy = marks("a.jpg");
    ASSERT_EQ(copy.section(' ', 1, 4), "0 0 0 ");
    ASSERT_TRUE(QFile::remove(onCard("a.jpg")));
    ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(onCard("a.jpg")).isEmpty(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(marks("a.jpg")) == marksOnly(marked.value("a.jpg")); },
                          30000))
        << marks("a.jpg").toStdString();
    EXPECT_EQ(marks("a.jpg").section(' ', 0, 0), copy.section(' ', 0, 0));
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("a.jpg")); }));
    EXPECT_EQ(rowsNamed(QStringLiteral("a.jpg")), 1);
}

// A folder renamed and two of its photos saved by other programs on the way,
// while closed: the photos found by their files carry the others, which keep
// their capture times as a camera wrote them, read again with their marks.
TEST_F(CrossVolumeRoadTest, AFolderRenamedWithPhotosSavedOnTheWayKeepsEveryMark)
{
    const QStringList names{"Sub/a.jpg", "Sub/b.jpg", "Sub/c.jpg", "Sub/d.jpg"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        writePhoto(onCard(names.at(i)));
        ASSERT_TRUE(
            exifTool(onCard(names.at(i)), {QStringLiteral("-DateTimeOriginal=2026:05:0%1 10:00:00").arg(i + 1)}));
    }
    const QHash<QString, QString> marked = startWithMarkedCardPhotos(names, true);
    restartShowing({cardRoot}, [&] {
        ASSERT_TRUE(QDir().rename(onCard("Sub"), onCard("Sub2")));
        ASSERT_TRUE(exifTool(onCard("Sub2/a.jpg"), {QStringLiteral("-Keywords+=walk")}));
        shell(QStringLiteral("convert %1 -quality 70 %1").arg(quoted(onCard("Sub2/b.jpg"))));
    });
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        const QString now = QStringLiteral("Sub2/") + QLatin1String(name);
        const QString before = QStringLiteral("Sub/") + QLatin1String(name);
        EXPECT_TRUE(waitUntil([&] { return settled() && marksAt(onCard(now)).section(' ', 0, 4) ==
                                                          marked.value(before).section(' ', 0, 4); }, 30000))
            << name << " " << marksAt(onCard(now)).toStdString();
    }
    const QVImageFileItem::Ptr saved = photo(QStringLiteral("b.jpg"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileSize(), quint64(QFileInfo(onCard("Sub2/b.jpg")).size()));
    expectConsistentCatalogue();
}

// A card whose inode numbers were made anew (as a FAT card's are at each
// mount) and two names swapped while closed: the marks follow the files.
TEST_F(CrossVolumeRoadTest, InodesMadeAnewAndNamesSwappedKeepTheMarksWithTheFiles)
{
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    QHash<QString, QString> marked = startWithMarkedCardPhotos({"a.jpg"});
    for (const QString& name : {QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        writePhoto(onCard(name));
        ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(onCard(name)).endsWith("thumbnail"); }, 30000));
        marked.insert(name, marksAt(onCard(name)));
    }
    ASSERT_NE(QFileInfo(onCard("a.jpg")).size(), QFileInfo(onCard("b.jpg")).size());
    restartShowing({cardRoot}, [&] {
        for (const QString& name : names)
            shell(QStringLiteral("cp -p %1 %1.new && mv %1.new %1").arg(quoted(onCard(name))));
        shell(QStringLiteral("mv %1 %3 && mv %2 %1 && mv %3 %2")
                  .arg(quoted(onCard("a.jpg")), quoted(onCard("b.jpg")), quoted(onCard("t.jpg"))));
    });
    EXPECT_TRUE(waitUntil(
        [&] {
            return settled() && marksAt(onCard("b.jpg")).section(' ', 0, 4) == marked.value("a.jpg").section(' ', 0, 4)
                && marksAt(onCard("a.jpg")).section(' ', 0, 4) == marked.value("b.jpg").section(' ', 0, 4)
                && marksAt(onCard("c.jpg")).section(' ', 0, 4) == marked.value("c.jpg").section(' ', 0, 4);
        },
        30000))
        << marksAt(onCard("a.jpg")).toStdString() << " / " << marksAt(onCard("b.jpg")).toStdString() << " / "
        << marksAt(onCard("c.jpg")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("b.jpg")); }));
    expectConsistentCatalogue();
}

// A card through FUSE (as exFAT cards are mounted), whose daemon numbers the
// files anew at each mount.
class FuseCardRoadTest : public CrossVolumeRoadTest {
protected:
    FuseCardRoadTest() { cardType = QStringLiteral("fuseblk"); }
};

// Mounted anew, the card numbered its files again from the start, so each
// name got its old number back whatever file it holds now: two photos whose
// names were swapped hold the numbers of the other's row, one photo that
// stayed holds its own, one copied anew holds a new one. The marks follow
// the files.
TEST_F(FuseCardRoadTest, ACardMountedAnewFollowsASwapThoughNamesKeptTheirNumbers)
{
    const QString folder = QStringLiteral("DCIM/100CAMRA/");
    const QStringList names{folder + "a.jpg", folder + "b.jpg", folder + "c.jpg", folder + "d.jpg"};
    QHash<QString, QString> marked = startWithMarkedCardPhotos({names.at(0)});
    for (const QString& name : names.mid(1)) {
        writePhoto(onCard(name));
        ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(onCard(name)).endsWith("thumbnail"); }, 30000));
        marked.insert(name, marksAt(onCard(name)));
    }
    ASSERT_NE(QFileInfo(onCard(names.at(0))).size(), QFileInfo(onCard(names.at(1))).size());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(onCard(names.at(0))).constData(), &before), 0);
    restartShowing({cardRoot}, [&] {
        // Written into the files in place: each name keeps its inode.
        shell(QStringLiteral("cp -p %1 %3 && cp -p %2 %1 && cp -p %3 %2 && rm %3")
                  .arg(quoted(onCard(names.at(0))), quoted(onCard(names.at(1))), quoted(onCard(folder + "t.jpg"))));
        shell(QStringLiteral("cp -p %1 %1.new && mv %1.new %1").arg(quoted(onCard(names.at(3)))));
    });
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(onCard(names.at(0))).constData(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
    const QHash<QString, QString> expected{{names.at(0), names.at(1)}, {names.at(1), names.at(0)},
                                           {names.at(2), names.at(2)}, {names.at(3), names.at(3)}};
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!settled())
                return false;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                if (marksAt(onCard(it.value())).section(' ', 0, 4) != marked.value(it.key()).section(' ', 0, 4))
                    return false;
            return true;
        },
        30000));
    for (const QString& name : names)
        EXPECT_EQ(marksAt(onCard(name)).section(' ', 0, 4), marked.value(expected.key(name)).section(' ', 0, 4))
            << name.toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("b.jpg")); }));
    expectConsistentCatalogue();
}

// Two photos of one size and one time (a red one and a blue one) swapped on
// a card whose inodes were made anew: their contents tell them apart, and
// each keeps its marks and its thumbnail.
TEST_F(FuseCardRoadTest, TwoPhotosOfOneSizeAndTimeSwappedKeepTheirMarksAndThumbnails)
{
    const QString a = onCard(QStringLiteral("a.jpg"));
    const QString b = onCard(QStringLiteral("b.jpg"));
    for (const auto& [filePath, color] : {std::pair{a, QColor(Qt::red)}, std::pair{b, QColor(Qt::blue)}}) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(filePath, "JPEG", 90));
    }
    {
        QFile one(a);
        QFile other(b);
        const qint64 size = std::max(one.size(), other.size()) + 16;
        ASSERT_TRUE(one.resize(size) && other.resize(size));
    }
    shell(QStringLiteral("touch -d '2023-03-04 05:06:07' %1 %2").arg(quoted(a), quoted(b)));
    QHash<QString, QString> marked = startWithMarkedCardPhotos({QStringLiteral("a.jpg")}, true);
    ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(b).endsWith("thumbnail"); }, 30000));
    marked.insert(QStringLiteral("b.jpg"), marksAt(b));
    ASSERT_TRUE(isReddish(thumbnailColorAt(a))) << thumbnailColorAt(a).name().toStdString();
    ASSERT_TRUE(isBluish(thumbnailColorAt(b))) << thumbnailColorAt(b).name().toStdString();

    restartShowing({cardRoot}, [&] {
        for (const QString& filePath : {a, b})
            shell(QStringLiteral("cp -p %1 %1.new && mv %1.new %1").arg(quoted(filePath)));
        shell(QStringLiteral("mv %1 %3 && mv %2 %1 && mv %3 %2").arg(quoted(a), quoted(b), quoted(onCard("t.jpg"))));
    });
    EXPECT_TRUE(waitUntil(
        [&] {
            return settled() && marksAt(b).section(' ', 0, 4) == marked.value("a.jpg").section(' ', 0, 4)
                && marksAt(a).section(' ', 0, 4) == marked.value("b.jpg").section(' ', 0, 4);
        },
        30000))
        << marksAt(a).toStdString() << " / " << marksAt(b).toStdString();
    EXPECT_TRUE(waitUntil([&] { return settled() && isReddish(thumbnailColorAt(b)) && isBluish(thumbnailColorAt(a)); },
                          30000))
        << thumbnailColorAt(a).name().toStdString() << " / " << thumbnailColorAt(b).name().toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("b.jpg")); }));
    expectConsistentCatalogue();
}

// On a volume whose inodes last, a folder's photos that all hold other
// inodes than on record are other files put under their names: the photos,
// moved aside while closed, keep their marks, and the new files take none.
TEST_F(StableVolumeRoadTest, OtherFilesUnderThePhotosNamesTakeNoMarks)
{
    const QStringList names{"a.jpg", "b.jpg"};
    const QHash<QString, QString> marked = startWithMarkedCardPhotos(names);
    restartShowing({cardRoot}, [&] {
        for (const QString& name : names) {
            shell(QStringLiteral("mkdir -p %1 && mv %2 %1/").arg(quoted(onCard("old")), quoted(onCard(name))));
            writePhoto(onCard("new/" + name));
            shell(QStringLiteral("mv %1 %2").arg(quoted(onCard("new/" + name)), quoted(onCard(name))));
        }
    });
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(waitUntil(
            [&] { return settled() && marksOnly(marksAt(onCard("old/" + name))) == marksOnly(marked.value(name)); },
            30000))
            << marksAt(onCard("old/" + name)).toStdString();
        EXPECT_EQ(rowsNamed(name), 2);
        EXPECT_NE(marksOnly(marksAt(onCard(name))), marksOnly(marked.value(name)));
    }
    expectConsistentCatalogue();
}

// Moved to the Trash by a file manager and put back, running and closed:
// the photo takes its marks back.
TEST_F(CrossVolumeRoadTest, APhotoPutBackFromTheTrashTakesItsMarksBack)
{
    const QHash<QString, QString> marked = startWithMarkedCardPhotos({"a.jpg", "b.jpg"});
    const QString trash = card.path() + QStringLiteral("/.Trash-1000/files");
    ASSERT_TRUE(QDir().mkpath(trash));
    ASSERT_TRUE(QFile::rename(onCard("a.jpg"), trash + QStringLiteral("/a.jpg")));
    ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(onCard("a.jpg")).isEmpty(); }, 30000));
    ASSERT_TRUE(QFile::rename(trash + QStringLiteral("/a.jpg"), onCard("a.jpg")));
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(marksAt(onCard("a.jpg"))) == marksOnly(marked.value("a.jpg")); },
                          30000))
        << marksAt(onCard("a.jpg")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownMarked(QStringLiteral("a.jpg")); }));

    restartShowing({cardRoot}, [&] { ASSERT_TRUE(QFile::rename(onCard("b.jpg"), trash + QStringLiteral("/b.jpg"))); });
    ASSERT_TRUE(marksAt(onCard("b.jpg")).isEmpty());
    restartShowing({cardRoot}, [&] { ASSERT_TRUE(QFile::rename(trash + QStringLiteral("/b.jpg"), onCard("b.jpg"))); });
    EXPECT_TRUE(waitUntil([&] { return settled() && marksOnly(marksAt(onCard("b.jpg"))) == marksOnly(marked.value("b.jpg")); },
                          30000))
        << marksAt(onCard("b.jpg")).toStdString();
    expectConsistentCatalogue();
}

} // namespace
