/*
 * Keeps the rule rows as one flat list in depth-first order, where a row's depth alone says what
 * it belongs to: parents, subrows and subtree ends are found by scanning neighbouring depths.
 * Paths are changed by setCriteria and selectCriterion, which check criteria against the choices
 * the tree gives and let complete extend the path, adding a display value for each criterion.
 * Predicates are built on demand by recursion from the top-level rows down. The row count handler
 * runs inside insertions and removals, so it sees a new row while its path is still empty.
 */
#include "model/QVRuleEditorRowModel.h"

#include "model/QVCriterionTree.h"
#include "model/QVSeparatorCriterion.h"
#include "platform/PredicateExpression.h"

#include <algorithm>

using platform::Predicate;
using platform::PredicateExpression;
using platform::PredicatePtr;

namespace {

// Paths are short; the bound only guards against a tree with a cycle.
constexpr int longestPath = 64;

} // namespace

QVRuleEditorRowModel::QVRuleEditorRowModel(std::shared_ptr<QVCriterionTree> tree)
    : m_tree(std::move(tree))
{
}

// Returns a reference into the list, good only until the rows change. An invalid index gets a
// shared empty row, so the by-value getters built on this answer Simple or empty lists instead of
// failing.
const QVRuleEditorRow& QVRuleEditorRowModel::rowAtIndex(qint64 row) const
{
    static const QVRuleEditorRow empty;
    return isValidRow(row) ? m_rows.at(row) : empty;
}

QVRuleEditorRowModel::RowType QVRuleEditorRowModel::rowTypeForRow(qint64 row) const
{
    return rowAtIndex(row).rowType;
}

// Walks back to the nearest earlier row that is one level shallower. With depths 0, 1, 2, 1 the
// parent of row 3 is row 0: rows 2 and 1 are passed because their depths are 2 and 1, not 0.
qint64 QVRuleEditorRowModel::parentRowForRow(qint64 row) const
{
    if (!isValidRow(row))
        return -1;
    const int depth = m_rows.at(row).depth;
    for (qint64 i = row - 1; i >= 0 && depth > 0; --i) {
        if (m_rows.at(i).depth == depth - 1)
            return i;
    }
    return -1;
}

// Gives the index just past the row's last descendant; `row` must be valid. With depths 0, 1, 2,
// 1, 0 the answer is 3 for row 1 and 4 for row 0. A row without subrows gives row + 1.
qint64 QVRuleEditorRowModel::subtreeEnd(qint64 row) const
{
    qint64 end = row + 1;
    while (end < m_rows.size() && m_rows.at(end).depth > m_rows.at(row).depth)
        ++end;
    return end;
}

QList<qint64> QVRuleEditorRowModel::subrowIndexesForRow(qint64 row) const
{
    if (row != -1 && !isValidRow(row))
        return {};
    // For -1 this begins at 0, so the top level is handled like the subrows of an imaginary row
    // before the first.
    const qint64 begin = row + 1;
    const qint64 end = row == -1 ? m_rows.size() : subtreeEnd(row);
    const int depth = row == -1 ? 0 : m_rows.at(row).depth + 1;
    QList<qint64> subrows;
    for (qint64 i = begin; i < end; ++i) {
        // Deeper rows in the range belong to a subrow and are passed over.
        if (m_rows.at(i).depth == depth)
            subrows.append(i);
    }
    return subrows;
}

QList<QVCriterionPtr> QVRuleEditorRowModel::criteriaForRow(qint64 row) const
{
    return rowAtIndex(row).criteria;
}

QList<QVCriterionDisplayValue> QVRuleEditorRowModel::displayValuesForRow(qint64 row) const
{
    return rowAtIndex(row).displayValues;
}

