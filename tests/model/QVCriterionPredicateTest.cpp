// What the criteria store for every kind of row and operator, and the rows
// restored from what they stored.

#include "QVCriterionTestSupport.h"

#include "model/QVRuleEditorRowRestorer.h"
#include "model/QVTextFieldCriterion.h"
#include "platform/PredicateArchive.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using criteriatest::OneRowEditor;
using platform::Predicate;

namespace {

// One row of the rule editor and what it must store. The path names one choice per level of the
// criteria tree, with "#" at levels that hold an input instead of a fixed title, and the text is
// what goes into the text field, left empty for rows without one.
struct Case {
    QStringList path;
    QString text;
    // Compared character for character, so the spacing, the [c] and the backticks around a key
    // with a space, as in `Date Taken`, all count.
    QString format;       // of the row's comparison
    QString restoredText; // the field's text after restoring ("-": same as typed)
};

// Fixed in UTC because the expected formats print the date with a trailing Z; a local time would
// make them depend on the machine's time zone.
const QDateTime may1 = QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc());

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for the whole loop.
const QList<Case>& cases()
{
    // Besides the plain rows, the table pins how typed numbers are cleaned. "2.9x" months is cut
    // to months-2 and "-3" days is raised to days-0, and the field then reads back "2" and "0".
    // For KB, "1.5" becomes KB-1_500000, with an underscore for the decimal point and six
    // decimals, and still reads back "1.5".
    static const QList<Case> table{
        // Texts.
        {{"FileName", "contains", "#"}, "x", R"(FileName CONTAINS[c] "x")", "-"},
        {{"FileName", "does not contain", "#"}, "IMG", R"(QV?-FileName isNotContain: "IMG")", "-"},
        {{"FileName", "begins with", "#"}, "IMG", R"(FileName BEGINSWITH[c] "IMG")", "-"},
        {{"FileName", "ends with", "#"}, ".jpg", R"(FileName ENDSWITH[c] ".jpg")", "-"},
        {{"FileName", "is", "#"}, "a \"b\"", R"(FileName ==[c] "a \"b\"")", "-"},
        {{"FileName", "is not", "#"}, "", R"(FileName !=[c] "")", "-"},
        {{"Tag", "is empty"}, "", "Tag ==[c] nil", "-"},
        {{"Tag", "is not empty"}, "", "Tag !=[c] nil", "-"},
        {{"FileLocation", "contains", "#"}, "Paris", R"(FileLocation CONTAINS[c] "Paris")", "-"},
        {{"Make", "is", "#"}, "Canon", R"(Make ==[c] "Canon")", "-"},
        {{"LensModel", "does not contain", "#"}, "zoom", R"(QV?-LensModel isNotContain: "zoom")", "-"},
        {{"City", "begins with", "#"}, "San", R"(City BEGINSWITH[c] "San")", "-"},
        {{"Caption_Abstract", "is not empty"}, "", "Caption_Abstract !=[c] nil", "-"},
        // File types.
        {{"UTIType", "is", "public.jpeg"}, "", R"(UTIType ==[c] "public.jpeg")", "-"},
        {{"UTIType", "is not", "public.png"}, "", R"(UTIType !=[c] "public.png")", "-"},
        // Dates.
        {{"ModificationDate", "#", "within last", "#", "days"}, "7", R"(QV?-ModificationDate isWithinWithKey: "days-7")", "-"},
        {{"ModificationDate", "#", "within last", "#", "days"}, "-3", R"(QV?-ModificationDate isWithinWithKey: "days-0")", "0"},
        {{"ModificationDate", "#", "within last", "#", "months"}, "2.9x", R"(QV?-ModificationDate isWithinWithKey: "months-2")", "2"},
        {{"Date Taken", "#", "within last", "#", "weeks"}, "2", R"(`QV?-Date Taken` isWithinWithKey: "weeks-2")", "-"},
        {{"Date Taken", "#", "within last", "#", "years"}, "1", R"(`QV?-Date Taken` isWithinWithKey: "years-1")", "-"},
        {{"ModificationDate", "#", "exactly", "#"}, "", R"(ModificationDate ==[c] DATE("2024-05-01T10:30:00.000Z"))", "-"},
        {{"ModificationDate", "#", "before", "#"}, "", R"(ModificationDate <[c] DATE("2024-05-01T10:30:00.000Z"))", "-"},
        {{"Date Taken", "#", "after", "#"}, "", R"(`Date Taken` >[c] DATE("2024-05-01T10:30:00.000Z"))", "-"},
        {{"ModificationDate", "#", "today"}, "", R"(QV?-ModificationDate isInDaysWithKey: "today")", "-"},
        {{"ModificationDate", "#", "yesterday"}, "", R"(QV?-ModificationDate isInDaysWithKey: "yesterday")", "-"},
        {{"Date Taken", "#", "this week"}, "", R"(`QV?-Date Taken` isInDaysWithKey: "this week")", "-"},
        {{"Date Taken", "#", "this month"}, "", R"(`QV?-Date Taken` isInDaysWithKey: "this month")", "-"},
        {{"ModificationDate", "#", "this year"}, "", R"(QV?-ModificationDate isInDaysWithKey: "this year")", "-"},
        // Sizes: key paths in bytes or pixels.
        {{"FileSize", "is greater than", "#", "KB"}, "1.5", "FileSize >[c] KB-1_500000", "-"},
        {{"FileSize", "is", "#", "Bytes"}, "2048", "FileSize ==[c] Bytes-2048", "-"},
        {{"FileSize", "is less than", "#", "MB"}, "3", "FileSize <[c] MB-3_000000", "-"},
        {{"FileSize", "is not", "#", "Bytes"}, "-5", "FileSize !=[c] Bytes-0", "0"},
        {{"FileSize", "is less than or equal to", "#", "KB"}, "-1.5", "FileSize <=[c] KB-0_000000", "0"},
        {{"ImageSize", "is greater than or equal to", "#", "M"}, "12", "ImageSize >=[c] M-12_000000", "-"},
        {{"ImageSize", "is less than or equal to", "#", "Pixels"}, "640.7", "ImageSize <=[c] Pixels-640", "640"},
        {{"ImageSize", "is not", "#", "K"}, "0.5", "ImageSize !=[c] K-0_500000", "-"},
        // Numbers: constants of the field's type.
        {{"ImageDPI", "is", "#"}, "300", "ImageDPI ==[c] 300", "-"},
        {{"ImageDPI", "is empty"}, "", "ImageDPI ==[c] nil", "-"},
        {{"FileStars", "is greater than or equal to", "#"}, "3 stars", "FileStars >=[c] 3", "3"},
        {{"FileStars", "is less than", "#"}, "abc", "FileStars <[c] 0", "0"},
        {{"FocalLength", "is", "#", "millimeters"}, "50", "FocalLength ==[c] 50.0", "50"},
        {{"FNumber", "is less than", "#"}, "2.8", "FNumber <[c] 2.8", "-"},
        {{"ExposureTime", "is greater than", "#", "seconds"}, "1e-3", "ExposureTime >[c] 0.001", "0.001"},
        {{"ISOSpeedRatings", "is not", "#"}, "200", "ISOSpeedRatings !=[c] 200", "-"},
        {{"FocusDistance", "is not empty"}, "", "FocusDistance !=[c] nil", "-"},
        {{"StarRating", "is", "#"}, "5", "StarRating ==[c] 5", "-"},
        // Enumerations: the position, or MeteringMode's own constants.
        {{"ExposureMode", "is", "Manual exposure"}, "", "ExposureMode ==[c] 1", "-"},
        {{"ExposureProgram", "is not", "Landscape mode"}, "", "ExposureProgram !=[c] 8", "-"},
        {{"MeteringMode", "is", "Other"}, "", "MeteringMode ==[c] 255", "-"},
        {{"MeteringMode", "is not", "Spot"}, "", "MeteringMode !=[c] 3", "-"},
        {{"Flash", "is", "Flash fired"}, "", "Flash ==[c] 1", "-"},
        {{"WhiteBalance", "is empty"}, "", "WhiteBalance ==[c] nil", "-"},
        {{"Sharpness", "is not empty"}, "", "Sharpness !=[c] nil", "-"},
        // The flag.
        {{"Flagged", "Yes"}, "", "Flagged ==[c] YES", "-"},
        {{"Flagged", "No"}, "", "Flagged ==[c] NO", "-"},
    };
    return table;
}

