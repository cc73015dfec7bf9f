// Rows restored from stored predicates: compound shapes, values outside
// the choices, keys no list knows, and archives that do not parse.

#include "QVCriterionTestSupport.h"

#include "model/QVRuleEditorRowRestorer.h"
#include "platform/PredicateArchive.h"

#include <gtest/gtest.h>

using criteriatest::namesOf;
using platform::Predicate;
using platform::PredicatePtr;
using RowType = QVRuleEditorRow::RowType;

namespace {

// Turns predicate text into editor rows and checks which rows, criteria and field texts come out.
// Restored parses a format string, hands it to the row restorer and offers short views of the
// editor for comparison with the tables. The path is also run backwards, from rows to predicate
// and again to rows, and the restorer is called directly for unreadable archives and for insertion
// into an editor that already has rows. Each Restored has a tree of its own, because restoring can
// add attributes to the menu.
struct Restored {
    std::shared_ptr<QVCriterionTree> tree = criteriatest::makeTree();
    // Built from tree and so declared after it, as members are initialised in order of
    // declaration.
    QVRuleEditorRowModel editor{tree};

    explicit Restored(const QString& format)
    {
        const PredicatePtr predicate = Predicate::predicateWithFormat(format);
        // An ASSERT can't be used in a constructor because it returns from the function, so a
        // format that fails to parse is only reported here.
        EXPECT_TRUE(predicate) << format.toStdString();
        QVRuleEditorRowRestorer::restoreRowsWithPredicate(editor, predicate);
    }

    // Each row as "depth:first criterion name".
    QStringList outline() const
    {
        QStringList rows;
        for (qint64 i = 0; i < editor.numberOfRows(); ++i) {
            const QList<QVCriterionPtr> criteria = editor.criteriaForRow(i);
            rows.append(QString::number(editor.rowAtIndex(i).depth) + u':'
                        + (criteria.isEmpty() ? QString() : criteria.front()->name()));
        }
        return rows;
    }
    QStringList names(qint64 row) const { return namesOf(editor.criteriaForRow(row)); }
    // The result is "(no field)" for a row without a text field and an empty text for a field left
    // blank; the tables rely on that difference.
    QString fieldText(qint64 row) const { return criteriatest::fieldText(editor, row); }
};

// A stored comparison, the names of the restored row's criteria and the
// text of its field.
struct Row {
    QString format;
    QStringList names;
    QString fieldText;
};

TEST(QVRuleEditorRowRestorerTest, CompoundShapes)
{
    struct Shape {
        QString format;
        QStringList outline;
        QString rebuilt; // "None" rows make NOT over OR
    };
    // NOT over AND needs two rows, None with All beneath it, because a None row by itself means
    // NOT over OR. The rebuilt text can thus differ from the input: NOT of a single comparison
    // returns as NOT OR (...), where OR is the prefix of a compound with one operand.
    const QList<Shape> shapes{
        // A "None" row's OR is not a row of its own.
        {R"(NOT (FileName CONTAINS[c] "a" OR FileStars >[c] 2))", {"0:None", "1:FileName", "1:FileStars"},
         R"(NOT (FileName CONTAINS[c] "a" OR FileStars >[c] 2))"},
        {R"(NOT (FileName CONTAINS[c] "a" AND FileStars >[c] 2))", {"0:None", "1:All", "2:FileName", "2:FileStars"},
         R"(NOT OR (FileName CONTAINS[c] "a" AND FileStars >[c] 2))"},
        {R"(FileName CONTAINS[c] "a" OR (FileStars >[c] 2 AND NOT (Flagged ==[c] YES)))",
         {"0:Any", "1:FileName", "1:All", "2:FileStars", "2:None", "3:Flagged"},
         R"(FileName CONTAINS[c] "a" OR (FileStars >[c] 2 AND NOT OR (Flagged ==[c] YES)))"},
        // A single comparison goes under an "All" row.
        {R"(Tag ==[c] nil)", {"0:All", "1:Tag"}, R"(AND (Tag ==[c] nil))"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.format.toStdString());
        Restored r(s.format);
        EXPECT_EQ(r.outline(), s.outline);
        EXPECT_EQ(r.editor.rowTypeForRow(0), RowType::Compound);
        // Compound rows are completed with their fixed label.
        EXPECT_EQ(r.names(0).last(), "of the following are true");
        const PredicatePtr again = r.editor.predicate();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->predicateFormat(), s.rebuilt);
        // ... which restores to the same rows.
        QVRuleEditorRowModel second(r.tree);
        QVRuleEditorRowRestorer::restoreRowsWithPredicate(second, again);
        ASSERT_TRUE(second.predicate());
        // Rebuilding may change the form once, but a second pass must change nothing more, or a
        // filter would alter each time it is opened and saved.
        EXPECT_EQ(*second.predicate(), *again);
    }
}

