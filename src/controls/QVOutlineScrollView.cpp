/*
 * Adapts the base scroll view to lists: it turns the start and end of the scroll animation into
 * suspending and resuming the build queue, and sizes the document view so that only the outer view
 * scrolls.
 */
#include "controls/QVOutlineScrollView.h"

#include <QAbstractScrollArea>

namespace {

std::function<bool()>& duplicatesViewHook()
{
    static std::function<bool()> hook;
    return hook;
}

} // namespace

void QVOutlineScrollView::setDuplicatesViewHook(std::function<bool()> hook) { duplicatesViewHook() = std::move(hook); }

QVOutlineScrollView::QVOutlineScrollView(QWidget* parent) : QVScrollView(parent) {}

QVOutlineScrollView::~QVOutlineScrollView()
{
    // The base destructor stops the timer without calling scrollTimeDidEnd(), so without this the
    // queue would stay suspended.
    if (isAnimating())
        setBuildQueueSuspended(false);
}

double QVOutlineScrollView::scrollLine() const
{
    if (m_isGroupOutlineScrollView && duplicatesViewHook() && duplicatesViewHook()())
        return 24;
    return 16;
}

void QVOutlineScrollView::scrollTimeWillBegin() { setBuildQueueSuspended(true); }

void QVOutlineScrollView::scrollTimeDidEnd(qint64) { setBuildQueueSuspended(false); }

void QVOutlineScrollView::layoutDocumentView()
{
    QWidget* doc = documentView();
    if (!doc)
        return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(doc)) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Makes sizeHint() follow the content, which the height below relies on.
        area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        area->setFrameShape(QFrame::NoFrame);
    }
    const QSize port = viewport()->size();
    // A short list still fills the viewport: a hint of 180 in a port of 300 gives 300.
    const int height = std::max(port.height(), doc->sizeHint().height());
    if (doc->size() != QSize(port.width(), height))
        doc->resize(port.width(), height);
}
