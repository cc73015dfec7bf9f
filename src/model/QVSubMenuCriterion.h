#pragma once

#include "model/QVCriterionConstructors.h"

// "EXIF" or "IPTC" in the main menu: an item titled with its name (not
// translated) whose submenu lists the localised labels of
// `subMenuCriterionArray`, each item representing [attribute name, row].
// Adds nothing.
class QVSubMenuCriterion : public QVCriterionConstructors<QVSubMenuCriterion, QVCriterion> {
public:
    const QList<QVCriterionPtr>& subMenuCriterionArray() const { return m_subMenuCriterionArray; }
    void setSubMenuCriterionArray(const QList<QVCriterionPtr>& criteria) { m_subMenuCriterionArray = criteria; }

    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;

private:
    QList<QVCriterionPtr> m_subMenuCriterionArray;
};
