#include "controls/QVOutlineScrollView.h"

#include "core/QVAppDelegate.h"

#include <QAbstractScrollArea>

namespace {
constexpr quint64 kDuplicatesFilter = 4;
}

QVOutlineScrollView::QVOutlineScrollView(QWidget* parent) : QVScrollView(parent) {}

QVOutlineScrollView::~QVOutlineScrollView()
{
    if (isAnimating())
        setBuildQueueSuspended(false);
}

double QVOutlineScrollView::scrollLine() const
{
    const QVAppDelegate* app = QVAppDelegate::defaultAppDelegate();
    if (m_isGroupOutlineScrollView && app && (app->filter() & kDuplicatesFilter))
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
        area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        area->setFrameShape(QFrame::NoFrame);
    }
    const QSize port = viewport()->size();
    const int height = std::max(port.height(), doc->sizeHint().height());
    if (doc->size() != QSize(port.width(), height))
        doc->resize(port.width(), height);
}
