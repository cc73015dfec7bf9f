#pragma once

#include "model/QVKeyPathCriterion.h"

#include <QVariant>

// An enumeration value shown by its localised name whose right constant is
// `rightExpressConstant`, or the name when that is none.
class QVEnumKeyPathCriterion : public QVCriterionConstructors<QVEnumKeyPathCriterion, QVKeyPathCriterion> {
public:
    QVariant rightExpressConstant() const { return m_rightExpressConstant; }
    void setRightExpressConstant(const QVariant& constant) { m_rightExpressConstant = constant; }

    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;

private:
    QVariant m_rightExpressConstant;
};
