// The filter, smart-filter and sort commands of the started hub: over a
// small catalogue scanned by the real passes, each filter bit shows exactly
// its photos and the sort items order them; the smart-filter menus select,
// create, edit and remove the saved filters, rescanning exactly when the
// filter in force changes.
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"

#include "controls/QVProgressIndicator.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVSheet.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVFilterCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "model/QVRuleEditor.h"
#include "model/QVRuleEditorTestSupport.h"
#include "model/QVUTITypeCriterion.h"
#include "scan/QVImageImporterManager.h"
#include "platform/DelayedCalls.h"
#include "platform/PredicateArchive.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

namespace {

using larkspin::test::waitUntil;
namespace UD = platform::UserDefaults;

QVariantMap smartFilter(const QString& name, bool isSelected, const QString& format)
{
    return {{"name", name},
            {"isSelected", isSelected},
            {"predicate", platform::PredicateArchive::archivedData(platform::Predicate::predicateWithFormat(format))}};
}

class FilterCommandsTest : public larkspin::test::HubFixture {
protected:
    void TearDown() override
    {
        UD::remove(QStringLiteral("ImageBrowserViewStyleVersion"));
        HubFixture::TearDown();
    }

    QVMainWindowController* window() const { return delegate->mainWindowController(); }
    QVFilterCommands& commands() const { return *window()->filterCommands(); }
    QMenu* filterMenu() const { return window()->mainMenu()->menu(QVMainMenu::Filter); }
    QAction* item(int top, int tag) const { return window()->menuAction(top, tag); }

    // The Filter menu as it opens: the texts after its five fixed items,
    // submenus as "title[entries]", checked entries marked "*", disabled ones "-".
    static QString describe(QAction* action)
    {
        if (action->isSeparator())
            return QStringLiteral("--");
        QString text = action->text();
        if (QMenu* sub = action->menu<QMenu*>()) {
            QStringList entries;
            for (QAction* entry : sub->actions())
                entries << describe(entry);
            return text + u'[' + entries.join(u',') + u']';
        }
        if (action->isChecked())
            text.prepend(u'*');
        if (!action->isEnabled())
            text.prepend(u'-');
        return text;
    }
    QStringList openFilterMenu() const
    {
        Q_EMIT filterMenu()->aboutToShow();
        QStringList texts;
        const QList<QAction*> actions = filterMenu()->actions();
        for (qsizetype i = QVFilterCommands::kFilterMenuFixedItems; i < actions.size(); ++i)
            texts << describe(actions.at(i));
        return texts;
    }
    QAction* entry(const QString& text, const QString& submenu = {}) const
    {
        Q_EMIT filterMenu()->aboutToShow();
        for (QAction* action : filterMenu()->actions()) {
            if (!submenu.isEmpty() && action->text() == submenu && action->menu<QMenu*>()) {
                for (QAction* inner : action->menu<QMenu*>()->actions())
                    if (inner->text() == text)
                        return inner;
            } else if (submenu.isEmpty() && action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }
    // Chooses a menu entry; its command runs once the menu has closed.
    void choose(QAction* action)
    {
        ASSERT_TRUE(action);
        action->trigger();
        EXPECT_TRUE(platform::DelayedCalls::isPending(&commands(), "delayDoSmartFilterMenuClicked"));
        ASSERT_TRUE(waitUntil(
            [&] { return !platform::DelayedCalls::isPending(&commands(), "delayDoSmartFilterMenuClicked"); },
            20000));
    }

    void saveFilters(const QVariantList& records)
    {
        delegate->setSmartFilterPredicateArray(records);
        UD::setObject("SmartFilters", records);
    }
    QStringList selectedFlags() const
    {
        QStringList flags;
        for (const QVariant& record : delegate->smartFilterPredicateArray())
            flags << record.toMap().value("name").toString() + u'=' + (record.toMap().value("isSelected").toBool() ? u'1' : u'0');
        return flags;
    }
    int scans() const { return int(recorder.calls.count("resetBrowser")); }
    QVSegmentedControl* control() const { return commands().filterSegmentControl(); }

    // ---- The real passes -----------------------------------------------------------------
    void writeJpeg(const QString& relative, int side, QColor color) const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(color);
        for (int y = 0; y < side; y += 2)
            for (int x = 0; x < side; x += 3)
                image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 13) % 256, (x + y) % 256));
        ASSERT_TRUE(image.save(path(relative), "JPEG", 90));
    }
    QStringList shownPhotos(bool sorted = true) const
    {
        QStringList names;
        for (const QVGroupItem::Ptr& leaf : window()->imageBrowserView()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                names << photo->fileName();
        if (sorted)
            names.sort();
        return names;
    }
    bool idle() const
    {
        return delegate->isScanning() == 0 && delegate->scanOperationQueue()->operationCount() == 0
            && !window()->progressIndicatorInStatusBar()->isAnimating();
    }
    // Runs `command`, then waits for its scan to show `expected`.
    bool shows(const std::function<void()>& command, const QStringList& expected)
    {
        command();
        return waitUntil([&] { return idle() && shownPhotos() == expected; }, 20000);
    }
    // a..f in vol/A: a and b flagged, b and c rated, d and e the same file.
    void startOnSmallCatalogue()
    {
        writeJpeg("vol/A/a.jpg", 40, Qt::red);
        writeJpeg("vol/A/b.jpg", 16, Qt::green);
        writeJpeg("vol/A/c.jpg", 64, Qt::blue);
        writeJpeg("vol/A/d.jpg", 24, Qt::yellow);
        ASSERT_TRUE(QFile::copy(path("vol/A/d.jpg"), path("vol/A/e.jpg")));
        writeJpeg("vol/A/f.jpg", 32, Qt::cyan);
        addStoredRoot("vol/A");
        UD::setObject("GroupTypeArray", QVariantList{5});
        start(withFixedSourceList(QVAppComposition::services()));
        fixedSourceList->select({path("vol/A")});
        ASSERT_TRUE(shows([&] { delegate->scan(false); }, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}));
        QVDatabase* db = delegate->mainFileDb().get();
        ASSERT_TRUE(db->executeUpdate("update ImageFile set FileFlag = 1 where FileName in ('a.jpg', 'b.jpg')"));
        ASSERT_TRUE(db->executeUpdate("update ImageFile set FileStars = 3 where FileName in ('b.jpg', 'c.jpg')"));
    }
};

