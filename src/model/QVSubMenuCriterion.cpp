/*
 * Builds the submenu value in the order of the stored criteria, giving each item a localised
 * label, the attribute name and the requested row.
 */
#include "model/QVSubMenuCriterion.h"

#include "model/QVDBKeyCriterion.h"

QVCriterionDisplayValue QVSubMenuCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64 row) const
{
    QList<QVCriterionDisplayValue::MenuItem> items;
    for (const QVCriterionPtr& criterion : m_subMenuCriterionArray) {
        items.append({QVDBKeyCriterion::descriptionWithDbKey(criterion->name()), criterion->name(), row});
    }
    return QVCriterionDisplayValue::subMenuValue(name(), items);
}
