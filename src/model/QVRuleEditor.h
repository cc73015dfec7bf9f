#pragma once

#include "model/QVRuleEditorRowModel.h"
#include "platform/Predicate.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QMenu;
class QVCriterionTree;
class QVRuleEditorDelegate;

// The smart-filter rule editor: one line per row of its row model, indented
// by the row's depth, showing the row's criteria as popups (a criterion and
// its siblings), fixed labels (a lone choice), text fields and date pickers,
// with a remove (-) and an add (+) button at its end. Odd rows are banded
// white. Every change made here or through the operations below goes to
// the model at once; the predicate is cached and rebuilt by
// reloadPredicate (the editor does so after each change it makes).
//
// Paths that end early (a new row, a row cut short when restored) are
// completed with first choices when the editor reloads its criteria. "+"
// adds a simple row right below (the first subrow of a compound row); its
// menu also adds a group ("All" with one simple row). "-" removes the row
// with its subrows; the only top-level row cannot be removed.
//
// Changes of the row count reach the delegate after the operation is done
// (also for changes made directly on the model, e.g. while restoring).
// Main thread only.
class QVRuleEditor : public QWidget {
    Q_OBJECT
public:
    using RowType = QVRuleEditorRow::RowType;

    explicit QVRuleEditor(QWidget* parent = nullptr);
    ~QVRuleEditor() override;

    QVRuleEditorDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVRuleEditorDelegate* delegate) { m_delegate = delegate; }

    // The criteria offered; reloads the rows.
    std::shared_ptr<QVCriterionTree> criterionTree() const { return m_model.criterionTree(); }
    void setCriterionTree(std::shared_ptr<QVCriterionTree> tree);

    // The rows. Changes made directly on the model show after reloadCriteria.
    QVRuleEditorRowModel& model() { return m_model; }
    const QVRuleEditorRowModel& model() const { return m_model; }

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    qint64 numberOfRows() const { return m_model.numberOfRows(); }
    RowType rowTypeForRow(qint64 row) const { return m_model.rowTypeForRow(row); }
    qint64 parentRowForRow(qint64 row) const { return m_model.parentRowForRow(row); }
    QList<QVCriterionPtr> criteriaForRow(qint64 row) const { return m_model.criteriaForRow(row); }
    QList<QVCriterionDisplayValue> displayValuesForRow(qint64 row) const { return m_model.displayValuesForRow(row); }
    platform::PredicatePtr predicateForRow(qint64 row) const { return m_model.predicateForRow(row); }

    // Sets a row's path and values; a path that ends early is completed
    // with first choices.
    bool setCriteria(const QList<QVCriterionPtr>& criteria, const QList<QVCriterionDisplayValue>& displayValues,
                     qint64 row);
    // An empty row of `type` at `index` under `parentRow` (-1 top level).
    // Rows appear at once; `animate` is accepted for the caller's intent.
    bool insertRowAtIndex(qint64 index, RowType type, qint64 parentRow, bool animate);
    // The default new row (see QVRuleEditorRowModel::addRow).
    bool addRow();
    bool removeRowAtIndex(qint64 row);
    bool removeRowsAtIndexes(const QList<qint64>& rows, bool includeSubrows);

    // "+" and its menu: a simple row, or a group with one simple row, right
    // below `row`.
    bool addRuleBelowRow(qint64 row);
    bool addGroupBelowRow(qint64 row);

    // Completes early-ending paths and rebuilds the rows' controls.
    void reloadCriteria();
    // Rebuilds the cached predicate from the rows.
    void reloadPredicate();
    // The predicate as of the last reloadPredicate; nullptr without rows
    // that make one.
    platform::PredicatePtr predicate() const { return m_predicate; }

    // The control showing position `position` of `row` (QComboBox, QLabel,
    // QLineEdit or QDateEdit); nullptr if none. The row's buttons.
    QWidget* controlForRow(qint64 row, qint64 position) const;
    QAbstractButton* addButtonForRow(qint64 row) const;
    QAbstractButton* removeButtonForRow(qint64 row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The controls of one row: a line widget holding one control per
    // position, then the two buttons.
    struct RowView {
        QWidget* line = nullptr;
        QList<QWidget*> controls;
        QAbstractButton* removeButton = nullptr;
        QAbstractButton* addButton = nullptr;
    };

    // Runs a change of rows, telling of a changed row count once at its end.
    bool batched(const std::function<bool()>& change);
    void modelRowCountDidChange();
    void rowCountDidChange();
    void rowsDidChange();
    void completeRows();
    void layoutRows();
    RowView makeRowView(qint64 row);
    QWidget* makeControl(qint64 row, qint64 position, QWidget* parent);
    QWidget* makePopup(qint64 row, qint64 position, QWidget* parent);
    void popupActivated(qint64 row, qint64 position, int index);
    void showSubMenu(const QVCriterionDisplayValue& value, QWidget* under);
    void refocus(qint64 row, qint64 position);
    // Where a row added below `row` goes: its index, and its parent in `*parent`.
    qint64 indexBelowRow(qint64 row, qint64* parent) const;

    QVRuleEditorRowModel m_model;
    QVRuleEditorDelegate* m_delegate = nullptr;
    platform::PredicatePtr m_predicate;
    int m_rowHeight = 30;
    QList<RowView> m_rowViews;
    int m_batchDepth = 0;
    bool m_rowCountChangedInBatch = false;
};
