/*
 * Draws either a plain text or a rich text document, with the document taking precedence while one
 * is set. The setters store the value and schedule a repaint; size(), sizeHint() and paintEvent()
 * each test the document first or build on a method that does.
 */
#include "controls/QVStatusBarLabel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

QVStatusBarLabel::QVStatusBarLabel(QWidget* parent) : QWidget(parent) {}

QFont QVStatusBarLabel::labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

void QVStatusBarLabel::setText(const QString& text)
{
    // QString compares null and empty as equal, so the null test lets a change between the two
    // through.
    if (text == m_text && text.isNull() == m_text.isNull())
        return;
    m_text = text;
    update();
}

void QVStatusBarLabel::setAttributedText(std::shared_ptr<QTextDocument> text)
{
    m_attributedText = std::move(text);
    update();
}

void QVStatusBarLabel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
}

// Hides QWidget::size(): on this class it answers what the text needs, not the widget's geometry.
QSizeF QVStatusBarLabel::size() const
{
    QSizeF s;
    if (m_attributedText) {
        s = m_attributedText->size();
    } else {
        const QFontMetricsF fm(labelFont());
        s = QSizeF(fm.horizontalAdvance(m_text), fm.height());
    }
    return {s.width() + 8, s.height()};
}

QSize QVStatusBarLabel::sizeHint() const
{
    const QSizeF s = size();
    // Rounds up so no fraction is cut: a width of 58.3 becomes 59. The extra row matches the
    // shadow's offset.
    return {int(std::ceil(s.width())), int(std::ceil(s.height())) + 1};
}

QString QVStatusBarLabel::humanStringOfCount(qint64 count)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

void QVStatusBarLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF bounds = rect();
    if (m_attributedText) {
        m_attributedText->drawContents(&p, bounds);
        return;
    }
    p.setFont(labelFont());
    // Measures with the painter's font, so setFont must come first.
    const QString shown = p.fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
    const int flags = int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine;
    p.setPen(Qt::white);
    p.drawText(bounds.translated(0, 1), flags, shown);
    p.setPen(Qt::black);
    p.drawText(bounds, flags, shown);
}
