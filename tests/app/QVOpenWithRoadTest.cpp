// Open with, the external editor, reveal and the menus filled as they open,
// on the started program over scanned photos and a desktop of the test's
// own: the Open With menu lists what the desktop declares for the selected
// types, a chosen application is started with the photos' paths, this
// program shows them in the large view instead, and the Share menu says
// that no sharing service is there until one is supplied.
#include "MenuTestSupport.h"
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"
#include "support/UrlCatcher.h"
#include "platform/FakeDesktopTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "core/QVSmartFilterMenu.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "mainwindow/QVPreferencesWindowController.h"
#include "mainwindow/QVSearchField.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "platform/DesktopApplications.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace {

using larkspin::test::FakeDesktop;
using larkspin::test::menuItemTitled;
using larkspin::test::menuTitles;
using larkspin::test::UrlCatcher;
using larkspin::test::waitUntil;




class OpenWithRoadTest : public larkspin::test::HubFixture {
protected:
    void SetUp() override
    {
        HubFixture::SetUp();
        // Viewer and Painter open JPEG and PNG images, Gallery only JPEG
        // (its default); this program's own entry opens both.
        for (const char* name : {"viewer", "painter", "gallery", "editor"})
            desktop.recorder(QString::fromLatin1(name));
        declare("image/jpeg;image/png;", "image/png;image/jpeg;", "image/jpeg;image/png;");
        desktop.entry("sys1", QStringLiteral("gallery.desktop"), QStringLiteral("Gallery"), QStringLiteral("image/jpeg;"),
                      QStringLiteral("gallery %U"));
        editorEntry = desktop.entry("sys1", QStringLiteral("editor.desktop"), QStringLiteral("Editor"), QString(),
                                    QStringLiteral("editor --edit %F"));
        defaults("image/jpeg=gallery.desktop\nimage/png=painter.desktop\n");
    }
    void TearDown() override
    {
        QVOpenWithCommands::setShareServices({});
        HubFixture::TearDown();
    }

    // The types Viewer, Painter and this program's entry declare.
    void declare(const char* viewer, const char* painter, const char* own) const
    {
        desktop.entry("sys0", QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QString::fromLatin1(viewer),
                      QStringLiteral("viewer %F"));
        desktop.entry("sys0", QStringLiteral("painter.desktop"), QStringLiteral("paint & co"), QString::fromLatin1(painter),
                      QStringLiteral("painter --one %f"));
        desktop.entry("sys1", QString::fromLatin1(platform::DesktopApplications::ownDesktopId), QStringLiteral("Larkspin"),
                      QString::fromLatin1(own), QStringLiteral("larkspin %F"));
    }
    void defaults(const QByteArray& lines) const
    {
        desktop.write(QStringLiteral("sysconfig/mimeapps.list"), "[Default Applications]\n" + lines);
    }

    // Starts the program over vol/A holding `names` and waits until they are shown.
    void startWithPhotos(const QStringList& names)
    {
        for (const QString& name : names) {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            mkdir(QStringLiteral("vol/A"));
            ASSERT_TRUE(image.save(file(name), name.endsWith(QLatin1String("png")) ? "PNG" : "JPEG"));
        }
        addStoredRoot(QStringLiteral("vol/A"));
        platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
        ASSERT_TRUE(waitUntil([&] { return d.isScanning() == 0 && shownCount() == names.size(); }, 30000));
        // Each entry into the large view: its first photo, then its strip by name.
        browser()->setLargeViewEntryHandler([this](const QVImageBrowserView::LargeViewEntry& entry) {
            QStringList strip;
            for (const QVImageFileItem::Ptr& item : entry.stripFileItems)
                strip.append(item->fileName());
            strip.sort();
            largeViewEntries.append(QStringList{entry.focusFileItem->fileName()} + strip);
        });
    }
    QVMainWindowController* controller() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return controller()->imageBrowserView(); }
    QString file(const QString& name) const { return path(QStringLiteral("vol/A/") + name); }
    qsizetype shownCount() const
    {
        qsizetype count = 0;
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            count += leaf->imageFiles()->size();
        return count;
    }
    void select(const QStringList& names) const
    {
        browser()->selectAll(false, true);
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& item : *leaf->imageFiles())
                if (names.contains(item->fileName()))
                    item->setIsSelected(true);
        browser()->selectDidChange();
    }
    // The menu as it is filled on opening.
    QMenu* opened(QMenu* menu) const
    {
        delegate->menuNeedsUpdate(menu);
        return menu;
    }
    QMenu* openWithMenu() const { return opened(delegate->openWithMenu()); }
    QStringList records(const char* name, qsizetype count) const
    {
        QStringList flat;
        for (const QStringList& record : desktop.waitForRecords(QString::fromLatin1(name), count))
            flat.append(record.join(QLatin1Char('|')));
        flat.sort();
        return flat;
    }

    FakeDesktop desktop{false};
    QString editorEntry;
    QList<QStringList> largeViewEntries;
};

