// The operator tables, the criteria tree the editor offers, and what each
// kind of criterion shows.

#include "QVCriterionTestSupport.h"

#include "model/QVAutoSizeLabelCriterion.h"
#include "model/QVDateCriterion.h"
#include "model/QVEnumCriterion.h"
#include "model/QVEnumKeyPathCriterion.h"
#include "model/QVKeyPathAutoSizeLabelCriterion.h"
#include "model/QVSubMenuCriterion.h"
#include "model/QVTextFieldCriterion.h"
#include "model/QVUTITypeCriterion.h"
#include "platform/Null.h"

#include <gtest/gtest.h>

using criteriatest::namesOf;
using Kind = QVCriterionDisplayValue::Kind;

namespace {

// Casting the raw pointer makes a subclass of T pass too, and a null criterion gives false instead
// of a crash.
template <typename T>
bool is(const QVCriterionPtr& c)
{
    return dynamic_cast<const T*>(c.get()) != nullptr;
}

// Every operator that takes a value shares one value criterion.
void expectSharedValue(const QList<QVCriterionPtr>& operators, qsizetype withValue)
{
    // The operator list must not be empty, because front() needs an element. The first operator's
    // child is the reference for the rest.
    const QVCriterionPtr value = operators.front()->childAtIndex(0);
    // Shared pointers compare by address, so an equal copy of the value criterion fails. With 8
    // operators and withValue 6, indexes 6 and 7 must return null, which is what a criterion
    // without children answers for index 0.
    for (qsizetype i = 0; i < operators.size(); ++i)
        EXPECT_EQ(operators.at(i)->childAtIndex(0), i < withValue ? value : nullptr) << i;
}

TEST(QVCriterionTreeTest, OperatorTables)
{
    // The order counts here as well as the names, since the editor's tables are compared as whole
    // lists.
    const QStringList strings{"contains", "does not contain", "begins with", "ends with", "is", "is not"};
    const QStringList numbers{"is",     "is greater than", "is less than", "is greater than or equal to",
                              "is less than or equal to", "is not"};
    const QStringList empties{"is empty", "is not empty"};

    const auto text = QVCriterion::stringOperationArrayWithIncludeEmpty(false);
    EXPECT_EQ(namesOf(text), strings);
    const auto textEmpty = QVCriterion::stringOperationArrayWithIncludeEmpty(true);
    EXPECT_EQ(namesOf(textEmpty), strings + empties);
    expectSharedValue(textEmpty, 6);
    // Among the eight text operators, "does not contain" alone is a custom operator; the
    // comparison checks both directions, so another one turning custom fails too.
    for (const QVCriterionPtr& op : textEmpty)
        EXPECT_EQ(op->isCustomOperator(), op->name() == "does not contain") << op->name().toStdString();

    // The data type and unit passed here must reach the shared value field: the type as
    // dataType(), the unit as a label criterion below the field.
    const auto number = QVCriterion::numberOperationArrayWithIncludeEmpty(true, QVTextFieldCriterion::Decimal,
                                                                          "millimeters");
    EXPECT_EQ(namesOf(number), numbers + empties);
    expectSharedValue(number, 6);
    const auto field = std::dynamic_pointer_cast<QVTextFieldCriterion>(number.front()->childAtIndex(0));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->dataType(), QVTextFieldCriterion::Decimal);
    ASSERT_EQ(field->numberOfChildren(), 1);
    EXPECT_TRUE(is<QVAutoSizeLabelCriterion>(field->childAtIndex(0)));
    // A null unit string leaves the field without a label child, so the row ends at the field.
    EXPECT_EQ(QVCriterion::numberOperationArrayWithIncludeEmpty(false, 1, QString()).front()->childAtIndex(0)
                  ->numberOfChildren(),
              0);

    // Both size tables use the six number operators without the empty tests, and the unit choices
    // are children of the one shared value field, so switching the operator keeps the same unit
    // criteria.
    for (const auto& [table, units] :
         {std::pair{QVCriterion::fileSizeOperationArray(), QStringList{"Bytes", "KB", "MB"}},
          std::pair{QVCriterion::imageSizeOperationArray(), QStringList{"Pixels", "K", "M"}}}) {
        EXPECT_EQ(namesOf(table), numbers);
        expectSharedValue(table, 6);
        EXPECT_EQ(namesOf(table.front()->childAtIndex(0)->children()), units);
    }

