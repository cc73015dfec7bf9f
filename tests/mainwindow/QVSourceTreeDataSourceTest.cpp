// The source list in the main window: headings shown only while they hold
// roots, at the right rows as roots of the three kinds come and go; rows
// kept across reloads; the selection handling (folder history, window
// title, "LastSelectFolder", the scan request); the context menu.

#include "QVSourceListTestSupport.h"

#include "controls/QVSheet.h"
#include "platform/Localized.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace sourcelisttest;
using larkspin::test::waitUntil;

namespace {

class SourceTreeTest : public SourceListFixture {
protected:
    // The point of a row in the outline's viewport.
    QPoint pointOf(const QString& relative) const
    {
        const auto item = rowOf(relative);
        return outline()->visualRect(list->indexForItem(item.get())).center();
    }
};

// Headings appear with their first root and go with their last one, in
// the order local, network, removable, at the row given by the headings
// before them; the model stays consistent throughout.
TEST_F(SourceTreeTest, HeadingsFollowTheRootsOfEachKind)
{
    start();
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_FALSE(list->hasFolderAliasItem());

    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list, &QAbstractItemModel::rowsAboutToBeRemoved);
    auto topRowsInserted = [&] {
        QList<int> rows;
        for (const auto& args : std::as_const(inserted))
            if (!args.at(0).toModelIndex().isValid())
                rows.append(args.at(1).toInt());
        inserted.clear();
        return rows;
    };

    addRoot(QStringLiteral("net/N"));
    EXPECT_EQ(shownRows(), (QStringList{networkHeading(), "net/N"}));
    EXPECT_EQ(topRowsInserted(), QList<int>{0});
    EXPECT_EQ(rootAt(QStringLiteral("net/N"))->type(), quint32(QVAliasTypeNetwork));

    addRoot(QStringLiteral("usb/R"));
    addRoot(QStringLiteral("vol/L"));
    addRoot(QStringLiteral("vol/L2"));
    EXPECT_EQ(topRowsInserted(), (QList<int>{1, 0}));
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/L", "vol/L2", networkHeading(), "net/N", removableHeading(),
                                        "usb/R"}));
    EXPECT_TRUE(list->hasFolderAliasItem());

    // The removal's row: under the heading, or the heading at its own row.
    const struct {
        const char* root;
        bool heading;
        int row;
        QStringList after;
    } removals[] = {
        {"vol/L", false, 0, {local(), "vol/L2", networkHeading(), "net/N", removableHeading(), "usb/R"}},
        {"vol/L2", true, 0, {networkHeading(), "net/N", removableHeading(), "usb/R"}},
        {"usb/R", true, 1, {networkHeading(), "net/N"}},
        {"net/N", true, 0, {}},
    };
    for (const auto& r : removals) {
        SCOPED_TRACE(r.root);
        removed.clear();
        list->removeFolderAliasArray({list->folderAliasItemWithAliasObject(rootAt(QString::fromLatin1(r.root)))});
        ASSERT_EQ(removed.size(), 1);
        EXPECT_EQ(!removed.first().at(0).toModelIndex().isValid(), r.heading);
        EXPECT_EQ(removed.first().at(1).toInt(), r.row);
        EXPECT_EQ(shownRows(), r.after);
    }
    EXPECT_FALSE(list->hasFolderAliasItem());
}

// Rebuilding the headings reuses the rows of roots still there (their
// listings and expansion kept) and drops those removed from the list;
// rows that are not listed are skipped by a removal.
TEST_F(SourceTreeTest, RowsSurviveReloadsAndUnlistedRowsAreSkipped)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    mkdir(QStringLiteral("vol/A/sub/deeper"));
    start();
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/B"}));
    const auto a = rowOf(QStringLiteral("vol/A"));
    const auto sub = rowOf(QStringLiteral("vol/A/sub/deeper"))->parent();
    list->expandItem(sub);
    select({"vol/A/sub"});
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/A/sub", "vol/A/sub/deeper", "vol/B"}));

    list->reloadData();
    list->reloadCategoryItem();
    EXPECT_EQ(rowOf(QStringLiteral("vol/A")), a);
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/A/sub", "vol/A/sub/deeper", "vol/B"}));
    EXPECT_EQ(selectedRows(), QStringList{"vol/A/sub"});

    // Not the listed row of its root: nothing happens.
    list->removeFolderAliasArray({QVFolderAliasItem::folderAliasItemWithAliasObject(rootAt(QStringLiteral("vol/B")))});
    EXPECT_EQ(shownRows().size(), 5);

    rootAt(QStringLiteral("vol/B"))->setState(QVAliasStateTrashed);
    list->reloadCategoryItem();
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/A/sub", "vol/A/sub/deeper"}));

    // Folders made on disk show after a refresh of their parent.
    mkdir(QStringLiteral("vol/A/sub/more"));
    EXPECT_TRUE(list->refreshChilden(path(QStringLiteral("vol/A/sub")), false));
    EXPECT_EQ(shownRows().size(), 5);
    EXPECT_EQ(selectedRows(), QStringList{"vol/A/sub"});
    EXPECT_FALSE(list->refreshChilden(path(QStringLiteral("vol/A/sub")), false));
}

