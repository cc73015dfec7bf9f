/*
 * Fits a panel to its scroll view: the width follows the viewport, and the height is the content's
 * or the visible area's, whichever is larger. The static helpers find the scroll view through the
 * document's parents, so a panel can set its own height without holding a pointer to it.
 */
#include "viewer/QVInfoScrollView.h"

#include <algorithm>
#include <cmath>

QVInfoScrollView::QVInfoScrollView(QWidget* parent) : QVScrollView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The main window colours the panel's background as the window colour.
    viewport()->setBackgroundRole(QPalette::Window);
}

int QVInfoScrollView::visibleHeightOfDocument(const QWidget* document)
{
    const QWidget* viewport = document ? document->parentWidget() : nullptr;
    const auto* scrollView = viewport ? qobject_cast<const QVScrollView*>(viewport->parentWidget()) : nullptr;
    if (!scrollView || scrollView->documentView() != document)
        return 0;
    return scrollView->viewport()->height();
}

void QVInfoScrollView::setDocumentHeight(QWidget* document, double height)
{
    if (!document)
        return;
    // In a viewport 300 high, a height of 340.2 gives 341 and one of 120 gives 300.
    const int h = std::max(int(std::ceil(height)), visibleHeightOfDocument(document));
    if (document->height() != h)
        document->resize(document->width(), h);
}

void QVInfoScrollView::layoutDocumentView()
{
    QWidget* document = documentView();
    if (!document)
        return;
    const int width = viewport()->width();
    if (document->width() != width)
        document->resize(width, document->height());
    // The width is set first, so a size hint that depends on it is current; an invalid hint (-1)
    // counts as 0.
    setDocumentHeight(document, std::max(0, document->sizeHint().height()));
}
