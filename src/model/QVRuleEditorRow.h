#pragma once

#include "model/QVCriterion.h"
#include "model/QVCriterionDisplayValue.h"

#include <QList>

// One row of the smart-filter rule editor: its type, its place in the
// nesting (0 for a top-level row, its parent's depth + 1 for a subrow), the
// path of criteria it shows and one display value per criterion.
struct QVRuleEditorRow {
    // The platform's numbering of row types.
    enum class RowType { Simple = 0, Compound = 1 };

    RowType rowType = RowType::Simple;
    int depth = 0;
    QList<QVCriterionPtr> criteria;
    QList<QVCriterionDisplayValue> displayValues;
};