bool QVRuleEditorRowModel::insertRowAtIndex(qint64 index, RowType type, qint64 parentRow)
{
    if (type != RowType::Simple && type != RowType::Compound)
        return false;
    int depth = 0;
    if (parentRow == -1) {
        // A top-level row may go at the end or directly before another top-level row. Anywhere
        // else it would cut a subtree in two, and the subrows behind it would change parent.
        if (index < 0 || index > m_rows.size() || (index < m_rows.size() && m_rows.at(index).depth != 0))
            return false;
    } else {
        if (!isValidRow(parentRow) || m_rows.at(parentRow).rowType != RowType::Compound)
            return false;
        depth = m_rows.at(parentRow).depth + 1;
        const qint64 end = subtreeEnd(parentRow);
        // The new row may go before a direct subrow or at the end of the subtree. With depths 0,
        // 1, 2 and parent 0, indexes 1 and 3 are accepted; 2 is refused because the row of depth 2
        // would then follow the new row and count as its child.
        if (index <= parentRow || index > end || (index < end && m_rows.at(index).depth != depth))
            return false;
    }
    QVRuleEditorRow inserted;
    inserted.rowType = type;
    inserted.depth = depth;
    m_rows.insert(index, inserted);
    rowCountChanged();
    return true;
}

QList<QVCriterionPtr> QVRuleEditorRowModel::rootCriteria(RowType type) const
{
    return m_tree ? m_tree->rootsForRowType(type) : QList<QVCriterionPtr>();
}

QList<QVCriterionPtr> QVRuleEditorRowModel::childrenOf(const QVCriterionPtr& criterion) const
{
    return criterion ? criterion->children() : QList<QVCriterionPtr>();
}

QList<QVCriterionPtr> QVRuleEditorRowModel::choicesForRow(qint64 row, qint64 position) const
{
    // A position equal to the path's length is allowed: it asks what could follow the last
    // criterion.
    if (!isValidRow(row) || position < 0 || position > m_rows.at(row).criteria.size())
        return {};
    if (position == 0)
        return rootCriteria(m_rows.at(row).rowType);
    return childrenOf(m_rows.at(row).criteria.at(position - 1));
}

bool QVRuleEditorRowModel::setCriteria(const QList<QVCriterionPtr>& criteria,
                                       const QList<QVCriterionDisplayValue>& displayValues, qint64 row,
                                       Completion completion)
{
    // The whole path is checked before anything is stored, so a refusal leaves the row as it was.
    if (!isValidRow(row) || criteria.size() > longestPath)
        return false;
    const QList<QVCriterionPtr> roots = rootCriteria(m_rows.at(row).rowType);
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        const QList<QVCriterionPtr> choices = i == 0 ? roots : childrenOf(criteria.at(i - 1));
        // Without a tree there are no roots to compare with, so the first criterion is taken as
        // given. Later ones must still be children of the one before.
        const bool unchecked = i == 0 && !m_tree;
        if (!criteria.at(i) || (!unchecked && !choices.contains(criteria.at(i))))
            return false;
    }
    // The path is stored first because the criteria asked for values below are handed this model
    // and row. With three criteria and one value given, that value is kept and criteria 1 and 2
    // are asked for theirs.
    m_rows[row].criteria = criteria;
    m_rows[row].displayValues = displayValues.mid(0, criteria.size());
    for (qsizetype i = displayValues.size(); i < criteria.size(); ++i)
        m_rows[row].displayValues.append(criteria.at(i)->displayValueForRuleEditor(*this, row));
    complete(row, completion);
    return true;
}

void QVRuleEditorRowModel::complete(qint64 row, Completion completion)
{
    if (completion == Completion::None)
        return;
    while (m_rows.at(row).criteria.size() < longestPath) {
        const QList<QVCriterionPtr>& path = m_rows.at(row).criteria;
        const QList<QVCriterionPtr> choices = path.isEmpty() ? rootCriteria(m_rows.at(row).rowType)
                                                             : childrenOf(path.last());
        // Separators count here, so in Unambiguous mode a separator beside a single real choice
        // already ends the path.
        if (choices.isEmpty() || (completion == Completion::Unambiguous && choices.size() != 1))
            return;
        // A separator is never taken as a first choice; if there is nothing else, the path ends.
        const auto next = std::find_if(choices.cbegin(), choices.cend(), [](const QVCriterionPtr& c) {
            return !dynamic_cast<const QVSeparatorCriterion*>(c.get());
        });
        if (next == choices.cend())
            return;
        m_rows[row].criteria.append(*next);
        m_rows[row].displayValues.append((*next)->displayValueForRuleEditor(*this, row));
    }
}