// Names the case in failure output, such as "FileSize/is/#/Bytes 2048". The typed text is part of
// it because some paths occur twice, as the "within last" days row does with "7" and "-3".
std::string caseName(const Case& c)
{
    return (c.path.join(u'/') + u' ' + c.text).toStdString();
}

// A full round trip for each case: build a row, read its predicate, archive and unarchive that,
// restore rows from the result, then compare path, shown values and predicate with the first
// editor's. A new kind of row or operator needs only a new line in the table.
TEST(QVCriterionPredicateTest, EveryKindAndOperatorStoresItsFormatAndRestoresItsRow)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(caseName(c));
        // Each case is given the same date, whether or not its path has a date picker, so the
        // check on the restored picker can compare with one constant.
        OneRowEditor built(c.path, c.text, may1);
        // A title that is not found leaves the built path shorter than the requested one. Stopping
        // here keeps a misspelt table entry from showing up as a puzzling predicate mismatch. An
        // ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(built.path.size(), c.path.size()) << "path not in the tree";

        // Row 0 is the compound "All" row, so the comparison under test is in row 1.
        const platform::PredicatePtr stored = built.editor.predicateForRow(1);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->predicateFormat(), c.format);
        // The editor's predicate is the "All" row over the one comparison,
        // and survives the archive.
        const platform::PredicatePtr whole = built.editor.predicate();
        EXPECT_EQ(whole->predicateFormat(), "AND (" + c.format + ")");
        // The rows below are restored from this copy and not from the predicate in memory, so
        // anything the archive loses also fails the later checks.
        const auto unarchived =
            platform::PredicateArchive::unarchivedPredicate(platform::PredicateArchive::archivedData(whole));
        ASSERT_TRUE(unarchived);

        // Restoring gives the same path (the same criteria objects), the
        // value as it is shown, and the same predicate again.
        QVRuleEditorRowModel restored(built.tree);
        // The new model is built on the same tree as the first editor. That is what allows the
        // criteria of the two to be compared directly; a second tree would hold different objects.
        QVRuleEditorRowRestorer::restoreRowsWithPredicate(restored, unarchived);
        // One compound row and one comparison. This must hold before row 1 is read below.
        ASSERT_EQ(restored.numberOfRows(), 2);
        EXPECT_EQ(restored.criteriaForRow(0).front(), built.tree->compoundCriterionArray().at(0));
        EXPECT_EQ(restored.criteriaForRow(1), built.editor.criteriaForRow(1));
        // Only inputs are checked here, since fixed titles are already covered by the comparison
        // of criteria. A row such as "Flagged", "Yes" has no input and passes through without a
        // check.
        for (const QVCriterionDisplayValue& value : restored.displayValuesForRow(1)) {
            if (value.isTextField()) {
                EXPECT_EQ(value.text(), c.restoredText == "-" ? c.text : c.restoredText);
            }
            if (value.isDatePicker()) {
                EXPECT_EQ(value.date(), may1);
            }
        }
        ASSERT_TRUE(restored.predicate());
        // Dereferenced on both sides to compare the contents, as the two predicates are separate
        // objects.
        EXPECT_EQ(*restored.predicate(), *whole);
    }
}

