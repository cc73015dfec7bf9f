// Filters built in the sheet are stored and, opened again, show the same
// rows: one case per kind of criterion, then nested groups and "None".

#include "QVSmartFilterTestSupport.h"
#include "model/QVCriterionTestSupport.h"

#include "model/QVCriterionTree.h"
#include "platform/PredicateExpression.h"

#include <QToolButton>

using criteriatest::namesOf;
using ruleeditortest::fillRow;
using ruleeditortest::shownTexts;
using smartfiltertest::SheetFixture;
using smartfiltertest::storedFormat;

namespace {

using RoundTripTest = SheetFixture;

// Each case is built in a new sheet, stored with OK, then opened again by name. What row 1 shows,
// its criterion names and its display values must match what they were before storing, so a wrong
// format and a wrong restore fail separately.
TEST_F(RoundTripTest, EveryKindOfRowComesBackAsBuilt)
{
    // The picker keeps the time of day it was made with (the clock's).
    const QString may1 = platform::PredicateExpression::expressionForConstantValue(
                             QDateTime(QDate(2024, 5, 1), QTime(14, 30)))
                             .predicateFormat();
    // The steps go to fillRow in order: the attribute first, with "EXIF/" or "IPTC/" naming the
    // submenu it sits in, then the operator and the value. A leading "=" marks typed text and "@"
    // a date. The stored text leaves out the group around the row.
    struct Case {
        QStringList steps;
        QString stored;
    };
    // A value with a unit is stored as the unit, a dash and the number, with "_" for the decimal
    // point and six decimals: 1.5 KB gives KB-1_500000, while 2048 Pixels gives Pixels-2048. A
    // value picked from a popup is stored as its code, so "Portrait mode" gives 7.
    const QList<Case> cases{
        {{"File Name", "does not contain", "=x y"}, R"(QV?-FileName isNotContain: "x y")"},
        {{"Location", "begins with", "=/home"}, R"(FileLocation BEGINSWITH[c] "/home")"},
        {{"Tags", "is empty"}, "Tag ==[c] nil"},
        {{"Rating", "is greater than or equal to", "=3"}, "FileStars >=[c] 3"},
        {{"Resolution (DPI)", "is not empty"}, "ImageDPI !=[c] nil"},
        {{"EXIF/Focal Length", "is less than", "=35.5"}, "FocalLength <[c] 35.5"},
        {{"EXIF/ISO Speed", "is not", "=400"}, "ISOSpeedRatings !=[c] 400"},
        {{"IPTC/Star Rating", "is", "=5"}, "StarRating ==[c] 5"},
        {{"IPTC/City", "ends with", "=ris"}, R"(City ENDSWITH[c] "ris")"},
        {{"EXIF/Camera Make", "contains", "=Can"}, R"(Make CONTAINS[c] "Can")"},
        {{"File Type", "is not", "public.png"}, R"(UTIType !=[c] "public.png")"},
        {{"EXIF/Metering Mode", "is", "Other"}, "MeteringMode ==[c] 255"},
        {{"EXIF/Exposure Program", "is not", "Portrait mode"}, "ExposureProgram !=[c] 7"},
        {{"EXIF/Flash", "is empty"}, "Flash ==[c] nil"},
        {{"Modification Date", "after", "@2024-05-01"}, "ModificationDate >[c] " + may1},
        {{"EXIF/Date Taken", "within last", "=2", "weeks"}, R"(`QV?-Date Taken` isWithinWithKey: "weeks-2")"},
        {{"Modification Date", "this month"}, R"(QV?-ModificationDate isInDaysWithKey: "this month")"},
        {{"File Size", "is greater than", "=1.5", "KB"}, "FileSize >[c] KB-1_500000"},
        {{"Pixel Count", "is", "=2048", "Pixels"}, "ImageSize ==[c] Pixels-2048"},
        {{"Pixel Count", "is less than or equal to", "=0.25", "M"}, "ImageSize <=[c] M-0_250000"},
        {{"Flagged", "No"}, "Flagged ==[c] NO"},
    };
    // The stored filters pile up over the loop, so each case needs a name of its own, or OK would
    // refuse it. The same number is the expected count of records after the case.
    int number = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Case %1").arg(++number);
        SCOPED_TRACE(name.toStdString() + ": " + c.stored.toStdString());
        openNew();
        fillRow(editor(), 1, c.steps);
        // Texts, names and values are read before OK, because closing the sheet empties the
        // editor.
        const QStringList shown = shownTexts(editor(), 1);
        const QStringList names = namesOf(editor().criteriaForRow(1));
        const QList<QVCriterionDisplayValue> values = editor().displayValuesForRow(1);
        controller->smartFilterName()->setText(name);
        controller->ok();
        ASSERT_EQ(saved().size(), number);
        EXPECT_EQ(saved().last().toMap().value("name"), name);
        // Row 0 is an "All" group, which puts "AND (...)" around its single member.
        EXPECT_EQ(storedFormat(saved().last()), "AND (" + c.stored + ")");

        ASSERT_TRUE(openEdit(name));
        // One row for the group and one for the rule.
        ASSERT_EQ(editor().numberOfRows(), 2);
        EXPECT_EQ(shownTexts(editor(), 0), (QStringList{"All", "of the following are true"}));
        EXPECT_EQ(shownTexts(editor(), 1), shown);
        EXPECT_EQ(namesOf(editor().criteriaForRow(1)), names);
        EXPECT_TRUE(editor().displayValuesForRow(1) == values);
        // The reopened sheet is closed without storing, so the next case starts from the record
        // count this one left.
        controller->cancel();
    }
    // Every case closes one sheet with OK and one with Cancel, so both counts equal the number of
    // cases.
    EXPECT_EQ(codes.count(QVSheet::ReturnOK), cases.size());
    EXPECT_EQ(codes.count(QVSheet::ReturnCancel), cases.size());
}

