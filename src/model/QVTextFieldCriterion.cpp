/*
 * Converts between the text typed in a value field and the right side of a row's predicate. For
 * display, the row's current predicate is read back and its value printed to suit the field's data
 * type. For storage, the last criterion of the row decides whether the typed text becomes a plain
 * constant, a day count or a unit key path. The static form functions build the stored texts, and
 * currentValue undoes the key path forms.
 */
#include "model/QVTextFieldCriterion.h"

#include "model/QVAutoSizeLabelCriterion.h"
#include "model/QVCriterionNumberText.h"
#include "model/QVRuleEditorRowModel.h"
#include "platform/Localized.h"
#include "platform/PredicateExpression.h"

#include <algorithm>

using platform::PredicateExpression;
namespace NumberText = QVCriterionNumberText;

namespace {

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == QLatin1String(n); });
}

// The dot separates keys in a key path, so the decimal point is stored as an underscore;
// currentValue turns it back.
QString underscored(QString text)
{
    return text.replace(u'.', u'_');
}

QVariantMap keyPathParts(const QString& keyPath)
{
    const PredicateExpression right = PredicateExpression::expressionForKeyPath(keyPath);
    // A key path that gives no valid expression adds no parts at all.
    if (!right.isValid())
        return {};
    return {{QVRuleEditorRowModel::PredicateRightExpression, QVariant::fromValue(right)}};
}

// The value of a row's current predicate that a field shows: the number of
// a unit key path (KB-1_500000 is 1.5), or the constant.
QVariant currentValue(const QVRuleEditorRowModel& editor, qint64 row)
{
    const platform::PredicatePtr predicate = editor.predicateForRow(row);
    if (!predicate || !predicate->isComparison())
        return {};
    const PredicateExpression& right = predicate->rightExpression();
    if (right.isKeyPath()) {
        // KB-1_500000 splits into KB and 1_500000; the second part becomes 1.500000 and reads as
        // 1.5. A key path without a hyphen shows nothing.
        const QStringList parts = right.keyPath().split(u'-');
        if (parts.size() < 2)
            return {};
        QString number = parts.at(1);
        return NumberText::leadingDecimal(number.replace(u'_', u'.'));
    }
    return right.constantValue();
}

} // namespace

QString QVTextFieldCriterion::dayCountForm(const QString& unit, const QString& text)
{
    // A negative number is raised to 0, so the stored text keeps a single hyphen: 7 gives days-7
    // and -3 gives days-0.
    const qint64 count = std::max<qint64>(NumberText::leadingInteger(text), 0);
    return platform::formatString(QStringLiteral("%@-%ld"), {unit, count});
}

QString QVTextFieldCriterion::decimalUnitForm(const QString& unit, const QString& text)
{
    // %f prints six decimals: 1.5 with KB becomes KB-1.500000 and then KB-1_500000.
    const double amount = std::max(NumberText::leadingDecimal(text), 0.0);
    return underscored(platform::formatString(QStringLiteral("%@-%f"), {unit, amount}));
}

QString QVTextFieldCriterion::wholeUnitForm(const QString& unit, const QString& text)
{
    const qint64 amount = std::max<qint64>(NumberText::leadingInteger(text), 0);
    return underscored(platform::formatString(QStringLiteral("%@-%lld"), {unit, amount}));
}

QVCriterionDisplayValue QVTextFieldCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel& editor,
                                                                        qint64 row) const
{
    const QVariant value = currentValue(editor, row);
    QString text;
    switch (m_dataType) {
    case Text:
        if (value.typeId() == QMetaType::QString)
            text = value.toString();
        break;
    case Integer:
        // Numbers read from a key path arrive as doubles; the cast drops the fraction, so 1.5
        // shows as 1 in a whole-number field.
        if (NumberText::isNumber(value))
            text = QString::number(value.typeId() == QMetaType::Double ? qint64(value.toDouble()) : value.toLongLong());
        break;
    case Decimal:
        if (NumberText::isNumber(value))
            text = NumberText::numberText(value);
        break;
    default:
        break;
    }
    return QVCriterionDisplayValue::textFieldValue(text);
}

QVariantMap QVTextFieldCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                                              const QVCriterionDisplayValue& displayValue,
                                                              qint64 row) const
{
    const QList<QVCriterionPtr> criteria = editor.criteriaForRow(row);
    if (criteria.isEmpty())
        return {};
    const QVCriterionPtr& last = criteria.last();
    const QString text = displayValue.text();
    // With the field itself or a label last, no unit choice follows the value, so it is stored as
    // a bare constant.
    if (last.get() == this || dynamic_cast<const QVAutoSizeLabelCriterion*>(last.get())) {
        switch (m_dataType) {
        case Text:
            return rightConstantParts(text);
        case Integer:
            return rightConstantParts(NumberText::leadingInteger(text));
        case Decimal:
            return rightConstantParts(NumberText::leadingDecimal(text));
        default:
            return {};
        }
    }
    const QString unit = last->name();
    // Day counts are stored as text constants, while the units below become key paths.
    if (isOneOf(unit, {"days", "weeks", "months", "years"}))
        return rightConstantParts(dayCountForm(unit, text));
    if (isOneOf(unit, {"KB", "MB", "K", "M"}))
        return keyPathParts(decimalUnitForm(unit, text));
    if (isOneOf(unit, {"Bytes", "Pixels"}))
        return keyPathParts(wholeUnitForm(unit, text));
    return {};
}
