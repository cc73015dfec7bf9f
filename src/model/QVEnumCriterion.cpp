/*
 * Hands name() to rightConstantParts, whatever the editor, display value or row.
 */
#include "model/QVEnumCriterion.h"

QVariantMap QVEnumCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel&, const QVCriterionDisplayValue&,
                                                         qint64) const
{
    return rightConstantParts(name());
}
