#pragma once

#include "model/QVRuleEditorRowModel.h"
#include "platform/Predicate.h"

// Turns a stored smart-filter predicate back into rule-editor rows, with the
// criteria and display values (typed numbers, dates, units, enumeration
// values) that make it again.
//
// A comparison finds its attribute by its left key path ("QV?-" dropped;
// an EXIF or IPTC attribute is first added to the main menu), its operator
// by the operator type (and custom selector) and the attribute's kind, then
// its value. Whatever is not found (an unknown key, an operator the kind
// does not offer, a value outside the choices) ends the row with what was
// found so far; such rows make no predicate and are left out when the
// filter is saved again. A "None" row's OR is not shown as a row of its own.
class QVRuleEditorRowRestorer {
public:
    // Replaces every row of `editor` by the rows of `predicate`: with none,
    // the default new row; a comparison under an "All" row; a compound
    // predicate as the top row.
    static void restoreRowsWithPredicate(QVRuleEditorRowModel& editor, const platform::PredicatePtr& predicate);

    // Inserts the rows of `predicate` at `*rowIndex` under `parentRowIndex`
    // (-1 for top-level rows), advancing `*rowIndex` past them.
    // `parentIsNoneType` tells that the parent is a "None" row.
    static void buildCriterionWithPredicate(QVRuleEditorRowModel& editor, const platform::PredicatePtr& predicate,
                                            qint64* rowIndex, qint64 parentRowIndex, bool parentIsNoneType);
};
