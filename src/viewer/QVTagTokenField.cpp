#include "viewer/QVTagTokenField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace {

// A token: its text with this much room on either side, lines of tokens
// this far apart, and tokens on a line this far apart.
constexpr int kTokenPadding = 5;
constexpr int kLineGap = 2;
constexpr int kTokenGap = 3;
constexpr int kCaretWidth = 1;

const QColor kTokenFill(214, 228, 250);
const QColor kTokenBorder(146, 177, 224);

} // namespace

QVTagTokenField::QVTagTokenField(QWidget* parent)
    : QLineEdit(parent), m_completer(new QCompleter(this)), m_completionModel(new QStringListModel(this))
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_completer->setModel(m_completionModel);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // A completion picked from the list is a keyword of its own at once.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& completion) {
        insertCompletion(completion);
        makeToken();
    });
    // A press outside the open list ends the keyword being typed before the
    // list closes, whatever the press then does.
    m_completer->popup()->installEventFilter(this);
    connect(this, &QLineEdit::textEdited, this, &QVTagTokenField::updateCompletions);
    connect(this, &QLineEdit::editingFinished, this, &QVTagTokenField::editingDidEnd);
    connect(this, &QLineEdit::textChanged, this, [this] {
        fitHeight();
        update();
    });
    // Escape gives the keyboard back to the widget it came from.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == this && old && old != this && old->window() == window())
            m_keyboardCameFrom = old;
    });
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
    if (hasFocus() && tokensOfString(text) == tokens())
        return;
    if (m_completer->popup()->isVisible())
        m_completer->popup()->hide();
    setText(text);
}

QString QVTagTokenField::typingText() const { return text().mid(lastTokenStart()).trimmed(); }

QRect QVTagTokenField::contentsArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).adjusted(2, 2, -2, -2);
}

QFontMetricsF QVTagTokenField::drawnMetrics() const { return QFontMetricsF(font(), this); }

QVTagTokenField::Layout QVTagTokenField::tokenLayout() const
{
    Layout layout;
    const QRect area = contentsArea();
    const QFontMetricsF metrics = drawnMetrics();
    // Whole points, never less than the text's own width.
    auto widthOf = [&](const QString& text) { return int(std::ceil(metrics.horizontalAdvance(text))); };
    const int lineHeight = int(std::ceil(metrics.height())) + 2;
    int x = area.left();
    int y = area.top();
    auto place = [&](int width) {
        width = std::min(width, area.width());
        if (x > area.left() && x + width > area.right() + 1) {
            x = area.left();
            y += lineHeight + kLineGap;
        }
        const QRect rect(x, y, width, lineHeight);
        x += width + kTokenGap;
        return rect;
    };
    // The keyword being typed is no token yet while the keyboard is here.
    QStringList all = tokens();
    const bool typing = hasFocus() && !typingText().isEmpty();
    if (typing)
        all.removeLast();
    for (const QString& token : std::as_const(all)) {
        layout.tokens.append(place(widthOf(token) + 2 * kTokenPadding));
        layout.texts.append(layout.tokens.last().adjusted(kTokenPadding, 0, -kTokenPadding, 0));
    }
    layout.typing = place((typing ? widthOf(typingText()) : 0) + kCaretWidth + 1);
    layout.height = layout.typing.bottom() + 1 - area.top() + (height() - area.height());
    return layout;
}

void QVTagTokenField::fitHeight()
{
    if (m_givenHeight <= 0)
        return;
    const int wanted = std::max(m_givenHeight, tokenLayout().height);
    if (wanted == height())
        return;
    m_fittingHeight = true;
    resize(width(), wanted);
    m_fittingHeight = false;
}

void QVTagTokenField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    if (m_fittingHeight)
        return;
    m_givenHeight = height();
    fitHeight();
}

