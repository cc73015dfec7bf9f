#pragma once

#include "model/QVCriterionConstructors.h"

// The value field of an operator, typed as text, whole number or decimal.
//
// Its display value is a new field whose text is the value of the row's
// current predicate (a key path such as KB-1_500000 shows 1.5), so that a
// typed value survives a change of operator.
//
// Its right expression depends on the last criterion of the row: the field
// itself or a unit label give a constant of the data type; "days",
// "weeks", "months", "years" the constant text "<unit>-<N>" (N the whole
// number, at least 0); "KB", "MB", "K", "M" the key path "<unit>-<x>" with x
// printed with six decimals and "." replaced by "_" (x at least 0.0);
// "Bytes", "Pixels" the key path "<unit>-<N>"; anything else nothing.
class QVTextFieldCriterion : public QVCriterionConstructors<QVTextFieldCriterion, QVCriterion> {
public:
    enum DataType : quint64 { Text = 0, Integer = 1, Decimal = 2 };

    quint64 dataType() const { return m_dataType; }
    void setDataType(quint64 dataType) { m_dataType = dataType; }

    QVCriterionDisplayValue displayValueForRuleEditor(const QVRuleEditorRowModel& editor, qint64 row) const override;
    QVariantMap predicatePartsForRuleEditor(const QVRuleEditorRowModel& editor,
                                            const QVCriterionDisplayValue& displayValue, qint64 row) const override;

    // The stored forms of a value with a unit, for `text` as typed:
    // "days-7", "KB-1_500000", "Bytes-2048".
    static QString dayCountForm(const QString& unit, const QString& text);
    static QString decimalUnitForm(const QString& unit, const QString& text);
    static QString wholeUnitForm(const QString& unit, const QString& text);

private:
    quint64 m_dataType = Text;
};
