#pragma once

#include "model/QVCriterionConstructors.h"

// The date picker of "exactly", "before" and "after": shows the current
// date and time (the compare agent's clock) and stores the picked instant
// as a constant.
class QVDateCriterion : public QVCriterionConstructors<QVDateCriterion, QVCriterion> {
public:
    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;
};