bool QVRuleEditorRowModel::addRow()
{
    if (!m_tree)
        return false;
    if (m_rows.isEmpty()) {
        // Each insertion calls the handler, so in an empty editor it runs twice, the first time
        // with only the bare compound row.
        insertRowAtIndex(0, RowType::Compound, -1);
        setCriteria({}, {}, 0, Completion::FirstChoices);
        insertRowAtIndex(1, RowType::Simple, 0);
        setCriteria({}, {}, 1, Completion::FirstChoices);
        return true;
    }
    const qint64 last = m_rows.size() - 1;
    // The last row always lies in this parent's subtree, so the end of the list is a valid place
    // for a new subrow. If the last row is a simple top-level one, the parent is -1 and the new
    // row is top-level too.
    const qint64 parent = m_rows.at(last).rowType == RowType::Compound ? last : parentRowForRow(last);
    const qint64 index = m_rows.size();
    if (!insertRowAtIndex(index, RowType::Simple, parent))
        return false;
    setCriteria({}, {}, index, Completion::FirstChoices);
    return true;
}

bool QVRuleEditorRowModel::removeRowAtIndex(qint64 row)
{
    return removeRowsAtIndexes({row}, false);
}

bool QVRuleEditorRowModel::removeRowsAtIndexes(const QList<qint64>& rows, bool includeSubrows)
{
    if (!std::all_of(rows.cbegin(), rows.cend(), [this](qint64 row) { return isValidRow(row); }))
        return false;
    // Marking rows first makes duplicates and overlapping subtrees in `rows` harmless.
    QList<bool> removed(m_rows.size(), false);
    for (qint64 row : rows) {
        const qint64 end = includeSubrows ? subtreeEnd(row) : row + 1;
        for (qint64 i = row; i < end; ++i)
            removed[i] = true;
    }
    // From the end, so that the indexes still to visit stay put.
    for (qint64 i = m_rows.size() - 1; i >= 0; --i) {
        if (!removed.at(i))
            continue;
        // Descendants still present are to survive, so they move up one level before their
        // ancestor goes. Removing rows 0 and 1 from depths 0, 1, 2 takes the last row from 2 to 1
        // and then to 0.
        const qint64 end = subtreeEnd(i);
        for (qint64 j = i + 1; j < end; ++j)
            --m_rows[j].depth;
        m_rows.removeAt(i);
    }
    if (!rows.isEmpty())
        rowCountChanged();
    return true;
}

void QVRuleEditorRowModel::removeAllRows()
{
    if (m_rows.isEmpty())
        return;
    m_rows.clear();
    rowCountChanged();
}

bool QVRuleEditorRowModel::selectCriterion(qint64 row, qint64 position, const QVCriterionPtr& criterion)
{
    if (!criterion || !choicesForRow(row, position).contains(criterion))
        return false;
    // A copy, since the row is cut at `position` next and its old tail is read again below.
    const QVRuleEditorRow old = m_rows.at(row);
    m_rows[row].criteria = old.criteria.mid(0, position);
    m_rows[row].displayValues = old.displayValues.mid(0, position);
    // Choosing the current criterion again keeps its display value, such as typed text.
    const bool same = position < old.criteria.size() && old.criteria.at(position) == criterion;
    m_rows[row].criteria.append(criterion);
    m_rows[row].displayValues.append(same ? old.displayValues.at(position)
                                          : criterion->displayValueForRuleEditor(*this, row));
    // Keeping stops at the first old criterion that no longer fits, as those after it were chosen
    // under it. Reading the old values by the same index relies on both lists having equal length.
    for (qint64 i = position + 1; i < old.criteria.size(); ++i) {
        if (!childrenOf(m_rows.at(row).criteria.last()).contains(old.criteria.at(i)))
            break;
        m_rows[row].criteria.append(old.criteria.at(i));
        m_rows[row].displayValues.append(old.displayValues.at(i));
    }
    complete(row, Completion::FirstChoices);
    return true;
}

