#pragma once

#include "model/QVRuleEditorRow.h"
#include "platform/Predicate.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QVCriterionTree;

// The data of the smart-filter rule editor: an ordered list of rows in
// which every subrow follows its parent (depth first), each row a path of
// criteria from the criterion tree with their display values, and the
// predicate those rows make.
//
// Only compound rows have subrows. A simple row's predicate is one
// comparison merged from the predicate parts of its criteria (the left
// expression, right expression and operator type must all be there, else
// the row has none); a compound row's is its compound type over the
// predicates of its subrows (rows without one are left out), a "None" row
// making NOT over OR of them. The editor's predicate is that of its one
// top-level row, AND over several, none without rows.
//
// Row changes through the model keep the nesting valid: an insertion that
// would break it, an index out of range or a criterion that is not a choice
// at its place is refused (the operation answers false and changes nothing).
// Main thread only.
class QVRuleEditorRowModel {
public:
    using RowType = QVRuleEditorRow::RowType;

    // The keys of the predicate parts criteria contribute. Values: the two
    // expressions as platform::PredicateExpression, the operator type and the
    // compound type as int (platform numbering), the custom selector as text,
    // the options as unsigned.
    inline static const QString PredicateLeftExpression = QStringLiteral("RuleEditorPredicateLeftExpression");
    inline static const QString PredicateRightExpression = QStringLiteral("RuleEditorPredicateRightExpression");
    inline static const QString PredicateOperatorType = QStringLiteral("RuleEditorPredicateOperatorType");
    inline static const QString PredicateCustomSelector = QStringLiteral("RuleEditorPredicateCustomSelector");
    inline static const QString PredicateOptions = QStringLiteral("RuleEditorPredicateOptions");
    inline static const QString PredicateCompoundType = QStringLiteral("RuleEditorPredicateCompoundType");

    // How setCriteria completes a path that ends at a criterion with
    // children: Unambiguous follows only lone children (a compound row's
    // label, a number's unit label, a lone "is"); FirstChoices takes the
    // first child at every step, as a freshly chosen attribute does.
    enum class Completion { None, Unambiguous, FirstChoices };

    QVRuleEditorRowModel() = default;
    explicit QVRuleEditorRowModel(std::shared_ptr<QVCriterionTree> tree);

    // The criteria offered: compound roots for compound rows, the main
    // attribute menu for simple rows, and every criterion's children.
    std::shared_ptr<QVCriterionTree> criterionTree() const { return m_tree; }
    void setCriterionTree(std::shared_ptr<QVCriterionTree> tree) { m_tree = std::move(tree); }

    // Called after every change of the number of rows (the editor reloads
    // its criteria and resizes its window).
    void setRowCountDidChangeHandler(std::function<void()> handler) { m_rowCountDidChange = std::move(handler); }

    // Rows.
    qint64 numberOfRows() const { return m_rows.size(); }
    bool isValidRow(qint64 row) const { return row >= 0 && row < m_rows.size(); }
    const QVRuleEditorRow& rowAtIndex(qint64 row) const;
    RowType rowTypeForRow(qint64 row) const;
    // -1 for a top-level row (and for an invalid one).
    qint64 parentRowForRow(qint64 row) const;
    // The direct subrows of `row`, in order; of -1 the top-level rows.
    QList<qint64> subrowIndexesForRow(qint64 row) const;
    QList<QVCriterionPtr> criteriaForRow(qint64 row) const;
    QList<QVCriterionDisplayValue> displayValuesForRow(qint64 row) const;

    // Inserts an empty row of `type` at `index` as a subrow of `parentRow`
    // (-1 for a top-level row; otherwise a compound row before `index`
    // whose subrows reach at least to `index`).
    bool insertRowAtIndex(qint64 index, RowType type, qint64 parentRow);
    // Sets a row's path; display values missing at the end are asked of
    // their criteria, surplus ones dropped. The path is then completed as
    // `completion` says.
    bool setCriteria(const QList<QVCriterionPtr>& criteria, const QList<QVCriterionDisplayValue>& displayValues,
                     qint64 row, Completion completion = Completion::Unambiguous);
    // The default new row: in an empty editor a compound row of the first
    // compound root with one simple row of the first attribute under it;
    // otherwise a simple row of the first attribute at the end of the last
    // row's compound parent (or of the last row when that is compound).
    bool addRow();
    // Removes a row; its subrows move up to its parent.
    bool removeRowAtIndex(qint64 row);
    // Removes the rows, with all their subrows when `includeSubrows`.
    bool removeRowsAtIndexes(const QList<qint64>& rows, bool includeSubrows);
    void removeAllRows();

    // What the user does in a row. The choices at `position` of a row are
    // the children of the criterion before it (the roots for its type at
    // position 0). Choosing one replaces the rest of the path: criteria
    // after it that are still choices there are kept with their display
    // values (the shared value field keeps a typed value and its unit
    // across operators), the others are completed with first choices.
    QList<QVCriterionPtr> choicesForRow(qint64 row, qint64 position) const;
    bool selectCriterion(qint64 row, qint64 position, const QVCriterionPtr& criterion);
    // The text typed into a field or the date picked (the kind must stay).
    bool setDisplayValue(qint64 row, qint64 position, const QVCriterionDisplayValue& value);

    // Predicates, made afresh from the rows at every call.
    platform::PredicatePtr predicateForRow(qint64 row) const;
    platform::PredicatePtr predicate() const;

private:
    QList<QVCriterionPtr> rootCriteria(RowType type) const;
    QList<QVCriterionPtr> childrenOf(const QVCriterionPtr& criterion) const;
    void complete(qint64 row, Completion completion);
    qint64 subtreeEnd(qint64 row) const;
    platform::PredicatePtr simplePredicate(qint64 row) const;
    platform::PredicatePtr compoundPredicate(qint64 row) const;
    QVariantMap mergedParts(qint64 row) const;
    void rowCountChanged() const;

    std::shared_ptr<QVCriterionTree> m_tree;
    QList<QVRuleEditorRow> m_rows;
    std::function<void()> m_rowCountDidChange;
};
