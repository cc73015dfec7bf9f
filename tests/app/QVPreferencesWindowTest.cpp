// The preferences window on the started program and a desktop of the test's
// own: the checkboxes show their settings inverted and write them back at
// once, the editor pop-up lists the current editor and the applications the
// desktop offers for JPEG images, and the Other... panel takes any
// application but this program.
#include "MenuTestSupport.h"
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"
#include "platform/FakeDesktopTestSupport.h"

#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVPreferencesWindowController.h"
#include "platform/DesktopApplications.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <optional>

namespace {

using larkspin::test::FakeDesktop;
using larkspin::test::menuItemTitled;
using larkspin::test::menuTitles;
using larkspin::test::waitUntil;
namespace UD = platform::UserDefaults;

const QString kIgnoreTrashAlert = QStringLiteral("IgnoreTrashAlert");
const QString kDontAutoSyncIPTC = QStringLiteral("dontAutoSyncIPTC");
const QString kExternalEditor = QStringLiteral("ExternalEditor");


QFileDialog* shownPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget);
            panel && panel->isVisible() && panel->objectName() == QLatin1String("ChooseApplicationPanel"))
            return panel;
    return nullptr;
}

class PreferencesWindowTest : public larkspin::test::HubFixture {
protected:
    void SetUp() override
    {
        HubFixture::SetUp();
        UD::remove(kIgnoreTrashAlert);
        desktop.recorder(QStringLiteral("editor"));
        start(withFixedSourceList(QVAppComposition::services()));
        delegate->mainWindowController()->showWindow();
    }
    void TearDown() override
    {
        UD::remove(kIgnoreTrashAlert);
        HubFixture::TearDown();
    }

    // Viewer and "alpha paint" open JPEG images, Gallery only PNG; this
    // program's own entry opens JPEG too.
    void declareEditors()
    {
        viewer = desktop.entry("sys0", QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
                               QStringLiteral("image/jpeg;"), QStringLiteral("viewer %F"));
        paint = desktop.entry("sys1", QStringLiteral("paint.desktop"), QStringLiteral("alpha paint"),
                              QStringLiteral("image/jpeg;image/png;"), QStringLiteral("paint %f"));
        desktop.entry("sys1", QStringLiteral("gallery.desktop"), QStringLiteral("Gallery"), QStringLiteral("image/png;"),
                      QStringLiteral("gallery %U"));
        ownEntry = desktop.entry("sys1", QString::fromLatin1(platform::DesktopApplications::ownDesktopId),
                                 QStringLiteral("Larkspin"), QStringLiteral("image/jpeg;"), QStringLiteral("larkspin %F"));
    }

    // The window as the Preferences command shows it.
    QVPreferencesWindowController& shown() const
    {
        delegate->mainWindowController()->menuAction(QVMainMenu::Edit, 20)->trigger();
        auto controller = delegate->preferencesWindowController();
        EXPECT_TRUE(controller && controller->window()->isVisible());
        return *controller;
    }
    QStringList openedEditorMenu() const
    {
        QMenu* menu = shown().externalEditorMenu();
        Q_EMIT menu->aboutToShow();
        return menuTitles(menu);
    }
    QAction* editorItem(const QString& title) const
    {
        return menuItemTitled(delegate->preferencesWindowController()->externalEditorMenu(), title);
    }
    QString editorMenuTitle() const
    {
        return delegate->mainWindowController()->menuAction(QVMainMenu::File, 13)->text();
    }
    // Runs the Other... panel: `file` is chosen in it, or it is cancelled.
    void chooseOther(const std::optional<QString>& file)
    {
        openedEditorMenu();
        editorItem(QStringLiteral("Other..."))->trigger();
        ASSERT_TRUE(waitUntil([] { return shownPanel() != nullptr; }));
        QFileDialog* panel = shownPanel();
        EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("message"))->text(),
                  platform::localized("ChooseApplicationForExternalEditor"));
        if (file) {
            panel->selectFile(*file);
            static_cast<QDialog*>(panel)->accept();
        } else {
            static_cast<QDialog*>(panel)->reject();
        }
        ASSERT_TRUE(waitUntil([] { return shownPanel() == nullptr; }));
    }

    FakeDesktop desktop{false};
    QString viewer;
    QString paint;
    QString ownEntry;
};

