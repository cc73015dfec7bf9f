/*
 * Turns a predicate back into editor rows by walking it depth first. A shared row index moves on
 * by one for each row inserted, so subrows land right behind their parent. For a comparison, the
 * left key path picks the attribute and its kind, the operator type picks the operator criterion's
 * name, and the right side fills the value field. RowCollector gathers that path and hands it to
 * the model in one go. Where a lookup fails the path just ends early, so the row stays in place
 * with what was found.
 */
#include "model/QVRuleEditorRowRestorer.h"

#include "model/QVCriterionNumberText.h"
#include "model/QVCriterionTree.h"
#include "model/QVTextFieldCriterion.h"
#include "platform/Null.h"

#include <climits>
#include <cmath>
#include <optional>

using platform::Predicate;
using platform::PredicatePtr;
using Operator = Predicate::Operator;
using RowType = QVRuleEditorRow::RowType;
namespace NumberText = QVCriterionNumberText;

namespace {

enum class Kind { String, Number, FileType, Enumeration, Date, Size, Flag, Other };

// The first list that holds the key decides. A key found in none gives Other, for which no
// criteria are collected.
Kind kindOfKey(const QString& key)
{
    if (QVCriterionTree::stringKeys().contains(key))
        return Kind::String;
    if (QVCriterionTree::numberKeys().contains(key))
        return Kind::Number;
    if (key == QLatin1String("UTIType"))
        return Kind::FileType;
    if (QVCriterionTree::enumerationKeys().contains(key))
        return Kind::Enumeration;
    if (QVCriterionTree::dateKeys().contains(key))
        return Kind::Date;
    if (QVCriterionTree::sizeKeys().contains(key))
        return Kind::Size;
    if (key == QLatin1String("Flagged"))
        return Kind::Flag;
    return Kind::Other;
}

// The right constant of a comparison; none when the right side is a key path.
QVariant rightConstant(const Predicate& comparison)
{
    return comparison.rightExpression().isConstant() ? comparison.rightExpression().constantValue() : QVariant();
}

// The name of the operator criterion that makes `comparison` for an
// attribute of `kind`; "" when the kind offers none.
QString operatorName(Kind kind, const Predicate& comparison)
{
    const bool text = kind == Kind::String;
    const bool emptyTests = text || kind == Kind::Number || kind == Kind::FileType || kind == Kind::Enumeration;
    const bool ordered = kind == Kind::Number || kind == Kind::Size;
    const bool date = kind == Kind::Date;
    // "is empty" shares its operator type with "is", and "is not empty" with "is not"; only a null
    // constant on the right tells them apart. Dates and sizes have no empty tests and ignore this.
    const bool nullRight = platform::isNull(rightConstant(comparison));
    switch (comparison.predicateOperatorType()) {
    case Operator::Contains:
        return text ? QStringLiteral("contains") : QString();
    case Operator::BeginsWith:
        return text ? QStringLiteral("begins with") : QString();
    case Operator::EndsWith:
        return text ? QStringLiteral("ends with") : QString();
    case Operator::CustomSelector: {
        const QString selector = comparison.customSelector();
        if (text && selector == QLatin1String("isNotContain:"))
            return QStringLiteral("does not contain");
        // Here the constant's text is itself the name of the operator criterion, so it is returned
        // as it stands; a constant that is not text matches no operator.
        if (date && selector == QLatin1String("isInDaysWithKey:"))
            return rightConstant(comparison).typeId() == QMetaType::QString ? rightConstant(comparison).toString()
                                                                             : QString();
        if (date && selector == QLatin1String("isWithinWithKey:"))
            return QStringLiteral("within last");
        return QString();
    }
    case Operator::EqualTo:
        if (emptyTests)
            return nullRight ? QStringLiteral("is empty") : QStringLiteral("is");
        return date ? QStringLiteral("exactly") : (kind == Kind::Size ? QStringLiteral("is") : QString());
    case Operator::NotEqualTo:
        if (emptyTests)
            return nullRight ? QStringLiteral("is not empty") : QStringLiteral("is not");
        return kind == Kind::Size ? QStringLiteral("is not") : QString();
    case Operator::GreaterThan:
        return ordered ? QStringLiteral("is greater than") : (date ? QStringLiteral("after") : QString());
    case Operator::LessThan:
        return ordered ? QStringLiteral("is less than") : (date ? QStringLiteral("before") : QString());
    case Operator::GreaterThanOrEqualTo:
        return ordered ? QStringLiteral("is greater than or equal to") : QString();
    case Operator::LessThanOrEqualTo:
        return ordered ? QStringLiteral("is less than or equal to") : QString();
    default:
        return QString();
    }
}

// The text a constant shows in a field.
QString constantText(const QVariant& constant)
{
    return constant.typeId() == QMetaType::QString ? constant.toString() : NumberText::numberText(constant);
}

// A number's integer (fraction dropped); nullopt for anything else.
std::optional<qint64> integerOf(const QVariant& value)
{
    if (!NumberText::isNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = std::trunc(value.toDouble());
        // Written as a negated range test so that NaN fails it too. The bounds lie inside the
        // range of qint64, which keeps the cast below defined: -2.7 gives -2, while 1e19 gives
        // nullopt.
        if (!(d >= -9.0e18 && d <= 9.0e18))
            return std::nullopt;
        return qint64(d);
    }
    // Larger unsigned values do not fit into qint64 and would come out negative.
    if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX))
        return std::nullopt;
    return value.toLongLong();
}