// Calls the formatting functions directly, without an editor, to pin their edge cases.
TEST(QVCriterionPredicateTest, UnitFormsOfTypedValues)
{
    struct Form {
        QString formed;
        QString expected;
    };
    // The decimal form reads the leading number and ignores the rest: "2.25e1MB" is 22.5 and gives
    // MB-22_500000, while "nope" gives zero. The whole form drops the fraction, raises negatives
    // to 0 and holds a number too large for 64 bits at 9223372036854775807.
    const QList<Form> forms{
        {QVTextFieldCriterion::decimalUnitForm("KB", "1.5"), "KB-1_500000"},
        {QVTextFieldCriterion::decimalUnitForm("M", " 0.0000004"), "M-0_000000"},
        {QVTextFieldCriterion::decimalUnitForm("MB", "2.25e1MB"), "MB-22_500000"},
        {QVTextFieldCriterion::decimalUnitForm("K", "nope"), "K-0_000000"},
        {QVTextFieldCriterion::wholeUnitForm("Bytes", "2048.9"), "Bytes-2048"},
        {QVTextFieldCriterion::wholeUnitForm("Pixels", "-1"), "Pixels-0"},
        {QVTextFieldCriterion::wholeUnitForm("Bytes", "99999999999999999999"), "Bytes-9223372036854775807"},
        {QVTextFieldCriterion::dayCountForm("days", "+7"), "days-7"},
        {QVTextFieldCriterion::dayCountForm("weeks", "-2"), "weeks-0"},
    };
    for (const Form& f : forms)
        EXPECT_EQ(f.formed, f.expected);
}

