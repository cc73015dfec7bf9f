#pragma once

class QAction;
class QVRuleEditor;

// What a rule editor tells its owner. The criteria a row offers come from
// the editor's criterion tree and the criteria themselves say what they
// show and add to the predicate, so the delegate only hears of changes.
class QVRuleEditorDelegate {
public:
    virtual ~QVRuleEditorDelegate() = default;

    // A value in a row was typed, picked or chosen.
    virtual void ruleEditorRowsDidChange(QVRuleEditor* editor) { (void)editor; }
    // Rows were added or removed.
    virtual void ruleEditorRowCountDidChange(QVRuleEditor* editor) { (void)editor; }
    // An item of a row's submenu ("EXIF", "IPTC") was chosen; its data is
    // the pair [attribute name, row index].
    virtual void subMenuClicked(QAction* item) { (void)item; }
};
