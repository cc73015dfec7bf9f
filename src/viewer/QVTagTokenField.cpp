#include "viewer/QVTagTokenField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFrame>

QVTagTokenField::QVTagTokenField(QWidget* parent)
    : QLineEdit(parent), m_completer(new QCompleter(this)), m_completionModel(new QStringListModel(this))
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_completer->setModel(m_completionModel);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &QVTagTokenField::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, &QVTagTokenField::updateCompletions);
    connect(this, &QLineEdit::editingFinished, this, &QVTagTokenField::editingDidEnd);
}

QStringList QVTagTokenField::tokensOfString(const QString& text)
{
    QStringList tokens;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString token = part.trimmed();
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

QStringList QVTagTokenField::tokens() const { return tokensOfString(text()); }

void QVTagTokenField::setStringValue(const QString& text)
{
    m_stringValue = text;
    if (m_completer->popup()->isVisible())
        m_completer->popup()->hide();
    setText(text);
}

void QVTagTokenField::setPlaceholder(const QString& text, const QFont& font, const QColor& color)
{
    m_placeholder = text;
    m_placeholderFont = font;
    m_placeholderColor = color;
    update();
}

qsizetype QVTagTokenField::lastTokenStart() const { return text().lastIndexOf(QLatin1Char(',')) + 1; }

void QVTagTokenField::updateCompletions()
{
    const qsizetype start = lastTokenStart();
    const QString substring = text().mid(start).trimmed();
    if (!m_delegate || substring.isEmpty() || cursorPosition() < start) {
        m_completer->popup()->hide();
        return;
    }
    int selectedIndex = -1;
    const QStringList completions = m_delegate->completionsForSubstring(
        this, substring, int(text().left(start).count(QLatin1Char(','))), &selectedIndex);
    m_completionModel->setStringList(completions);
    if (completions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(substring);
    // The list opens below the text line, as wide as the field.
    QRect line = cursorRect();
    line.setLeft(0);
    line.setWidth(width());
    m_completer->complete(line);
    const QModelIndex selected = selectedIndex >= 0 ? m_completer->completionModel()->index(selectedIndex, 0)
                                                    : QModelIndex();
    m_completer->popup()->setCurrentIndex(selected);
}

void QVTagTokenField::insertCompletion(const QString& completion)
{
    const qsizetype start = lastTokenStart();
    QString head = text().left(start);
    if (start > 0)
        head += QLatin1Char(' ');
    setText(head + completion);
    setCursorPosition(int(text().size()));
}

void QVTagTokenField::editingDidEnd()
{
    if (text() == m_stringValue)
        return;
    m_stringValue = text();
    Q_EMIT action();
}

bool QVTagTokenField::event(QEvent* event)
{
    // The list's keys reach it through the field (its focus proxy), so both
    // keep them from the window's shortcuts (Return opens the large view).
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QLineEdit::event(event);
}

void QVTagTokenField::focusInEvent(QFocusEvent* event)
{
    if (m_delegate)
        m_delegate->didBecomeFirstResponder(this);
    QLineEdit::focusInEvent(event);
}

void QVTagTokenField::keyPressEvent(QKeyEvent* event)
{
    // While the list is open, these keys are the list's.
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->ignore();
            return;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void QVTagTokenField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || m_placeholder.isEmpty())
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    QPainter painter(this);
    painter.setFont(m_placeholderFont);
    painter.setPen(m_placeholderColor.isValid() ? m_placeholderColor : palette().color(QPalette::PlaceholderText));
    painter.drawText(contents.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     m_placeholder);
}
