/*
 * Builds the criteria tree and the operator tables placed under attributes, and gives the plain
 * criterion its default display value and empty predicate parts. The factories go through
 * makeCriterion and addChild, which keeps null pointers out of m_children. The table functions
 * create value criteria and pass them to op, numberOperators or valueListOperators, which hang the
 * same value pointers under several operators. The custom flag set by op matters later, when
 * leftExpressionParts looks for it among the criteria of a row and changes the key path
 * accordingly.
 */
#include "model/QVCriterion.h"

#include "model/QVAutoSizeLabelCriterion.h"
#include "model/QVDateCriterion.h"
#include "model/QVEnumCriterion.h"
#include "model/QVEnumKeyPathCriterion.h"
#include "model/QVKeyPathAutoSizeLabelCriterion.h"
#include "model/QVKeyPathCriterion.h"
#include "model/QVRuleEditorRowModel.h"
#include "model/QVTextFieldCriterion.h"
#include "model/QVUTITypeCriterion.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/PredicateExpression.h"

#include <algorithm>

using platform::PredicateExpression;

std::shared_ptr<QVCriterion> QVCriterion::criterion()
{
    return makeCriterion<QVCriterion>(QString(), {});
}

std::shared_ptr<QVCriterion> QVCriterion::criterionWithName(const QString& name)
{
    return makeCriterion<QVCriterion>(name, {});
}

std::shared_ptr<QVCriterion> QVCriterion::criterionWithName(const QString& name,
                                                            std::initializer_list<QVCriterionPtr> children)
{
    return makeCriterion<QVCriterion>(name, childrenUpToNull(children));
}

std::shared_ptr<QVCriterion> QVCriterion::criterionWithNameChildArray(const QString& name,
                                                                      const QList<QVCriterionPtr>& children)
{
    return makeCriterion<QVCriterion>(name, children);
}

// Everything after the first null is lost, so {a, null, b} gives only a. This is also what lets op
// pass {value} with a null value and get an operator without children.
QList<QVCriterionPtr> QVCriterion::childrenUpToNull(std::initializer_list<QVCriterionPtr> children)
{
    QList<QVCriterionPtr> list;
    for (const QVCriterionPtr& child : children) {
        if (!child)
            break;
        list.append(child);
    }
    return list;
}

// A null is skipped without ending the list: criterionWithNameChildArray given a, null, b keeps a
// and b, unlike the initializer-list factory. Since m_children is filled only here,
// findCriterionByName can use its elements unchecked.
void QVCriterion::addChild(const QVCriterionPtr& child)
{
    if (child)
        m_children.append(child);
}

QVCriterionPtr QVCriterion::childAtIndex(qint64 index) const
{
    if (index < 0 || index >= m_children.size())
        return nullptr;
    return m_children.at(index);
}

QVCriterionPtr QVCriterion::findCriterionByName(const QString& name) const
{
    const auto it = std::find_if(m_children.cbegin(), m_children.cend(),
                                 [&](const QVCriterionPtr& child) { return child->name() == name; });
    return it == m_children.cend() ? nullptr : *it;
}

QVCriterionDisplayValue QVCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::textValue(m_name);
}

QVariantMap QVCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel&, const QVCriterionDisplayValue&,
                                                     qint64) const
{
    return {};
}

QVariantMap QVCriterion::leftExpressionParts(const QVRuleEditorRowModel& editor, qint64 row, const QString& key)
{
    const QList<QVCriterionPtr> criteria = editor.criteriaForRow(row);
    // One custom operator anywhere in the row is enough, so the attribute's left side depends on
    // the operator chosen beside it: key "name" becomes "QV?-name" under "does not contain" and
    // stays "name" under "contains".
    const bool custom = std::any_of(criteria.cbegin(), criteria.cend(),
                                    [](const QVCriterionPtr& c) { return c && c->isCustomOperator(); });
    const QString keyPath = custom ? QStringLiteral("QV?-") + key : key;
    return {
        {QVRuleEditorRowModel::PredicateLeftExpression,
         QVariant::fromValue(PredicateExpression::expressionForKeyPath(keyPath))},
        {QVRuleEditorRowModel::PredicateOptions, QVariant(unsigned(platform::Predicate::CaseInsensitive))},
    };
}

