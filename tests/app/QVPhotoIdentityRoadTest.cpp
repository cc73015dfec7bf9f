// A photo stays the same photo whatever program saves, renames or moves its
// file: a photo flagged, turned, rated and given a keyword in the catalogue
// alone keeps its row, and with it all four values, when its file is saved
// anew by another program (in place or through a new file renamed over it),
// when names are swapped, when hard links move, when it is copied to its
// new place and deleted at the old one, when it moves to another root, and
// when a rating of many photos is cut short. The file's own values are read
// anew; the turn follows the file only when the file's orientation changed.

#include "QVMovedPhotoRoadTestSupport.h"

#include "core/QVUtilitiesImage.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::waitUntil;

class PhotoIdentityRoadTest : public larkspin::test::MovedPhotoRoadFixture {
protected:
    // Photos as a camera writes them: an orientation tag of 1 and a date
    // taken in 2020.
    QVAppDelegate& startWithCameraPhotos(const QStringList& names, const QVariantList& groupTypes = {5})
    {
        return startWithPhotos(names, groupTypes, [](const QString& photo) {
            ASSERT_TRUE(exifTool(photo, {QStringLiteral("-Orientation#=1"),
                                         QStringLiteral("-DateTimeOriginal=2020:06:01 12:00:00")}));
        });
    }
    // Marks `relative` once its thumbnail is there; answers its marks.
    QString markWhenShown(const QString& relative)
    {
        EXPECT_TRUE(waitUntil([&] { return settled() && marks(relative).endsWith("thumbnail"); }, 30000));
        const QString marked = mark(relative);
        EXPECT_EQ(marked.section(' ', 1), "1 -90 3 sea thumbnail");
        return marked;
    }
    // Runs the tool on `photo` with `arguments` as they stand.
    static bool runTool(QStringList arguments)
    {
        QProcess process;
        process.start(QString::fromLatin1(QVExifToolManager::systemToolPath), arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    }
    static ino_t inodeOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
    static void renameFile(const QString& from, const QString& to)
    {
        ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
            << from.toStdString();
    }
    // Whether the catalogue and the browser hold `relative` with `marks`,
    // read from the file as it is now.
    bool keptAndReread(const QString& relative, const QString& expected) const
    {
        const QVImageFileItem::Ptr shown = photo(QFileInfo(relative).fileName());
        return settled() && marks(relative) == expected && shown
            && shown->fileSize() == quint64(QFileInfo(file(relative)).size());
    }
};

// (An editor's save writes a temporary file and renames it over the photo;
// the tool's plain overwrite does the same. Both give the photo's path a new
// inode, size and time.)
TEST_F(PhotoIdentityRoadTest, AFileSavedAnewByAnotherProgramKeepsItsRowAndIsReadAgain)
{
    startWithCameraPhotos({"one.jpg", "two.jpg"});
    const QString one = markWhenShown(QStringLiteral("one.jpg"));
    const QString two = markWhenShown(QStringLiteral("two.jpg"));

    // While running, the tool's own overwrite; its value shows.
    const ino_t before = inodeOf(file(QStringLiteral("one.jpg")));
    ASSERT_TRUE(exifTool(file(QStringLiteral("one.jpg")), {QStringLiteral("-Artist=Someone")}));
    ASSERT_NE(inodeOf(file(QStringLiteral("one.jpg"))), before);
    ASSERT_TRUE(waitUntil([&] { return keptAndReread(QStringLiteral("one.jpg"), one); }, 30000))
        << marks(QStringLiteral("one.jpg")).toStdString();
    EXPECT_EQ(db().tiffDataWithFileIdAndFields(photo(QStringLiteral("one.jpg"))->fileId(), {QStringLiteral("Artist")})
                  .toList()
                  .value(0)
                  .toString(),
              "Someone");
    EXPECT_TRUE(shownMarked(QStringLiteral("one.jpg")));

    // While closed, a temporary file renamed over the photo.
    restart([&] {
        const QString temporary = file(QStringLiteral(".two.jpg.tmp"));
        ASSERT_TRUE(runTool({QStringLiteral("-Artist=Editor"), QStringLiteral("-o"), temporary,
                             file(QStringLiteral("two.jpg"))}));
        renameFile(temporary, file(QStringLiteral("two.jpg")));
    });
    ASSERT_TRUE(waitUntil([&] { return keptAndReread(QStringLiteral("two.jpg"), two); }, 30000))
        << marks(QStringLiteral("two.jpg")).toStdString();
    EXPECT_EQ(marks(QStringLiteral("one.jpg")), one);
    EXPECT_TRUE(shownMarked(QStringLiteral("two.jpg")));
    expectConsistentCatalogue();
}

// A rewrite in place keeps the inode but not the size or time; the turn
// stays unless the file's orientation changed, which takes the file's.
TEST_F(PhotoIdentityRoadTest, AFileRewrittenInPlaceKeepsItsTurnUnlessItsOrientationChanged)
{
    startWithCameraPhotos({"one.jpg", "two.jpg", "three.jpg"});
    const QString one = markWhenShown(QStringLiteral("one.jpg"));
    const QString two = markWhenShown(QStringLiteral("two.jpg"));
    const QString three = markWhenShown(QStringLiteral("three.jpg"));
    const auto inPlace = [&](const char* name, const char* argument) {
        const ino_t before = inodeOf(file(QLatin1String(name)));
        ASSERT_TRUE(runTool({QLatin1String(argument), QStringLiteral("-overwrite_original_in_place"),
                             file(QLatin1String(name))}));
        ASSERT_EQ(inodeOf(file(QLatin1String(name))), before);
    };

    inPlace("one.jpg", "-Artist=Someone");
    ASSERT_TRUE(waitUntil([&] { return keptAndReread(QStringLiteral("one.jpg"), one); }, 30000))
        << marks(QStringLiteral("one.jpg")).toStdString();

    restart([&] { inPlace("two.jpg", "-Artist=Someone"); });
    ASSERT_TRUE(waitUntil([&] { return keptAndReread(QStringLiteral("two.jpg"), two); }, 30000))
        << marks(QStringLiteral("two.jpg")).toStdString();

    // An editor turned the photo by its tag: its angle is the file's.
    const double turned = QVUtilitiesImage::orientationToAngle(8);
    ASSERT_NE(turned, -90.0);
    QString expected = three;
    expected.replace(QStringLiteral(" -90 "), QStringLiteral(" %1 ").arg(turned));
    inPlace("three.jpg", "-Orientation#=8");
    ASSERT_TRUE(waitUntil([&] { return keptAndReread(QStringLiteral("three.jpg"), expected); }, 30000))
        << marks(QStringLiteral("three.jpg")).toStdString();
    expectConsistentCatalogue();
}

// The date taken changed by another program's save: the photo regroups
// under its new year, with its marks.
TEST_F(PhotoIdentityRoadTest, ANewDateTakenRegroupsThePhotoWithItsMarks)
{
    startWithCameraPhotos({"one.jpg", "two.jpg"}, {3});
    const QString one = markWhenShown(QStringLiteral("one.jpg"));
    const auto groupOf = [&](const QString& name) {
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& shown : *leaf->imageFiles())
                if (shown->fileName() == name)
                    return leaf->displayName();
        return QString();
    };
    ASSERT_TRUE(groupOf(QStringLiteral("one.jpg")).contains(QStringLiteral("2020")));
    ASSERT_TRUE(exifTool(file(QStringLiteral("one.jpg")), {QStringLiteral("-DateTimeOriginal=2011:01:01 10:00:00")}));
    ASSERT_TRUE(waitUntil(
        [&] {
            return keptAndReread(QStringLiteral("one.jpg"), one)
                && groupOf(QStringLiteral("one.jpg")).contains(QStringLiteral("2011"));
        },
        30000))
        << marks(QStringLiteral("one.jpg")).toStdString() << " " << groupOf(QStringLiteral("one.jpg")).toStdString();
    EXPECT_TRUE(shownMarked(QStringLiteral("one.jpg")));
    EXPECT_TRUE(groupOf(QStringLiteral("two.jpg")).contains(QStringLiteral("2020")));
}