TEST_F(RoundTripTest, NestedGroupsAndNoneComeBackAsBuilt)
{
    openNew();
    QVRuleEditor& rules = editor();
    fillRow(rules, 1, {"File Name", "contains", "=trip"});
    // A group below row 1, made "None", with two rules and a group of its own.
    auto* add = qobject_cast<QToolButton*>(rules.addButtonForRow(1));
    // Both pointers are checked first, as the next line goes through them.
    ASSERT_TRUE(add && add->menu());
    add->menu()->actions().at(1)->trigger();
    ruleeditortest::choose(rules, 2, 0, "None");
    fillRow(rules, 3, {"Flagged", "Yes"});
    // The new rule lands in row 4, at the same depth as row 3.
    rules.addButtonForRow(3)->click();
    fillRow(rules, 4, {"Rating", "is greater than", "=3"});
    // This adds two rows: the group in row 5 and its first rule in row 6.
    ASSERT_TRUE(rules.addGroupBelowRow(4));
    ruleeditortest::choose(rules, 5, 0, "Any");
    fillRow(rules, 6, {"File Name", "ends with", "=.jpg"});
    const QStringList built = outline();
    // The number before the colon is the nesting depth, so the list fixes the tree as well as the
    // texts.
    EXPECT_EQ(built, (QStringList{
                         "0:All|of the following are true",
                         "1:File Name|contains|=trip",
                         "1:None|of the following are true",
                         "2:Flagged|Yes",
                         "2:Rating|is greater than|=3",
                         "2:Any|of the following are true",
                         "3:File Name|ends with|=.jpg",
                     }));
    controller->smartFilterName()->setText("Nested");
    controller->ok();
    ASSERT_EQ(saved().size(), 1);
    // "None" is NOT over OR; its OR's members are the group's rows.
    EXPECT_EQ(storedFormat(saved().first()),
              R"(FileName CONTAINS[c] "trip" AND NOT (Flagged ==[c] YES OR FileStars >[c] 3 OR OR (FileName ENDSWITH[c] ".jpg")))");
    ASSERT_TRUE(openEdit("Nested"));
    EXPECT_EQ(outline(), built);
}

// What a stored row names but the lists do not offer is shown as the
// editor completes it: with first choices, saved as shown.
TEST_F(RoundTripTest, RowsCutShortAreCompletedWithFirstChoices)
{
    save({smartfiltertest::record("Cut", true, "ExposureMode ==[c] 7 AND Foo ==[c] 1")});
    ASSERT_TRUE(openEdit("Cut"));
    // The popup has no choice for 7, so its first one is shown, and the unknown Foo becomes the
    // first attribute with an empty text.
    EXPECT_EQ(outline(), (QStringList{"0:All|of the following are true", "1:Exposure Mode|is|Auto exposure",
                                      "1:File Name|contains|="}));
    // Confirming without a change still rewrites the record: ExposureMode goes from 7 to 0.
    controller->ok();
    EXPECT_EQ(storedFormat(saved().first()), R"(ExposureMode ==[c] 0 AND FileName CONTAINS[c] "")");
}

} // namespace
