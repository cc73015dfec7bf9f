#pragma once

#include "model/QVCriterionConstructors.h"

// A separator between attributes of the main menu. Adds nothing.
class QVSeparatorCriterion : public QVCriterionConstructors<QVSeparatorCriterion, QVCriterion> {
public:
    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
};
