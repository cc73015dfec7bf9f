#pragma once

#include "model/QVCriterionConstructors.h"

// An attribute named by its catalogue key: shows the key's localised label
// ("" without a name) and adds the left key path (with "QV?-" before it in
// a row with a custom operator) and the case-insensitive option.
class QVDBKeyCriterion : public QVCriterionConstructors<QVDBKeyCriterion, QVCriterion> {
public:
    // The localised label of a catalogue key; "" for no key.
    static QString descriptionWithDbKey(const QString& key);

    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;
};