TEST_F(OpenWithRoadTest, TheOpenWithMenuListsTheApplicationsOfTheSelectedTypes)
{
    startWithPhotos({"b one.jpg", "two.JPG", "three.png"});
    const QString other = QStringLiteral("Other...");
    EXPECT_EQ(menuTitles(openWithMenu()), QStringList{"<No Photo Selected>"});

    // One type (two photos whose extensions differ in case): its default
    // first, the others by name ("&" shown as itself), never this program.
    select({"b one.jpg", "two.JPG"});
    EXPECT_EQ(menuTitles(openWithMenu()), (QStringList{"Gallery (Default)", "-", "paint && co", "Viewer", "-", other}));
    for (QAction* item : openWithMenu()->actions())
        EXPECT_TRUE(item->isSeparator() || item->isEnabled());

    // JPEG and PNG: no common default; what opens both, by name.
    select({"b one.jpg", "three.png"});
    EXPECT_EQ(menuTitles(openWithMenu()), (QStringList{"paint && co", "Viewer", "-", other}));

    // Nothing opens both any more: None, then Other.
    declare("image/jpeg;", "image/png;", "image/jpeg;");
    EXPECT_EQ(menuTitles(openWithMenu()), (QStringList{"<None>", "-", other}));

    // This program as the default of both types is listed, as the default.
    defaults("image/jpeg=larkspin.desktop\nimage/png=larkspin.desktop\n");
    EXPECT_EQ(menuTitles(openWithMenu()), (QStringList{"Larkspin (Default)", "-", other}));
}

TEST_F(OpenWithRoadTest, AChosenApplicationGetsThePhotosPaths)
{
    startWithPhotos({"a b's \"1\" 100%.jpg", "two.jpg", "three.png"});
    select({"a b's \"1\" 100%.jpg", "two.jpg"});
    menuItemTitled(openWithMenu(), QStringLiteral("Viewer"))->trigger();
    EXPECT_EQ(records("viewer", 1), QStringList{file("a b's \"1\" 100%.jpg") + "|" + file("two.jpg")});
    menuItemTitled(openWithMenu(), QStringLiteral("paint && co"))->trigger();
    EXPECT_EQ(records("painter", 2),
              (QStringList{"--one|" + file("a b's \"1\" 100%.jpg"), "--one|" + file("two.jpg")}));
    menuItemTitled(openWithMenu(), QStringLiteral("Gallery (Default)"))->trigger();
    EXPECT_EQ(records("gallery", 1), (QStringList{QUrl::fromLocalFile(file("a b's \"1\" 100%.jpg")).toString(QUrl::FullyEncoded)
                                                  + "|" + QUrl::fromLocalFile(file("two.jpg")).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(largeViewEntries.isEmpty());

    // Choosing this program shows the selection in the large view.
    defaults("image/jpeg=larkspin.desktop\n");
    select({"two.jpg"});
    menuItemTitled(openWithMenu(), QStringLiteral("Larkspin (Default)"))->trigger();
    EXPECT_EQ(largeViewEntries, (QList<QStringList>{{"two.jpg", "a b's \"1\" 100%.jpg", "three.png", "two.jpg"}}));

    // Other...: the panel's application gets the photos.
    select({"three.png"});
    QTimer::singleShot(0, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->objectName() == "ChooseApplicationPanel") {
                EXPECT_EQ(panel->findChild<QLabel*>("message")->text(),
                          platform::localizedFormat(QStringLiteral("ChooseApplicationForOneFile"), QStringLiteral("three.png")));
                panel->selectFile(desktop.path("bin/editor"));
                static_cast<QDialog*>(panel)->accept();
            }
    });
    menuItemTitled(openWithMenu(), QStringLiteral("Other..."))->trigger();
    EXPECT_EQ(records("editor", 1), QStringList{file("three.png")});
}

TEST_F(OpenWithRoadTest, EachTypeOpensInItsDefaultApplication)
{
    defaults("image/jpeg=gallery.desktop\nimage/png=larkspin.desktop\n");
    startWithPhotos({"one.jpg", "two.JPG", "three.png", "four.png"});
    select({"one.jpg", "two.JPG", "three.png", "four.png"});
    controller()->menuAction(QVMainMenu::File, 12)->trigger();
    EXPECT_EQ(records("gallery", 1), (QStringList{QUrl::fromLocalFile(file("one.jpg")).toString() + "|"
                                                  + QUrl::fromLocalFile(file("two.JPG")).toString()}));
    EXPECT_EQ(largeViewEntries, (QList<QStringList>{{"four.png", "four.png", "three.png"}}));
}

TEST_F(OpenWithRoadTest, TheExternalEditorOrTheAlertThatAsksForOne)
{
    startWithPhotos({"one.jpg", "two.png"});
    select({"one.jpg", "two.png"});
    // None set: the alert; its OK opens the preferences.
    for (const QString& editor : {QString(), QCoreApplication::applicationFilePath(), path(QStringLiteral("gone.desktop"))}) {
        platform::UserDefaults::setObject(QStringLiteral("ExternalEditor"), editor);
        QString asked;
        QTimer::singleShot(0, [&asked] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                    asked = alert->text();
                    alert->buttons().value(0)->click();
                }
        });
        controller()->menuAction(QVMainMenu::File, 13)->trigger();
        EXPECT_TRUE(waitUntil([&] { return !asked.isEmpty(); })) << editor.toStdString();
        EXPECT_EQ(asked, platform::localized("ExternalEditorNotConfigured"));
    }
    auto preferences = delegate->preferencesWindowController();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->window()->isVisible());

    platform::UserDefaults::setObject(QStringLiteral("ExternalEditor"), editorEntry);
    controller()->menuAction(QVMainMenu::File, 13)->trigger();
    EXPECT_EQ(records("editor", 1), QStringList{"--edit|" + file("one.jpg") + "|" + file("two.png")});
}

