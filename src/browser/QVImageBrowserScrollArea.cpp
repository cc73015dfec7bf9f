/*
 * Keeps a browser widget pinned to the viewport while the scroll range stands for a taller
 * document that the browser draws itself. Geometry goes through layoutDocumentView(), and
 * scrolling only notifies the browser. The browser is optional, so the methods that use it check
 * for null first.
 */
#include "browser/QVImageBrowserScrollArea.h"

#include "browser/QVImageBrowserView.h"

#include <QScrollBar>

#include <cmath>

QVImageBrowserScrollArea::QVImageBrowserScrollArea(QWidget* parent) : QVImageBrowserScrollView(parent)
{
    setObjectName(QStringLiteral("ImageBrowserScrollView"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
}

void QVImageBrowserScrollArea::setImageBrowserView(QVImageBrowserView* browser)
{
    m_browser = browser;
    if (browser) {
        browser->setParent(viewport());
        browser->setScrollView(this);
        // setParent() leaves a widget hidden, so it has to be shown again here.
        browser->show();
    }
    layoutDocumentView();
    reflectScrolledClipView();
}

QSize QVImageBrowserScrollArea::documentSize() const
{
    const QSize port = viewport()->size();
    if (!m_browser)
        return port;
    // Rounded up so the last fraction of a point stays reachable, and at least the viewport: in a
    // 600-high port, 1000.2 gives 1001 and 300 gives 600.
    return {port.width(), std::max(port.height(), int(std::ceil(m_browser->contentHeight())))};
}

double QVImageBrowserScrollArea::scrollLine() const { return m_browser ? m_browser->thumbnailSize() / 3.0 : 0.0; }

void QVImageBrowserScrollArea::scrollTimeDidEnd(qint64 direction)
{
    QVImageBrowserScrollView::scrollTimeDidEnd(direction);
    if (m_browser)
        m_browser->setIgnoreScrollGroupOutlineView(false);
}

bool QVImageBrowserScrollArea::hasVerticalScroller() const { return verticalScrollBar()->isVisibleTo(this); }

double QVImageBrowserScrollArea::verticalScrollerWidth() const { return verticalScrollBar()->sizeHint().width(); }

void QVImageBrowserScrollArea::layoutDocumentView()
{
    if (m_browser && m_browser->geometry() != viewport()->rect())
        m_browser->setGeometry(viewport()->rect());
}

void QVImageBrowserScrollArea::scrollContentsBy(int, int)
{
    if (m_browser)
        m_browser->didScroll();
}