TEST_F(FilterCommandsTest, EachFilterBitShowsExactlyItsPhotos)
{
    startOnSmallCatalogue();
    const QStringList all = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"};
    struct Case {
        int item;
        quint64 bit;
        QStringList photos;
    };
    saveFilters({smartFilter("F", false, R"(FileName CONTAINS[c] "f")")});
    for (const Case& c : {Case{1, 1, {"a.jpg", "b.jpg"}}, Case{2, 2, {"b.jpg", "c.jpg"}},
                          Case{3, 4, {"d.jpg", "e.jpg"}}, Case{4, 8, {"f.jpg"}}}) {
        ASSERT_TRUE(shows([&] { item(QVMainMenu::Filter, c.item)->trigger(); }, c.photos)) << c.item;
        EXPECT_EQ(delegate->filter(), c.bit);
        EXPECT_EQ(UD::integerValue("Filter", 0), qint64(c.bit));
        EXPECT_TRUE(control()->isSelected(c.item - 1));
        openFilterMenu();
        EXPECT_TRUE(item(QVMainMenu::Filter, c.item)->isChecked());
        ASSERT_TRUE(shows([&] { item(QVMainMenu::Filter, c.item)->trigger(); }, all)) << c.item;
        EXPECT_EQ(delegate->filter(), 0u);
        EXPECT_FALSE(control()->isSelected(c.item - 1));
    }
    // The control's segments are the same bits; they combine.
    ASSERT_TRUE(shows([&] { Q_EMIT control()->segmentClicked(0); }, {"a.jpg", "b.jpg"}));
    ASSERT_TRUE(shows([&] { Q_EMIT control()->segmentClicked(1); }, {"b.jpg"}));
    EXPECT_EQ(delegate->filter(), 3u);
}

TEST_F(FilterCommandsTest, SortItemsOrderThePhotosAndAreSaved)
{
    startOnSmallCatalogue();
    // File sizes grow with the side: b 16, d = e 24, f 32, a 40, c 64; the
    // two copies sort equal, so either of them stands for both.
    auto inOrder = [&](int tag, QStringList expected) {
        item(QVMainMenu::View, tag)->trigger();
        return waitUntil([&] { return idle() && shownPhotos(false).replaceInStrings("e.jpg", "d.jpg") == expected; },
                         20000);
    };
    ASSERT_TRUE(inOrder(42, {"b.jpg", "d.jpg", "d.jpg", "f.jpg", "a.jpg", "c.jpg"}));
    EXPECT_EQ(delegate->sortType(), 2);
    EXPECT_FALSE(delegate->descendingSort());
    EXPECT_EQ(UD::integerValue("SortType", 0), 2);
    ASSERT_TRUE(inOrder(51, {"c.jpg", "a.jpg", "f.jpg", "d.jpg", "d.jpg", "b.jpg"}));
    EXPECT_EQ(delegate->sortType(), 2);
    EXPECT_TRUE(UD::boolValue("DescendingSort", false));
    // A field brings its own direction: names ascending.
    ASSERT_TRUE(inOrder(41, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "d.jpg", "f.jpg"}));
    EXPECT_EQ(delegate->sortType(), 1);
    EXPECT_FALSE(UD::boolValue("DescendingSort", true));
    Q_EMIT window()->mainMenu()->menu(QVMainMenu::View)->aboutToShow();
    EXPECT_TRUE(item(QVMainMenu::View, 41)->isChecked());
    EXPECT_FALSE(item(QVMainMenu::View, 42)->isChecked());
    EXPECT_TRUE(item(QVMainMenu::View, 50)->isChecked());
}