// The program's own write of a rating gives the file a new inode; the
// photo is still followed when its folder is renamed while closed.
TEST_F(PhotoIdentityRoadTest, APhotoRatedIntoItsFileIsFollowedWhenItsFolderMoves)
{
    startWithCameraPhotos({"X/one.jpg"});
    const QString marked = markWhenShown(QStringLiteral("X/one.jpg"));
    const ino_t before = inodeOf(file(QStringLiteral("X/one.jpg")));
    delegate->setDontAutoSyncIPTC(false);
    select({QStringLiteral("one.jpg")});
    trigger(14); // Ctrl+4, written into the file
    ASSERT_TRUE(waitUntil([&] { return settled() && fileValue(file(QStringLiteral("X/one.jpg")), "-Rating") == 4; },
                          30000));
    ASSERT_NE(inodeOf(file(QStringLiteral("X/one.jpg"))), before);
    QString expected = marked;
    expected.replace(QStringLiteral(" 3 sea "), QStringLiteral(" 4 sea "));
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(QStringLiteral("X/one.jpg")) == expected; }, 30000))
        << marks(QStringLiteral("X/one.jpg")).toStdString();

    restart([&] { ASSERT_TRUE(QDir().rename(file(QStringLiteral("X")), file(QStringLiteral("Z")))); });
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(QStringLiteral("Z/one.jpg")) == expected; }, 30000))
        << marks(QStringLiteral("Z/one.jpg")).toStdString();
    EXPECT_EQ(marks(QStringLiteral("X/one.jpg")), QString());
    expectConsistentCatalogue();
}

