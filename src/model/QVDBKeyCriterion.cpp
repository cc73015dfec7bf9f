/*
 * Shows an attribute under its localised label while passing the raw key on to the predicate, so
 * the left side does not change with the language.
 */
#include "model/QVDBKeyCriterion.h"

#include "platform/Localized.h"

QString QVDBKeyCriterion::descriptionWithDbKey(const QString& key)
{
    // An empty key is answered directly, without a catalogue lookup.
    return key.isEmpty() ? QString() : platform::localized(key);
}

QVCriterionDisplayValue QVDBKeyCriterion::displayValueForRuleEditor(const QVRuleEditorRowModel&, qint64) const
{
    return QVCriterionDisplayValue::textValue(descriptionWithDbKey(name()));
}

QVariantMap QVDBKeyCriterion::predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                                          const QVCriterionDisplayValue&, qint64 row) const
{
    return leftExpressionParts(editor, row, name());
}