TEST(QVRuleEditorRowRestorerTest, ValuesRestoreAsShown)
{
    // Stored forms are undone for display: KB-1_500000 gives the field 1.5 and the unit KB, and
    // "weeks-2" gives 2 and weeks. Menu values are matched as whole numbers, so 2.7 finds the
    // entry for 2. Flagged takes 1 and "no" as well as YES and NO.
    const QList<Row> rows{
        {"FileSize >[c] KB-1_500000", {"FileSize", "is greater than", "", "KB"}, "1.5"},
        {"FileSize ==[c] Bytes-2048", {"FileSize", "is", "", "Bytes"}, "2048"},
        {"ImageSize <[c] M-0_250000", {"ImageSize", "is less than", "", "M"}, "0.25"},
        {R"(`QV?-Date Taken` isWithinWithKey: "weeks-2")", {"Date Taken", "is", "within last", "", "weeks"}, "2"},
        {R"(QV?-ModificationDate isInDaysWithKey: "this month")", {"ModificationDate", "is", "this month"}, "(no field)"},
        {"FocalLength ==[c] 50", {"FocalLength", "is", "", "millimeters"}, "50"},
        {"MeteringMode ==[c] 255", {"MeteringMode", "is", "Other"}, "(no field)"},
        {"MeteringMode ==[c] 2.7", {"MeteringMode", "is", "CenterWeightedAveragem"}, "(no field)"},
        {"Flagged ==[c] 1", {"Flagged", "Yes"}, "(no field)"},
        {R"(Flagged ==[c] "no")", {"Flagged", "No"}, "(no field)"},
        // The prefix finds the same attribute; an EXIF key joins the menu.
        {R"(QV?-Make isNotContain: "x")", {"Make", "does not contain", ""}, "x"},
        {R"(QV?-FileName CONTAINS[c] "x")", {"FileName", "contains", ""}, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format.toStdString());
        Restored r(row.format);
        // Row 0 is the All row put above the single comparison, so the restored one is row 1.
        EXPECT_EQ(r.names(1), row.names);
        EXPECT_EQ(r.fieldText(1), row.fieldText);
    }
}

