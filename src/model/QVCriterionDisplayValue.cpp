/*
 * Builds the tagged values a rule-editor row displays: each factory fixes the kind and fills the
 * payload that goes with it, leaving the other fields at their defaults.
 */
#include "model/QVCriterionDisplayValue.h"

QVCriterionDisplayValue::QVCriterionDisplayValue(Kind kind, const QString& text)
    : m_kind(kind)
    , m_text(text)
{
}

QVCriterionDisplayValue QVCriterionDisplayValue::textValue(const QString& text)
{
    return QVCriterionDisplayValue(Kind::Text, text);
}

QVCriterionDisplayValue QVCriterionDisplayValue::labelValue(const QString& text)
{
    return QVCriterionDisplayValue(Kind::Label, text);
}

QVCriterionDisplayValue QVCriterionDisplayValue::textFieldValue(const QString& text)
{
    return QVCriterionDisplayValue(Kind::TextField, text);
}

QVCriterionDisplayValue QVCriterionDisplayValue::datePickerValue(const QDateTime& date)
{
    // The constructor takes a kind and a text, so the date is assigned afterwards and the text
    // stays empty.
    QVCriterionDisplayValue value(Kind::DatePicker, QString());
    value.m_date = date;
    return value;
}

QVCriterionDisplayValue QVCriterionDisplayValue::separatorValue()
{
    return QVCriterionDisplayValue(Kind::Separator, QString());
}

QVCriterionDisplayValue QVCriterionDisplayValue::subMenuValue(const QString& title, const QList<MenuItem>& items)
{
    // The title travels as the text; the items are added separately.
    QVCriterionDisplayValue value(Kind::SubMenu, title);
    value.m_menuItems = items;
    return value;
}
