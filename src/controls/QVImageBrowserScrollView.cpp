/*
 * Ties the base class's scroll animation hooks to the thumbnail build queue: suspended at the
 * start, resumed at the end or on destruction. The document view is reached through dynamic
 * properties, not its type.
 */
#include "controls/QVImageBrowserScrollView.h"

#include <QResizeEvent>

QVImageBrowserScrollView::QVImageBrowserScrollView(QWidget* parent) : QVScrollView(parent)
{
    // Qt then skips erasing the background, so painting has to cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

QVImageBrowserScrollView::~QVImageBrowserScrollView()
{
    if (isAnimating())
        setBuildQueueSuspended(false);
}

double QVImageBrowserScrollView::scrollLine() const
{
    QWidget* browser = documentView();
    // A thumbnail size of 150 gives 50; a missing browser or property gives 0.
    return browser ? browser->property("thumbnailSize").toDouble() / 3.0 : 0.0;
}

void QVImageBrowserScrollView::scrollTimeWillBegin() { setBuildQueueSuspended(true); }

void QVImageBrowserScrollView::scrollTimeDidEnd(qint64)
{
    setBuildQueueSuspended(false);
    if (QWidget* browser = documentView())
        browser->setProperty("ignoreScrollGroupOutlineView", false);
}

void QVImageBrowserScrollView::resizeEvent(QResizeEvent* event)
{
    QVScrollView::resizeEvent(event);
    setVerticalPageScroll(height() / 4);
}
