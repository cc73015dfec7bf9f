#pragma once

#include "model/QVCriterionConstructors.h"

// A plain enumeration value: shown and stored as its name.
class QVEnumCriterion : public QVCriterionConstructors<QVEnumCriterion, QVCriterion> {
public:
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;
};
