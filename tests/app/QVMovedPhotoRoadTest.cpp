// Photos keep what the user gave them when they or their folders move: a
// photo flagged, turned, rated and given a keyword in the catalogue alone
// ("dontAutoSyncIPTC") keeps its row, and with it all four values and its
// thumbnail, through the program's own Move To and through folders moved on
// disk while the program runs or while it is closed; a new file put where a
// moved one was is a new photo, a file put over a photo takes its place.

#include "QVMovedPhotoRoadTestSupport.h"

#include "core/QVLeftMarks.h"

#include "mainwindow/QVMainMenu.h"

#include <QMenu>

#include <cstdio>

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>

namespace {

using larkspin::test::waitUntil;

using MovedPhotoRoadTest = larkspin::test::MovedPhotoRoadFixture;

// Move To, and the move by groups (which makes the group folders below the
// chosen one), both into vol/A/B.
class MoveCommandRoadTest : public MovedPhotoRoadTest, public ::testing::WithParamInterface<bool> {
protected:
    // Where one.jpg is below vol/A/B, relative to vol/A; empty while nowhere.
    QString movedPhoto() const
    {
        QDirIterator found(file(QStringLiteral("B")), {QStringLiteral("one.jpg")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return found.hasNext() ? QDir(file(QString())).relativeFilePath(found.next()) : QString();
    }
};

TEST_P(MoveCommandRoadTest, TheRowGoesWithThePhotoIntoTheChosenFolder)
{
    const bool byGroups = GetParam();
    startWithPhotos({"one.jpg", "B/two.jpg"});
    ASSERT_TRUE(waitUntil([&] { return settled() && marks("one.jpg").endsWith("thumbnail"); }, 30000));
    const QString before = mark(QStringLiteral("one.jpg"));
    ASSERT_EQ(before.section(' ', 1), "1 -90 3 sea thumbnail");

    // The folder panel is answered with vol/A/B.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                panel->setDirectory(file(QStringLiteral("B")));
                static_cast<QDialog*>(panel)->accept();
            }
    });
    answer.start(5);
    select({"one.jpg"});
    QAction* command = nullptr;
    if (byGroups) {
        QMenu* groups = controller()->mainMenu()->menu(QVMainMenu::Group);
        Q_EMIT groups->aboutToShow();
        for (QAction* item : groups->actions())
            if (item->data().toMap().value(QStringLiteral("actionType")) == QStringLiteral("movetoGroupType"))
                command = item;
    } else {
        controller()->validateMenuItems();
        command = controller()->menuAction(QVMainMenu::File, 8);
    }
    ASSERT_TRUE(command && command->isEnabled());
    command->trigger();

    ASSERT_TRUE(waitUntil([&] { return settled() && !movedPhoto().isEmpty() && shownMarked("one.jpg"); }, 30000));
    EXPECT_EQ(marks(movedPhoto()), before) << movedPhoto().toStdString();
    EXPECT_EQ(marks("one.jpg"), QString());
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(Commands, MoveCommandRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MoveGroupsToFolders" : "MoveTo");
                         });

// A file moved in from outside the roots onto a photo, while the program
// runs and while it is closed: another picture (no capture time on either
// side, its image data other) is a new photo, and the photo's marks wait
// for its own file; the photo saved anew elsewhere (its capture time kept)
// moved back over it takes the photo's place, its row read again from the
// new file with its marks.
TEST_F(MovedPhotoRoadTest, AFilePutInAPhotosPlaceIsItOnlyWhereItIsThatPhotoSavedAnew)
{
    startWithPhotos({"one.jpg"});
    mkdir(QStringLiteral("outside"));
    int width = 48;
    for (const bool whileClosed : {false, true})
        for (const bool savedAnew : {false, true}) {
            SCOPED_TRACE(whileClosed ? "while closed" : "while running");
            SCOPED_TRACE(savedAnew ? "the photo saved anew" : "another picture");
            ASSERT_TRUE(waitUntil([&] { return settled() && marks("one.jpg").endsWith("thumbnail"); }, 30000));
            const QString before = marks(QStringLiteral("one.jpg")).section(' ', 1) == "0 0 0  thumbnail"
                ? mark(QStringLiteral("one.jpg"))
                : marks(QStringLiteral("one.jpg"));
            ASSERT_EQ(before.section(' ', 1), "1 -90 3 sea thumbnail");
            ASSERT_TRUE(exifTool(file(QStringLiteral("one.jpg")), {QStringLiteral("-DateTimeOriginal=2019:09:09 09:09:09")}));
            // (Its capture time recorded.)
            const qint64 timed = QFileInfo(file(QStringLiteral("one.jpg"))).size();
            if (whileClosed)
                restart([] {});
            ASSERT_TRUE(waitUntil(
                [&] {
                    return settled() && column("one.jpg", "FileSize").toLongLong() == timed
                        && marks("one.jpg").section(' ', 0, 4) == before.section(' ', 0, 4);
                },
                30000))
                << marks("one.jpg").toStdString();
            const qint64 waitingBefore = QVLeftMarks::count(db());
            width += 16;
            const auto replace = [&] {
                QImage other(width, 40, QImage::Format_RGB32);
                other.fill(whileClosed ? Qt::darkBlue : Qt::darkRed);
                ASSERT_TRUE(other.save(path(QStringLiteral("outside/one.jpg")), "JPEG"));
                if (savedAnew) {
                    ASSERT_TRUE(exifTool(path(QStringLiteral("outside/one.jpg")),
                                         {QStringLiteral("-DateTimeOriginal=2019:09:09 09:09:09")}));
                }
                // Renamed over the photo's file, as mv does.
                ASSERT_EQ(std::rename(QFile::encodeName(path(QStringLiteral("outside/one.jpg"))).constData(),
                                      QFile::encodeName(file(QStringLiteral("one.jpg"))).constData()),
                          0);
            };
            if (whileClosed)
                restart(replace);
            else
                replace();
            if (savedAnew) {
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return settled() && marks("one.jpg") == before
                            && column("one.jpg", "ImageWidth").toInt() == width;
                    },
                    30000))
                    << marks("one.jpg").toStdString();
                EXPECT_TRUE(shownMarked("one.jpg"));
                EXPECT_EQ(QVLeftMarks::count(db()), waitingBefore);
            } else {
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return settled() && marks("one.jpg").section(' ', 1) == "0 0 0  thumbnail"
                            && column("one.jpg", "ImageWidth").toInt() == width;
                    },
                    30000))
                    << marks("one.jpg").toStdString();
                EXPECT_EQ(QVLeftMarks::count(db()), waitingBefore + 1);
            }
            expectConsistentCatalogue();
        }
}