TEST_F(FilterCommandsTest, ChoosingASmartFilterAppliesItAndASecondReplacesIt)
{
    startOnSmallCatalogue();
    saveFilters({smartFilter("Has a", false, R"(FileName CONTAINS[c] "a")"),
                 smartFilter("Has b", false, R"(FileName CONTAINS[c] "b")")});
    // None marked: the first is the selected one.
    EXPECT_EQ(openFilterMenu(),
              (QStringList{"*Has a", "Has b", "--", "New Smart Filter...", "Edit Smart Filter[Has a,Has b]",
                           "Remove Smart Filter[Has a,Has b,--,Remove All]"}));
    ASSERT_TRUE(shows([&] { choose(entry("Has a")); }, {"a.jpg"}));
    EXPECT_EQ(delegate->filter(), 8u);
    EXPECT_EQ(selectedFlags(), (QStringList{"Has a=1", "Has b=0"}));
    EXPECT_EQ(control()->label(3), "Has a");
    ASSERT_TRUE(shows([&] { choose(entry("Has b")); }, {"b.jpg"}));
    EXPECT_EQ(selectedFlags(), (QStringList{"Has a=0", "Has b=1"}));
    EXPECT_EQ(UD::arrayValue("SmartFilters"), delegate->smartFilterPredicateArray());
    EXPECT_EQ(control()->label(3), "Has b");
    EXPECT_EQ(openFilterMenu().mid(0, 2), (QStringList{"Has a", "*Has b"}));
}