// Reveal follows the focus: the browser's selected photos, the folder
// list's selected folders, else nothing; the open commands need a photo
// selected outside collapsed groups.
TEST_F(OpenWithRoadTest, RevealAndTheOpenCommandsFollowTheSelectionAndTheFocus)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    mkdir(QStringLiteral("vol/B"));
    QAction* reveal = controller()->menuAction(QVMainMenu::File, 4);
    QAction* openDefault = controller()->menuAction(QVMainMenu::File, 12);
    QAction* openEditor = controller()->menuAction(QVMainMenu::File, 13);
    QWidget* browserFocus = browser();
    QWidget* folderFocus = controller()->sourceOutlineView();
    QWidget* searchFocus = controller()->searchField();
    const struct {
        QStringList photos;
        QStringList folders;
        QWidget* focus;
        bool canOpen;
        bool canReveal;
    } cases[] = {
        {{}, {"vol/A"}, browserFocus, false, false},
        {{"one.jpg"}, {"vol/A"}, browserFocus, true, true},
        {{"one.jpg"}, {"vol/A"}, searchFocus, true, false},
        {{"one.jpg"}, {"vol/A"}, folderFocus, true, true},
        {{}, {}, folderFocus, false, false},
    };
    for (const auto& c : cases) {
        QStringList folders;
        for (const QString& folder : c.folders)
            folders.append(path(folder));
        fixedSourceList->select(folders);
        select(c.photos);
        c.focus->setFocus();
        const std::string what = (c.photos.join(',') + " / " + c.folders.join(',') + " / " + c.focus->metaObject()->className())
                                     .toStdString();
        EXPECT_EQ(openDefault->isEnabled(), c.canOpen) << what;
        EXPECT_EQ(openEditor->isEnabled(), c.canOpen) << what;
        EXPECT_EQ(reveal->isEnabled(), c.canReveal) << what;
        // The File menu checks them again as it opens.
        reveal->setEnabled(!c.canReveal);
        Q_EMIT controller()->mainMenu()->menu(QVMainMenu::File)->aboutToShow();
        EXPECT_EQ(reveal->isEnabled(), c.canReveal) << what;
    }

    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there: its file manager would show them";
    // Without a file manager on the bus the folders open.
    UrlCatcher catcher;
    select({"one.jpg"});
    browserFocus->setFocus();
    reveal->trigger();
    EXPECT_EQ(catcher.opened, QStringList{path(QStringLiteral("vol/A"))});
    catcher.opened.clear();
    fixedSourceList->select({path(QStringLiteral("vol/B"))});
    folderFocus->setFocus();
    reveal->trigger();
    EXPECT_EQ(catcher.opened, QStringList{path(QStringLiteral("vol/B"))});
}