struct MoveCase {
    const char* name;
    const char* photo; // below vol/A, before the move
    const char* from;  // what moves, below vol/A
    const char* to;
    bool whileClosed;
    // A new file with the photo's old name is put where the photo was.
    bool refill;
};

class FolderMoveRoadTest : public MovedPhotoRoadTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FolderMoveRoadTest, ThePhotoKeepsItsMarksAtItsNewPath)
{
    const MoveCase& c = GetParam();
    const QString photoBefore = QString::fromLatin1(c.photo);
    const QString photoAfter = QString::fromLatin1(c.to) + photoBefore.mid(qstrlen(c.from));
    startWithPhotos({photoBefore, QStringLiteral("Y/other.jpg")});
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(photoBefore).endsWith("thumbnail"); }, 30000));
    const QString before = mark(photoBefore);
    ASSERT_EQ(before.section(' ', 1), "1 -90 3 sea thumbnail");

    const auto move = [&] {
        ASSERT_TRUE(QDir().rename(file(QString::fromLatin1(c.from)), file(QString::fromLatin1(c.to))));
        if (c.refill)
            writeOther(photoBefore);
    };
    if (c.whileClosed)
        restart(move);
    else
        move();

    const QString name = QFileInfo(photoBefore).fileName();
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(photoAfter) == before && shownMarked(name); }, 30000))
        << marks(photoAfter).toStdString();
    if (c.refill) {
        ASSERT_TRUE(waitUntil([&] { return settled() && marks(photoBefore).endsWith("thumbnail"); }, 30000));
        const QString fresh = marks(photoBefore);
        EXPECT_NE(fresh.section(' ', 0, 0), before.section(' ', 0, 0));
        EXPECT_EQ(fresh.section(' ', 1), "0 0 0  thumbnail");
    } else {
        EXPECT_EQ(marks(photoBefore), QString());
    }
    expectConsistentCatalogue();

    // Still so after a quit, another move while closed and a new start.
    const QString again = QString::fromLatin1(c.to) + QStringLiteral("-again");
    restart([&] { ASSERT_TRUE(QDir().rename(file(QString::fromLatin1(c.to)), file(again))); });
    const QString photoAgain = again + photoBefore.mid(qstrlen(c.from));
    ASSERT_TRUE(waitUntil([&] { return settled() && marks(photoAgain) == before && shownMarked(name); }, 30000))
        << marks(photoAgain).toStdString();
    expectConsistentCatalogue();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FolderMoveRoadTest,
    ::testing::Values(MoveCase{"FolderRenamedWhileRunning", "X/one.jpg", "X", "Z", false, false},
                      MoveCase{"FolderRenamedWhileClosed", "X/one.jpg", "X", "Z", true, false},
                      MoveCase{"SubfolderMovedIntoAnotherWhileRunning", "X/S/one.jpg", "X/S", "Y/S", false, false},
                      MoveCase{"SubfolderMovedIntoAnotherWhileClosed", "X/S/one.jpg", "X/S", "Y/S", true, false},
                      MoveCase{"FolderMovedAndRefilledWhileRunning", "X/one.jpg", "X", "Z", false, true},
                      MoveCase{"FolderMovedAndRefilledWhileClosed", "X/one.jpg", "X", "Z", true, true}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

} // namespace
