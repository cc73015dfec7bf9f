/*
 * Shows the rows of a criterion tree as lines of controls and writes the user's edits back to the
 * row model. Changes to the set of rows run through batched(), which gathers the model's notices
 * and then rebuilds the lines and the predicate once. Typing or picking a date keeps the existing
 * controls and refreshes just the predicate. For both kinds of change the delegate is told last,
 * when the predicate already matches the model. The controls' handlers remember row and position
 * numbers, so the lines must be rebuilt whenever rows move.
 */
#include "model/QVRuleEditor.h"

#include "model/QVRuleEditorDelegate.h"
#include "model/QVCriterionTree.h"
#include "platform/Localized.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

using Completion = QVRuleEditorRowModel::Completion;
using Kind = QVCriterionDisplayValue::Kind;

namespace {

// Indentation of one level of nesting, and the rows' side margins.
constexpr int indentPerDepth = 22;
constexpr int leadingMargin = 10;
constexpr int trailingMargin = 8;
constexpr int fieldWidth = 100;
constexpr int datePickerWidth = 112;
constexpr int buttonSize = 24;

// Item data of a popup: the index of its choice, and whether it opens a submenu.
constexpr int choiceRole = Qt::UserRole;
constexpr int subMenuRole = Qt::UserRole + 1;

// Year, month and day in the order of the user's short dates, the year in full.
QString datePickerFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Tested first because replacing "yy" inside "yyyy" would double it to eight letters.
    // "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

QVRuleEditor::QVRuleEditor(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QVRuleEditor"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_model.setRowCountDidChangeHandler([this] { modelRowCountDidChange(); });
}

QVRuleEditor::~QVRuleEditor()
{
    // The handler captured this editor, and the model member outlives the destructor's body;
    // without a handler it cannot call into a half-destroyed editor.
    m_model.setRowCountDidChangeHandler(nullptr);
}

void QVRuleEditor::setCriterionTree(std::shared_ptr<QVCriterionTree> tree)
{
    m_model.setCriterionTree(std::move(tree));
    // A new tree can bring other criteria with the same number of rows, so the reload does not
    // rely on the model's row count notice.
    reloadCriteria();
    reloadPredicate();
}

void QVRuleEditor::setRowHeight(int height)
{
    // At least one pixel. The lines are just moved and resized, so a control being edited
    // survives.
    m_rowHeight = std::max(height, 1);
    layoutRows();
    updateGeometry();
    update();
}

// Runs a change to the model and reloads once after the outermost call, however many row count
// notices came in between. If there was a notice, the delegate hears of it too, even when the
// change returned false; a change without a notice just reloads lines and predicate.
bool QVRuleEditor::batched(const std::function<bool()>& change)
{
    ++m_batchDepth;
    const bool changed = change();
    --m_batchDepth;
    if (m_batchDepth > 0)
        return changed;
    if (m_rowCountChangedInBatch) {
        // Cleared before the call, because the delegate may change rows from its handler and so
        // start a batch of its own.
        m_rowCountChangedInBatch = false;
        rowCountDidChange();
    } else if (changed) {
        reloadCriteria();
        reloadPredicate();
    }
    return changed;
}

void QVRuleEditor::modelRowCountDidChange()
{
    if (m_batchDepth > 0)
        m_rowCountChangedInBatch = true;
    else
        rowCountDidChange();
}

void QVRuleEditor::rowCountDidChange()
{
    reloadCriteria();
    reloadPredicate();
    if (m_delegate)
        m_delegate->ruleEditorRowCountDidChange(this);
}

// For edits that keep the number of rows. The lines are not rebuilt here, so a text field keeps
// its focus and cursor while the user types.
void QVRuleEditor::rowsDidChange()
{
    reloadPredicate();
    if (m_delegate)
        m_delegate->ruleEditorRowsDidChange(this);
}

bool QVRuleEditor::setCriteria(const QList<QVCriterionPtr>& criteria,
                               const QList<QVCriterionDisplayValue>& displayValues, qint64 row)
{
    return batched([&] { return m_model.setCriteria(criteria, displayValues, row, Completion::FirstChoices); });
}

// `animate` has no effect: the new row appears at once.
bool QVRuleEditor::insertRowAtIndex(qint64 index, RowType type, qint64 parentRow, bool animate)
{
    (void)animate;
    return batched([&] { return m_model.insertRowAtIndex(index, type, parentRow); });
}

bool QVRuleEditor::addRow()
{
    return batched([&] { return m_model.addRow(); });
}

bool QVRuleEditor::removeRowAtIndex(qint64 row)
{
    return batched([&] { return m_model.removeRowAtIndex(row); });
}

bool QVRuleEditor::removeRowsAtIndexes(const QList<qint64>& rows, bool includeSubrows)
{
    return batched([&] { return m_model.removeRowsAtIndexes(rows, includeSubrows); });
}

// Gives the place directly under `row` and sets `parent` to the row it belongs to. Below a
// compound row 2 the new row becomes its first child (index 3, parent 2); below a simple row 2
// inside row 0 it becomes the next sibling (index 3, parent 0). The row must be valid, which both
// callers check first.
qint64 QVRuleEditor::indexBelowRow(qint64 row, qint64* parent) const
{
    *parent = m_model.rowTypeForRow(row) == RowType::Compound ? row : m_model.parentRowForRow(row);
    return row + 1;
}

bool QVRuleEditor::addRuleBelowRow(qint64 row)
{
    if (!m_model.isValidRow(row))
        return false;
    return batched([&] {
        qint64 parent = -1;
        const qint64 index = indexBelowRow(row, &parent);
        if (!m_model.insertRowAtIndex(index, RowType::Simple, parent))
            return false;
        // Empty criteria with FirstChoices leave it to the model to fill the new row, so it does
        // not stay blank.
        m_model.setCriteria({}, {}, index, Completion::FirstChoices);
        return true;
    });
}

bool QVRuleEditor::addGroupBelowRow(qint64 row)
{
    if (!m_model.isValidRow(row))
        return false;
    return batched([&] {
        qint64 parent = -1;
        const qint64 index = indexBelowRow(row, &parent);
        if (!m_model.insertRowAtIndex(index, RowType::Compound, parent))
            return false;
        m_model.setCriteria({}, {}, index, Completion::FirstChoices);
        // The group must be in place before its first rule, which names it as parent. Below a
        // simple row 2 with parent 0, the group goes to index 3 and the rule to index 4 with
        // parent 3.
        m_model.insertRowAtIndex(index + 1, RowType::Simple, index);
        m_model.setCriteria({}, {}, index + 1, Completion::FirstChoices);
        return true;
    });
}

// A row is complete when its last criterion has no children left to choose from. Empty rows and
// rows that stop earlier are filled up with first choices, keeping the criteria and display values
// they have.
void QVRuleEditor::completeRows()
{
    for (qint64 row = 0; row < m_model.numberOfRows(); ++row) {
        const QList<QVCriterionPtr> criteria = m_model.criteriaForRow(row);
        if (criteria.isEmpty() || criteria.last()->numberOfChildren() > 0)
            m_model.setCriteria(criteria, m_model.displayValuesForRow(row), row, Completion::FirstChoices);
    }
}

void QVRuleEditor::reloadCriteria()
{
    // Must come first, since the lines are built from the criteria and display values that this
    // may add.
    completeRows();
    // Old lines may be the senders of the change being handled: they go
    // out of the editor now and are deleted later.
    for (const RowView& view : std::as_const(m_rowViews)) {
        view.line->hide();
        view.line->setParent(nullptr);
        view.line->deleteLater();
    }
    m_rowViews.clear();
    for (qint64 row = 0; row < m_model.numberOfRows(); ++row)
        m_rowViews.append(makeRowView(row));
    layoutRows();
    // A child added to a visible widget stays hidden until it is shown. Doing this after
    // layoutRows() keeps a line from appearing at its default place.
    for (const RowView& view : std::as_const(m_rowViews))
        view.line->show();
    updateGeometry();
    update();
}

// The stored predicate is a snapshot, so each change to the model has to end up here.
void QVRuleEditor::reloadPredicate()
{
    m_predicate = m_model.predicate();
}

// Builds the line for one row: a control for each criterion, then the remove and add buttons at
// the right end. The button handlers keep the row number, which holds until the next rebuild.
QVRuleEditor::RowView QVRuleEditor::makeRowView(qint64 row)
{
    RowView view;
    view.line = new QWidget(this);
    view.line->setObjectName(QStringLiteral("QVRuleEditorRow"));
    auto* layout = new QHBoxLayout(view.line);
    // Nested rows are indented: depth 2 starts at 10 + 22 * 2 = 54 pixels.
    layout->setContentsMargins(leadingMargin + indentPerDepth * m_model.rowAtIndex(row).depth, 0, trailingMargin, 0);
    layout->setSpacing(6);
    const qint64 count = m_model.criteriaForRow(row).size();
    // Appended in the order of the criteria, so the index in `controls` is the criterion's
    // position, as controlForRow() expects.
    for (qint64 position = 0; position < count; ++position) {
        QWidget* control = makeControl(row, position, view.line);
        layout->addWidget(control, 0, Qt::AlignVCenter);
        view.controls.append(control);
    }
    layout->addStretch(1);

    auto* remove = new QToolButton(view.line);
    remove->setObjectName(QStringLiteral("removeRowButton"));
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(platform::localized("Remove this rule"));
    remove->setFixedSize(buttonSize, buttonSize);
    // The last row at top level cannot be removed, so the editor keeps a place to add from. Parent
    // -1 stands for the top level; nested rows can be removed even when only one top row is left.
    const bool onlyTopRow = m_model.parentRowForRow(row) == -1 && m_model.subrowIndexesForRow(-1).size() <= 1;
    remove->setEnabled(!onlyTopRow);
    // Passing true takes the rows nested under this one along.
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRowsAtIndexes({row}, true); });
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    view.removeButton = remove;

    auto* add = new QToolButton(view.line);
    add->setObjectName(QStringLiteral("addRowButton"));
    add->setText(QStringLiteral("+"));
    add->setToolTip(platform::localized("Add a rule below"));
    // The button itself adds a rule, while its arrow opens the menu that also offers a group.
    add->setPopupMode(QToolButton::MenuButtonPopup);
    add->setFixedHeight(buttonSize);
    auto* menu = new QMenu(add);
    connect(menu->addAction(platform::localized("Add Rule")), &QAction::triggered, this,
            [this, row] { addRuleBelowRow(row); });
    connect(menu->addAction(platform::localized("Add Group")), &QAction::triggered, this,
            [this, row] { addGroupBelowRow(row); });
    add->setMenu(menu);
    connect(add, &QToolButton::clicked, this, [this, row] { addRuleBelowRow(row); });
    layout->addWidget(add, 0, Qt::AlignVCenter);
    view.addButton = add;
    return view;
}