bool QVRuleEditorRowModel::setDisplayValue(qint64 row, qint64 position, const QVCriterionDisplayValue& value)
{
    if (!isValidRow(row) || position < 0 || position >= m_rows.at(row).displayValues.size()
        || m_rows.at(row).displayValues.at(position).kind() != value.kind())
        return false;
    m_rows[row].displayValues[position] = value;
    return true;
}

QVariantMap QVRuleEditorRowModel::mergedParts(qint64 row) const
{
    const QVRuleEditorRow& current = m_rows.at(row);
    QVariantMap parts;
    for (qsizetype i = 0; i < current.criteria.size(); ++i) {
        // While a criterion is being asked for its display value, the row has more criteria than
        // values; an empty value stands in for the missing one.
        const QVCriterionDisplayValue value =
            i < current.displayValues.size() ? current.displayValues.at(i) : QVCriterionDisplayValue();
        // On equal keys the later criterion's part replaces the earlier one.
        parts.insert(current.criteria.at(i)->predicatePartsForRuleEditor(*this, value, row));
    }
    return parts;
}

PredicatePtr QVRuleEditorRowModel::simplePredicate(qint64 row) const
{
    const QVariantMap parts = mergedParts(row);
    const QVariant left = parts.value(PredicateLeftExpression);
    const QVariant right = parts.value(PredicateRightExpression);
    const QVariant op = parts.value(PredicateOperatorType);
    if (!left.canConvert<PredicateExpression>() || !right.canConvert<PredicateExpression>() || !op.isValid())
        return nullptr;
    // Missing options become 0 and a missing selector an empty text.
    return Predicate::comparisonPredicate(left.value<PredicateExpression>(), Predicate::Operator(op.toInt()),
                                          right.value<PredicateExpression>(), parts.value(PredicateOptions).toUInt(),
                                          parts.value(PredicateCustomSelector).toString());
}

PredicatePtr QVRuleEditorRowModel::compoundPredicate(qint64 row) const
{
    const QVariant type = mergedParts(row).value(PredicateCompoundType);
    if (!type.isValid())
        return nullptr;
    QList<PredicatePtr> subpredicates;
    for (qint64 subrow : subrowIndexesForRow(row)) {
        if (PredicatePtr sub = predicateForRow(subrow))
            subpredicates.append(sub);
    }
    const auto compoundType = Predicate::CompoundType(type.toInt());
    // A row of this type over A and B gives NOT (A OR B); the restorer undoes this by leaving out
    // the OR.
    if (compoundType == Predicate::CompoundType::Not)
        return Predicate::notPredicate(Predicate::orPredicate(subpredicates));
    if (compoundType != Predicate::CompoundType::And && compoundType != Predicate::CompoundType::Or)
        return nullptr;
    return Predicate::compoundPredicate(compoundType, subpredicates);
}

PredicatePtr QVRuleEditorRowModel::predicateForRow(qint64 row) const
{
    if (!isValidRow(row))
        return nullptr;
    return m_rows.at(row).rowType == RowType::Compound ? compoundPredicate(row) : simplePredicate(row);
}

PredicatePtr QVRuleEditorRowModel::predicate() const
{
    QList<PredicatePtr> tops;
    for (qint64 row : subrowIndexesForRow(-1)) {
        if (PredicatePtr p = predicateForRow(row))
            tops.append(p);
    }
    if (tops.isEmpty())
        return nullptr;
    return tops.size() == 1 ? tops.front() : Predicate::andPredicate(tops);
}

void QVRuleEditorRowModel::rowCountChanged() const
{
    if (m_rowCountDidChange)
        m_rowCountDidChange();
}
