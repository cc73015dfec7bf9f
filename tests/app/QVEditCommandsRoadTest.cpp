// The rename, clipboard, selection and Find commands on the started program
// with the real catalogue and scan passes: a rename reaches the file and the
// catalogue row or changes nothing and says why; copy puts the files on the
// clipboard; the Select All commands and Find act on the browser and the
// toolbar.
#include "QVMetadataEditRoadTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVModalTextField.h"
#include "controls/QVToolbar.h"
#include "mainwindow/QVEditCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "platform/Predicate.h"
#include "platform/PredicateArchive.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

using larkspin::test::waitUntil;

// Runs each command against a started program and compares the places that must agree about a
// photo: the folder listing, the shared photo item and its catalogue row. Every test first calls
// startWithPhotos, then acts through a QVEditCommands object, a menu action or the controller, and
// reads the results back through the helpers here. Alerts are collected by takeAlerts, which also
// closes them, so each check sees just what came after the previous one. Scans and list changes
// finish later than the call that starts them, so tests wait for those instead of reading at once.
class EditCommandsRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void TearDown() override
    {
        // The toolbar test changes this stored default, and a value left behind would decide how
        // the toolbar starts in a later test.
        platform::UserDefaults::remove(QStringLiteral("ShowHideToolbar"));
        MetadataEditRoadFixture::TearDown();
    }
    // The texts of the alerts shown on the window, each closed.
    QStringList takeAlerts() const
    {
        QStringList texts;
        // Lets alerts that were posted rather than shown directly appear before the search.
        QCoreApplication::processEvents();
        for (QMessageBox* alert : controller()->window()->findChildren<QMessageBox*>()) {
            // A closed box can still be a child of the window until it is deleted; counting it
            // would report an old alert twice.
            if (!alert->isVisible())
                continue;
            texts << alert->text();
            alert->done(0);
        }
        QCoreApplication::processEvents();
        return texts;
    }
    // Sorted by name, so expected lists have to be written in that order too.
    QStringList filesOnDisk() const { return QDir(path(QStringLiteral("vol/A"))).entryList(QDir::Files, QDir::Name); }
    bool rename(const QString& name, const QString& text) const
    {
        // Calls the commit step directly, without a text field. The photo is looked up by its
        // present name, so after a successful rename the next call has to pass the new one.
        QVEditCommands commands(*delegate, *controller());
        return commands.textFieldDidFinished(QVariant::fromValue(photo(name)), text);
    }
    QString catalogueName(const QVImageFileItem::Ptr& item) const
    {
        // Looks the row up by id, which a rename leaves alone. With no row the list is empty and
        // value(0) turns into an empty string, so a lost row fails the comparison instead of
        // crashing.
        return db().imageFileDataWithIdAndFields(item->fileId(), {QStringLiteral("FileName")}).toList().value(0).toString();
    }
};

