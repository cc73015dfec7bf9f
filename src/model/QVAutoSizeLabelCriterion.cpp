/*
 * Shows the criterion's name as a label value, not as text.
 */
#include "model/QVAutoSizeLabelCriterion.h"

QVCriterionDisplayValue QVAutoSizeLabelCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::labelValue(name());
}
