/*
 * Draws a centred icon and emits the click from the press itself, bypassing the base class's press
 * and release tracking.
 */
#include "controls/QVTabButton.h"

#include <QMouseEvent>
#include <QPainter>

QVTabButton::QVTabButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
}

QSize QVTabButton::sizeHint() const { return iconSize() + QSize(8, 4); }

void QVTabButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT clicked(false);
}

void QVTabButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void QVTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QSize size = iconSize();
    // Splits the spare room evenly: a 16 by 16 icon in the hinted 24 by 20 button starts at (4,
    // 2).
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