TEST_F(EditCommandsRoadTest, RenameTable)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    // Held through the whole test: the renames must update this same object, not just a freshly
    // loaded one.
    const QVImageFileItem::Ptr one = photo("one.jpg");
    const QStringList before{"one.jpg", "two.jpg"};
    // An empty or unchanged name is refused silently; the other entries must each raise exactly
    // one alert. "one.jpg\n" shows that a trailing line break is refused, not trimmed to the old
    // name, and U+0085 is a control character outside ASCII, two bytes in UTF-8.
    const struct {
        const char* text;
        bool alerts;
    } refused[] = {{"", false}, {"one.jpg", false}, {".", true}, {"..", true}, {"a/b.jpg", true}, {"../one.jpg", true},
                   {"two.jpg", true}, {"line1\nline2.jpg", true}, {"one.jpg\n", true}, {"one\x7f.jpg", true},
                   {"one\u0085.jpg", true}};
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.text);
        EXPECT_FALSE(rename("one.jpg", QString::fromUtf8(entry.text)));
        EXPECT_EQ(takeAlerts().size(), entry.alerts ? 1 : 0);
        EXPECT_EQ(filesOnDisk(), before);
        EXPECT_EQ(one->fileName(), "one.jpg");
        EXPECT_EQ(catalogueName(one), "one.jpg");
    }
    // A name taken already is said as such.
    rename("one.jpg", QStringLiteral("two.jpg"));
    const QStringList taken = takeAlerts();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_TRUE(taken.first().contains(QStringLiteral("already in the folder"))) << taken.first().toStdString();

    // A new name in other letter cases is a rename of its own.
    EXPECT_TRUE(rename("one.jpg", QStringLiteral("ONE.jpg")));
    // Where the file system ignores letter case, ONE.jpg already resolves to this very file, which
    // must not count as a name that is taken.
    EXPECT_TRUE(takeAlerts().isEmpty());
    EXPECT_EQ(filesOnDisk(), (QStringList{"ONE.jpg", "two.jpg"}));
    EXPECT_EQ(one->fileName(), "ONE.jpg");
    EXPECT_EQ(catalogueName(one), "ONE.jpg");

    EXPECT_TRUE(rename("ONE.jpg", QStringLiteral("beach day.jpg")));
    EXPECT_EQ(filesOnDisk(), (QStringList{"beach day.jpg", "two.jpg"}));
    EXPECT_EQ(catalogueName(one), "beach day.jpg");
    // If the scan took the file for a new photo, its row would come back under another id.
    const qint64 id = one->fileId();

    // The next scan finds the renamed file as the same photo: its row, and
    // so its rating and keywords, stay.
    delegate->scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos() == QStringList({"beach day.jpg", "two.jpg"}); }, 30000));
    EXPECT_EQ(photo("beach day.jpg")->fileId(), id);
}

TEST_F(EditCommandsRoadTest, WithoutAContextPhotoTheOneSelectedPhotoIsRenamed)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    // Built before either selection is made, so the differing results below show that the
    // selection is read at the time of the call.
    QVEditCommands commands(*delegate, *controller());
    select({"one.jpg", "two.jpg"});
    EXPECT_FALSE(commands.textFieldDidFinished(QVariant(), QStringLiteral("x.jpg")));
    select({"two.jpg"});
    EXPECT_TRUE(commands.textFieldDidFinished(QVariant(), QStringLiteral("x.jpg")));
    EXPECT_EQ(filesOnDisk(), (QStringList{"one.jpg", "x.jpg"}));
}

TEST_F(EditCommandsRoadTest, ACatalogueThatRefusesTheNameGetsTheFileItsOldNameBack)
{
    startWithPhotos({"one.jpg"});
    const QVImageFileItem::Ptr one = photo("one.jpg");
    // A temp trigger exists for this connection alone and fires just on updates that set FileName.
    // It is created after the start, and its abort makes the catalogue step of the rename fail.
    ASSERT_TRUE(db().executeUpdate(QStringLiteral("create temp trigger refuse_names before update of FileName on "
                                                  "ImageFile begin select raise(abort, 'refused'); end")));
    EXPECT_FALSE(rename("one.jpg", QStringLiteral("new.jpg")));
    const QStringList alerts = takeAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("keeps its old one"))) << alerts.first().toStdString();
    EXPECT_EQ(filesOnDisk(), QStringList{"one.jpg"});
    EXPECT_EQ(one->fileName(), "one.jpg");
    EXPECT_EQ(catalogueName(one), "one.jpg");
}

TEST_F(EditCommandsRoadTest, UnderAFileNameSmartFilterARenamedPhotoThatNoLongerMatchesLeaves)
{
    startWithPhotos({"keep1.jpg", "keep2.jpg"});
    // Both starting names begin with "keep"; "gone.jpg" does not, so the rename alone decides who
    // leaves the list.
    const QVariantMap filter{{"name", "Keep"},
                             {"isSelected", true},
                             {"predicate", platform::PredicateArchive::archivedData(
                                               platform::Predicate::predicateWithFormat(R"(FileName BEGINSWITH "keep")"))}};
    delegate->setSmartFilterPredicateArray({filter});
    delegate->setFilter(8);
    delegate->scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 2; }, 30000));

    EXPECT_TRUE(rename("keep2.jpg", QStringLiteral("gone.jpg")));
    EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos() == QStringList{"keep1.jpg"}; }, 30000));
    // Leaving the filtered list must not remove the file from the folder.
    EXPECT_EQ(filesOnDisk(), (QStringList{"gone.jpg", "keep1.jpg"}));
}

