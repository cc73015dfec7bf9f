/*
 * Keeps two tab buttons centred as one group, placing them when they are handed over and again on
 * each resize. Until both buttons exist, or once either is destroyed, layout does nothing.
 */
#include "viewer/QVInfoBackgroundBar.h"

#include "controls/QVTabButton.h"

#include <QResizeEvent>

QVInfoBackgroundBar::QVInfoBackgroundBar(QWidget* parent) : QVBackgroundBar(parent) {}

void QVInfoBackgroundBar::setTabButtons(QVTabButton* generalInfoButton, QVTabButton* moreInfoButton)
{
    m_generalInfoButton = generalInfoButton;
    m_moreInfoButton = moreInfoButton;
    resizeSubviewsWithOldSize(QSize());
}

void QVInfoBackgroundBar::resizeSubviewsWithOldSize(const QSize&)
{
    if (!m_generalInfoButton || !m_moreInfoButton)
        return;
    // Bar 300, buttons 80 and 100: x is 60 and the second button starts at 140.
    const int x = (width() - m_generalInfoButton->width() - m_moreInfoButton->width()) / 2;
    m_generalInfoButton->move(x, m_generalInfoButton->y());
    m_moreInfoButton->move(x + m_generalInfoButton->width(), m_moreInfoButton->y());
}

void QVInfoBackgroundBar::resizeEvent(QResizeEvent* event)
{
    QVBackgroundBar::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
}
