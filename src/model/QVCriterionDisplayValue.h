#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// What one criterion shows in a rule-editor row: the model of the control
// the editor widget puts there.
//
//   Text        a popup item titled `text()` (one of the criterion's siblings)
//   Label       fixed text `text()` (the only choice at that place)
//   TextField   an editable text field of 100 x 18 points, small system
//               font, black text, holding `text()`
//   DatePicker  a text-and-stepper date picker of 100 x 20 points, single
//               date, year, month and day only, holding `date()`
//   Separator   a separator item of the popup
//   SubMenu     an item titled `text()` ("EXIF", "IPTC") whose submenu holds
//               `menuItems()`; choosing one tells the editor which
//               attribute to put into which row
//
// A row keeps its display values; the editor widget writes what the user
// types or picks back with setText / setDate.
class QVCriterionDisplayValue {
public:
    enum class Kind { None, Text, Label, TextField, DatePicker, Separator, SubMenu };

    // An item of a submenu: its title and the pair it represents
    // ([attribute name, row index]).
    struct MenuItem {
        QString title;
        QString criterionName;
        qint64 row = -1;
        bool operator==(const MenuItem&) const = default;
    };

    QVCriterionDisplayValue() = default;

    static QVCriterionDisplayValue textValue(const QString& text);
    static QVCriterionDisplayValue labelValue(const QString& text);
    static QVCriterionDisplayValue textFieldValue(const QString& text);
    static QVCriterionDisplayValue datePickerValue(const QDateTime& date);
    static QVCriterionDisplayValue separatorValue();
    static QVCriterionDisplayValue subMenuValue(const QString& title, const QList<MenuItem>& items);

    Kind kind() const { return m_kind; }
    bool isTextField() const { return m_kind == Kind::TextField; }
    bool isDatePicker() const { return m_kind == Kind::DatePicker; }

    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime& date) { m_date = date; }
    const QList<MenuItem>& menuItems() const { return m_menuItems; }

    bool operator==(const QVCriterionDisplayValue&) const = default;

private:
    QVCriterionDisplayValue(Kind kind, const QString& text);

    Kind m_kind = Kind::None;
    QString m_text;
    QDateTime m_date;
    QList<MenuItem> m_menuItems;
};