QVariantMap QVCriterion::rightConstantParts(const QVariant& value)
{
    const PredicateExpression right = PredicateExpression::expressionForConstantValue(value);
    // With an empty map the row gets no right-expression key from here at all, rather than a key
    // holding an invalid expression.
    if (!right.isValid())
        return {};
    return {{QVRuleEditorRowModel::PredicateRightExpression, QVariant::fromValue(right)}};
}

// Operator tables.

namespace {

// An operator with its value criterion (none when it takes no value).
QVCriterionPtr op(const QString& name, const QVCriterionPtr& value = nullptr, bool custom = false)
{
    auto made = QVKeyPathCriterion::criterionWithName(name, {value});
    made->setIsCustomOperator(custom);
    return made;
}

// Neither test has a value child or the custom flag, so choosing one leaves the row's key path
// without the prefix.
void appendEmptyTests(QList<QVCriterionPtr>& operators)
{
    operators.append(op(QStringLiteral("is empty")));
    operators.append(op(QStringLiteral("is not empty")));
}

// All six operators hold the same pointer, so a data type or unit set on the value shows under
// each of them.
QList<QVCriterionPtr> numberOperators(const QVCriterionPtr& value)
{
    return {
        op(QStringLiteral("is"), value),
        op(QStringLiteral("is greater than"), value),
        op(QStringLiteral("is less than"), value),
        op(QStringLiteral("is greater than or equal to"), value),
        op(QStringLiteral("is less than or equal to"), value),
        op(QStringLiteral("is not"), value),
    };
}

QList<QVCriterionPtr> unitOperators(const QStringList& units)
{
    auto value = QVTextFieldCriterion::criterion();
    value->setDataType(QVTextFieldCriterion::Decimal);
    // The units hang under the number field, not under the operators, so a row's path runs
    // operator, field, unit.
    for (const QString& unit : units)
        value->addChild(QVKeyPathCriterion::criterionWithName(unit));
    return numberOperators(value);
}

// "is" alone as fixed text below 3 values, else "is" and "is not"; with the
// empty tests "is", "is not" from 3 values, "is empty", "is not empty".
QList<QVCriterionPtr> valueListOperators(const QList<QVCriterionPtr>& values, bool includeEmpty)
{
    const QString is = QStringLiteral("is");
    const QString isNot = QStringLiteral("is not");
    QList<QVCriterionPtr> operators;
    // An empty value list also ends here when no empty tests are wanted, giving an "is" label
    // without children.
    if (!includeEmpty && values.size() < 3) {
        operators.append(QVKeyPathAutoSizeLabelCriterion::criterionWithNameChildArray(is, values));
        return operators;
    }
    operators.append(QVKeyPathCriterion::criterionWithNameChildArray(is, values));
    // Fewer than three values get this far only with includeEmpty set: two values then give "is",
    // "is empty" and "is not empty". Both "is" and "is not" hold the same value criteria.
    if (values.size() >= 3)
        operators.append(QVKeyPathCriterion::criterionWithNameChildArray(isNot, values));
    if (includeEmpty)
        appendEmptyTests(operators);
    return operators;
}

} // namespace

QList<QVCriterionPtr> QVCriterion::stringOperationArrayWithIncludeEmpty(bool includeEmpty)
{
    const QVCriterionPtr value = QVTextFieldCriterion::criterion();
    QList<QVCriterionPtr> operators{
        op(QStringLiteral("contains"), value),
        op(QStringLiteral("does not contain"), value, true),
        op(QStringLiteral("begins with"), value),
        op(QStringLiteral("ends with"), value),
        op(QStringLiteral("is"), value),
        op(QStringLiteral("is not"), value),
    };
    if (includeEmpty)
        appendEmptyTests(operators);
    return operators;
}