TEST_F(EditCommandsRoadTest, TheRenameCommandOpensTheNameFieldAndReturnCommits)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    select({"two.jpg"});
    QAction* item = controller()->menuAction(QVMainMenu::Edit, 9);
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    QVModalTextField* field = browser()->editFileNameTextField();
    ASSERT_TRUE(field);
    // The field starts with the full name. Typing then replaces just "two", which gives
    // "renamed.jpg".
    EXPECT_EQ(field->text(), "two.jpg");
    // The name without its extension is selected: typing keeps ".jpg".
    QTest::keyClicks(field, QStringLiteral("renamed"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return filesOnDisk() == QStringList({"one.jpg", "renamed.jpg"}); }));
    EXPECT_EQ(catalogueName(photo("renamed.jpg")), "renamed.jpg");
}

TEST_F(EditCommandsRoadTest, CopyPutsTheSelectedFilesOnTheClipboardAsURLsAndPaths)
{
    startWithPhotos({"a b.jpg", "c.jpg", "d.jpg"});
    // A known text shows that copying an empty selection leaves the clipboard as it was, rather
    // than clearing it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    select({});
    controller()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    select({"a b.jpg", "d.jpg"});
    controller()->copy();
    // The clipboard owns this object, so it is read before anything else is copied.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(file("a b.jpg")), QUrl::fromLocalFile(file("d.jpg"))}));
    EXPECT_EQ(data->text(), file("a b.jpg") + "\n" + file("d.jpg"));
    // File managers read the first line as the action and the rest as encoded URLs, with no line
    // break at the end. The space in "a b.jpg" tells the formats apart: it is %20 here but stays a
    // space in the plain text.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(file("a b.jpg")).toEncoded() + "\n"
                  + QUrl::fromLocalFile(file("d.jpg")).toEncoded());
}

TEST_F(EditCommandsRoadTest, SelectAllSelectsEveryPhotoAndFindShowsTheToolbarAndFocusesTheSearch)
{
    startWithPhotos({"a.jpg", "b.jpg", "c.jpg"});
    select({"a.jpg"});
    QAction* all = controller()->menuAction(QVMainMenu::Edit, 1);
    ASSERT_TRUE(all && all->isEnabled());
    EXPECT_EQ(all->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    all->trigger();
    EXPECT_EQ(browser()->selectCount(true), 3u);
    EXPECT_TRUE(browser()->hasFocus() || QApplication::focusWidget() == browser());

    QVToolbar* toolbar = controller()->mainToolbar();
    toolbar->setVisible(false);
    // True stands for a hidden toolbar. The fallback here is false and in the later check true, so
    // a missing key fails both.
    ASSERT_TRUE(platform::UserDefaults::boolValue(QStringLiteral("ShowHideToolbar"), false));
    controller()->find();
    EXPECT_TRUE(toolbar->isToolbarVisible());
    EXPECT_FALSE(platform::UserDefaults::boolValue(QStringLiteral("ShowHideToolbar"), true));
    // Focus has to land in the search item's own view, not on the toolbar around it.
    EXPECT_EQ(QApplication::focusWidget(), toolbar->viewOfItem(controller()->toolbarItemWithIdentifier("search")));
}

} // namespace

namespace {

// Qt fires a shortcut without asking the menu: the items are validated as
// each key press arrives, and a command triggered from an older state asks
// its row again.
TEST_F(EditCommandsRoadTest, ShortcutsFollowTheStateOfTheirKeyPressNotAnOlderOne)
{
    startWithPhotos({"a.jpg", "b.jpg"});
    select({});
    QAction* copy = controller()->menuAction(QVMainMenu::Edit, 4);
    ASSERT_FALSE(copy->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // Selected behind the window's back: Ctrl+C still copies it.
    photo("a.jpg")->setIsSelected(true);
    QTest::keyClick(controller()->window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file("a.jpg"));

    // Enabled by an older state, the command checks again and does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller()->validateMenuItems();
    // A disabled QAction ignores trigger(), so it must be enabled here for the command's own check
    // to be reached.
    ASSERT_TRUE(copy->isEnabled());
    photo("a.jpg")->setIsSelected(false);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // The refused trigger also brings the action's state up to date.
    EXPECT_FALSE(copy->isEnabled());
}

} // namespace
