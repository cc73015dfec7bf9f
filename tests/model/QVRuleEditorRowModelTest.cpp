// The rule editor's rows: nesting, the default row, what the user does in
// a row, and the predicate the rows make.

#include "QVCriterionTestSupport.h"

#include <gtest/gtest.h>

using criteriatest::fieldText;
using criteriatest::namesOf;
using criteriatest::OneRowEditor;
using criteriatest::pathOf;
using RowType = QVRuleEditorRow::RowType;
using Completion = QVRuleEditorRowModel::Completion;

namespace {

// Exercises the rule editor's model the way a user would: rows are inserted and removed, criteria
// chosen, values typed, and the resulting predicate read back as text. Rows form one flat list in
// display order, with a parent index for nesting and -1 for the top level. An insertion or removal
// therefore shifts the indexes after it, and each later call has to use the new ones. A refused
// call returns false.
TEST(QVRuleEditorRowModelTest, NestingIsKeptValid)
{
    QVRuleEditorRowModel editor(criteriatest::makeTree());
    // Counts notifications, so that the refused insertions further down can be shown to send none.
    int changes = 0;
    editor.setRowCountDidChangeHandler([&] { ++changes; });
    ASSERT_TRUE(editor.insertRowAtIndex(0, RowType::Compound, -1));
    ASSERT_TRUE(editor.insertRowAtIndex(1, RowType::Simple, 0));
    ASSERT_TRUE(editor.insertRowAtIndex(2, RowType::Compound, 0));
    ASSERT_TRUE(editor.insertRowAtIndex(3, RowType::Simple, 2));
    ASSERT_TRUE(editor.insertRowAtIndex(4, RowType::Simple, 0));
    EXPECT_EQ(changes, 5);

    // Refused: a simple parent, an index outside the parent's rows or
    // splitting another row's subrows, unknown rows.
    EXPECT_FALSE(editor.insertRowAtIndex(2, RowType::Simple, 1));
    EXPECT_FALSE(editor.insertRowAtIndex(0, RowType::Simple, 2));
    EXPECT_FALSE(editor.insertRowAtIndex(6, RowType::Simple, 2));
    EXPECT_FALSE(editor.insertRowAtIndex(1, RowType::Simple, -1));
    EXPECT_FALSE(editor.insertRowAtIndex(3, RowType::Simple, 0));
    EXPECT_FALSE(editor.insertRowAtIndex(9, RowType::Simple, -1));
    EXPECT_FALSE(editor.insertRowAtIndex(1, RowType::Simple, 7));
    EXPECT_EQ(editor.numberOfRows(), 5);
    EXPECT_EQ(changes, 5);

    EXPECT_EQ(editor.subrowIndexesForRow(-1), QList<qint64>({0}));
    // Only direct subrows are listed; row 3 belongs to row 2.
    EXPECT_EQ(editor.subrowIndexesForRow(0), QList<qint64>({1, 2, 4}));
    EXPECT_EQ(editor.parentRowForRow(3), 2);
    EXPECT_EQ(editor.parentRowForRow(0), -1);

    // Removing a row hands its subrows to its parent; with subrows they go.
    ASSERT_TRUE(editor.removeRowAtIndex(2));
    // The former rows 3 and 4 have moved up to 2 and 3, and the first of them is now a child of
    // row 0.
    EXPECT_EQ(editor.subrowIndexesForRow(0), QList<qint64>({1, 2, 3}));
    ASSERT_TRUE(editor.insertRowAtIndex(2, RowType::Compound, 0));
    ASSERT_TRUE(editor.insertRowAtIndex(3, RowType::Simple, 2));
    // Indexes may come in any order and refer to the rows before the removal. Of the six rows, 1,
    // 2 and the subrow 3 go, which leaves three.
    ASSERT_TRUE(editor.removeRowsAtIndexes({2, 1}, true));
    EXPECT_EQ(editor.numberOfRows(), 3);
    EXPECT_EQ(editor.subrowIndexesForRow(0), QList<qint64>({1, 2}));
    // One bad index refuses the whole call, so the valid row 1 stays as well.
    EXPECT_FALSE(editor.removeRowsAtIndexes({1, 5}, true));
    EXPECT_EQ(editor.numberOfRows(), 3);
}

TEST(QVRuleEditorRowModelTest, DefaultRowsAndPaths)
{
    auto tree = criteriatest::makeTree();
    QVRuleEditorRowModel editor(tree);
    EXPECT_FALSE(editor.predicate());
    ASSERT_TRUE(editor.addRow());
    EXPECT_EQ(namesOf(editor.criteriaForRow(0)), QStringList({"All", "of the following are true"}));
    EXPECT_EQ(namesOf(editor.criteriaForRow(1)), QStringList({"FileName", "contains", ""}));
    // The compound row made by the first call is reused; only a simple row is added to it.
    ASSERT_TRUE(editor.addRow());
    EXPECT_EQ(editor.subrowIndexesForRow(0), QList<qint64>({1, 2}));

    // A path must follow the tree; a stray criterion is refused.
    EXPECT_FALSE(editor.setCriteria({tree->findCriterionByName("Tag")->childAtIndex(6),
                                     tree->findCriterionByName("Tag")},
                                    {}, 2));
    // A simple row can't take a criterion from the compound list, here "Any".
    EXPECT_FALSE(editor.setCriteria({tree->compoundCriterionArray().at(1)}, {}, 2));
    // Without a tree there is no criterion to build a default row from.
    EXPECT_FALSE(QVRuleEditorRowModel().addRow());

    // Completion: lone children always, first choices when asked.
    ASSERT_TRUE(editor.setCriteria(pathOf(*tree, {"FocalLength", "is", "#"}), {}, 2));
    // "millimeters" is the only child of the value field and is added unasked. ExposureMode offers
    // several values after "is", so the next path stops at two criteria until FirstChoices asks
    // for more.
    EXPECT_EQ(namesOf(editor.criteriaForRow(2)), QStringList({"FocalLength", "is", "", "millimeters"}));
    ASSERT_TRUE(editor.setCriteria(pathOf(*tree, {"ExposureMode", "is"}), {}, 2));
    EXPECT_EQ(editor.criteriaForRow(2).size(), 2);
    ASSERT_TRUE(editor.setCriteria(pathOf(*tree, {"ModificationDate"}), {}, 2, Completion::FirstChoices));
    EXPECT_EQ(namesOf(editor.criteriaForRow(2)), QStringList({"ModificationDate", "is", "within last", "", "days"}));
}

// Changing the operator keeps the shared value field with what was typed
// and the unit; choosing an operator without a value drops them.
TEST(QVRuleEditorRowModelTest, ChangingTheOperatorKeepsTheValue)
{
    OneRowEditor e({"FileSize", "is greater than", "#", "KB"}, "1.5");
    QVRuleEditorRowModel& editor = e.editor;
    // Looked up under the row's own attribute, as a choice must be a child of the criterion before
    // it.
    const QVCriterionPtr less = e.path.front()->findCriterionByName("is less than");
    // The arguments are row, place in the row and new criterion. Row 0 is the compound row, so the
    // edited one is row 1.
    ASSERT_TRUE(editor.selectCriterion(1, 1, less));
    EXPECT_EQ(namesOf(editor.criteriaForRow(1)), QStringList({"FileSize", "is less than", "", "KB"}));
    EXPECT_EQ(fieldText(editor, 1), "1.5");
    // A size is stored as unit, dash and number, with six decimals and an underscore for the
    // point: 1.5 KB becomes KB-1_500000.
    EXPECT_EQ(editor.predicateForRow(1)->predicateFormat(), "FileSize <[c] KB-1_500000");

    // Another attribute starts over with its first choices.
    ASSERT_TRUE(editor.selectCriterion(1, 0, e.tree->findCriterionByName("Tag")));
    EXPECT_EQ(namesOf(editor.criteriaForRow(1)), QStringList({"Tag", "contains", ""}));
    const QVCriterionPtr empty = e.tree->findCriterionByName("Tag")->findCriterionByName("is empty");
    ASSERT_TRUE(editor.selectCriterion(1, 1, empty));
    EXPECT_EQ(namesOf(editor.criteriaForRow(1)), QStringList({"Tag", "is empty"}));
    EXPECT_EQ(editor.predicateForRow(1)->predicateFormat(), "Tag ==[c] nil");

    // Not a choice at that place, or a value of another kind: refused.
    EXPECT_FALSE(editor.selectCriterion(1, 1, less));
    EXPECT_FALSE(editor.selectCriterion(1, 5, empty));
    EXPECT_FALSE(editor.setDisplayValue(1, 1, QVCriterionDisplayValue::textFieldValue("x")));
    EXPECT_EQ(editor.choicesForRow(1, 1), e.tree->findCriterionByName("Tag")->children());
    EXPECT_EQ(editor.choicesForRow(0, 0), e.tree->compoundCriterionArray());
}

TEST(QVRuleEditorRowModelTest, CompoundRowsMakeTheirPredicates)
{
    auto tree = criteriatest::makeTree();
    QVRuleEditorRowModel editor(tree);
    // Builds one finished row: inserts it, sets its path, then puts the text into each text field
    // the path contains. The changed value has to be handed back through setDisplayValue to reach
    // the row.
    auto row = [&](qint64 index, qint64 parent, const QStringList& names, const QString& text = QString()) {
        ASSERT_TRUE(editor.insertRowAtIndex(index, RowType::Simple, parent));
        ASSERT_TRUE(editor.setCriteria(pathOf(*tree, names), {}, index));
        QList<QVCriterionDisplayValue> values = editor.displayValuesForRow(index);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).isTextField()) {
                values[i].setText(text);
                editor.setDisplayValue(index, i, values.at(i));
            }
        }
    };
    // The last argument picks from the tree's compound list: 0 is All, 1 Any, 2 None.
    auto compound = [&](qint64 index, qint64 parent, int root) {
        ASSERT_TRUE(editor.insertRowAtIndex(index, RowType::Compound, parent));
        ASSERT_TRUE(editor.setCriteria({tree->compoundCriterionArray().at(root)}, {}, index));
    };
    // Each row goes in at the current end of the list, so the indexes used for earlier rows stay
    // right.
    compound(0, -1, 1);                         // Any
    row(1, 0, {"FileName", "begins with", "#"}, "IMG");
    compound(2, 0, 2);                          // None
    row(3, 2, {"Flagged", "Yes"});
    row(4, 2, {"FileStars", "is", "#"}, "0");
    row(5, 2, {"Foo"});                         // no predicate: left out
    compound(6, 0, 0);                          // All, empty
    // None turns into NOT over an OR of its subrows. Foo yields no predicate and is skipped, while
    // the empty All row still counts, as TRUEPREDICATE.
    EXPECT_EQ(editor.predicate()->predicateFormat(),
              R"(FileName BEGINSWITH[c] "IMG" OR NOT (Flagged ==[c] YES OR FileStars ==[c] 0) OR TRUEPREDICATE)");

    // Several top-level rows are ANDed.
    compound(7, -1, 0);
    row(8, 7, {"Tag", "is not empty"});
    // The first AND joins the two top-level rows. The second is the prefix written for a compound
    // with a single operand, here the All row over Tag.
    EXPECT_EQ(editor.predicate()->predicateFormat(),
              R"((FileName BEGINSWITH[c] "IMG" OR NOT (Flagged ==[c] YES OR FileStars ==[c] 0) OR TRUEPREDICATE))"
              R"( AND AND (Tag !=[c] nil))");
}

} // namespace