    const auto date = QVCriterion::dateOperationArray();
    // Dates have a single "is" operator on top, and the nine choices below it are addressed by
    // index further on: 0 "within last", 1 "exactly", 3 "after", 8 "this year".
    ASSERT_EQ(date.size(), 1);
    EXPECT_EQ(namesOf(date.front()->children()),
              QStringList({"within last", "exactly", "before", "after", "today", "yesterday", "this week",
                           "this month", "this year"}));
    const QVCriterionPtr within = date.front()->childAtIndex(0);
    EXPECT_TRUE(within->isCustomOperator());
    EXPECT_EQ(namesOf(within->childAtIndex(0)->children()), QStringList({"days", "weeks", "months", "years"}));
    EXPECT_TRUE(is<QVDateCriterion>(date.front()->childAtIndex(1)->childAtIndex(0)));
    // "exactly" and "after" must hand out the same date picker object, not two equal ones.
    EXPECT_EQ(date.front()->childAtIndex(1)->childAtIndex(0), date.front()->childAtIndex(3)->childAtIndex(0));
    EXPECT_FALSE(date.front()->childAtIndex(1)->isCustomOperator());
    EXPECT_TRUE(date.front()->childAtIndex(8)->isCustomOperator());
}

TEST(QVCriterionTreeTest, ValueListOperators)
{
    // Below 3 values one fixed "is"; from 3 values "is" and "is not".
    const auto two = QVCriterion::utiTypeArrayWithArray({"public.jpeg", "public.png"});
    ASSERT_EQ(two.size(), 1);
    EXPECT_TRUE(is<QVKeyPathAutoSizeLabelCriterion>(two.front()));
    EXPECT_EQ(namesOf(two.front()->children()), QStringList({"public.jpeg", "public.png"}));
    const auto three = QVCriterion::utiTypeArrayWithArray({"a", "b", "c"});
    EXPECT_EQ(namesOf(three), QStringList({"is", "is not"}));
    // The lists hold pointers, so equality means that "is" and "is not" share the very same value
    // criteria.
    EXPECT_EQ(three.at(0)->children(), three.at(1)->children());
    EXPECT_TRUE(is<QVUTITypeCriterion>(three.at(0)->childAtIndex(2)));

    // One row of the operator table: how many of the names A, B, C are offered, whether the empty
    // tests are asked for, and the operators expected in order.
    struct Enumeration {
        qsizetype values;
        bool includeEmpty;
        QStringList operators;
    };
    for (const Enumeration& e : QList<Enumeration>{{2, false, {"is"}},
                                                   {2, true, {"is", "is empty", "is not empty"}},
                                                   {3, false, {"is", "is not"}},
                                                   {3, true, {"is", "is not", "is empty", "is not empty"}}}) {
        // The count picks a prefix, so 2 gives A and B. That is below the limit of three values,
        // and "is not" is left out.
        const QStringList names = QStringList{"A", "B", "C"}.mid(0, e.values);
        const auto plain = QVCriterion::enumArrayWithArray(names, e.includeEmpty);
        EXPECT_EQ(namesOf(plain), e.operators);
        EXPECT_TRUE(is<QVEnumCriterion>(plain.front()->childAtIndex(0)));
        EXPECT_EQ(namesOf(QVCriterion::enumKeyPathArrayWithArray(names, {}, e.includeEmpty)), e.operators);
    }

    // Constants: the element when there is a usable one, else the index.
    const auto keyed = QVCriterion::enumKeyPathArrayWithArray({"A", "B", "C", "D"},
                                                              {7, platform::null(), QVariant()}, true);
    // Four names meet three constants: A takes its element 7, B has the null object and C an
    // invalid variant, so they take their indexes 1 and 2, and D is past the end of the list and
    // takes 3.
    QVariantList constants;
    for (const QVCriterionPtr& value : keyed.front()->children())
        constants.append(std::static_pointer_cast<QVEnumKeyPathCriterion>(value)->rightExpressConstant());
    EXPECT_EQ(constants, QVariantList({7, qint64(1), qint64(2), qint64(3)}));
}

