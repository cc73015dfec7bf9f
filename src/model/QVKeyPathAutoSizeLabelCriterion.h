#pragma once

#include "model/QVKeyPathCriterion.h"

// A key-path criterion that is the only operator under its attribute, so
// the row shows it as fixed text (the localised name).
class QVKeyPathAutoSizeLabelCriterion
    : public QVCriterionConstructors<QVKeyPathAutoSizeLabelCriterion, QVKeyPathCriterion> {
public:
    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
};
