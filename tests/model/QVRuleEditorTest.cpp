// The rule editor widget: the controls of its rows, what the user does in
// them, adding and removing rows, completing paths, nesting and banding.

#include "QVRuleEditorTestSupport.h"
#include "controls/ControlsTestSupport.h"

#include "model/QVRuleEditorDelegate.h"
#include "model/QVCriterionTree.h"

#include <QAbstractButton>
#include <QToolButton>

using ruleeditortest::choose;
using ruleeditortest::fillRow;
using ruleeditortest::shownTexts;
using RowType = QVRuleEditorRow::RowType;

namespace {

struct RecordingDelegate : QVRuleEditorDelegate {
    void ruleEditorRowsDidChange(QVRuleEditor*) override { ++rowsChanged; }
    void ruleEditorRowCountDidChange(QVRuleEditor* editor) override { counts.append(editor->numberOfRows()); }
    void subMenuClicked(QAction* item) override { clicked.append(item->data().toList()); }
    int rowsChanged = 0;
    QList<qint64> counts;
    QList<QVariantList> clicked;
};

struct EditorFixture : testing::Test {
    void SetUp() override
    {
        editor.resize(900, 300);
        editor.setCriterionTree(QVCriterionTree::criterionTreeWithImageTypes(
            {QStringLiteral("public.png"), QStringLiteral("public.jpeg"), QStringLiteral("public.tiff")}));
        editor.setDelegate(&delegate);
        editor.addRow();
        delegate.counts.clear();
    }
    QString rowFormat(qint64 row) const
    {
        const platform::PredicatePtr p = editor.predicateForRow(row);
        return p ? p->predicateFormat() : QString();
    }
    QVRuleEditor editor;
    RecordingDelegate delegate;
};

TEST_F(EditorFixture, RowsShowPopupsLabelsFieldsAndPickersIndentedByDepth)
{
    // The default row: "All" over "File Name contains [ ]".
    EXPECT_EQ(shownTexts(editor, 0), (QStringList{"All", "of the following are true"}));
    EXPECT_EQ(shownTexts(editor, 1), (QStringList{"File Name", "contains", "="}));
    auto* compound = qobject_cast<QComboBox*>(editor.controlForRow(0, 0));
    ASSERT_TRUE(compound);
    EXPECT_EQ(compound->count(), 3);
    // The attribute popup: ten attributes, a separator, two submenus.
    auto* attributes = qobject_cast<QComboBox*>(editor.controlForRow(1, 0));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->count(), 13);
    EXPECT_EQ(attributes->itemText(11), QString("EXIF \u25B8"));
    EXPECT_GT(editor.controlForRow(1, 0)->mapTo(&editor, QPoint()).x(),
              editor.controlForRow(0, 0)->mapTo(&editor, QPoint()).x());
    EXPECT_EQ(editor.controlForRow(1, 0)->parentWidget()->geometry().top(), editor.rowHeight());

    // A date row: the lone "is" is fixed text, the picker shows a day.
    ASSERT_TRUE(choose(editor, 1, 0, "Modification Date"));
    ASSERT_TRUE(choose(editor, 1, 2, "before"));
    EXPECT_TRUE(qobject_cast<QLabel*>(editor.controlForRow(1, 1)));
    EXPECT_TRUE(qobject_cast<QDateEdit*>(editor.controlForRow(1, 3)));
    // A number with a unit: the unit is a label after the field.
    ASSERT_TRUE(editor.setCriteria({editor.criterionTree()->tryAddSubMenuCriterion("FocalLength")}, {}, 1));
    EXPECT_EQ(shownTexts(editor, 1), (QStringList{"Focal Length", "is", "=0", "millimeters"}));
    EXPECT_TRUE(qobject_cast<QLabel*>(editor.controlForRow(1, 3)));
}

TEST_F(EditorFixture, WhatTheUserTypesAndPicksMakesThePredicate)
{
    fillRow(editor, 1, {"File Size", "is greater than", "=1.5", "KB"});
    EXPECT_EQ(rowFormat(1), "FileSize >[c] KB-1_500000");
    EXPECT_EQ(editor.predicate()->predicateFormat(), "AND (FileSize >[c] KB-1_500000)");
    EXPECT_GT(delegate.rowsChanged, 0);
    // Another operator keeps the typed value and the unit.
    ASSERT_TRUE(choose(editor, 1, 1, "is less than"));
    EXPECT_EQ(shownTexts(editor, 1), (QStringList{"File Size", "is less than", "=1.5", "KB"}));
    EXPECT_EQ(rowFormat(1), "FileSize <[c] KB-1_500000");
    // Choosing the shown item again changes nothing.
    ASSERT_TRUE(choose(editor, 1, 1, "is less than"));
    EXPECT_EQ(rowFormat(1), "FileSize <[c] KB-1_500000");
    EXPECT_TRUE(delegate.counts.isEmpty());
}