// The kind of the display value picks the control: text field, date picker or label. Other kinds
// become a popup, or a label when there is nothing to choose.
QWidget* QVRuleEditor::makeControl(qint64 row, qint64 position, QWidget* parent)
{
    const QVCriterionDisplayValue value = m_model.displayValuesForRow(row).value(position);
    switch (value.kind()) {
    case Kind::TextField: {
        auto* field = new QLineEdit(value.text(), parent);
        field->setFixedWidth(fieldWidth);
        // textEdited reports just the user's typing, not text set by code. The display value is
        // read again from the model for each edit, since the one the field was built with is out
        // of date after the first.
        connect(field, &QLineEdit::textEdited, this, [this, row, position](const QString& text) {
            QVCriterionDisplayValue edited = m_model.displayValuesForRow(row).value(position);
            edited.setText(text);
            if (m_model.setDisplayValue(row, position, edited))
                rowsDidChange();
        });
        return field;
    }
    case Kind::DatePicker: {
        auto* picker = new QDateEdit(value.date().toLocalTime().date(), parent);
        picker->setDisplayFormat(datePickerFormat());
        picker->setCalendarPopup(false);
        picker->setFixedWidth(datePickerWidth);
        connect(picker, &QDateEdit::dateChanged, this, [this, row, position](QDate date) {
            QVCriterionDisplayValue picked = m_model.displayValuesForRow(row).value(position);
            // The picker shows days; the time of day it was made with stays.
            const QTime time = picked.date().isValid() ? picked.date().toLocalTime().time() : QTime(0, 0);
            // With 3 May, 14:30 stored, picking 9 May stores 9 May, 14:30 local time; a value
            // without a valid date gets midnight.
            picked.setDate(QDateTime(date, time));
            if (m_model.setDisplayValue(row, position, picked))
                rowsDidChange();
        });
        return picker;
    }
    case Kind::Label:
        return new QLabel(value.text(), parent);
    default:
        break;
    }
    // A lone choice is fixed text; several make a popup.
    if (m_model.choicesForRow(row, position).size() == 1)
        return new QLabel(value.text(), parent);
    return makePopup(row, position, parent);
}

