/*
 * Draws a shared text document and resizes itself when another one is set. Changes made inside the
 * held document are not noticed here; they need autoSize.
 */
#include "controls/QVAutoSizeLabel.h"

#include <QPainter>
#include <QTextDocument>

#include <cmath>

QVAutoSizeLabel::QVAutoSizeLabel(QWidget* parent) : QWidget(parent) {}

void QVAutoSizeLabel::setText(std::shared_ptr<QTextDocument> text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    autoSize();
    update();
}

QSize QVAutoSizeLabel::sizeHint() const
{
    const QSizeF s = m_text ? m_text->size() : QSizeF();
    // A 99.6 by 17.2 text gives 102 by 19; without a document the invalid size (-1, -1) gives 1 by
    // 1.
    return {int(std::rint(s.width())) + 2, int(std::rint(s.height())) + 2};
}

void QVAutoSizeLabel::autoSize() { resize(sizeHint()); }

void QVAutoSizeLabel::paintEvent(QPaintEvent*)
{
    if (!m_text || m_text->isEmpty())
        return;
    QPainter p(this);
    p.save();
    m_text->drawContents(&p, rect());
    p.restore();
}