void QVTagTokenField::makeToken()
{
    if (!typingText().isEmpty() || !tokens().isEmpty()) {
        const QString joined = tokens().join(QStringLiteral(", "));
        setText(joined.isEmpty() ? QString() : joined + QStringLiteral(", "));
    }
    setCursorPosition(int(text().size()));
    const QStringList made = tokens();
    editingDidEnd();
    // The panel's owner may have sent the keyboard to the photos, and shown
    // the keywords again as stored: the next keyword goes after them.
    if (!hasFocus() && isVisible())
        setFocus(Qt::OtherFocusReason);
    if (!made.isEmpty() && tokens() == made) {
        setText(made.join(QStringLiteral(", ")) + QStringLiteral(", "));
        setCursorPosition(int(text().size()));
    }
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
    // The list opens below the line being typed, as wide as the field.
    QRect line = tokenLayout().typing;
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

bool QVTagTokenField::commitTyping()
{
    QAbstractItemView* list = m_completer->popup();
    if (!list->isVisible())
        return false;
    // The highlighted completion, else the text as typed.
    const QModelIndex highlighted = list->currentIndex();
    const QString completion = highlighted.isValid() ? highlighted.data(Qt::DisplayRole).toString() : QString();
    list->hide();
    if (!completion.isEmpty())
        insertCompletion(completion);
    return true;
}

bool QVTagTokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_completer->popup() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        QWidget* list = m_completer->popup();
        if (!list->rect().contains(list->mapFromGlobal(press->globalPosition().toPoint()))) {
            commitTyping();
            makeToken();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void QVTagTokenField::editingDidEnd()
{
    if (tokens() == tokensOfString(m_stringValue))
        return;
    m_stringValue = text();
    Q_EMIT action();
}

bool QVTagTokenField::event(QEvent* event)
{
    // Tab and Backtab move the keyboard on before any key handler sees
    // them: what is typed is a keyword first.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            commitTyping();
    }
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
    // The keywords shown are whole tokens: what is typed now is a new one.
    // Back from the completion list or another window, the typing goes on.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !typingText().isEmpty()) {
        setText(tokens().join(QStringLiteral(", ")) + QStringLiteral(", "));
        setCursorPosition(int(text().size()));
    }
}

void QVTagTokenField::keyPressEvent(QKeyEvent* event)
{
    // While the list is open, Escape closes it (the typing goes on).
    if (event->key() == Qt::Key_Escape && m_completer->popup()->isVisible()) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Comma:
        // The highlighted completion, or the text as typed, is a keyword;
        // the list closes and the next keyword starts apart.
        commitTyping();
        makeToken();
        event->accept();
        return;
    case Qt::Key_Space:
        // No run of blanks between tokens.
        if (typingText().isEmpty())
            return;
        break;
    case Qt::Key_Escape:
        if (m_keyboardCameFrom && m_keyboardCameFrom->isVisible())
            m_keyboardCameFrom->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
        return;
    default:
        break;
    }
    // Editing happens at the end: the tokens before it are whole.
    if (cursorPosition() < text().size() && !event->text().isEmpty())
        setCursorPosition(int(text().size()));
    QLineEdit::keyPressEvent(event);
}

// The pointer puts the keyboard at the end, after the tokens.
void QVTagTokenField::mousePressEvent(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    setCursorPosition(int(text().size()));
    event->accept();
}

void QVTagTokenField::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void QVTagTokenField::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void QVTagTokenField::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void QVTagTokenField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const Layout layout = tokenLayout();
    const QStringList all = tokens();
    const QFontMetricsF metrics = drawnMetrics();
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < layout.tokens.size(); ++i) {
        const QRectF box = QRectF(layout.tokens.at(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(outline, kTokenFill);
        painter.setPen(kTokenBorder);
        painter.drawPath(outline);
        painter.setPen(palette().color(QPalette::Text));
        // Glyphs may reach a little past their advance: into the padding,
        // not cut at the text's edge.
        const QRect text = layout.texts.at(i);
        const QString& keyword = all.at(i);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         metrics.horizontalAdvance(keyword) <= text.width()
                             ? keyword
                             : metrics.elidedText(keyword, Qt::ElideMiddle, text.width()));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (hasFocus()) {
        const QRect typing = layout.typing;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(typing, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, typingText());
        const int x = typing.right() - kCaretWidth;
        painter.fillRect(QRect(x, typing.top() + 1, kCaretWidth, typing.height() - 2), palette().color(QPalette::Text));
    }
    if (!text().isEmpty() || m_placeholder.isEmpty())
        return;
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setFont(m_placeholderFont);
    painter.setPen(m_placeholderColor.isValid() ? m_placeholderColor : palette().color(QPalette::PlaceholderText));
    painter.drawText(contents.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     m_placeholder);
}
