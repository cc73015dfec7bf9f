// Photos keep what the user gave them when they or their folders move: a
// photo flagged, turned, rated and given a keyword in the catalogue alone
// ("dontAutoSyncIPTC") keeps its row, and with it all four values and its
// thumbnail, through the program's own Move To and through folders moved on
// disk while the program runs or while it is closed; a new file put where a
// moved one was is a new photo.

#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVMainMenu.h"

#include <QMenu>

#include <cstdio>

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>

namespace {

using larkspin::test::waitUntil;

class MovedPhotoRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        platform::UserDefaults::setObject(QStringLiteral("dontAutoSyncIPTC"), true);
    }

    // Flags the photo at vol/A/`relative`, turns it right, rates it 3 and
    // gives it the keyword "sea"; answers its marks as the catalogue holds
    // them.
    QString mark(const QString& relative)
    {
        select({QFileInfo(relative).fileName()});
        trigger(1);
        trigger(3);
        trigger(13);
        controller()->tagChanged({QStringLiteral("sea")});
        return marks(relative);
    }

    // "id flag angle stars keywords thumbnail" of the photo catalogued at
    // vol/A/`relative`; empty when there is none.
    QString marks(const QString& relative) const
    {
        QVDatabaseResultSet rows = db().executeQuery(
            QStringLiteral("select Id, FolderId, FileName, FileFlag, RotateAngle, FileStars from ImageFile"));
        while (rows.next()) {
            if (QDir(db().pathOfFolderId(rows.value(1).toLongLong())).filePath(rows.value(2).toString())
                != file(relative))
                continue;
            const qint64 id = rows.value(0).toLongLong();
            QVDatabaseResultSet thumbnail = delegate->mainThumbDb()->executeQuery(
                QStringLiteral("select count(*) from Thumbnail where FileId = ?"), {id});
            const bool hasThumbnail = thumbnail.next() && thumbnail.value(0).toLongLong() == 1;
            QStringList keywords;
            for (const QString& tagId : db().tagWithFileId(id).split(QLatin1Char(','), Qt::SkipEmptyParts))
                keywords << db().tagWithTagId(tagId.toLongLong());
            return QStringLiteral("%1 %2 %3 %4 %5 %6")
                .arg(id)
                .arg(rows.value(3).toLongLong())
                .arg(rows.value(4).toDouble())
                .arg(rows.value(5).toLongLong())
                .arg(keywords.join(QLatin1Char(',')), hasThumbnail ? QStringLiteral("thumbnail") : QStringLiteral("-"));
        }
        return QString();
    }

    // What must hold whatever happened: a sound file, every photo row in a
    // folder row, no two rows for one path.
    void expectConsistentCatalogue() const
    {
        const auto single = [this](const char* sql) {
            QVDatabaseResultSet rows = db().executeQuery(QString::fromLatin1(sql));
            return rows.next() ? rows.value(0).toString() : QStringLiteral("(none)");
        };
        EXPECT_EQ(single("pragma integrity_check"), "ok");
        EXPECT_EQ(single("select count(*) from ImageFile where FolderId not in (select Id from Folder)"), "0");
        EXPECT_EQ(single("select count(*) from (select 1 from ImageFile group by FolderId, FileName having count(*) > 1)"),
                  "0");
        EXPECT_EQ(single("select count(*) from FileIdentity where FileId not in (select Id from ImageFile)"), "0");
    }

    bool settled() const
    {
        return idle() && delegate->buildThumbOperationQueue()->operationCount() == 0
            && delegate->preloadThumbnailOperationQueue()->operationCount() == 0;
    }

    // Quits and starts again over vol/A, `meanwhile` run while closed.
    void restart(const std::function<void()>& meanwhile)
    {
        delegate->applicationWillTerminate();
        delegate.reset();
        meanwhile();
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
    }

    // Whether a shown photo of that name has the marks given by mark().
    bool shownMarked(const QString& name) const
    {
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& shown : *leaf->imageFiles())
                if (shown->fileName() == name && shown->flagged() && shown->rotateAngle() == -90.0
                    && shown->star() == 3)
                    return true;
        return false;
    }

    void writeOther(const QString& relative) const { writeJpeg(QStringLiteral("vol/A/") + relative, Qt::darkRed); }
};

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
// runs and while it is closed, is a new photo that inherits nothing.
TEST_F(MovedPhotoRoadTest, AFilePutInAPhotosPlaceIsANewPhoto)
{
    startWithPhotos({"one.jpg"});
    mkdir(QStringLiteral("outside"));
    for (const bool whileClosed : {false, true}) {
        SCOPED_TRACE(whileClosed ? "while closed" : "while running");
        ASSERT_TRUE(waitUntil([&] { return settled() && marks("one.jpg").endsWith("thumbnail"); }, 30000));
        const QString before = mark(QStringLiteral("one.jpg"));
        ASSERT_EQ(before.section(' ', 1), "1 -90 3 sea thumbnail");
        const auto replace = [&] {
            writeJpeg(QStringLiteral("outside/one.jpg"), whileClosed ? Qt::darkBlue : Qt::darkRed);
            // Renamed over the photo's file, as mv does.
            ASSERT_EQ(std::rename(QFile::encodeName(path(QStringLiteral("outside/one.jpg"))).constData(),
                                  QFile::encodeName(file(QStringLiteral("one.jpg"))).constData()),
                      0);
        };
        if (whileClosed)
            restart(replace);
        else
            replace();
        ASSERT_TRUE(waitUntil(
            [&] { return settled() && marks("one.jpg").section(' ', 1) == "0 0 0  thumbnail" && photo("one.jpg"); },
            30000))
            << marks("one.jpg").toStdString();
        EXPECT_NE(marks("one.jpg").section(' ', 0, 0), before.section(' ', 0, 0));
        EXPECT_FALSE(shownMarked("one.jpg"));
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