// The field shows the value of the row's current predicate: a unit key path
// as its number, a constant as it is, a day-count text not at all.
TEST(QVCriterionPredicateTest, FieldShowsTheRowsCurrentValue)
{
    // Here the shown text is what the criterion itself reports for the row, without any archive or
    // restoring in between.
    struct Shown {
        QStringList path;
        QString typed;
        QString shown;
    };
    const QList<Shown> table{
        {{"FileSize", "is greater than", "#", "KB"}, "1.5", "1.5"},
        {{"ImageSize", "is", "#", "Pixels"}, "640", "640"},
        {{"FNumber", "is", "#"}, "2.8", "2.8"},
        {{"FileStars", "is", "#"}, "4", "4"},
        {{"FileName", "is", "#"}, "IMG", "IMG"},
        {{"ModificationDate", "#", "within last", "#", "days"}, "7", ""},
    };
    for (const Shown& s : table) {
        SCOPED_TRACE(s.path.join(u'/').toStdString());
        OneRowEditor e(s.path, s.typed);
        // The last "#" is the one wanted: a date path has an earlier one at index 1, and its
        // number field is at index 3. The row's criteria run parallel to the path, so the same
        // index finds the field's criterion.
        const qsizetype field = s.path.lastIndexOf(QStringLiteral("#"));
        const QVCriterionPtr criterion = e.editor.criteriaForRow(1).at(field);
        EXPECT_EQ(criterion->displayValueForRuleEditor(e.editor, 1).text(), s.shown);
    }
}

// A number field with a fixed unit label stores a plain number; a size or
// date row whose path ends at the field stores a plain constant too.
TEST(QVCriterionPredicateTest, RowsEndingAtTheFieldStoreConstants)
{
    // The label "seconds" follows the field in the path but leaves no trace in the stored value,
    // unlike "KB" in the table above.
    EXPECT_EQ(OneRowEditor({"ExposureTime", "is", "#", "seconds"}, "0.5").editor.predicateForRow(1)->predicateFormat(),
              "ExposureTime ==[c] 0.5");
    // With no unit chosen after the field, 1.5 is stored as typed; the same text followed by "KB"
    // would give KB-1_500000.
    EXPECT_EQ(OneRowEditor({"FileSize", "is", "#"}, "1.5").editor.predicateForRow(1)->predicateFormat(),
              "FileSize ==[c] 1.5");
}

TEST(QVCriterionPredicateTest, IncompleteRowsMakeNoPredicate)
{
    // Each path stops before its last choice: no operator, no text field, no Yes or No, no date
    // picker, no enumeration value.
    for (const QStringList& path : QList<QStringList>{{"FileName"}, {"FileName", "contains"}, {"Flagged"},
                                                        {"ModificationDate", "#", "exactly"},
                                                        {"ExposureMode", "is"}}) {
        SCOPED_TRACE(path.join(u'/').toStdString());
        OneRowEditor e(path);
        // The row gives a null predicate, while the editor as a whole still returns one that can
        // be dereferenced: an "All" with nothing under it, which matches everything.
        EXPECT_FALSE(e.editor.predicateForRow(1));
        // The "All" row leaves it out.
        EXPECT_EQ(e.editor.predicate()->predicateFormat(), "TRUEPREDICATE");
    }
}

} // namespace