// The truth of a flag's constant: a non-zero number, or a text that starts
// (after white space, a sign and zeros) with Y, T or a digit 1 to 9.
bool truthOf(const QVariant& value)
{
    if (NumberText::isNumber(value))
        return value.typeId() == QMetaType::Double ? value.toDouble() != 0.0 : value.toLongLong() != 0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // "007" stops at the 7 and is true, "0" runs out of characters and is false, and "-0.5" stops
    // at the point and is false.
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i).toUpper();
    return c == u'Y' || c == u'T' || (c >= u'1' && c <= u'9');
}

// The criteria and display values of one row being restored. Every add
// answers whether the criterion was there, so collecting can stop at the
// first lookup that fails.
class RowCollector {
public:
    // Keeps a reference to the editor, and `row` must already be inserted, because criteria are
    // asked for their values with that row's index while the path is being collected.
    RowCollector(QVRuleEditorRowModel& editor, qint64 row)
        : m_editor(editor)
        , m_row(row)
    {
    }

    bool add(const QVCriterionPtr& criterion)
    {
        if (!criterion)
            return false;
        append(criterion, criterion->displayValueForRuleEditor(m_editor, m_row));
        return true;
    }
    // Adds to both lists together, so every criterion has its own value when finish passes them
    // on.
    void append(const QVCriterionPtr& criterion, const QVCriterionDisplayValue& value)
    {
        m_criteria.append(criterion);
        m_values.append(value);
    }
    // The value control under `op` (its first child) and its display value.
    std::pair<QVCriterionPtr, QVCriterionDisplayValue> field(const QVCriterionPtr& op) const
    {
        // The field is used unchecked, so callers first make sure that `op` has children.
        const QVCriterionPtr field = op->childAtIndex(0);
        return {field, field->displayValueForRuleEditor(m_editor, m_row)};
    }
    // Uses the model's default completion, which adds lone children such as a unit label. If the
    // model refuses the path, the row stays empty.
    void finish() { m_editor.setCriteria(m_criteria, m_values, m_row); }

private:
    QVRuleEditorRowModel& m_editor;
    qint64 m_row;
    QList<QVCriterionPtr> m_criteria;
    QList<QVCriterionDisplayValue> m_values;
};

// Attribute, then its operator; the operator when both were found.
QVCriterionPtr addAttributeAndOperator(RowCollector& row, const QVCriterionPtr& attribute, const QString& name)
{
    // The attribute is kept even if no operator matches, so the row still shows what it was about.
    if (!row.add(attribute) || name.isEmpty())
        return nullptr;
    const QVCriterionPtr op = attribute->findCriterionByName(name);
    return row.add(op) ? op : nullptr;
}

void collectString(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison, Kind kind)
{
    const QVCriterionPtr op = addAttributeAndOperator(row, attribute, operatorName(kind, comparison));
    // An operator without children takes no value, so the path is complete here.
    if (!op || op->numberOfChildren() == 0)
        return;
    auto [field, value] = row.field(op);
    value.setText(constantText(rightConstant(comparison)));
    row.append(field, value);
}

void collectNumber(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison, Kind kind)
{
    const QVCriterionPtr op = addAttributeAndOperator(row, attribute, operatorName(kind, comparison));
    if (!op || op->numberOfChildren() == 0)
        return;
    auto [field, value] = row.field(op);
    const auto* textField = dynamic_cast<const QVTextFieldCriterion*>(field.get());
    // Only integer and decimal fields take the constant; another kind of field keeps the value its
    // criterion gave.
    if (textField && (textField->dataType() == QVTextFieldCriterion::Integer
                      || textField->dataType() == QVTextFieldCriterion::Decimal))
        value.setText(constantText(rightConstant(comparison)));
    row.append(field, value);
}

