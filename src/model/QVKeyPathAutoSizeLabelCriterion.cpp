/*
 * Shows the criterion's localised name as a label value, where the base class gives a text value.
 */
#include "model/QVKeyPathAutoSizeLabelCriterion.h"

#include "platform/Localized.h"

QVCriterionDisplayValue QVKeyPathAutoSizeLabelCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&,
                                                                                   qint64) const
{
    return QVCriterionDisplayValue::labelValue(platform::localized(name()));
}