QWidget* QVRuleEditor::makePopup(qint64 row, qint64 position, QWidget* parent)
{
    auto* popup = new QComboBox(parent);
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QList<QVCriterionPtr> choices = m_model.choicesForRow(row, position);
    const QVCriterionPtr current = m_model.criteriaForRow(row).value(position);
    // -1 leaves the popup without a selection when the row's criterion is not among the choices.
    int currentItem = -1;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // The row's current criterion is shown with the display value stored in the row; the
        // others are asked for theirs.
        const QVCriterionDisplayValue shown = choices.at(i) == current
                                                  ? m_model.displayValuesForRow(row).value(position)
                                                  : choices.at(i)->displayValueForRuleEditor(m_model, row);
        if (shown.kind() == Kind::Separator) {
            popup->insertSeparator(popup->count());
            continue;
        }
        const bool subMenu = shown.kind() == Kind::SubMenu;
        // addItem() stores its extra value under Qt::UserRole, which is what choiceRole must stay
        // equal to, as popupActivated() reads the choice's index from there.
        popup->addItem(subMenu ? shown.text() + QStringLiteral(" \u25B8") : shown.text(), int(i));
        popup->setItemData(popup->count() - 1, subMenu, subMenuRole);
        if (choices.at(i) == current)
            currentItem = popup->count() - 1;
    }
    popup->setCurrentIndex(currentItem);
    // activated comes just from the user, also when the same entry is picked again; setting the
    // index in code does not trigger it.
    connect(popup, &QComboBox::activated, this,
            [this, row, position](int item) { popupActivated(row, position, item); });
    return popup;
}