TEST(QVCriterionTreeTest, MainMenuAndSubmenus)
{
    auto tree = criteriatest::makeTree();
    EXPECT_EQ(namesOf(tree->compoundCriterionArray()), QStringList({"All", "Any", "None"}));
    // The empty name at index 10 is the separator before the submenus. Other checks address it,
    // and EXIF at index 11, by position.
    EXPECT_EQ(namesOf(tree->simpleCriterionArray()),
              QStringList({"FileName", "Tag", "UTIType", "ModificationDate", "FileSize", "ImageSize", "ImageDPI",
                           "FileLocation", "Flagged", "FileStars", "", "EXIF", "IPTC"}));
    EXPECT_EQ(tree->exifCriterionArray().size(), 17);
    EXPECT_EQ(tree->iptcCriterionArray().size(), 30);
    // File types sorted ignoring case.
    EXPECT_EQ(namesOf(tree->findCriterionByName("UTIType")->childAtIndex(0)->children()),
              QStringList({"public.jpeg", "public.png", "public.tiff"}));
    EXPECT_EQ(namesOf(tree->findCriterionByName("Flagged")->children()), QStringList({"Yes", "No"}));
    // FileName has no empty tests, Tag has.
    EXPECT_EQ(tree->findCriterionByName("FileName")->numberOfChildren(), 6);
    // Tag has the same six text operators as FileName plus "is empty" and "is not empty", which
    // makes eight.
    EXPECT_EQ(tree->findCriterionByName("Tag")->numberOfChildren(), 8);
    EXPECT_FALSE(tree->findCriterionByName("Make")); // submenus are not searched

    // Chosen submenu attributes join the main menu in the order chosen,
    // between their own separators; choosing one again adds nothing.
    EXPECT_EQ(tree->tryAddSubMenuCriterion("Make"), tree->exifCriterionArray().at(0));
    // Success is reported by returning the criterion, also when the attribute was added before.
    // Null means that no submenu has the name, as for the main menu's own "FileName"; pathOf
    // relies on that null to search the main menu next.
    EXPECT_TRUE(tree->tryAddSubMenuCriterion("City"));
    EXPECT_TRUE(tree->tryAddSubMenuCriterion("Make"));
    EXPECT_FALSE(tree->tryAddSubMenuCriterion("FileName"));
    EXPECT_FALSE(tree->tryAddSubMenuCriterion("Nothing"));
    // mid(9) skips the nine entries from FileName to Flagged. A second separator now follows the
    // chosen attributes, which moves EXIF from index 11 to 14.
    EXPECT_EQ(namesOf(tree->simpleCriterionArray()).mid(9),
              QStringList({"FileStars", "", "Make", "City", "", "EXIF", "IPTC"}));
    // After the choice the search does find "Make", and it returns the submenu's own object rather
    // than a copy.
    EXPECT_EQ(tree->findCriterionByName("Make"), tree->exifCriterionArray().at(0));
}

TEST(QVCriterionTreeTest, DisplayValues)
{
    auto tree = criteriatest::makeTree();
    QVRuleEditorRowModel editor(tree);
    // Row 3 is an arbitrary row number that must turn up again in the submenu's menu items below.
    auto shown = [&](const QVCriterionPtr& c) { return c->displayValueForRuleEditor(editor, 3); };

    EXPECT_EQ(shown(tree->findCriterionByName("FileName")), QVCriterionDisplayValue::textValue("File Name"));
    EXPECT_EQ(shown(tree->findCriterionByName("ImageSize")), QVCriterionDisplayValue::textValue("Pixel Count"));
    // A name without a translation is shown as it stands.
    EXPECT_EQ(shown(QVCriterion::criterionWithName("Untranslated key")).text(), "Untranslated key");
    EXPECT_EQ(shown(tree->simpleCriterionArray().at(10)).kind(), Kind::Separator);
    EXPECT_EQ(shown(tree->compoundCriterionArray().at(0)->childAtIndex(0)),
              QVCriterionDisplayValue::labelValue("of the following are true"));
    // One file type is below the limit of three, so its operator is the fixed "is", shown as a
    // label with no choice.
    EXPECT_EQ(shown(QVCriterion::utiTypeArrayWithArray({"x"}).front()).kind(), Kind::Label);

    // Index 11 holds EXIF only while no submenu attribute has been chosen in this tree.
    const QVCriterionDisplayValue exif = shown(tree->simpleCriterionArray().at(11));
    EXPECT_EQ(exif.kind(), Kind::SubMenu);
    EXPECT_EQ(exif.text(), "EXIF");
    ASSERT_EQ(exif.menuItems().size(), 17);
    // A menu item carries the translated title, the criterion's name and the row that asked.
    EXPECT_EQ(exif.menuItems().at(0), (QVCriterionDisplayValue::MenuItem{"Camera Make", "Make", 3}));

    // File types: "extension (description)", either alone, or "".
    QVUTITypeCriterion::setTypeTextProvider([](const QString& type) -> QVUTITypeCriterion::TypeTexts {
        if (type == "public.jpeg")
            return {"jpeg", "JPEG image"};
        if (type == "public.png")
            return {"png", ""};
        if (type == "public.tiff")
            return {"", "TIFF image"};
        // An unlisted type has neither extension nor description, which leads to the empty text
        // expected last.
        return {};
    });
    const QStringList texts{QVUTITypeCriterion::fileTypeText("public.jpeg"),
                            QVUTITypeCriterion::fileTypeText("public.png"),
                            QVUTITypeCriterion::fileTypeText("public.tiff"),
                            QVUTITypeCriterion::fileTypeText("com.example.none")};
    // The provider is set through a static call and would stay in force after this test, so the
    // texts are gathered first and the provider is cleared before they are compared.
    QVUTITypeCriterion::setTypeTextProvider(nullptr);
    EXPECT_EQ(texts, QStringList({"jpeg (JPEG image)", "png", "TIFF image", ""}));
}

} // namespace
