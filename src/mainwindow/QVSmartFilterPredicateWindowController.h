#pragma once

#include "model/QVRuleEditor.h"
#include "model/QVRuleEditorDelegate.h"
#include "controls/QVSheet.h"
#include "model/QVCriterion.h"
#include "platform/Predicate.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QLineEdit;
class QPushButton;
class QVCriterionTree;

// The smart filter editor: a sheet on the main window with the filter's
// name, a rule editor over the smart-filter criteria and OK / Cancel.
//
// Each opening: the caller sets the name field and the predicate (none for
// a new filter), calls setup() (fresh criteria lists, the rows of the
// predicate or one default row) and begins the window as a sheet. OK
// writes the filter into the application delegate's list of saved filters
// and the "SmartFilters" setting ({"name", "isSelected", "predicate"}: a
// new filter is appended selected and every other record deselected, an
// edited one keeps its place and selection) and ends the sheet with -1002;
// Cancel ends it with -1001 and stores nothing. Names are unique ignoring
// case: OK refuses a name another record holds, for new and edited filters
// alike, with the "AlertSmartFilterAlreadyExist" alert.
//
// The sheet's height follows the rows: row height x rows + 87. Main thread
// only; the application delegate makes one controller and keeps it.
class QVSmartFilterPredicateWindowController : public QObject, public QVRuleEditorDelegate {
    Q_OBJECT
public:
    // What the sheet holds besides the rule editor's rows.
    static constexpr int windowChromeHeight = 87;

    explicit QVSmartFilterPredicateWindowController(QObject* parent = nullptr);
    ~QVSmartFilterPredicateWindowController() override;

    // Builds the window once.
    void loadWindow();
    QDialog* window() const { return m_window; }
    QLineEdit* smartFilterName() const { return m_smartFilterName; }
    QVRuleEditor* ruleEditor() const { return m_ruleEditor; }
    QPushButton* okButton() const { return m_okButton; }

    // The stored predicate to edit; nullptr for a new filter.
    platform::PredicatePtr predicate() const { return m_predicate; }
    void setPredicate(const platform::PredicatePtr& predicate) { m_predicate = predicate; }
    // The saved record being edited; -1 for a new filter.
    qint64 editIndex() const { return m_editIndex; }

    // The type identifiers offered under "UTIType" (the image readers'
    // types); a common set until the readers supply theirs.
    QStringList supportImageTypes() const { return m_supportImageTypes; }
    void setSupportImageTypes(const QStringList& types) { m_supportImageTypes = types; }
    static QStringList defaultSupportImageTypes();

    // The criteria of this opening: compound roots, main attribute menu,
    // the "EXIF" and "IPTC" submenus. Empty between openings.
    std::shared_ptr<QVCriterionTree> criterionTree() const { return m_tree; }
    QList<QVCriterionPtr> compoundCriterionArray() const;
    QList<QVCriterionPtr> simpleCriterionArray() const;
    QList<QVCriterionPtr> exifCriterionArray() const;
    QList<QVCriterionPtr> iptcCriterionArray() const;

    // Prepares the sheet before it is shown.
    void setup();
    void ok();
    void cancel();

    // The main-menu attribute named `name` exactly; nullptr if none.
    QVCriterionPtr findCriterionByName(const QString& name) const;
    // The EXIF (else IPTC) attribute named `name`, added to the main menu
    // after "FileStars" when it is not there yet; nullptr if neither has it.
    QVCriterionPtr tryAddSubMenuCriterion(const QString& name);
    // A submenu item [attribute name, row] was chosen: the row shows that
    // attribute (the rest of its path completed by the rule editor).
    void subMenuClicked(QAction* item) override;
    // Height = row height x rows + 87; the top edge stays.
    void adjustSize();
    // The name field changed: OK is enabled while the name is not empty.
    void controlTextDidChange();

    // Inserts the rows of `predicate` at `*rowIndex` under `parentRowIndex`
    // (-1 top level), advancing `*rowIndex` past them.
    void buildCriterionWithPredicate(const platform::PredicatePtr& predicate, qint64* rowIndex,
                                     qint64 parentRowIndex, bool parentIsNoneType);

    // Rule-editor delegate.
    void ruleEditorRowsDidChange(QVRuleEditor* editor) override;
    void ruleEditorRowCountDidChange(QVRuleEditor* editor) override;

    // Opening the sheet from the main window. A new filter is proposed the
    // name "Untitled", else "Untitled 1", "Untitled 2" ... (free ignoring
    // case). Editing takes the saved record named `name` exactly; false
    // when there is none or its predicate does not unarchive.
    static QString proposedNewFilterName(const QVariantList& records);
    void beginNewSmartFilter(QWidget* mainWindow, QVSheet::CompletionHandler handler);
    bool beginEditSmartFilter(QWidget* mainWindow, const QString& name, QVSheet::CompletionHandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The index of the first record named `name` ignoring case, other than
    // `except`; -1 if none.
    static qint64 indexOfRecordNamed(const QVariantList& records, const QString& name, qint64 except = -1);
    void showNameTakenAlert(const QString& name);
    void storePredicate(const QString& name, const platform::PredicatePtr& predicate, bool isNew);
    void removeAllRows();
    void endSheet(qint64 returnCode);

    QPointer<QDialog> m_window;
    QLineEdit* m_smartFilterName = nullptr;
    QPointer<QVRuleEditor> m_ruleEditor;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    platform::PredicatePtr m_predicate;
    qint64 m_editIndex = -1;
    QStringList m_supportImageTypes;
    std::shared_ptr<QVCriterionTree> m_tree;
};
