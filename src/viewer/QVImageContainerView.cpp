#include "viewer/QVImageContainerView.h"

#include "viewer/QVImageView.h"

#include <algorithm>

QVImageContainerView::QVImageContainerView(QVImageViewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    for (qint64 i = 0; i < kImageViewCount; ++i)
        m_imageViews.append(new QVImageView(this));
}

QVImageContainerView::~QVImageContainerView() = default;

qint64 QVImageContainerView::visibleImageViewCount() const
{
    switch (m_gridType) {
    case QVImageGridOne: return 1;
    case QVImageGridVTwo:
    case QVImageGridHTwo: return 2;
    case QVImageGridFour: return 4;
    default: return 0;
    }
}

QList<QVImageView*> QVImageContainerView::visibleImageView() const
{
    return m_imageViews.mid(0, visibleImageViewCount());
}

QVImageView* QVImageContainerView::imageViewAtIndex(qint64 index) const
{
    return index >= 0 && index < m_imageViews.size() ? m_imageViews.at(index) : nullptr;
}

qint64 QVImageContainerView::indexOfImageView(const QWidget* view) const
{
    for (qsizetype i = 0; i < m_imageViews.size(); ++i)
        if (m_imageViews.at(i) == view)
            return i;
    return -1;
}

QVImageView* QVImageContainerView::focusImageView() const
{
    return m_focusIndex >= 0 && m_focusIndex < visibleImageViewCount() ? imageViewAtIndex(m_focusIndex) : nullptr;
}

QVImageFileItem::Ptr QVImageContainerView::focusImageFileItem() const
{
    const QVImageView* pane = focusImageView();
    return pane ? pane->imageFileItem() : nullptr;
}

QSizeF QVImageContainerView::displaySize() const
{
    QSizeF size(0, 0);
    for (const QVImageView* pane : visibleImageView())
        size = size.expandedTo(pane->selfRotatedImageSize());
    return size;
}

QSizeF QVImageContainerView::swapDisplaySize() const
{
    QSizeF size(0, 0);
    for (const QVImageView* pane : visibleImageView())
        size = size.expandedTo(pane->selfSwapRotatedImageSize());
    return size;
}

// The type and the panes it shows; the layout, the resets, the settings and
// the focus come with the grid container's work.
void QVImageContainerView::setGridType(qint32 gridType)
{
    m_gridType = gridType;
    const qint64 count = visibleImageViewCount();
    if (count == 0)
        return;
    for (qint64 i = 0; i < kImageViewCount; ++i)
        m_imageViews.at(i)->setVisible(i < count);
}

void QVImageContainerView::changeFocusIndex(qint64) {}

void QVImageContainerView::invalidateFocusIndex()
{
    const qint64 before = m_focusIndex;
    while (m_focusIndex >= 1) {
        const QVImageView* pane = imageViewAtIndex(m_focusIndex);
        if (pane && pane->imageFileItem())
            break;
        --m_focusIndex;
    }
    if (m_focusIndex != before)
        update();
}

void QVImageContainerView::syncImageView(bool fromFirst)
{
    QVImageView* master = fromFirst ? firstImageView() : focusImageView();
    if (master)
        syncImageViewWithImageView(master);
}

void QVImageContainerView::syncImageViewWithImageView(QVImageView* master)
{
    const QList<QVImageView*> panes = visibleImageView();
    for (QVImageView* pane : panes)
        if (pane != master)
            master->syncImageView(pane);
    for (QVImageView* pane : panes)
        pane->setNeedsDisplay(true);
}

void QVImageContainerView::clearAllImageViewFixedFileItem(bool includePinned)
{
    for (QVImageView* pane : std::as_const(m_imageViews))
        if (includePinned || !pane->pinned())
            pane->setFixedImageFileItem(nullptr);
}

void QVImageContainerView::clearAllImageViewPin()
{
    for (QVImageView* pane : std::as_const(m_imageViews))
        pane->setPinned(false);
}

void QVImageContainerView::resizeSubviewsWithOldSize(QSize) {}
