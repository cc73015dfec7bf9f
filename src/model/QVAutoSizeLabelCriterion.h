#pragma once

#include "model/QVCriterionConstructors.h"

// Fixed text whose name is already localised (a unit, the compound rows'
// "of the following are true"); always the only child of its parent.
// Adds nothing to the predicate.
class QVAutoSizeLabelCriterion : public QVCriterionConstructors<QVAutoSizeLabelCriterion, QVCriterion> {
public:
    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
};