// Names swapped through a third (mv a t; mv b a; mv t b), while closed and
// while running: each row goes with its own file.
TEST_F(PhotoIdentityRoadTest, SwappedNamesKeepBothPhotosEachWithItsMarks)
{
    startWithCameraPhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const QString a = markWhenShown(QStringLiteral("a.jpg"));
    const QString b = markWhenShown(QStringLiteral("b.jpg"));
    // c keeps only a flag, so that the two of a pair differ in more than id.
    select({QStringLiteral("c.jpg")});
    trigger(1);
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(QStringLiteral("c.jpg")).section(' ', 1, 2) == "1 0"; }));
    const QString c = marks(QStringLiteral("c.jpg"));
    const QString d = marks(QStringLiteral("d.jpg"));
    const auto swap = [&](const char* first, const char* second) {
        renameFile(file(QLatin1String(first)), file(QStringLiteral("t.jpg")));
        renameFile(file(QLatin1String(second)), file(QLatin1String(first)));
        renameFile(file(QStringLiteral("t.jpg")), file(QLatin1String(second)));
    };

    restart([&] { swap("a.jpg", "b.jpg"); });
    ASSERT_TRUE(waitUntil(
        [&] { return settled() && marks(QStringLiteral("a.jpg")) == b && marks(QStringLiteral("b.jpg")) == a; }, 30000))
        << marks(QStringLiteral("a.jpg")).toStdString() << " / " << marks(QStringLiteral("b.jpg")).toStdString();

    swap("c.jpg", "d.jpg");
    ASSERT_TRUE(waitUntil(
        [&] { return settled() && marks(QStringLiteral("c.jpg")) == d && marks(QStringLiteral("d.jpg")) == c; }, 30000))
        << marks(QStringLiteral("c.jpg")).toStdString() << " / " << marks(QStringLiteral("d.jpg")).toStdString();
    EXPECT_EQ(listedPhotos(), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    expectConsistentCatalogue();
}

// Identity beyond one inode on one volume: two hard links of one file keep
// a row each; a copy to the new place and a delete at the old (time kept)
// is found by name, size, time and content; a photo moved to another root
// while closed takes its row there.
TEST_F(PhotoIdentityRoadTest, HardLinksCopiesAndMovesToAnotherRootKeepTheirRows)
{
    addStoredRoot(QStringLiteral("vol/B"));
    startWithCameraPhotos({"X/one.jpg", "Y/copied.jpg", "elsewhere.jpg"});
    ASSERT_EQ(::link(QFile::encodeName(file(QStringLiteral("X/one.jpg"))).constData(),
                     QFile::encodeName(file(QStringLiteral("X/link.jpg"))).constData()),
              0);
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(QStringLiteral("X/link.jpg")).endsWith("thumbnail"); }, 30000));
    const QString one = markWhenShown(QStringLiteral("X/one.jpg"));
    const QString link = marks(QStringLiteral("X/link.jpg"));
    ASSERT_EQ(link.section(' ', 1), "0 0 0  thumbnail");
    const QString copied = markWhenShown(QStringLiteral("Y/copied.jpg"));
    const QString elsewhere = markWhenShown(QStringLiteral("elsewhere.jpg"));

    restart([&] {
        ASSERT_TRUE(QDir().rename(file(QStringLiteral("X")), file(QStringLiteral("Z"))));
        mkdir(QStringLiteral("vol/A/W"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), file(QStringLiteral("Y/copied.jpg")),
                                                           file(QStringLiteral("W/copied.jpg"))}),
                  0);
        ASSERT_TRUE(QDir(file(QStringLiteral("Y"))).removeRecursively());
        renameFile(file(QStringLiteral("elsewhere.jpg")), path(QStringLiteral("vol/B/elsewhere.jpg")));
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            return settled() && marks(QStringLiteral("Z/one.jpg")) == one && marks(QStringLiteral("Z/link.jpg")) == link
                && marks(QStringLiteral("W/copied.jpg")) == copied
                && marksAt(path(QStringLiteral("vol/B/elsewhere.jpg"))) == elsewhere;
        },
        30000))
        << marks(QStringLiteral("Z/one.jpg")).toStdString() << " / " << marks(QStringLiteral("Z/link.jpg")).toStdString()
        << " / " << marks(QStringLiteral("W/copied.jpg")).toStdString() << " / "
        << marksAt(path(QStringLiteral("vol/B/elsewhere.jpg"))).toStdString();
    EXPECT_EQ(marks(QStringLiteral("elsewhere.jpg")), QString());
    expectConsistentCatalogue();
}