void QVRuleEditor::popupActivated(qint64 row, qint64 position, int item)
{
    // Looked up by row and position instead of captured, so a place that no longer holds a popup
    // ends the call here.
    auto* popup = qobject_cast<QComboBox*>(controlForRow(row, position));
    if (!popup || item < 0)
        return;
    const QVCriterionPtr choice = m_model.choicesForRow(row, position).value(popup->itemData(item, choiceRole).toInt());
    if (!choice)
        return;
    const QVCriterionPtr current = m_model.criteriaForRow(row).value(position);
    if (popup->itemData(item, subMenuRole).toBool()) {
        // A submenu is no value of the row: the popup goes back to the
        // row's criterion and the submenu opens below it.
        const qsizetype shown = m_model.choicesForRow(row, position).indexOf(current);
        popup->setCurrentIndex(popup->findData(int(shown), choiceRole));
        showSubMenu(choice->displayValueForRuleEditor(m_model, row), popup);
        return;
    }
    // Picking the current choice again, or one the model turns down, leaves the controls and their
    // focus alone.
    if (choice == current || !m_model.selectCriterion(row, position, choice))
        return;
    // The controls after this position depend on the choice, so the lines are rebuilt. `popup` has
    // left the editor after this call; refocus() finds the new control at the same place.
    reloadCriteria();
    refocus(row, position);
    rowsDidChange();
}

void QVRuleEditor::showSubMenu(const QVCriterionDisplayValue& value, QWidget* under)
{
    auto* menu = new QMenu(value.text(), this);
    menu->setObjectName(QStringLiteral("subMenu"));
    for (const QVCriterionDisplayValue::MenuItem& item : value.menuItems()) {
        QAction* action = menu->addAction(item.title);
        // The delegate gets the action alone, so its data carries the criterion name first and the
        // row second.
        action->setData(QVariantList{item.criterionName, item.row});
        connect(action, &QAction::triggered, this, [this, action] {
            if (m_delegate)
                m_delegate->subMenuClicked(action);
        });
    }
    // popup() returns at once, so the menu has to remove itself. deleteLater() waits for the event
    // loop, because Qt hides a menu before it triggers the chosen action, and that action belongs
    // to the menu.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

void QVRuleEditor::refocus(qint64 row, qint64 position)
{
    if (QWidget* control = controlForRow(row, position))
        control->setFocus(Qt::OtherFocusReason);
}

// Null for a row or position out of range.
QWidget* QVRuleEditor::controlForRow(qint64 row, qint64 position) const
{
    if (row < 0 || row >= m_rowViews.size())
        return nullptr;
    return m_rowViews.at(row).controls.value(position);
}

QAbstractButton* QVRuleEditor::addButtonForRow(qint64 row) const
{
    return row >= 0 && row < m_rowViews.size() ? m_rowViews.at(row).addButton : nullptr;
}

QAbstractButton* QVRuleEditor::removeButtonForRow(qint64 row) const
{
    return row >= 0 && row < m_rowViews.size() ? m_rowViews.at(row).removeButton : nullptr;
}

// Lines are placed by hand, not by a layout: at height 25, row 3 starts at y = 75. paintEvent()
// uses the same formula for its stripes, so both must change together.
void QVRuleEditor::layoutRows()
{
    for (qsizetype row = 0; row < m_rowViews.size(); ++row)
        m_rowViews.at(row).line->setGeometry(0, int(row) * m_rowHeight, width(), m_rowHeight);
}

QSize QVRuleEditor::sizeHint() const
{
    return QSize(std::max(minimumSizeHint().width(), 600), int(m_model.numberOfRows()) * m_rowHeight);
}

// As wide as the widest line needs; the height of 0 lets the editor become smaller than its rows.
QSize QVRuleEditor::minimumSizeHint() const
{
    int width = 0;
    for (const RowView& view : m_rowViews)
        width = std::max(width, view.line->minimumSizeHint().width());
    return QSize(width, 0);
}

void QVRuleEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Counting from 0, the odd rows are painted white and the even ones keep the widget's
    // background.
    for (qint64 row = 1; row < m_model.numberOfRows(); row += 2)
        painter.fillRect(QRect(0, int(row) * m_rowHeight, width(), m_rowHeight), Qt::white);
}

void QVRuleEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lines span the full width and no layout manages them, so they have to follow each resize
    // here.
    layoutRows();
}
