/*
 * Runs the sheet in which a smart filter gets its name and rules, and saves the result. The two
 * begin methods set the name and the predicate and then call setup(), which builds a criterion
 * tree and fills the rule editor's rows from the predicate. ok() turns the rows back into a
 * predicate and stores it, archived, in the delegate's array and the user defaults. OK and Cancel
 * both leave through endSheet(), which lets go of the rows and the tree but keeps the window for
 * the next use. Filters are identified by name, so an edit remembers the index of its record from
 * the start.
 */
#include "mainwindow/QVSmartFilterPredicateWindowController.h"

#include "model/QVRuleEditor.h"
#include "core/QVAppDelegate.h"
#include "model/QVCriterionTree.h"
#include "model/QVRuleEditorRowRestorer.h"
#include "platform/Localized.h"
#include "platform/PredicateArchive.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using platform::PredicatePtr;
using RowType = QVRuleEditorRow::RowType;
namespace UD = platform::UserDefaults;

namespace {

// These strings are the stored format of the filters: records saved under other keys would no
// longer be found.
const QString smartFiltersKey = QStringLiteral("SmartFilters");
const QString nameKey = QStringLiteral("name");
const QString isSelectedKey = QStringLiteral("isSelected");
const QString predicateKey = QStringLiteral("predicate");

// Set while a change of the row count is being answered, so that a row
// change caused by the answer is not answered again (for every editor).
bool answeringRowCountChange = false;

// The window's parts outside the rule editor; they add up to
// windowChromeHeight: margins 12 + 9, the name line 24, the buttons 26 and
// two gaps of 8.
constexpr int topMargin = 12;
constexpr int bottomMargin = 9;
constexpr int sideMargin = 16;
constexpr int gap = 8;
constexpr int nameLineHeight = 24;
constexpr int buttonHeight = 26;
// The sum is 12 + 24 + 8 + 8 + 26 + 9 = 87. adjustSize() adds it to the height of the rows, so a
// change to one part must change the constant too, or the rows get too much or too little room.
static_assert(topMargin + nameLineHeight + gap + gap + buttonHeight + bottomMargin
              == QVSmartFilterPredicateWindowController::windowChromeHeight);

// Points into the delegate's own array, so a change made through it is seen by the delegate at
// once. Null when there is no delegate.
QVariantList* savedRecords()
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    return delegate ? &delegate->smartFilterPredicateArray() : nullptr;
}

QVariantMap record(const QString& name, bool isSelected, const QVariant& predicate)
{
    return {{nameKey, name}, {isSelectedKey, isSelected}, {predicateKey, predicate}};
}

} // namespace

QVSmartFilterPredicateWindowController::QVSmartFilterPredicateWindowController(QObject* parent)
    : QObject(parent)
    , m_supportImageTypes(defaultSupportImageTypes())
{
}

QVSmartFilterPredicateWindowController::~QVSmartFilterPredicateWindowController()
{
    // The editor is cut off first, so that it cannot call back into this object while the window
    // is being destroyed.
    if (m_ruleEditor)
        m_ruleEditor->setDelegate(nullptr);
    // The dialog is made without a parent, so it is deleted here, and its child widgets go with
    // it.
    delete m_window;
}

QStringList QVSmartFilterPredicateWindowController::defaultSupportImageTypes()
{
    return {
        QStringLiteral("public.jpeg"),       QStringLiteral("public.png"),       QStringLiteral("public.tiff"),
        QStringLiteral("com.compuserve.gif"), QStringLiteral("com.microsoft.bmp"), QStringLiteral("public.heic"),
        QStringLiteral("public.heif"),       QStringLiteral("org.webmproject.webp"),
        QStringLiteral("public.camera-raw-image"), QStringLiteral("com.adobe.encapsulated-postscript"),
    };
}

