// The source-list commands: adding a folder (twice, inside another root,
// through the panel), removing roots and adding them again, subfolder
// recursion, and going back and forward through the folder history.

#include "QVSourceListTestSupport.h"

#include "controls/QVSheet.h"
#include "core/QVAliasCatalogue.h"
#include "core/QVOpenFiles.h"
#include "platform/Localized.h"

#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QToolButton>

using namespace sourcelisttest;
using larkspin::test::waitUntil;

namespace {

class SourceListCommandsTest : public SourceListFixture {
protected:
    quint32 storedState(qint64 aliasId) const
    {
        const auto rows = QVAliasCatalogue::folderAliasRows(*delegate->mainFileDb());
        for (const auto& row : rows.value_or(QList<QVAliasCatalogue::FolderAliasRow>()))
            if (row.aliasId == aliasId)
                return row.state;
        return 0xffffffff;
    }
    QMessageBox* alert() const { return qobject_cast<QMessageBox*>(QVSheet::currentSheet(window())); }
};

// A new root is filed under its heading, selected alone and scanned; the
// same folder again (spelled through a link) only says it is there.
TEST_F(SourceListCommandsTest, AddingARootTwiceSaysItIsThere)
{
    start();
    delegate->mainWindowController()->showWindow();
    addRoot(QStringLiteral("vol/A"));
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A"}));
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
    EXPECT_EQ(passFolders(), QStringList{"vol/A"});
    ASSERT_EQ(delegate->aliasManager()->aliasArray().size(), 1);
    EXPECT_EQ(history->entries.size(), 1);

    ASSERT_TRUE(QFile::link(path(QStringLiteral("vol/A")), path(QStringLiteral("link"))));
    commands().doAddFolder(path(QStringLiteral("link")));
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), platform::localized("AlertFolderAlreadyExist"));
    alert()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(delegate->aliasManager()->aliasArray().size(), 1);
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A"}));
    EXPECT_EQ(passFolders(), QStringList{"vol/A"});
    EXPECT_EQ(history->entries.size(), 1);
}

// Removing marks the root removed and takes its row out; adding the folder
// again brings back the same root with its catalogue rows. Removing two
// rows of one root removes it once; an unselected root leaves the scan.
TEST_F(SourceListCommandsTest, RemovedRootsComeBackWithTheirRows)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    mkdir(QStringLiteral("vol/A/sub"));
    start();
    const qint64 idA = rootAt(QStringLiteral("vol/A"))->aliasId();
    const qint64 folderRow = delegate->mainFileDb()->insertFolderWithAliasId(idA, QStringLiteral("sub"));

    select({"vol/A", "vol/A/sub"});
    const quint64 generation = delegate->scanGeneration();
    commands().removeFolderAlias();
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/B"}));
    EXPECT_TRUE(rootAt(QStringLiteral("vol/A"))->isTrashed());
    EXPECT_EQ(storedState(idA), quint32(QVAliasStateTrashed));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_EQ(delegate->scanGeneration(), generation + 1) << "the emptied selection was scanned";
    EXPECT_TRUE(delegate->aliasManager()->getMonitorPathArray() == QStringList{path(QStringLiteral("vol/B"))});

    // An unselected root: the selection and the scan stay.
    select({"vol/B"});
    addRoot(QStringLiteral("vol/C"));
    select({"vol/B"});
    const quint64 later = delegate->scanGeneration();
    commands().doRemoveFolderAliasArray({list->folderAliasItemWithAliasObject(rootAt(QStringLiteral("vol/C")))});
    EXPECT_EQ(selectedRows(), QStringList{"vol/B"});
    EXPECT_EQ(delegate->scanGeneration(), later);

    addRoot(QStringLiteral("vol/A"));
    const auto back = rootAt(QStringLiteral("vol/A"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->aliasId(), idA);
    EXPECT_FALSE(back->isTrashed());
    EXPECT_EQ(storedState(idA), 0u);
    EXPECT_EQ(delegate->mainFileDb()->findFolderIdByAliasId(idA, QStringLiteral("sub")), folderRow);
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/B", "vol/A"}));
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
}

// A folder inside a root becomes a root of its own and takes over the
// folder rows catalogued below it.
TEST_F(SourceListCommandsTest, AFolderInsideARootBecomesARootOfItsOwn)
{
    addStoredRoot(QStringLiteral("vol/A"));
    mkdir(QStringLiteral("vol/A/in/deep"));
    start();
    const qint64 outer = rootAt(QStringLiteral("vol/A"))->aliasId();
    const qint64 deep = delegate->mainFileDb()->insertFolderWithAliasId(outer, QStringLiteral("in/deep"));
    addRoot(QStringLiteral("vol/A/in"));
    const auto inner = rootAt(QStringLiteral("vol/A/in"));
    ASSERT_TRUE(inner && inner->aliasId() != outer);
    EXPECT_EQ(delegate->mainFileDb()->findFolderIdByAliasId(inner->aliasId(), QStringLiteral("deep")), deep);
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/A/in"}));
}