TEST_F(EditorFixture, PlusAddsBelowMinusRemovesWithSubrows)
{
    // "+" on a simple row: a sibling right below; on a compound row: its
    // first subrow. Each change reaches the delegate once, when done.
    editor.addButtonForRow(1)->click();
    EXPECT_EQ(delegate.counts, (QList<qint64>{3}));
    EXPECT_EQ(editor.parentRowForRow(2), 0);
    EXPECT_EQ(shownTexts(editor, 2), (QStringList{"File Name", "contains", "="}));
    fillRow(editor, 2, {"Flagged", "Yes"});
    editor.addButtonForRow(0)->click();
    EXPECT_EQ(shownTexts(editor, 1).value(0), "File Name");
    EXPECT_EQ(shownTexts(editor, 3), (QStringList{"Flagged", "Yes"}));

    // A group below row 3: "All" with one simple row.
    ASSERT_TRUE(editor.addGroupBelowRow(3));
    EXPECT_EQ(delegate.counts.last(), 6);
    EXPECT_EQ(editor.rowTypeForRow(4), RowType::Compound);
    EXPECT_EQ(editor.parentRowForRow(5), 4);
    EXPECT_EQ(editor.model().rowAtIndex(5).depth, 2);

    // "-" on the group removes it with its subrow; the only top row stays.
    editor.removeButtonForRow(4)->click();
    EXPECT_EQ(editor.numberOfRows(), 4);
    EXPECT_EQ(delegate.counts.last(), 4);
    EXPECT_FALSE(editor.removeButtonForRow(0)->isEnabled());
    EXPECT_TRUE(editor.removeButtonForRow(3)->isEnabled());
    // The add button's menu offers a rule and a group.
    auto* add = qobject_cast<QToolButton*>(editor.addButtonForRow(1));
    ASSERT_TRUE(add && add->menu());
    EXPECT_EQ(add->menu()->actions().size(), 2);
}

TEST_F(EditorFixture, PathsThatEndEarlyAreCompletedWithFirstChoices)
{
    const auto tree = editor.criterionTree();
    ASSERT_TRUE(editor.setCriteria({tree->findCriterionByName("FileStars")}, {}, 1));
    // A new number field shows the value the row's predicate holds.
    EXPECT_EQ(shownTexts(editor, 1), (QStringList{"Rating", "is", "=0"}));
    // Rows set on the model directly (as when restoring) complete when the
    // editor reloads its criteria; a row without criteria takes the first
    // attribute.
    editor.model().insertRowAtIndex(2, RowType::Simple, 0);
    editor.model().setCriteria({tree->findCriterionByName("ModificationDate")}, {}, 2,
                               QVRuleEditorRowModel::Completion::None);
    EXPECT_EQ(delegate.counts, (QList<qint64>{3}));
    editor.reloadCriteria();
    EXPECT_EQ(shownTexts(editor, 2), (QStringList{"Modification Date", "is", "within last", "=0", "days"}));
    editor.model().insertRowAtIndex(3, RowType::Simple, 0);
    EXPECT_EQ(shownTexts(editor, 3), (QStringList{"File Name", "contains", "="}));
}

TEST_F(EditorFixture, NoneRowGivesNotOverOr)
{
    fillRow(editor, 1, {"File Name", "begins with", "=IMG"});
    editor.addButtonForRow(1)->click();
    fillRow(editor, 2, {"Flagged", "Yes"});
    ASSERT_TRUE(choose(editor, 0, 0, "None"));
    EXPECT_EQ(editor.predicate()->predicateFormat(), R"(NOT (FileName BEGINSWITH[c] "IMG" OR Flagged ==[c] YES))");
    ASSERT_TRUE(choose(editor, 0, 0, "Any"));
    EXPECT_EQ(editor.predicate()->predicateFormat(), R"(FileName BEGINSWITH[c] "IMG" OR Flagged ==[c] YES)");
    // Removed rows leave the predicate.
    ASSERT_TRUE(editor.removeRowAtIndex(1));
    EXPECT_EQ(editor.predicate()->predicateFormat(), "OR (Flagged ==[c] YES)");
    ASSERT_TRUE(editor.removeRowsAtIndexes({0}, true));
    EXPECT_FALSE(editor.predicate());
}

TEST_F(EditorFixture, SubMenuItemsTellTheDelegateTheirAttributeAndRow)
{
    editor.addButtonForRow(1)->click();
    ASSERT_TRUE(choose(editor, 2, 0, "IPTC \u25B8"));
    const QList<QMenu*> menus = editor.findChildren<QMenu*>("subMenu");
    ASSERT_EQ(menus.size(), 1);
    QMenu* menu = menus.front();
    ASSERT_EQ(menu->actions().size(), 30);
    EXPECT_EQ(menu->actions().at(22)->text(), "City");
    menu->actions().at(22)->trigger();
    EXPECT_EQ(delegate.clicked, (QList<QVariantList>{{QString("City"), qint64(2)}}));
    // The popup still shows the row's attribute.
    menu->hide();
    EXPECT_EQ(shownTexts(editor, 2).value(0), "File Name");
}

TEST_F(EditorFixture, OddRowsAreBandedWhite)
{
    editor.addButtonForRow(1)->click();
    editor.addButtonForRow(2)->click();
    editor.resize(900, int(editor.numberOfRows()) * editor.rowHeight());
    const QImage image = larkspin::test::renderWidget(editor);
    const int x = image.width() - 2;
    for (qint64 row = 0; row < editor.numberOfRows(); ++row) {
        SCOPED_TRACE(row);
        const QColor band = image.pixelColor(x, int(row) * editor.rowHeight() + 1);
        if (row % 2)
            EXPECT_EQ(band, QColor(Qt::white));
        else
            EXPECT_EQ(band.alpha(), 0);
    }
}

} // namespace