// Whatever is not found ends the row with what was found so far; such rows
// make no predicate.
TEST(QVRuleEditorRowRestorerTest, UnknownPartsEndTheRow)
{
    // The rows stop at different depths. An unknown key gives no criteria, an operator the
    // attribute doesn't offer leaves the attribute alone, and an unlisted value leaves attribute
    // and operator. With a bad unit the field remains: "fortnights-2" still shows its 2, but a
    // size such as 1536 or GB-1 leaves the field empty.
    const QList<Row> rows{
        {"Foo ==[c] 1", {}, "(no field)"},
        {"Latitude >[c] 1.0", {}, "(no field)"},
        {"FileStars CONTAINS[c] 3", {"FileStars"}, "(no field)"},
        {R"(FileName ==[c] nil)", {"FileName"}, "(no field)"}, // no empty tests on file names
        {"ExposureMode ==[c] 7", {"ExposureMode", "is"}, "(no field)"},
        {"Flash ==[c] 255", {"Flash", "is"}, "(no field)"},
        {R"(UTIType ==[c] "public.heic")", {"UTIType", "is"}, "(no field)"},
        {"ModificationDate >=[c] 3", {"ModificationDate", "is"}, "(no field)"},
        {R"(QV?-ModificationDate isInDaysWithKey: "tomorrow")", {"ModificationDate", "is"}, "(no field)"},
        {R"(QV?-ModificationDate isWithinWithKey: "days")", {"ModificationDate", "is", "within last", ""}, ""},
        {R"(QV?-ModificationDate isWithinWithKey: "fortnights-2")",
         {"ModificationDate", "is", "within last", ""}, "2"},
        {"FileSize >[c] 1536", {"FileSize", "is greater than", ""}, ""},
        {"FileSize >[c] GB-1", {"FileSize", "is greater than", ""}, ""},
        {R"(QV?-FileSize isNotContain: "1")", {"FileSize"}, "(no field)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format.toStdString());
        Restored r(row.format);
        // The comparison keeps its row even when nothing in it was recognised.
        ASSERT_EQ(r.editor.numberOfRows(), 2);
        EXPECT_EQ(r.names(1), row.names);
        EXPECT_EQ(r.fieldText(1), row.fieldText);
        // Three names mean the row got as far as its field; those rows are left out of this check.
        if (row.names.size() < 3) {
            EXPECT_FALSE(r.editor.predicateForRow(1));
        }
    }
}

TEST(QVRuleEditorRowRestorerTest, NoPredicateOrAnUnreadableArchiveOpensTheDefaultRow)
{
    // In turn: no data, no header, an unknown operator, an AND without a right side, a selector
    // that is not one of the custom ones, and another format version.
    const QList<QByteArray> archives{
        QByteArray(),
        "garbage",
        "LarkspinPredicate 1\nFileName FOO[c] \"x\"\n",
        "LarkspinPredicate 1\nFileName ==[c] \"x\" AND\n",
        "LarkspinPredicate 1\nFileName system: \"x\"\n",
        "LarkspinPredicate 2\nFileName ==[c] \"x\"\n",
    };
    for (const QByteArray& archive : archives) {
        SCOPED_TRACE(archive.toStdString());
        auto tree = criteriatest::makeTree();
        QVRuleEditorRowModel editor(tree);
        // The result is passed on unchecked, so the restorer itself has to cope with getting no
        // predicate.
        QVRuleEditorRowRestorer::restoreRowsWithPredicate(editor, platform::PredicateArchive::unarchivedPredicate(archive));
        ASSERT_EQ(editor.numberOfRows(), 2);
        EXPECT_EQ(namesOf(editor.criteriaForRow(0)).front(), "All");
        EXPECT_EQ(namesOf(editor.criteriaForRow(1)), QStringList({"FileName", "contains", ""}));
        // The default row counts as a finished one: its empty field gives a comparison with an
        // empty text.
        EXPECT_EQ(editor.predicate()->predicateFormat(), R"(AND (FileName CONTAINS[c] ""))");
    }
}

TEST(QVRuleEditorRowRestorerTest, StoredSubmenuAttributesJoinTheMainMenu)
{
    // Make occurs twice in the predicate but may join the menu only once.
    Restored r(R"(Make ==[c] "Canon" AND City CONTAINS[c] "Rome" AND Make !=[c] nil)");
    const QStringList menu = namesOf(r.tree->simpleCriterionArray());
    const qsizetype stars = menu.indexOf(QStringLiteral("FileStars"));
    // Comparing from FileStars on covers the added block: the stored keys in order of appearance,
    // between two nameless entries and ahead of the EXIF and IPTC submenus.
    EXPECT_EQ(menu.mid(stars), QStringList({"FileStars", "", "Make", "City", "", "EXIF", "IPTC"}));
    EXPECT_EQ(r.outline(), QStringList({"0:All", "1:Make", "1:City", "1:Make"}));
}

TEST(QVRuleEditorRowRestorerTest, InsertsAtTheCounterUnderTheGivenParent)
{
    auto tree = criteriatest::makeTree();
    QVRuleEditorRowModel editor(tree);
    editor.addRow(); // All + FileName contains
    qint64 counter = 2;
    QVRuleEditorRowRestorer::buildCriterionWithPredicate(
        editor, Predicate::predicateWithFormat(R"(Tag ==[c] nil OR FileStars ==[c] 5)"), &counter, 0, false);
    // The counter is both the index to insert at and the result. It starts at 2, after the two
    // default rows, and moves on by one for each of Any, Tag and FileStars.
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(editor.subrowIndexesForRow(0), QList<qint64>({1, 2}));
    // The OR gets its own row at 2 under the given parent 0, and the comparisons follow as its
    // subrows.
    EXPECT_EQ(editor.subrowIndexesForRow(2), QList<qint64>({3, 4}));
    // An insertion the nesting does not allow adds nothing.
    counter = 1;
    QVRuleEditorRowRestorer::buildCriterionWithPredicate(editor, Predicate::predicateWithFormat("Tag ==[c] nil"),
                                                         &counter, 4, false);
    // Row 4 is a simple row and index 1 lies before it, so the insertion is refused; the counter
    // must stay put, or the next insertion would land in the wrong place.
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(editor.numberOfRows(), 5);
}

} // namespace
