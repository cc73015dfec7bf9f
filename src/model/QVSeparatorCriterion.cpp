/*
 * Answers with the separator value whatever the editor and row.
 */
#include "model/QVSeparatorCriterion.h"

QVCriterionDisplayValue QVSeparatorCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::separatorValue();
}