// A handled selection: one history entry of the selected folders of
// mounted roots, the window title and "LastSelectFolder" from the outermost
// folders, and a scan of them; forced while ignorePathArray is set; nothing
// at all while ignoreSelectionChanged is set.
TEST_F(SourceTreeTest, SelectionIsRecordedSavedAndScanned)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    addStoredRoot(QStringLiteral("vol/C"));
    mkdir(QStringLiteral("vol/A/sub/deep"));
    QVAppDelegate& d = start();
    const qint64 idA = rootAt(QStringLiteral("vol/A"))->aliasId();

    select({"vol/A", "vol/A/sub/deep"});
    ASSERT_EQ(history->entries.size(), 1);
    EXPECT_EQ(history->entries.first(),
              (QVariantList{QVariantMap{{"AliasId", idA}},
                            QVariantMap{{"AliasId", idA}, {"RelativePath", QStringLiteral("sub/deep")}}}));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("A"));
    EXPECT_EQ(platform::UserDefaults::object(QStringLiteral("LastSelectFolder")).toStringList(),
              QStringList{path(QStringLiteral("vol/A"))});
    EXPECT_EQ(passFolders(), QStringList{"vol/A"});

    select({"vol/A", "vol/B", "vol/C"});
    EXPECT_EQ(window()->windowTitle(), platform::localizedFormat(QStringLiteral("Multiple Folders"), 3ull));
    EXPECT_EQ(passFolders().mid(1), (QStringList{"vol/A", "vol/B", "vol/C"}));

    // The same folders again are scanned only when forced.
    passes.clear();
    list->notifySelectionChanged();
    EXPECT_TRUE(passes.isEmpty());
    list->setIgnorePathArray(true);
    list->notifySelectionChanged();
    list->setIgnorePathArray(false);
    EXPECT_EQ(passes.size(), 3);

    // Ignored: no title, history, setting or scan.
    const quint64 generation = d.scanGeneration();
    const int pushes = history->pushes;
    list->setIgnoreSelectionChanged(true);
    select({"vol/B"});
    list->setIgnoreSelectionChanged(false);
    EXPECT_EQ(history->pushes, pushes);
    EXPECT_EQ(d.scanGeneration(), generation);
    EXPECT_EQ(platform::UserDefaults::object(QStringLiteral("LastSelectFolder")).toStringList().size(), 3);

    // While the history does not record, nothing is pushed.
    history->setNeedPush(false);
    select({"vol/C"});
    history->setNeedPush(true);
    EXPECT_EQ(history->pushes, pushes);

    // An empty selection: the program's name, an empty list, still a scan.
    list->selectRowIndexes({});
    EXPECT_EQ(window()->windowTitle(), platform::localized("Larkspin"));
    EXPECT_TRUE(window()->windowFilePath().isEmpty());
    EXPECT_TRUE(platform::UserDefaults::object(QStringLiteral("LastSelectFolder")).toStringList().isEmpty());
    EXPECT_EQ(history->pushes, pushes);
    EXPECT_EQ(d.scanGeneration(), generation + 2);
}

// A selection dragged out with the mouse is handled once, when the button
// comes up.
TEST_F(SourceTreeTest, AMouseSelectionIsHandledOnRelease)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    QVAppDelegate& d = start();
    delegate->mainWindowController()->showWindow();
    const quint64 generation = d.scanGeneration();
    QTest::mousePress(outline()->viewport(), Qt::LeftButton, {}, pointOf(QStringLiteral("vol/A")));
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
    EXPECT_EQ(d.scanGeneration(), generation);
    QTest::mouseMove(outline()->viewport(), pointOf(QStringLiteral("vol/B")));
    QTest::mouseRelease(outline()->viewport(), Qt::LeftButton, {}, pointOf(QStringLiteral("vol/B")));
    EXPECT_EQ(d.scanGeneration(), generation + 1);
    EXPECT_EQ(passFolders(), selectedRows());
    EXPECT_EQ(history->pushes, 1);
}