// When nothing answers, neither a file manager nor an application for
// folders, Show in File Manager says so in an alert naming each item.
TEST_F(OpenWithRoadTest, RevealThatNothingCanShowNamesTheItemInAnAlert)
{
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there: its file manager may answer";
    startWithPhotos({"one.jpg", "two.png"});
    QStringList alerts;
    const auto takeAlerts = [&alerts] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                alerts.append(alert->text());
                alert->buttons().value(0)->click();
            }
    };
    select({"one.jpg", "two.png"});
    browser()->setFocus();
    controller()->menuAction(QVMainMenu::File, 4)->trigger();
    EXPECT_TRUE(waitUntil([&] {
        takeAlerts();
        return alerts.size() == 2;
    }));
    EXPECT_EQ(alerts, (QStringList{platform::localizedFormat(QStringLiteral("RevealFailed"), QStringLiteral("one.jpg")),
                                   platform::localizedFormat(QStringLiteral("RevealFailed"), QStringLiteral("two.png"))}));
}

TEST_F(OpenWithRoadTest, TheShareMenuOffersWhatTheSharingServicesTake)
{
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    startWithPhotos(names);
    QMenu* share = delegate->shareMenu();
    ASSERT_TRUE(share);
    // The window installs the desktop's services; without any the menu says so.
    ASSERT_TRUE(QVOpenWithCommands::hasShareServices());
    QVOpenWithCommands::setShareServices({});
    EXPECT_EQ(menuTitles(opened(share)), QStringList{"<" + platform::localized("RequireSystem") + ">"});
    select(names);
    EXPECT_EQ(menuTitles(opened(share)), QStringList{"<" + platform::localized("RequireSystem") + ">"});

    QStringList offered;
    QVariant shared;
    QVOpenWithCommands::setShareServices({[&offered](const QStringList& paths) {
                                              offered = paths;
                                              return QList<QVOpenWithCommands::ShareService>{
                                                  {QStringLiteral("Mail"), QIcon(), QStringLiteral("mail")}};
                                          },
                                          [&shared](QAction* item) { shared = item->data(); }});
    EXPECT_EQ(menuTitles(opened(share)), QStringList{"Mail"});
    EXPECT_EQ(offered.size(), QVOpenWithCommands::kMaxShareFiles);
    EXPECT_EQ(offered.first(), file("p00.jpg"));
    share->actions().first()->trigger();
    EXPECT_EQ(shared.toString(), QStringLiteral("mail"));
    select({});
    EXPECT_EQ(menuTitles(opened(share)), QStringList{"<No Photo Selected>"});
}

TEST_F(OpenWithRoadTest, ContextCopiesAndTheSmartFilterMenusFillAsTheyOpen)
{
    startWithPhotos({"one.jpg"});
    select({"one.jpg"});
    // A context menu's copy is filled like the main menu's while it is registered.
    QMenu copy;
    delegate->setContextOpenWithMenu(&copy);
    Q_EMIT copy.aboutToShow();
    EXPECT_EQ(menuTitles(&copy), menuTitles(openWithMenu()));
    delegate->setContextOpenWithMenu(nullptr);
    copy.clear();
    Q_EMIT copy.aboutToShow();
    EXPECT_TRUE(copy.isEmpty());
    // The main menu's own submenu fills itself as it opens.
    QMenu* mainMenu = delegate->openWithMenu();
    mainMenu->clear();
    Q_EMIT mainMenu->aboutToShow();
    EXPECT_EQ(menuTitles(mainMenu).value(0), QStringLiteral("Gallery (Default)"));

    // The Filter menu keeps its first five items; the smart-filter submenu
    // holds the entries alone.
    QMenu* filter = delegate->filterMenu();
    ASSERT_TRUE(filter);
    const QStringList fixed = menuTitles(filter).mid(0, 5);
    filter->addAction(QStringLiteral("stale"));
    opened(filter);
    EXPECT_EQ(menuTitles(filter).mid(0, 5), fixed);
    EXPECT_FALSE(menuTitles(filter).contains(QStringLiteral("stale")));
    QMenu* smart = delegate->contextSmartFilterMenu();
    ASSERT_TRUE(smart);
    smart->addAction(QStringLiteral("stale"));
    opened(smart);
    EXPECT_FALSE(menuTitles(smart).contains(QStringLiteral("stale")));
    EXPECT_EQ(menuTitles(smart), menuTitles(filter).mid(5));
}

} // namespace