void QVSmartFilterPredicateWindowController::loadWindow()
{
    // The window is built once. The begin methods can therefore load it to set the name, and
    // setup() can call this again without losing that text.
    if (m_window)
        return;
    m_window = new QDialog;
    m_window->setObjectName(QStringLiteral("QVSmartFilterPredicateWindowController"));
    m_window->setWindowTitle(platform::localized("Smart Filter"));
    m_window->installEventFilter(this);

    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(sideMargin, topMargin, sideMargin, bottomMargin);
    layout->setSpacing(gap);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto* nameLabel = new QLabel(platform::localized("Smart Filter Name:"), m_window);
    nameLabel->setFixedHeight(nameLineHeight);
    m_smartFilterName = new QLineEdit(m_window);
    m_smartFilterName->setObjectName(QStringLiteral("smartFilterName"));
    m_smartFilterName->setFixedHeight(nameLineHeight);
    nameLabel->setBuddy(m_smartFilterName);
    nameLine->addWidget(nameLabel);
    nameLine->addWidget(m_smartFilterName, 1);
    layout->addLayout(nameLine);

    m_ruleEditor = new QVRuleEditor(m_window);
    m_ruleEditor->setDelegate(this);
    layout->addWidget(m_ruleEditor, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(platform::localized("Cancel"), m_window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default: with the focus on Cancel, Return would press it
    // instead of OK.
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setFixedHeight(buttonHeight);
    m_okButton = new QPushButton(platform::localized("OK"), m_window);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_okButton->setFixedHeight(buttonHeight);
    for (QPushButton* button : {m_cancelButton, m_okButton})
        button->setMinimumWidth(88);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    connect(m_smartFilterName, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(m_okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // Room for two rows; setup() fits the height to the real number of rows through adjustSize().
    m_window->resize(820, windowChromeHeight + 2 * m_ruleEditor->rowHeight());
}

// This list and the three below are empty while there is no tree, that is before setup() and after
// endSheet().
QList<QVCriterionPtr> QVSmartFilterPredicateWindowController::compoundCriterionArray() const
{
    return m_tree ? m_tree->compoundCriterionArray() : QList<QVCriterionPtr>();
}

QList<QVCriterionPtr> QVSmartFilterPredicateWindowController::simpleCriterionArray() const
{
    return m_tree ? m_tree->simpleCriterionArray() : QList<QVCriterionPtr>();
}

QList<QVCriterionPtr> QVSmartFilterPredicateWindowController::exifCriterionArray() const
{
    return m_tree ? m_tree->exifCriterionArray() : QList<QVCriterionPtr>();
}

QList<QVCriterionPtr> QVSmartFilterPredicateWindowController::iptcCriterionArray() const
{
    return m_tree ? m_tree->iptcCriterionArray() : QList<QVCriterionPtr>();
}

// The first record with this name in any letter case, or -1. The record at `except` is passed
// over; -1 excludes none, since indexes start at 0. With "Beach" and "Night" saved, "beach" gives
// 0, but -1 when `except` is 0.
qint64 QVSmartFilterPredicateWindowController::indexOfRecordNamed(const QVariantList& records, const QString& name,
                                                                  qint64 except)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i != except && records.at(i).toMap().value(nameKey).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The name field and m_predicate must be set before this call: they decide whether this is an edit
// and which record it belongs to.
void QVSmartFilterPredicateWindowController::setup()
{
    loadWindow();
    const QVariantList* records = savedRecords();
    // Looked up now, while the field still holds the saved name; once the user types another one,
    // the record could not be found by it.
    m_editIndex = m_predicate && records ? indexOfRecordNamed(*records, m_smartFilterName->text()) : -1;
    removeAllRows();

    m_tree = QVCriterionTree::criterionTreeWithImageTypes(m_supportImageTypes);
    m_ruleEditor->setCriterionTree(m_tree);
    if (!m_predicate) {
        m_ruleEditor->addRow();
    } else {
        qint64 rowIndex = 0;
        qint64 parent = -1;
        // A lone comparison stands under an "All" row.
        if (!m_predicate->isCompound()) {
            // The added row takes index 0 at the top level (parent -1), so the comparison itself
            // is built from index 1 with row 0 as its parent. A compound predicate starts at index
            // 0 with parent -1 instead.
            m_ruleEditor->insertRowAtIndex(0, RowType::Compound, -1, false);
            m_ruleEditor->setCriteria({m_tree->compoundCriterionArray().value(0)}, {}, 0);
            rowIndex = 1;
            parent = 0;
        }
        buildCriterionWithPredicate(m_predicate, &rowIndex, parent, false);
    }
    adjustSize();
    // Called directly, because the field sends no textChanged when it is given the text it already
    // holds.
    controlTextDidChange();
    m_smartFilterName->selectAll();
    m_smartFilterName->setFocus(Qt::OtherFocusReason);
}

void QVSmartFilterPredicateWindowController::buildCriterionWithPredicate(const PredicatePtr& predicate,
                                                                         qint64* rowIndex, qint64 parentRowIndex,
                                                                         bool parentIsNoneType)
{
    if (!m_ruleEditor)
        return;
    QVRuleEditorRowRestorer::buildCriterionWithPredicate(m_ruleEditor->model(), predicate, rowIndex, parentRowIndex,
                                                         parentIsNoneType);
    // The rows were set on the model directly: show them as they are now.
    m_ruleEditor->reloadCriteria();
    m_ruleEditor->reloadPredicate();
}

QVCriterionPtr QVSmartFilterPredicateWindowController::findCriterionByName(const QString& name) const
{
    return m_tree ? m_tree->findCriterionByName(name) : nullptr;
}

QVCriterionPtr QVSmartFilterPredicateWindowController::tryAddSubMenuCriterion(const QString& name)
{
    return m_tree ? m_tree->tryAddSubMenuCriterion(name) : nullptr;
}

// The item's data is a pair: the criterion's name, then the index of the row that gets it. Other
// data is ignored, and the row stays as it is when the tree yields no criterion.
void QVSmartFilterPredicateWindowController::subMenuClicked(QAction* item)
{
    const QVariantList pair = item ? item->data().toList() : QVariantList();
    if (pair.size() != 2 || !m_ruleEditor)
        return;
    if (const QVCriterionPtr criterion = tryAddSubMenuCriterion(pair.at(0).toString()))
        m_ruleEditor->setCriteria({criterion}, {}, pair.at(1).toLongLong());
}

void QVSmartFilterPredicateWindowController::adjustSize()
{
    if (!m_window || !m_ruleEditor)
        return;
    // With rows 25 high, three rows give 3 * 25 + 87 = 162.
    const int height = m_ruleEditor->rowHeight() * int(m_ruleEditor->numberOfRows()) + windowChromeHeight;
    // Resizing keeps the window's top-left corner, so its top edge stays.
    m_window->resize(m_window->width(), height);
    m_window->update();
}

void QVSmartFilterPredicateWindowController::controlTextDidChange()
{
    if (m_okButton)
        m_okButton->setEnabled(!m_smartFilterName->text().isEmpty());
}

// Nothing to do for a change within the rows: ok() has the predicate rebuilt from them before it
// is read.
void QVSmartFilterPredicateWindowController::ruleEditorRowsDidChange(QVRuleEditor*) {}

void QVSmartFilterPredicateWindowController::ruleEditorRowCountDidChange(QVRuleEditor*)
{
    if (answeringRowCountChange || !m_ruleEditor)
        return;
    answeringRowCountChange = true;
    m_ruleEditor->reloadCriteria();
    // Measured after the reload, so that the height also fits rows which the reload itself added
    // or removed, whose own notices are dropped by the flag.
    adjustSize();
    answeringRowCountChange = false;
}

void QVSmartFilterPredicateWindowController::showNameTakenAlert(const QString& name)
{
    auto* alert = new QMessageBox(m_window);
    alert->setObjectName(QStringLiteral("AlertSmartFilterAlreadyExist"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(platform::formatString(platform::localized("AlertSmartFilterAlreadyExist"), {name}));
    alert->addButton(QMessageBox::Ok);
    // The alert is a sheet on this window, so the editor stays open behind it with its name and
    // rows. It frees itself when it ends.
    QVSheet::qvBeginSheetModalForWindow(alert, m_window, [alert](qint64) { alert->deleteLater(); });
    m_smartFilterName->setFocus(Qt::OtherFocusReason);
}

// A new filter is appended as the selected one and all others are deselected; an edited one keeps
// its place and its selected state. For an edit, m_editIndex must be a valid index, which ok() has
// checked.
void QVSmartFilterPredicateWindowController::storePredicate(const QString& name, const PredicatePtr& predicate,
                                                            bool isNew)
{
    QVariantList* records = savedRecords();
    if (!records)
        return;
    const QByteArray archive = platform::PredicateArchive::archivedData(predicate);
    if (isNew) {
        for (QVariant& saved : *records) {
            QVariantMap map = saved.toMap();
            if (map.value(isSelectedKey).toBool()) {
                map.insert(isSelectedKey, false);
                // The map is a copy, so the change has to be written back into the array.
                saved = map;
            }
        }
        records->append(record(name, true, archive));
    } else {
        const bool wasSelected = records->at(m_editIndex).toMap().value(isSelectedKey).toBool();
        (*records)[m_editIndex] = record(name, wasSelected, archive);
    }
    // The whole array is written each time, not just the changed record.
    UD::setObject(smartFiltersKey, *records);
    UD::synchronize();
}

void QVSmartFilterPredicateWindowController::ok()
{
    if (!m_window)
        return;
    const QString name = m_smartFilterName->text();
    QVariantList* records = savedRecords();
    if (name.isEmpty() || !records)
        return;
    // Filters are found by name: no two may share one, whether the name is
    // new or an edited filter's new name. An edit whose record is gone
    // (renamed or removed meanwhile) is saved as a new filter.
    const bool isNew = !m_predicate || m_editIndex < 0 || m_editIndex >= records->size();
    // An edit passes over its own record, so renaming "Beach" to "BEACH" is allowed, while the
    // name of another filter is refused in any letter case. A refusal leaves the sheet open with
    // its rows.
    if (indexOfRecordNamed(*records, name, isNew ? -1 : m_editIndex) >= 0) {
        showNameTakenAlert(name);
        return;
    }
    m_ruleEditor->reloadPredicate();
    // Storing has to come before endSheet(), which removes the rows the predicate is built from.
    if (const PredicatePtr predicate = m_ruleEditor->predicate())
        storePredicate(name, predicate, isNew);
    endSheet(QVSheet::ReturnOK);
}

// The saved records are changed only by ok(), so there is nothing to undo here.
void QVSmartFilterPredicateWindowController::cancel()
{
    if (m_window)
        endSheet(QVSheet::ReturnCancel);
}

void QVSmartFilterPredicateWindowController::removeAllRows()
{
    // As in setup(), -1 stands for no parent, so these are the top-level rows.
    if (m_ruleEditor && m_ruleEditor->numberOfRows() > 0)
        m_ruleEditor->removeRowsAtIndexes(m_ruleEditor->model().subrowIndexesForRow(-1), true);
}

void QVSmartFilterPredicateWindowController::endSheet(qint64 returnCode)
{
    // The rows go while the tree is still set, because their removal can lead to
    // ruleEditorRowCountDidChange(), which reloads the criteria. The sheet is ended last, so that
    // a handler which opens the editor again finds it cleared.
    removeAllRows();
    m_tree.reset();
    m_ruleEditor->setCriterionTree(nullptr);
    QVSheet::qvEndSheet(m_window, returnCode);
}

// The first free name, by the same comparison that ok() uses, so the proposal is accepted as it
// stands. With "Untitled" and "untitled 1" saved, the loop tries number 1, finds it taken and
// returns "Untitled 2".
QString QVSmartFilterPredicateWindowController::proposedNewFilterName(const QVariantList& records)
{
    const QString untitled = platform::localized("Untitled");
    QString name = untitled;
    for (qint64 number = 1; indexOfRecordNamed(records, name) >= 0; ++number)
        name = platform::formatString(QStringLiteral("%@ %ld"), {untitled, number});
    return name;
}

void QVSmartFilterPredicateWindowController::beginNewSmartFilter(QWidget* mainWindow,
                                                                 QVSheet::CompletionHandler handler)
{
    loadWindow();
    const QVariantList* records = savedRecords();
    // A null predicate is what marks the filter as new, for setup() as well as for ok(); one left
    // from an earlier edit must not remain.
    setPredicate(nullptr);
    m_smartFilterName->setText(proposedNewFilterName(records ? *records : QVariantList()));
    setup();
    QVSheet::qvBeginSheet(mainWindow, m_window, std::move(handler));
}

// Returns false, without opening the sheet or calling the handler, when there are no records, none
// has this name or its predicate cannot be unarchived. Unlike indexOfRecordNamed(), the name must
// match in letter case here.
bool QVSmartFilterPredicateWindowController::beginEditSmartFilter(QWidget* mainWindow, const QString& name,
                                                                  QVSheet::CompletionHandler handler)
{
    const QVariantList* records = savedRecords();
    if (!records)
        return false;
    for (const QVariant& saved : *records) {
        const QVariantMap map = saved.toMap();
        if (map.value(nameKey).toString() != name)
            continue;
        const PredicatePtr predicate =
            platform::PredicateArchive::unarchivedPredicate(map.value(predicateKey).toByteArray());
        // Checked before the window is touched, so a failure leaves the name and predicate of the
        // editor as they were.
        if (!predicate)
            return false;
        loadWindow();
        m_smartFilterName->setText(name);
        setPredicate(predicate);
        setup();
        QVSheet::qvBeginSheet(mainWindow, m_window, std::move(handler));
        return true;
    }
    return false;
}

bool QVSmartFilterPredicateWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Escape and closing the window are Cancel, so that the rows and lists
    // are let go and the sheet ends through one road. (The window is looked
    // at only for these events: while it is destroyed it is no dialog any
    // more.)
    const bool escape =
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if ((escape || event->type() == QEvent::Close) && watched == m_window) {
        // A close that arrives when the window is already hidden must not end the sheet a second
        // time.
        if (m_window->isVisible())
            cancel();
        // The event stops here, so that the dialog does not also reject or close itself; cancel()
        // has already ended the sheet.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
