/*
 * Supplies the date picker's starting value and turns the picked date into the right-hand
 * constant.
 */
#include "model/QVDateCriterion.h"

#include "model/QVPredicateCompareAgent.h"

QVCriterionDisplayValue QVDateCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::datePickerValue(QVPredicateCompareAgent::defaultClock().currentDate());
}

QVariantMap QVDateCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel&,
                                                         const QVCriterionDisplayValue& displayValue, qint64) const
{
    // Any other control, or an invalid date, contributes no parts, so no unusable constant is
    // stored.
    if (!displayValue.isDatePicker() || !displayValue.date().isValid())
        return {};
    return rightConstantParts(displayValue.date());
}
