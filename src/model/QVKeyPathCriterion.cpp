/*
 * Translates a criterion's name into its share of a predicate and into the text of its rule editor
 * row. The name is looked up as a compound type, then as an attribute, then as an operator, and
 * the first match decides. The names of the three groups do not overlap, so a criterion adds to
 * one side of the predicate only as its group allows. The tables are built on first use and then
 * only read.
 */
#include "model/QVKeyPathCriterion.h"

#include "model/QVRuleEditorRowModel.h"
#include "platform/Localized.h"
#include "platform/Null.h"

#include <QHash>

using Operator = platform::Predicate::Operator;
using CompoundType = platform::Predicate::CompoundType;

namespace {

// What an operator name adds besides the value criterion's right side.
struct OperatorParts {
    // Passed on as an int together with the selector, which is left empty for the built-in
    // operators.
    Operator op;
    QString customSelector;
    QVariant rightConstant; // none: the value criterion supplies the right side
};

const QHash<QString, OperatorParts>& operatorTable()
{
    // Names match exactly, including case and spaces. Several names share one operator, such as
    // "is" and "exactly", or "is less than" and "before", because they differ only in the wording
    // shown.
    static const QHash<QString, OperatorParts> table = [] {
        QHash<QString, OperatorParts> t;
        const QString inDays = QStringLiteral("isInDaysWithKey:");
        t.insert(QStringLiteral("Yes"), {Operator::EqualTo, {}, QVariant(true)});
        t.insert(QStringLiteral("No"), {Operator::EqualTo, {}, QVariant(false)});
        // The five periods share one selector and differ in the right constant, which is the name
        // itself: "this week" is passed as the argument "this week".
        for (const char* day : {"today", "yesterday", "this week", "this month", "this year"})
            t.insert(QLatin1String(day), {Operator::CustomSelector, inDays, QVariant(QLatin1String(day))});
        t.insert(QStringLiteral("contains"), {Operator::Contains, {}, {}});
        t.insert(QStringLiteral("does not contain"), {Operator::CustomSelector, QStringLiteral("isNotContain:"), {}});
        t.insert(QStringLiteral("begins with"), {Operator::BeginsWith, {}, {}});
        t.insert(QStringLiteral("ends with"), {Operator::EndsWith, {}, {}});
        t.insert(QStringLiteral("is"), {Operator::EqualTo, {}, {}});
        t.insert(QStringLiteral("is not"), {Operator::NotEqualTo, {}, {}});
        t.insert(QStringLiteral("is greater than"), {Operator::GreaterThan, {}, {}});
        t.insert(QStringLiteral("is less than"), {Operator::LessThan, {}, {}});
        t.insert(QStringLiteral("is greater than or equal to"), {Operator::GreaterThanOrEqualTo, {}, {}});
        t.insert(QStringLiteral("is less than or equal to"), {Operator::LessThanOrEqualTo, {}, {}});
        // The null object has to be a valid QVariant here, as an invalid one would read as "no
        // constant" and leave the right side to the value criterion.
        t.insert(QStringLiteral("is empty"), {Operator::EqualTo, {}, platform::null()});
        t.insert(QStringLiteral("is not empty"), {Operator::NotEqualTo, {}, platform::null()});
        t.insert(QStringLiteral("within last"), {Operator::CustomSelector, QStringLiteral("isWithinWithKey:"), {}});
        t.insert(QStringLiteral("exactly"), {Operator::EqualTo, {}, {}});
        t.insert(QStringLiteral("before"), {Operator::LessThan, {}, {}});
        t.insert(QStringLiteral("after"), {Operator::GreaterThan, {}, {}});
        return t;
    }();
    return table;
}

const QHash<QString, CompoundType>& compoundTable()
{
    static const QHash<QString, CompoundType> table{
        {QStringLiteral("All"), CompoundType::And},
        {QStringLiteral("Any"), CompoundType::Or},
        {QStringLiteral("None"), CompoundType::Not},
    };
    return table;
}

} // namespace

const QStringList& QVKeyPathCriterion::keyPathAttributeNames()
{
    static const QStringList names{
        QStringLiteral("ImageSize"),
        QStringLiteral("FileLocation"),
        QStringLiteral("Date Taken"),
        QStringLiteral("Flagged"),
    };
    return names;
}

QVCriterionDisplayValue QVKeyPathCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::textValue(platform::localized(name()));
}

QVariantMap QVKeyPathCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                                            const QVCriterionDisplayValue&, qint64 row) const
{
    const auto compound = compoundTable().constFind(name());
    if (compound != compoundTable().constEnd())
        return {{QVRuleEditorRowModel::PredicateCompoundType, QVariant(int(*compound))}};
    // An attribute supplies only the left side; the operator comes from another criterion in the
    // same row.
    if (keyPathAttributeNames().contains(name()))
        return leftExpressionParts(editor, row, name());
    const auto found = operatorTable().constFind(name());
    if (found == operatorTable().constEnd())
        return {};
    QVariantMap parts;
    // "Yes" passes here and yields the constant true plus EqualTo, while "contains" skips this and
    // yields its operator type alone.
    if (found->rightConstant.isValid()) {
        parts = rightConstantParts(found->rightConstant);
        // An operator without its constant would be half a comparison, so nothing at all is added.
        if (parts.isEmpty())
            return {};
    }
    parts.insert(QVRuleEditorRowModel::PredicateOperatorType, QVariant(int(found->op)));
    // The selector key is left out for built-in operators, so its presence marks a custom one.
    if (!found->customSelector.isEmpty())
        parts.insert(QVRuleEditorRowModel::PredicateCustomSelector, found->customSelector);
    return parts;
}
