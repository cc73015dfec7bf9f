/*
 * Puts a read-only text area into a message box's own grid, and finds it again by object name, so
 * the alert itself is the sole record that one exists. setDetails looks it up first, then removes,
 * creates or refills it.
 */
#include "controls/QVAlertDetails.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextOption>

namespace {

const QString kObjectName = QStringLiteral("AlertDetails");

} // namespace

QPlainTextEdit* QVAlertDetails::details(const QMessageBox* alert)
{
    return alert ? alert->findChild<QPlainTextEdit*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
}

QPlainTextEdit* QVAlertDetails::setDetails(QMessageBox* alert, const QStringList& lines, int visibleLines)
{
    if (!alert)
        return nullptr;
    QPlainTextEdit* area = details(alert);
    if (lines.isEmpty()) {
        delete area;
        return nullptr;
    }
    auto* grid = qobject_cast<QGridLayout*>(alert->layout());
    auto* buttons = alert->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!grid || !buttons)
        return nullptr;
    if (!area) {
        area = new QPlainTextEdit(alert);
        area->setObjectName(kObjectName);
        area->setReadOnly(true);
        area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setFocusPolicy(Qt::ClickFocus);
        // Under the texts, above the buttons, across the text column.
        grid->removeWidget(buttons);
        // Taking the buttons out does not shrink rowCount, so with 3 rows the area goes to row 3
        // and the buttons to row 4.
        const int row = grid->rowCount();
        grid->addWidget(area, row, 0, 1, grid->columnCount());
        grid->addWidget(buttons, row + 1, 0, 1, grid->columnCount());
    }
    area->setPlainText(lines.join(QLatin1Char('\n')));
    // The inner max keeps the upper bound from dropping below 2, which std::clamp requires. With a
    // limit of 8, 1 line gives 2, 5 give 5 and 30 give 8.
    const int shown = std::clamp(int(lines.size()), 2, std::max(visibleLines, 2));
    const int frame = 2 * area->frameWidth() + int(area->document()->documentMargin() * 2);
    area->setFixedHeight(area->fontMetrics().lineSpacing() * shown + frame);
    area->setFixedWidth(width);
    return area;
}