// A photo's path that holds a text now, or a link out of every root, holds
// no photo: the photo is gone and its marks wait for its file, which takes
// them back when it is there again.
TEST_F(PhotoIdentityRoadTest, APathThatHoldsNoPhotoNowLosesThePhotoButNotItsMarks)
{
    startWithCameraPhotos({"one.jpg", "two.jpg", "three.jpg"});
    const QString one = markWhenShown(QStringLiteral("one.jpg"));
    const QString two = markWhenShown(QStringLiteral("two.jpg"));
    mkdir(QStringLiteral("outside"));
    const QString savedOne = path(QStringLiteral("outside/one.jpg"));
    const QString savedTwo = path(QStringLiteral("outside/two.jpg"));
    restart([&] {
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), file(QStringLiteral("one.jpg")),
                                                           file(QStringLiteral("two.jpg")), path("outside")}),
                  0);
        // A text written over the photo in place, and a link to a copy of
        // the photo outside the roots put in its place.
        QFile text(file(QStringLiteral("one.jpg")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write("not a photo any more\n");
        text.close();
        ASSERT_TRUE(QFile::remove(file(QStringLiteral("two.jpg"))));
        ASSERT_TRUE(QFile::link(savedTwo, file(QStringLiteral("two.jpg"))));
    });
    ASSERT_TRUE(waitUntil([&] { return settled() && listedPhotos() == QStringList{"three.jpg"}; }, 30000))
        << listedPhotos().join(' ').toStdString();
    EXPECT_EQ(marks(QStringLiteral("one.jpg")), QString());
    EXPECT_EQ(marks(QStringLiteral("two.jpg")), QString());

    restart([&] {
        for (const QString& name : {QStringLiteral("one.jpg"), QStringLiteral("two.jpg")})
            ASSERT_TRUE(QFile::remove(file(name)));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), savedOne, savedTwo, path("vol/A")}), 0);
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            return settled() && marks(QStringLiteral("one.jpg")).section(' ', 1, 4) == one.section(' ', 1, 4)
                && marks(QStringLiteral("two.jpg")).section(' ', 1, 4) == two.section(' ', 1, 4);
        },
        30000))
        << marks(QStringLiteral("one.jpg")).toStdString() << " / " << marks(QStringLiteral("two.jpg")).toStdString();
    expectConsistentCatalogue();
}

// A rating of many photos cut short leaves some files rewritten by the tool
// (new inode, size and time) and the rest as they were: at the next start
// every photo keeps its flag and turn. (Each photo has a capture time of
// its own, as a camera writes them: one that several photos share tells
// none of them apart.)
TEST_F(PhotoIdentityRoadTest, ARatingCutShortLosesNoPhotosMarks)
{
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QStringLiteral("p%1.jpg").arg(i);
    startWithPhotos(names, {5}, [](const QString& photo) {
        const QString second = QFileInfo(photo).completeBaseName().mid(1);
        ASSERT_TRUE(exifTool(photo, {QStringLiteral("-Orientation#=1"),
                                     QStringLiteral("-DateTimeOriginal=2020:06:01 12:00:0%1").arg(second)}));
    });
    QStringList before;
    for (const QString& name : names)
        before << markWhenShown(name);
    restart([&] {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(exifTool(file(names[i]), {QStringLiteral("-Rating=5")}));
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < names.size(); ++i)
                if (!keptAndReread(names[i], before[i]))
                    return false;
            return true;
        },
        30000));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(marks(names[i]), before[i]);
    expectConsistentCatalogue();
}

} // namespace
