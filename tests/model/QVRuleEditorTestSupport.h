#pragma once

#include "model/QVRuleEditor.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace ruleeditortest {

// The texts a row shows, control by control: a popup's current item, a
// label, a field's text, a picker's date (ISO).
inline QStringList shownTexts(const QVRuleEditor& editor, qint64 row)
{
    QStringList texts;
    for (qint64 position = 0;; ++position) {
        QWidget* control = editor.controlForRow(row, position);
        if (!control)
            break;
        if (auto* popup = qobject_cast<QComboBox*>(control))
            texts.append(popup->currentText());
        else if (auto* label = qobject_cast<QLabel*>(control))
            texts.append(label->text());
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            texts.append(u'=' + field->text());
        else if (auto* picker = qobject_cast<QDateEdit*>(control))
            texts.append(u'@' + picker->date().toString(Qt::ISODate));
    }
    return texts;
}

// Picks the popup item titled `title` at `position` of `row` as a user does.
inline bool choose(QVRuleEditor& editor, qint64 row, qint64 position, const QString& title)
{
    auto* popup = qobject_cast<QComboBox*>(editor.controlForRow(row, position));
    if (!popup)
        return false;
    const int item = popup->findText(title);
    if (item < 0)
        return false;
    popup->setCurrentIndex(item);
    Q_EMIT popup->activated(item);
    return true;
}

// Chooses `item` from the submenu `subMenu` ("EXIF", "IPTC") of a row's
// attribute popup.
inline bool chooseFromSubMenu(QVRuleEditor& editor, qint64 row, const QString& subMenu, const QString& item)
{
    if (!choose(editor, row, 0, subMenu + QStringLiteral(" \u25B8")))
        return false;
    const QList<QMenu*> menus = editor.findChildren<QMenu*>(QStringLiteral("subMenu"));
    if (menus.isEmpty())
        return false;
    QMenu* menu = menus.last();
    for (QAction* action : menu->actions()) {
        if (action->text() == item) {
            action->trigger();
            menu->hide();
            return true;
        }
    }
    menu->hide();
    return false;
}

// Fills `row` as a user does, one step per control from the left (fixed
// labels take none): "Title" picks a popup item, "EXIF/Title" an item of a
// submenu, "=text" types into a field, "@yyyy-MM-dd" sets a date picker.
inline void fillRow(QVRuleEditor& editor, qint64 row, const QStringList& steps)
{
    qint64 position = 0;
    for (const QString& step : steps) {
        while (qobject_cast<QLabel*>(editor.controlForRow(row, position)))
            ++position;
        QWidget* control = editor.controlForRow(row, position);
        ASSERT_TRUE(control) << "no control for " << step.toStdString();
        if (step.startsWith(u'=')) {
            auto* field = qobject_cast<QLineEdit*>(control);
            ASSERT_TRUE(field) << step.toStdString();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, step.mid(1));
        } else if (step.startsWith(u'@')) {
            auto* picker = qobject_cast<QDateEdit*>(control);
            ASSERT_TRUE(picker) << step.toStdString();
            picker->setDate(QDate::fromString(step.mid(1), Qt::ISODate));
        } else if (step.contains(u'/')) {
            ASSERT_TRUE(chooseFromSubMenu(editor, row, step.section(u'/', 0, 0), step.section(u'/', 1)))
                << step.toStdString();
        } else {
            ASSERT_TRUE(choose(editor, row, position, step)) << step.toStdString();
        }
        ++position;
    }
}

} // namespace ruleeditortest

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