// The panel: a chosen folder is added after the panel has gone, and drops
// the opened files when it is not the folder asked about.
TEST_F(SourceListCommandsTest, ThePanelAddsTheChosenFolder)
{
    mkdir(QStringLiteral("vol/P"));
    start();
    delegate->mainWindowController()->showWindow();
    delegate->setOpenFiles(std::make_shared<QVOpenFiles>());
    int result = -1;
    commands().doAddFolder(QString(), [&](int r) { result = r; });
    auto* panel = window()->findChild<QFileDialog*>(QStringLiteral("AddFolderPanel"));
    ASSERT_TRUE(panel);
    panel->setDirectory(path(QStringLiteral("vol/P")));
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(delegate->openFiles());
    EXPECT_TRUE(delegate->aliasManager()->aliasArray().isEmpty()) << "added at the next turn";
    ASSERT_TRUE(waitUntil([&] { return !selectedRows().isEmpty(); }));
    EXPECT_EQ(selectedRows(), QStringList{"vol/P"});
}

// Each folder panel is titled by the command that opened it.
TEST_F(SourceListCommandsTest, FolderPanelsAreTitledByTheirCommand)
{
    start();
    QVMainWindowController* controller = delegate->mainWindowController();
    controller->showWindow();
    const struct {
        std::function<void()> open;
        const char* panelName;
        const char* title;
    } cases[] = {
        {[&] { commands().doAddFolder(QString(), [](int) {}); }, "AddFolderPanel", "Add Folder"},
        {[&] { controller->copyTo(); }, "CopyMoveFolderPanel", "Copy To"},
        {[&] { controller->moveTo(); }, "CopyMoveFolderPanel", "Move To"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        c.open();
        auto* panel = window()->findChild<QFileDialog*>(QLatin1String(c.panelName));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->windowTitle(), QLatin1String(c.title));
        panel->setObjectName(QString());
        static_cast<QDialog*>(panel)->reject();
    }
}

// The recursion switch: each toggle scans again and flips the button's
// image; two leave the setting as it was.
TEST_F(SourceListCommandsTest, RecursionTogglesRescan)
{
    addStoredRoot(QStringLiteral("vol/A"));
    start();
    select({"vol/A"});
    QWidget bar;
    auto* button = new QToolButton(&bar);
    button->setProperty("tag", 4);
    QVSourceListCommands toggle(*delegate, list, &bar);
    const bool before = delegate->recurseSubFolder();
    passes.clear();
    toggle.recurseSubFolder();
    EXPECT_NE(delegate->recurseSubFolder(), before);
    EXPECT_EQ(button->property("imageName").toString(), before ? "subFolder_n" : "subFolder_s");
    EXPECT_FALSE(button->icon().isNull());
    toggle.recurseSubFolder();
    EXPECT_EQ(delegate->recurseSubFolder(), before);
    EXPECT_EQ(platform::UserDefaults::boolValue(QStringLiteral("RecurseSubFolder"), !before), before);
    EXPECT_EQ(passes.size(), 2);
    EXPECT_EQ(passes.first().value(QStringLiteral("RecurseSubFolder")).toBool(), !before);
}

// Back and forward select the entries' rows without recording them again;
// entries whose folders are gone are passed over; pushing after going back
// drops the entries ahead.
TEST_F(SourceListCommandsTest, BackAndForwardWalkTheHistory)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    addStoredRoot(QStringLiteral("vol/C"));
    mkdir(QStringLiteral("vol/A/sub"));
    start();
    select({"vol/A/sub"});
    select({"vol/B", "vol/C"});
    select({"vol/C"});
    ASSERT_EQ(history->entries.size(), 3);

    commands().back(0);
    EXPECT_EQ(selectedRows(), (QStringList{"vol/B", "vol/C"}));
    EXPECT_EQ(history->position, 1);
    // A collapsed root is expanded to show the recorded subfolder.
    outline()->collapse(list->indexForItem(rowOf(QStringLiteral("vol/A")).get()));
    commands().back(0);
    EXPECT_EQ(selectedRows(), QStringList{"vol/A/sub"});
    EXPECT_EQ(history->entries.size(), 3);
    EXPECT_EQ(history->pushes, 3);
    commands().back(0);
    EXPECT_EQ(history->position, 0) << "nothing before the first entry";
    commands().back(7);
    EXPECT_EQ(history->position, 0);

    // With C gone, forward finds B of the middle entry; the last entry
    // finds nothing and the selection stays.
    commands().doRemoveFolderAliasArray({list->folderAliasItemWithAliasObject(rootAt(QStringLiteral("vol/C")))});
    commands().back(1);
    EXPECT_EQ(selectedRows(), QStringList{"vol/B"});
    commands().back(1);
    EXPECT_EQ(selectedRows(), QStringList{"vol/B"});
    EXPECT_EQ(history->position, 2);
    EXPECT_EQ(history->pushes, 3);

    // A selection made by hand after going back drops the entries ahead.
    commands().back(0);
    select({"vol/A"});
    EXPECT_EQ(history->entries.size(), 3);
    EXPECT_EQ(history->position, 2);
    EXPECT_FALSE(history->canForward());
}

} // namespace
