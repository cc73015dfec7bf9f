// The smart filter sheet: its height follows the rows, OK stores and
// selects the record, names stay unique, submenu attributes join the main
// menu, and the main window's menu opens it.

#include "QVSmartFilterTestSupport.h"

#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVCriterionTree.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

using ruleeditortest::fillRow;
using ruleeditortest::shownTexts;
using smartfiltertest::record;
using smartfiltertest::SheetFixture;
using smartfiltertest::storedFormat;

namespace {

using SmartFilterSheetTest = SheetFixture;

// The expected height is 25 for each row plus a fixed 87: 137 for two rows, 162 for three and 212
// for five.
TEST_F(SmartFilterSheetTest, HeightFollowsTheRowsWithTheTopEdgeKept)
{
    openNew();
    QDialog* sheet = controller->window();
    // A set row height makes the sums below independent of the default one.
    editor().setRowHeight(25);
    controller->adjustSize();
    sheet->move(40, 300);
    // The top is read back instead of taken as 300, since move() places the window frame and
    // geometry() leaves the frame out.
    const int top = sheet->geometry().top();
    auto expectHeightFor = [&](qint64 rows) {
        EXPECT_EQ(editor().numberOfRows(), rows);
        EXPECT_EQ(sheet->height(), 25 * rows + 87);
        EXPECT_EQ(sheet->geometry().top(), top);
        // The layout is run at once, because the test does not wait for the event loop to resize
        // the editor.
        sheet->layout()->activate();
        EXPECT_EQ(editor().height(), 25 * rows);
    };
    expectHeightFor(2);
    editor().addButtonForRow(1)->click();
    expectHeightFor(3);
    // A group comes with a first rule, so three rows become five.
    ASSERT_TRUE(editor().addGroupBelowRow(2));
    expectHeightFor(5);
    EXPECT_EQ(sheet->height(), 212);
    editor().removeButtonForRow(3)->click(); // the group and its rule
    expectHeightFor(3);
    // A restored filter sizes the sheet for its rows.
    save({record("Three", true, R"(FileStars >[c] 2 OR Flagged ==[c] YES)")});
    controller->cancel();
    ASSERT_TRUE(openEdit("Three"));
    // The OR group row and its two comparisons make three rows.
    expectHeightFor(3);
}

TEST_F(SmartFilterSheetTest, OkStoresTheRecordAndSelectsIt)
{
    save({record("A", true, "FileStars ==[c] 1"), record("B", false, "Flagged ==[c] YES")});
    openNew();
    EXPECT_EQ(controller->smartFilterName()->text(), "Untitled");
    // -1 stands for a new filter; an edit gives the record's place in the stored list.
    EXPECT_EQ(controller->editIndex(), -1);
    fillRow(editor(), 1, {"Rating", "is", "=4"});
    controller->smartFilterName()->setText("C");
    controller->okButton()->click();
    EXPECT_EQ(codes, (QList<qint64>{QVSheet::ReturnOK}));
    EXPECT_FALSE(sheetIsOpen());
    // Appended selected, every other record deselected, all stored.
    ASSERT_EQ(saved().size(), 3);
    QStringList summary;
    // Each record is put on one line as name, selection and predicate. A and B keep the bare
    // predicates they were saved with, while C, written by the sheet, has its "All" group around
    // it.
    for (const QVariant& r : saved())
        summary.append(r.toMap().value("name").toString() + u'=' + r.toMap().value("isSelected").toString() + u' '
                       + storedFormat(r));
    EXPECT_EQ(summary, (QStringList{"A=false FileStars ==[c] 1", "B=false Flagged ==[c] YES",
                                    "C=true AND (FileStars ==[c] 4)"}));
    smartfiltertest::UD::reset();
    EXPECT_EQ(smartfiltertest::UD::arrayValue("SmartFilters"), saved());
    EXPECT_EQ(delegate->selectedSmartFilter().toMap().value("name"), "C");
    // The rows and lists are let go between openings.
    EXPECT_EQ(editor().numberOfRows(), 0);
    EXPECT_TRUE(controller->compoundCriterionArray().isEmpty());

    // An edit keeps the record's place and selection, and may rename it.
    ASSERT_TRUE(openEdit("B"));
    // B is the second record, and the place counts from 0.
    EXPECT_EQ(controller->editIndex(), 1);
    fillRow(editor(), 1, {"Flagged", "No"});
    controller->smartFilterName()->setText("B2");
    controller->ok();
    EXPECT_EQ(saved().at(1).toMap().value("name"), "B2");
    // Only a new filter takes the selection: B was not selected before the edit, and C stays
    // selected after it.
    EXPECT_EQ(saved().at(1).toMap().value("isSelected"), false);
    EXPECT_EQ(storedFormat(saved().at(1)), "AND (Flagged ==[c] NO)");
    EXPECT_EQ(saved().at(2).toMap().value("isSelected"), true);

    // Cancel stores nothing; rows that make no predicate store nothing.
    const QVariantList before = saved();
    openNew();
    controller->cancel();
    openNew();
    // Taking out row 0 with its subrows leaves no rows to build a predicate from.
    ASSERT_TRUE(editor().removeRowsAtIndexes({0}, true));
    controller->ok();
    EXPECT_EQ(saved(), before);
    // The codes run from the start of the test: OK for C, OK for B2, the cancel, and the OK
    // without rows, which closes the sheet with ReturnOK although it stores nothing.
    EXPECT_EQ(codes, (QList<qint64>{QVSheet::ReturnOK, QVSheet::ReturnOK, QVSheet::ReturnCancel, QVSheet::ReturnOK}));
}

TEST_F(SmartFilterSheetTest, EscapeAndClosingCancel)
{
    openNew();
    QTest::keyClick(controller->window(), Qt::Key_Escape);
    openNew();
    controller->window()->close();
    // Either way of closing reports a single cancel, and the rows are let go just as after OK.
    EXPECT_EQ(codes, (QList<qint64>{QVSheet::ReturnCancel, QVSheet::ReturnCancel}));
    EXPECT_FALSE(sheetIsOpen());
    EXPECT_EQ(editor().numberOfRows(), 0);
    EXPECT_TRUE(saved().isEmpty());
}

TEST_F(SmartFilterSheetTest, EmptyNameDisablesOk)
{
    openNew();
    controller->smartFilterName()->setText("");
    EXPECT_FALSE(controller->okButton()->isEnabled());
    // Called directly, past the disabled button, ok() must itself turn down the empty name and
    // keep the sheet open.
    controller->ok();
    EXPECT_TRUE(sheetIsOpen());
    EXPECT_TRUE(saved().isEmpty());
    controller->smartFilterName()->setText("x");
    EXPECT_TRUE(controller->okButton()->isEnabled());
    controller->cancel();
}

TEST_F(SmartFilterSheetTest, ANameAnotherFilterHoldsIsRefused)
{
    struct Case {
        QString edited; // "" for a new filter
        QString name;
        bool refused;
    };
    const QList<Case> cases{
        {"", "untitled", true},  // differs only in case
        {"", "Fresh", false},
        {"B", "UNTITLED", true}, // an edit may not take another filter's name
        {"B", "b", false},       // ... but may change its own name's case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.edited + " -> " + c.name).toStdString());
        const QVariantList records{record("Untitled", true, "FileStars ==[c] 1"),
                                   record("B", false, "Flagged ==[c] YES")};
        // The records and codes are set anew in each pass, as an accepted case changes the stored
        // list and adds a code.
        save(records);
        codes.clear();
        if (c.edited.isEmpty())
            openNew();
        else
            ASSERT_TRUE(openEdit(c.edited));
        controller->smartFilterName()->setText(c.name);
        controller->ok();
        // The alert is looked up as a sheet on the filter sheet's own window.
        auto* alert = qobject_cast<QMessageBox*>(QVSheet::currentSheet(controller->window()));
        if (!c.refused) {
            EXPECT_FALSE(alert);
            EXPECT_EQ(codes, (QList<qint64>{QVSheet::ReturnOK}));
            // A new filter makes a third record, while an edit replaces its own and leaves two.
            EXPECT_EQ(saved().size(), c.edited.isEmpty() ? 3 : 2);
            continue;
        }
        ASSERT_TRUE(alert);
        // The message quotes the name as typed, so the first case shows "untitled" and not the
        // stored "Untitled".
        EXPECT_EQ(alert->text(),
                  QString("A smart filter named \u201C%1\u201D already exists. Please choose a different name.")
                      .arg(c.name));
        EXPECT_EQ(saved(), records);
        EXPECT_TRUE(codes.isEmpty());
        EXPECT_TRUE(sheetIsOpen());
        // The alert has to go first; the filter sheet below it is then still open and is
        // cancelled. Accepted cases skip this, since OK has already closed their sheet.
        alert->buttons().front()->click();
        EXPECT_FALSE(QVSheet::currentSheet(controller->window()));
        controller->cancel();
    }
}

TEST_F(SmartFilterSheetTest, SubMenuAttributesJoinTheMainMenu)
{
    openNew();
    // The first nine entries are left out, and one with an empty name is shown as "-".
    auto tail = [this] {
        QStringList names;
        for (const QVCriterionPtr& c : controller->simpleCriterionArray().mid(9))
            names.append(c->name().isEmpty() ? QStringLiteral("-") : c->name());
        return names;
    };
    EXPECT_EQ(tail(), (QStringList{"FileStars", "-", "EXIF", "IPTC"}));
    ASSERT_TRUE(ruleeditortest::chooseFromSubMenu(editor(), 1, "EXIF", "Camera Make"));
    EXPECT_EQ(shownTexts(editor(), 1), (QStringList{"Camera Make", "contains", "="}));
    // The first attribute taken from a submenu also brings a second separator, which keeps the
    // added ones apart from the submenus.
    EXPECT_EQ(tail(), (QStringList{"FileStars", "-", "Make", "-", "EXIF", "IPTC"}));
    ASSERT_TRUE(ruleeditortest::chooseFromSubMenu(editor(), 1, "IPTC", "City"));
    ASSERT_TRUE(ruleeditortest::chooseFromSubMenu(editor(), 1, "EXIF", "Camera Make"));
    // City goes after Make, and choosing Camera Make a second time adds no second entry.
    EXPECT_EQ(tail(), (QStringList{"FileStars", "-", "Make", "City", "-", "EXIF", "IPTC"}));
    // Added attributes are offered directly in every row's popup.
    auto* attributes = qobject_cast<QComboBox*>(editor().controlForRow(1, 0));
    ASSERT_TRUE(attributes);
    // findText gives -1 when no item has the text.
    EXPECT_GE(attributes->findText("City"), 0);
    // ... until the next opening.
    controller->cancel();
    openNew();
    EXPECT_EQ(tail(), (QStringList{"FileStars", "-", "EXIF", "IPTC"}));
    controller->cancel();
}

TEST_F(SmartFilterSheetTest, MainWindowMenuOpensTheSheet)
{
    QVMainWindowController main;
    main.loadWindow();
    // The actions 10 and 11; the Filter menu shows the smart-filter entries
    // in their place.
    QMenu* menu = main.mainMenu()->menu(QVMainMenu::Filter);
    ASSERT_TRUE(menu);
    QAction* newFilter = main.menuAction(QVMainMenu::Filter, 10);
    QAction* editFilter = main.menuAction(QVMainMenu::Filter, 11);
    ASSERT_TRUE(newFilter && editFilter);
    EXPECT_FALSE(menu->actions().contains(newFilter));
    EXPECT_EQ(newFilter->text(), QString("New Smart Filter\u2026"));
    // The menu is never shown here, so the signal is sent by hand to bring the actions' state up
    // to date. With no filter stored there is nothing to edit.
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(editFilter->isEnabled());

    // New proposes the first free "Untitled" name, ignoring case.
    save({record("untitled", false, "FileStars ==[c] 1"), record("Untitled 1", true, "Flagged ==[c] YES")});
    newFilter->trigger();
    EXPECT_EQ(QVSheet::currentSheet(main.window()), controller->window());
    // "untitled" takes the plain name despite its case and "Untitled 1" the next, which leaves
    // "Untitled 2".
    EXPECT_EQ(controller->smartFilterName()->text(), "Untitled 2");
    controller->cancel();

    // Edit opens the selected filter with its rows.
    Q_EMIT menu->aboutToShow();
    // Triggering a disabled action does nothing, so the state is asserted before the trigger.
    ASSERT_TRUE(editFilter->isEnabled());
    editFilter->trigger();
    EXPECT_EQ(QVSheet::currentSheet(main.window()), controller->window());
    // "Untitled 1" is the record saved as selected; the cancelled new filter did not change that.
    EXPECT_EQ(controller->smartFilterName()->text(), "Untitled 1");
    EXPECT_EQ(shownTexts(editor(), 1), (QStringList{"Flagged", "Yes"}));
    controller->cancel();
    EXPECT_FALSE(QVSheet::currentSheet(main.window()));
    // A record whose predicate does not unarchive opens nothing.
    save({QVariantMap{{"name", "Broken"}, {"isSelected", true}, {"predicate", QByteArray("junk")}}});
    EXPECT_FALSE(openEdit("Broken"));
}

} // namespace