TEST_F(FilterCommandsTest, MenuCommandsRescanOnlyWhenTheFilterInForceChanges)
{
    addStoredRoot("vol/A");
    start(withFixedSourceList(recordingServices()));
    fixedSourceList->select({path("vol/A")});
    // No filters: both submenus say so, no separator above "New".
    EXPECT_EQ(openFilterMenu(), (QStringList{"New Smart Filter...", "Edit Smart Filter[-No Smart Filter]",
                                             "Remove Smart Filter[-No Smart Filter]"}));
    // Segment 3 without filters opens the new-filter sheet and changes nothing.
    QVSmartFilterPredicateWindowController* sheet = delegate->smartFilterWindowController();
    int before = scans();
    Q_EMIT control()->segmentClicked(3);
    EXPECT_EQ(QVSheet::currentSheet(window()->window()), sheet->window());
    EXPECT_EQ(sheet->smartFilterName()->text(), "Untitled");
    EXPECT_FALSE(control()->isSelected(3));
    sheet->cancel();
    EXPECT_EQ(delegate->filter(), 0u);
    EXPECT_EQ(scans(), before);
    // The same from the menu; its item shows the bit, still off.
    item(QVMainMenu::Filter, 4)->trigger();
    EXPECT_EQ(QVSheet::currentSheet(window()->window()), sheet->window());
    EXPECT_FALSE(item(QVMainMenu::Filter, 4)->isChecked());
    sheet->cancel();
    EXPECT_EQ(scans(), before);

    // A new filter saved from the menu is switched on and shows in the menu.
    saveFilters({smartFilter("Untitled", false, "Flagged ==[c] YES"), smartFilter("untitled 1", false, "FileStars > 0")});
    choose(entry("New Smart Filter..."));
    EXPECT_EQ(sheet->smartFilterName()->text(), "Untitled 2");
    ruleeditortest::fillRow(*sheet->ruleEditor(), 1, {"Rating", "is", "=4"});
    sheet->smartFilterName()->setText("Four stars");
    before = scans();
    sheet->ok();
    EXPECT_EQ(delegate->filter(), 8u);
    EXPECT_EQ(scans(), before + 1);
    EXPECT_EQ(openFilterMenu().mid(0, 3), (QStringList{"Untitled", "untitled 1", "*Four stars"}));
    EXPECT_EQ(control()->label(3), "Four stars");

    // Choosing the filter in force does nothing; with the bit off it switches it on.
    before = scans();
    choose(entry("Four stars"));
    EXPECT_EQ(scans(), before);
    Q_EMIT control()->segmentClicked(3);
    EXPECT_EQ(delegate->filter(), 0u);
    EXPECT_EQ(scans(), before + 1);
    choose(entry("Four stars"));
    EXPECT_EQ(delegate->filter(), 8u);
    EXPECT_EQ(scans(), before + 2);

    // Editing the filter in force rescans; editing another one does not.
    choose(entry("Four stars", "Edit Smart Filter"));
    EXPECT_EQ(QVSheet::currentSheet(window()->window()), sheet->window());
    sheet->ok();
    EXPECT_EQ(scans(), before + 3);
    choose(entry("Untitled", "Edit Smart Filter"));
    sheet->ok();
    EXPECT_EQ(scans(), before + 3);

    // Removing another filter writes the list and neither rescans nor relabels.
    choose(entry("untitled 1", "Remove Smart Filter"));
    EXPECT_EQ(selectedFlags(), (QStringList{"Untitled=0", "Four stars=1"}));
    EXPECT_EQ(UD::arrayValue("SmartFilters").size(), 2);
    EXPECT_EQ(scans(), before + 3);
    // Removing the one in force clears the bit, rescans, and the label
    // shows the next selected filter (the first left).
    choose(entry("Four stars", "Remove Smart Filter"));
    EXPECT_EQ(delegate->filter(), 0u);
    EXPECT_EQ(UD::integerValue("Filter", -1), 0);
    EXPECT_EQ(scans(), before + 4);
    EXPECT_EQ(control()->label(3), "Untitled");
    // Segment 3 with filters of which none is marked switches the first on.
    Q_EMIT control()->segmentClicked(3);
    EXPECT_EQ(delegate->filter(), 8u);
    EXPECT_EQ(scans(), before + 5);
    // "Remove All" with the bit on leaves it clear and rescans once.
    choose(entry("Remove All", "Remove Smart Filter"));
    EXPECT_EQ(delegate->filter(), 0u);
    EXPECT_EQ(scans(), before + 6);
    EXPECT_TRUE(UD::arrayValue("SmartFilters", {QVariant()}).isEmpty());
    EXPECT_EQ(control()->label(3), "");

    // Entries that name no filter, or carry no pair, do nothing.
    commands().delayDoSmartFilterMenuClicked(QVariantList{"select", "Gone"});
    commands().delayDoSmartFilterMenuClicked(QVariantList{"select"});
    commands().delayDoSmartFilterMenuClicked(QStringLiteral("select"));
    EXPECT_EQ(scans(), before + 6);
}

TEST_F(FilterCommandsTest, LongFilterNameIsCutOnItsSegment)
{
    start(recordingServices());
    const QString name = QString(60, u'W');
    saveFilters({smartFilter(name, true, "Flagged ==[c] YES")});
    commands().updateFilterSegmentControlSmartFilterText();
    const QString label = control()->label(3);
    EXPECT_TRUE(label.endsWith(u'\u2026'));
    EXPECT_LE(QFontMetricsF(control()->segmentButton(3)->font()).horizontalAdvance(label),
              QVFilterCommands::kSmartFilterLabelWidth);
    EXPECT_EQ(control()->width(), control()->sizeHint().width());
    EXPECT_EQ(control()->minimumWidth(), control()->maximumWidth());
}

TEST_F(FilterCommandsTest, SmartFilterEditorOffersTheReadersTypesByName)
{
    start(recordingServices());
    QStringList readable = delegate->imageImporterManager()->supportImageTypes();
    readable.removeDuplicates();
    ASSERT_TRUE(readable.contains("public.jpeg"));
    EXPECT_EQ(delegate->smartFilterWindowController()->supportImageTypes(), readable);
    EXPECT_EQ(QVUTITypeCriterion::fileTypeText("public.jpeg"), "jpg (JPEG image)");
    EXPECT_EQ(QVUTITypeCriterion::fileTypeText("com.adobe.encapsulated-postscript"), "eps (Encapsulated PostScript)");
    // The names leave with the hub.
    delegate->applicationWillTerminate();
    EXPECT_EQ(QVUTITypeCriterion::fileTypeText("public.jpeg"), "public.jpeg");
}

} // namespace