// For these kinds the operator's children are the possible values, so the constant selects a child
// instead of filling a field: text by the child's name, a number by its index. Numbers are used
// for enumerations only; for a file type the path then ends at the operator.
void collectValueChoice(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison, Kind kind,
                        const QString& key)
{
    const QVCriterionPtr op = addAttributeAndOperator(row, attribute, operatorName(kind, comparison));
    const qint64 count = op ? op->numberOfChildren() : 0;
    if (count == 0)
        return;
    const QVariant constant = rightConstant(comparison);
    if (constant.typeId() == QMetaType::QString) {
        row.add(op->findCriterionByName(constant.toString()));
        return;
    }
    if (kind != Kind::Enumeration)
        return;
    std::optional<qint64> index = integerOf(constant);
    // This one value is not an index but selects the last child: with 8 children, 255 becomes 7.
    if (index && *index == 255 && key == QLatin1String("MeteringMode"))
        index = count - 1;
    if (index)
        row.add(op->childAtIndex(*index));
}

void collectDate(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison)
{
    if (!row.add(attribute))
        return;
    // Date attributes have one more level than the others: the operators sit under the attribute's
    // first child. That child therefore plays the attribute's part in the call below.
    const QVCriterionPtr is = attribute->childAtIndex(0);
    const QVCriterionPtr op =
        addAttributeAndOperator(row, is, is ? operatorName(Kind::Date, comparison) : QString());
    if (!op || op->numberOfChildren() == 0)
        return;
    auto [field, value] = row.field(op);
    const QVariant constant = rightConstant(comparison);
    // The picker's date is replaced only by a real date-time constant; otherwise the criterion's
    // own date stays.
    if (value.isDatePicker()) {
        if (constant.typeId() == QMetaType::QDateTime)
            value.setDate(constant.toDateTime());
        row.append(field, value);
        return;
    }
    // A relative date is stored as the unit's name, a hyphen and the number, with an underscore
    // for the decimal point: a second part of "7_5" is shown as "7.5". Without a hyphen the field
    // keeps its own value and no unit is added.
    const QStringList parts = constant.typeId() == QMetaType::QString ? constant.toString().split(u'-') : QStringList();
    if (parts.size() < 2) {
        row.append(field, value);
        return;
    }
    value.setText(QString(parts.at(1)).replace(u'_', u'.'));
    row.append(field, value);
    // The units are children of the field, so the unit has to follow the field in the path.
    row.add(field->findCriterionByName(parts.at(0)));
}

void collectSize(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison)
{
    const QVCriterionPtr op = addAttributeAndOperator(row, attribute, operatorName(Kind::Size, comparison));
    if (!op || op->numberOfChildren() == 0)
        return;
    auto [field, value] = row.field(op);
    // The size is read from the right side's key path and not from a constant. "MB-1_5" splits
    // into the unit "MB" and the number "1.5".
    const QStringList parts = comparison.rightExpression().keyPath().split(u'-');
    if (parts.size() < 2) {
        row.append(field, value);
        return;
    }
    const QString unit = parts.at(0);
    const QString number = QString(parts.at(1)).replace(u'_', u'.');
    // Bytes and pixels show the number as stored, while the scaled units parse it and format it
    // anew. With an unknown unit the field keeps its own value.
    if (unit == QLatin1String("Bytes") || unit == QLatin1String("Pixels"))
        value.setText(number);
    else if (unit == QLatin1String("KB") || unit == QLatin1String("MB") || unit == QLatin1String("K")
             || unit == QLatin1String("M"))
        value.setText(NumberText::numberText(NumberText::leadingDecimal(number)));
    row.append(field, value);
    row.add(field->findCriterionByName(unit));
}

void collectFlag(RowCollector& row, const QVCriterionPtr& attribute, const Predicate& comparison)
{
    // A constant that is neither a number nor text counts as "No".
    if (row.add(attribute))
        row.add(attribute->findCriterionByName(truthOf(rightConstant(comparison)) ? QStringLiteral("Yes")
                                                                                  : QStringLiteral("No")));
}