QList<QVCriterionPtr> QVCriterion::numberOperationArrayWithIncludeEmpty(bool includeEmpty, quint64 dataType,
                                                                        const QString& unit)
{
    auto value = QVTextFieldCriterion::criterion();
    value->setDataType(dataType);
    // The unit is translated before it becomes the label's name, because the label shows its name
    // as it stands. An empty unit leaves the field without children.
    if (!unit.isEmpty())
        value->addChild(QVAutoSizeLabelCriterion::criterionWithName(platform::localized(unit)));
    QList<QVCriterionPtr> operators = numberOperators(value);
    if (includeEmpty)
        appendEmptyTests(operators);
    return operators;
}

QList<QVCriterionPtr> QVCriterion::fileSizeOperationArray()
{
    return unitOperators({QStringLiteral("Bytes"), QStringLiteral("KB"), QStringLiteral("MB")});
}

QList<QVCriterionPtr> QVCriterion::imageSizeOperationArray()
{
    return unitOperators({QStringLiteral("Pixels"), QStringLiteral("K"), QStringLiteral("M")});
}

QList<QVCriterionPtr> QVCriterion::dateOperationArray()
{
    auto count = QVTextFieldCriterion::criterion();
    count->setDataType(QVTextFieldCriterion::Integer);
    for (const char* unit : {"days", "weeks", "months", "years"})
        count->addChild(QVKeyPathCriterion::criterionWithName(QLatin1String(unit)));
    const QVCriterionPtr picker = QVDateCriterion::criterion();

    // The translated word itself becomes the name, so findCriterionByName("is") finds this node
    // only where the translation is also "is". The date operators sit one level deeper than those
    // of the other tables, as children of this node.
    auto is = QVCriterion::criterionWithName(platform::localized("is"));
    is->addChild(op(QStringLiteral("within last"), count, true));
    // These three compare with the picked date through the plain key path, so they are not custom,
    // unlike "within last" and the named periods.
    for (const char* name : {"exactly", "before", "after"})
        is->addChild(op(QLatin1String(name), picker));
    // No value is passed, so a row's path ends at the chosen period.
    for (const char* name : {"today", "yesterday", "this week", "this month", "this year"})
        is->addChild(op(QLatin1String(name), nullptr, true));
    return {is};
}

QList<QVCriterionPtr> QVCriterion::utiTypeArrayWithArray(const QStringList& types)
{
    QList<QVCriterionPtr> values;
    // Each type identifier is stored as the criterion's name, in the order given.
    for (const QString& type : types)
        values.append(QVUTITypeCriterion::criterionWithName(type));
    return valueListOperators(values, false);
}

QList<QVCriterionPtr> QVCriterion::enumArrayWithArray(const QStringList& names, bool includeEmpty)
{
    QList<QVCriterionPtr> values;
    for (const QString& name : names)
        values.append(QVEnumCriterion::criterionWithName(name));
    return valueListOperators(values, includeEmpty);
}

QList<QVCriterionPtr> QVCriterion::enumKeyPathArrayWithArray(const QStringList& names, const QVariantList& constants,
                                                             bool includeEmpty)
{
    QList<QVCriterionPtr> values;
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto value = QVEnumKeyPathCriterion::criterionWithName(names.at(i));
        // A short constants list is allowed: names A, B, C with constants 5 and a null object give
        // 5, 1 and 2. The fallback is the position in names, so reordering names changes the
        // constants of values that lack their own.
        const QVariant constant = i < constants.size() ? constants.at(i) : QVariant();
        const bool usable = !platform::isAbsent(constant);
        value->setRightExpressConstant(usable ? constant : QVariant(qint64(i)));
        values.append(value);
    }
    return valueListOperators(values, includeEmpty);
}