// Headings are never selected: a click on one leaves the selection, and
// the arrow keys pass over them.
TEST_F(SourceTreeTest, HeadingsAreNeverSelected)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("net/N"), 0, QVAliasTypeNetwork);
    start();
    delegate->mainWindowController()->showWindow();
    select({"vol/A"});
    const QPoint heading = outline()->visualRect(list->indexForItem(list->networkCategoryItem().get())).center();
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, heading);
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});

    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Up);
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
    QTest::keyClick(outline(), Qt::Key_Down);
    EXPECT_EQ(selectedRows(), QStringList{"net/N"});
    EXPECT_EQ(passFolders(), (QStringList{"vol/A", "net/N"}));
    QTest::keyClick(outline(), Qt::Key_Up);
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
}

// A selected root whose volume is away: a "CantMount" sheet for each, one
// after another; such a root gives no history record and no scan.
TEST_F(SourceTreeTest, RootsThatCannotBeReachedSayItOneAfterAnother)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("usb/R"), 0, QVAliasTypeRemovable);
    addStoredRoot(QStringLiteral("usb/S"), 0, QVAliasTypeRemovable);
    table.unmount(path(QStringLiteral("usb")));
    start();
    delegate->mainWindowController()->showWindow();
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A", removableHeading(), "", ""}));
    const auto away = list->externalCategoryItem()->folderAliasItems();
    ASSERT_EQ(away.size(), 2);
    EXPECT_EQ(away.first()->description(), platform::localized("TryMounted"));
    EXPECT_FALSE(list->data(list->indexForItem(away.first().get()), Qt::ToolTipRole).isValid());
    EXPECT_EQ(list->data(list->indexForItem(away.first().get()), Qt::SizeHintRole).toSize().height(),
              QVSourceTreeDataSource::kTwoLineRowHeight);

    list->selectRowIndexes({1, 3, 4});
    auto* sheet = qobject_cast<QMessageBox*>(QVSheet::currentSheet(window()));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), platform::localizedFormat(QStringLiteral("CantMount"), QStringLiteral("R")));
    ASSERT_EQ(history->entries.size(), 1);
    EXPECT_EQ(history->entries.first().size(), 1);
    EXPECT_EQ(passFolders(), QStringList{"vol/A"});
    sheet->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return QVSheet::currentSheet(window()) && QVSheet::currentSheet(window()) != sheet; }));
    auto* next = qobject_cast<QMessageBox*>(QVSheet::currentSheet(window()));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), platform::localizedFormat(QStringLiteral("CantMount"), QStringLiteral("S")));
    next->button(QMessageBox::Ok)->click();
}

// The context menu: none on a heading or empty space; for the selection on
// a selected row, for the row alone on another one (which it rings);
// removing from the sidebar by a subfolder removes its root.
TEST_F(SourceTreeTest, ContextMenuActsOnTheRowsItWasOpenedFor)
{
    addStoredRoot(QStringLiteral("vol/A"));
    addStoredRoot(QStringLiteral("vol/B"));
    mkdir(QStringLiteral("vol/B/sub"));
    start();
    delegate->mainWindowController()->showWindow();
    select({"vol/A"});
    rowOf(QStringLiteral("vol/B/sub"));
    ASSERT_EQ(shownRows(), (QStringList{local(), "vol/A", "vol/B", "vol/B/sub"}));

    const QPoint heading = outline()->visualRect(list->indexForItem(list->localCategoryItem().get())).center();
    EXPECT_EQ(list->menuForEvent(heading), nullptr);
    EXPECT_EQ(list->menuForEvent(QPoint(5, outline()->viewport()->height() - 2)), nullptr);

    std::unique_ptr<QMenu> menu(list->menuForEvent(pointOf(QStringLiteral("vol/A"))));
    ASSERT_TRUE(menu);
    EXPECT_EQ(list->contextMenuItemArray(), list->selectedFolderItems());
    list->menuDidClose();
    EXPECT_TRUE(list->contextMenuItemArray().isEmpty());

    // A right click does not select the row.
    QTest::mouseClick(outline()->viewport(), Qt::RightButton, {}, pointOf(QStringLiteral("vol/B/sub")));
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
    menu.reset(list->menuForEvent(pointOf(QStringLiteral("vol/B/sub"))));
    ASSERT_TRUE(menu);
    ASSERT_EQ(list->contextMenuItemArray(), QVFolderItem::List{rowOf(QStringLiteral("vol/B/sub"))});
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), platform::localized("RevealInFinder"));
    EXPECT_EQ(actions.at(1)->text(), platform::localized("RemoveFromSidebar"));
    const quint64 generation = delegate->scanGeneration();
    actions.at(1)->trigger();
    EXPECT_EQ(shownRows(), (QStringList{local(), "vol/A"}));
    EXPECT_TRUE(rootAt(QStringLiteral("vol/B"))->isTrashed());
    EXPECT_EQ(selectedRows(), QStringList{"vol/A"});
    EXPECT_EQ(delegate->scanGeneration(), generation) << "the selection did not change";
}

} // namespace
