/*
 * Builds the parts as the key path criterion does and merges a right constant into them.
 */
#include "model/QVEnumKeyPathCriterion.h"

#include "platform/Null.h"

QVariantMap QVEnumKeyPathCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                                                const QVCriterionDisplayValue& displayValue,
                                                                qint64 row) const
{
    QVariantMap parts = QVKeyPathCriterion::predicatePartsForRuleEditor(editor, displayValue, row);
    const bool hasConstant = !platform::isAbsent(m_rightExpressConstant);
    // Inserting a map replaces entries under equal keys, so this constant wins over the base
    // class's.
    parts.insert(rightConstantParts(hasConstant ? m_rightExpressConstant : QVariant(name())));
    return parts;
}