void buildComparison(QVRuleEditorRowModel& editor, const Predicate& comparison, qint64* rowIndex,
                     qint64 parentRowIndex)
{
    QString key = comparison.leftExpression().keyPath();
    // The prefix is not part of the attribute's name and would make the lookups fail:
    // "QV?-Flagged" becomes "Flagged".
    if (key.size() >= 4 && key.startsWith(QLatin1String("QV?-")))
        key = key.mid(4);
    const std::shared_ptr<QVCriterionTree> tree = editor.criterionTree();
    // Done before the lookup of the attribute below, so that a criterion added here can be found
    // by it.
    if (tree)
        tree->tryAddSubMenuCriterion(key);
    const qint64 row = *rowIndex;
    // If the insertion is refused, the index stays as it is and the next predicate tries the same
    // place.
    if (!editor.insertRowAtIndex(row, RowType::Simple, parentRowIndex))
        return;
    RowCollector collector(editor, row);
    const QVCriterionPtr attribute = tree ? tree->findCriterionByName(key) : nullptr;
    const Kind kind = kindOfKey(key);
    if (attribute) {
        switch (kind) {
        case Kind::String:
            collectString(collector, attribute, comparison, kind);
            break;
        case Kind::Number:
            collectNumber(collector, attribute, comparison, kind);
            break;
        case Kind::FileType:
        case Kind::Enumeration:
            collectValueChoice(collector, attribute, comparison, kind, key);
            break;
        case Kind::Date:
            collectDate(collector, attribute, comparison);
            break;
        case Kind::Size:
            collectSize(collector, attribute, comparison);
            break;
        case Kind::Flag:
            collectFlag(collector, attribute, comparison);
            break;
        case Kind::Other:
            break;
        }
    }
    // Also reached when the attribute is unknown; the row then remains without collected criteria,
    // and the index still has to move past it.
    collector.finish();
    ++*rowIndex;
}

QVCriterionPtr compoundRoot(const QVRuleEditorRowModel& editor, Predicate::CompoundType type)
{
    const std::shared_ptr<QVCriterionTree> tree = editor.criterionTree();
    // Relies on the order of the tree's compound criteria: And first, Or second, the remaining
    // type third. A shorter list gives null.
    const qsizetype index = type == Predicate::CompoundType::And ? 0 : (type == Predicate::CompoundType::Or ? 1 : 2);
    return tree ? tree->compoundCriterionArray().value(index) : nullptr;
}

} // namespace

// Adds the rows of one predicate at `*rowIndex` and leaves the index behind the last row added. A
// missing predicate, or one that is neither a comparison nor a compound, adds nothing.
void QVRuleEditorRowRestorer::buildCriterionWithPredicate(QVRuleEditorRowModel& editor, const PredicatePtr& predicate,
                                                          qint64* rowIndex, qint64 parentRowIndex,
                                                          bool parentIsNoneType)
{
    if (!predicate || !rowIndex)
        return;
    if (predicate->isComparison()) {
        buildComparison(editor, *predicate, rowIndex, parentRowIndex);
        return;
    }
    if (!predicate->isCompound())
        return;
    const Predicate::CompoundType type = predicate->compoundPredicateType();
    // The model writes a "None" row as NOT over OR, so this OR is part of the row above and gets
    // none of its own. NOT (A OR B) becomes the "None" row with A and B as its direct subrows. An
    // OR nested deeper is passed false and does get a row.
    if (parentIsNoneType && type == Predicate::CompoundType::Or) {
        for (const PredicatePtr& sub : predicate->subpredicates())
            buildCriterionWithPredicate(editor, sub, rowIndex, parentRowIndex, false);
        return;
    }
    // A copy, because the index runs on through the subrows while this row stays their parent.
    const qint64 row = *rowIndex;
    // A refused row takes its whole subtree with it, as the subrows would have no parent.
    if (!editor.insertRowAtIndex(row, RowType::Compound, parentRowIndex))
        return;
    if (const QVCriterionPtr root = compoundRoot(editor, type))
        editor.setCriteria({root}, {}, row);
    // Moves past the compound row first, so that its first subrow goes to row + 1.
    ++*rowIndex;
    for (const PredicatePtr& sub : predicate->subpredicates())
        buildCriterionWithPredicate(editor, sub, rowIndex, row, type == Predicate::CompoundType::Not);
}

// Replaces all rows of the editor. Without a predicate it gets the default new rows, which need a
// criterion tree.
void QVRuleEditorRowRestorer::restoreRowsWithPredicate(QVRuleEditorRowModel& editor, const PredicatePtr& predicate)
{
    editor.removeAllRows();
    if (!predicate) {
        editor.addRow();
        return;
    }
    qint64 rowIndex = 0;
    qint64 parent = -1;
    // A lone comparison is placed under an "All" row made for it: row 0 is the group and the
    // comparison becomes row 1 with parent 0. A compound predicate becomes row 0 itself.
    if (!predicate->isCompound()) {
        editor.insertRowAtIndex(0, RowType::Compound, -1);
        if (const QVCriterionPtr all = compoundRoot(editor, Predicate::CompoundType::And))
            editor.setCriteria({all}, {}, 0);
        rowIndex = 1;
        parent = 0;
    }
    buildCriterionWithPredicate(editor, predicate, &rowIndex, parent, false);
}
