#pragma once

#include "model/QVCriterionConstructors.h"

// A criterion shown by its name looked up as a localisation key, adding to
// the predicate by its name:
// - "All", "Any", "None": the compound type AND, OR, NOT;
// - "ImageSize", "FileLocation", "Date Taken", "Flagged": the left key path
//   (with "QV?-" before it in a row with a custom operator) and the
//   case-insensitive option;
// - an operator name: its operator type, custom selector and, for "Yes",
//   "No", "today" ... "this year", "is empty" and "is not empty", the right
//   constant (the other operators take theirs from the value criterion);
// - any other name (units, enumeration values): nothing.
class QVKeyPathCriterion : public QVCriterionConstructors<QVKeyPathCriterion, QVCriterion> {
public:
    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;

    // The attribute names that are key-path criteria rather than catalogue
    // keys.
    static const QStringList& keyPathAttributeNames();
};