// Both checkboxes show the opposite of their settings; a click writes the
// opposite of the new state to the settings file at once, and the sync
// setting also reaches the hub.
TEST_F(PreferencesWindowTest, TheCheckboxesShowTheirSettingsInvertedAndWriteThemBack)
{
    const struct {
        QVariant ignoreTrashAlert;
        QVariant dontAutoSync;
        bool trashOn;
        bool syncOn;
    } cases[] = {
        {QVariant(), QVariant(), true, true},
        {true, QVariant(), false, true},
        {false, true, true, false},
        {true, false, false, true},
    };
    for (const auto& c : cases) {
        for (const auto& [key, value] : {std::pair{kIgnoreTrashAlert, c.ignoreTrashAlert}, {kDontAutoSyncIPTC, c.dontAutoSync}})
            value.isValid() ? UD::setObject(key, value) : UD::remove(key);
        QVPreferencesWindowController& preferences = shown();
        EXPECT_EQ(preferences.trashWarningCheckbox()->isChecked(), c.trashOn);
        EXPECT_EQ(preferences.syncIPTCCheckbox()->isChecked(), c.syncOn);
    }

    QVPreferencesWindowController& preferences = shown();
    preferences.trashWarningCheckbox()->click();
    preferences.syncIPTCCheckbox()->click();
    EXPECT_TRUE(delegate->dontAutoSyncIPTC());
    // Read again from the file.
    UD::reset();
    EXPECT_EQ(UD::object(kIgnoreTrashAlert), QVariant(false));
    EXPECT_EQ(UD::object(kDontAutoSyncIPTC), QVariant(true));
    EXPECT_TRUE(shown().trashWarningCheckbox()->isChecked());
    EXPECT_FALSE(shown().syncIPTCCheckbox()->isChecked());

    preferences.trashWarningCheckbox()->click();
    preferences.syncIPTCCheckbox()->click();
    EXPECT_FALSE(delegate->dontAutoSyncIPTC());
    UD::reset();
    EXPECT_EQ(UD::object(kIgnoreTrashAlert), QVariant(true));
    EXPECT_EQ(UD::object(kDontAutoSyncIPTC), QVariant(false));
}

// The pop-up: the current editor once, at the top, then the other JPEG
// applications by name (never this program), "<None>" when there is
// nothing, and Other... last. An editor that is gone or is this program is
// no editor.
TEST_F(PreferencesWindowTest, TheEditorPopUpListsTheEditorAndTheJpegApplications)
{
    const QString other = QStringLiteral("Other...");
    EXPECT_EQ(openedEditorMenu(), (QStringList{"<None>", "-", other}));
    EXPECT_EQ(shown().externalEditorPopUpBtn()->text(), QString());

    declareEditors();
    const struct {
        QString editor;
        QStringList menu;
        QString closed;
    } cases[] = {
        {QString(), {"alpha paint", "Viewer", "-", other}, QString()},
        {viewer, {"Viewer", "-", "alpha paint", "-", other}, "Viewer"},
        {desktop.path("bin/editor"), {"editor", "-", "alpha paint", "Viewer", "-", other}, "editor"},
        {desktop.path("gone.desktop"), {"alpha paint", "Viewer", "-", other}, QString()},
        {ownEntry, {"alpha paint", "Viewer", "-", other}, QString()},
        {QCoreApplication::applicationFilePath(), {"alpha paint", "Viewer", "-", other}, QString()},
    };
    for (const auto& c : cases) {
        UD::setObject(kExternalEditor, c.editor);
        EXPECT_EQ(openedEditorMenu(), c.menu) << c.editor.toStdString();
        EXPECT_EQ(shown().externalEditorPopUpBtn()->text(), c.closed) << c.editor.toStdString();
    }
}

// Choosing a listed editor, or another application in the panel, sets the
// editor and retitles the main menu's item at once; this program, a file
// that is no application, or a cancelled panel leave it as it was.
TEST_F(PreferencesWindowTest, ChoosingAnEditorSetsItAndRetitlesTheMenuItem)
{
    declareEditors();
    EXPECT_EQ(editorMenuTitle(), platform::localized("OpenWithExternalEditor"));
    openedEditorMenu();
    editorItem(QStringLiteral("alpha paint"))->trigger();
    EXPECT_EQ(UD::stringValue(kExternalEditor), paint);
    EXPECT_EQ(editorMenuTitle(), platform::localizedFormat(QStringLiteral("OpenWithExternalEditor_AppPath"), QStringLiteral("alpha paint")));
    EXPECT_EQ(shown().externalEditorPopUpBtn()->text(), QStringLiteral("alpha paint"));

    const QString notAProgram = desktop.write(QStringLiteral("notes.txt"), "just text\n");
    for (const std::optional<QString>& refused : {std::optional<QString>(ownEntry), std::optional<QString>(notAProgram),
                                                  std::optional<QString>()}) {
        chooseOther(refused);
        EXPECT_EQ(UD::stringValue(kExternalEditor), paint) << refused.value_or(QStringLiteral("cancelled")).toStdString();
        EXPECT_EQ(shown().externalEditorPopUpBtn()->text(), QStringLiteral("alpha paint"));
    }

    chooseOther(desktop.path("bin/editor"));
    EXPECT_EQ(UD::stringValue(kExternalEditor), desktop.path("bin/editor"));
    EXPECT_EQ(editorMenuTitle(), platform::localizedFormat(QStringLiteral("OpenWithExternalEditor_AppPath"), QStringLiteral("editor")));
    EXPECT_EQ(shown().externalEditorPopUpBtn()->text(), QStringLiteral("editor"));
}

} // namespace
