#include "viewer/QVThumbnailView.h"

#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageViewController.h"

#include "controls/QVScrollView.h"
#include "model/QVGroupItem.h"

#include <algorithm>

QVThumbnailView::QVThumbnailView(QVImageViewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFocusPolicy(Qt::NoFocus);
}

QVThumbnailView::~QVThumbnailView() = default;

QVScrollView* QVThumbnailView::enclosingScrollView() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* scrollView = qobject_cast<QVScrollView*>(ancestor))
            return scrollView;
    return nullptr;
}

void QVThumbnailView::setFileItemArray1(const FileItemArray& list)
{
    if (list == m_fileItemArray1)
        return;
    m_fileItemArray1 = list;
    reloadData();
}

// ---- Page queries ----------------------------------------------------------------------

qint64 QVThumbnailView::count() const { return m_fileItemArray1 ? qint64(m_fileItemArray1->size()) : 0; }

qint64 QVThumbnailView::visibleImageViewCount() const
{
    const QVImageContainerView* container = m_controller ? m_controller->imageContainerView() : nullptr;
    return container ? container->visibleImageViewCount() : 1;
}

QVImageFileItem::Ptr QVThumbnailView::itemAt(qint64 index) const
{
    return index >= 0 && index < count() ? m_fileItemArray1->at(index) : nullptr;
}

qint64 QVThumbnailView::validateIndex(qint64 index) const
{
    return std::min(index, std::max<qint64>(count() - visibleImageViewCount(), 0));
}

qint64 QVThumbnailView::imageIndexWithImageViewIndex(qint64 imageViewIndex) const
{
    const qint64 n = count();
    const qint64 v = visibleImageViewCount();
    qint64 base = m_focusIndex + v > n ? n - v : m_focusIndex;
    base = std::max<qint64>(base, 0);
    const qint64 index = base + imageViewIndex;
    return index < 0 || index >= n ? -1 : index;
}

QVImageFileItem::Ptr QVThumbnailView::imageFileItemWithImageViewIndex(qint64 imageViewIndex) const
{
    return itemAt(imageIndexWithImageViewIndex(imageViewIndex));
}

bool QVThumbnailView::canPrev(qint64* target) const
{
    if (count() == 0)
        return false;
    const qint64 t = std::max<qint64>(m_focusIndex - visibleImageViewCount(), 0);
    if (target)
        *target = t;
    return m_focusIndex > t;
}

bool QVThumbnailView::canNext(qint64* target) const
{
    if (count() == 0)
        return false;
    const qint64 t = validateIndex(m_focusIndex + visibleImageViewCount());
    if (target)
        *target = t;
    return t >= 0 && m_focusIndex < t;
}

bool QVThumbnailView::canFirst(qint64* target) const
{
    if (count() == 0)
        return false;
    if (target)
        *target = 0;
    return m_focusIndex > 0;
}

bool QVThumbnailView::canLast(qint64* target) const
{
    if (count() == 0)
        return false;
    const qint64 t = count() - visibleImageViewCount();
    if (target)
        *target = t;
    return t >= 0 && m_focusIndex < t;
}

QVImageFileItem::Ptr QVThumbnailView::nextImageFileItemForImageViewIndex(qint64 imageViewIndex) const
{
    qint64 t = 0;
    return canNext(&t) ? itemAt(t + imageViewIndex) : nullptr;
}

QVImageFileItem::Ptr QVThumbnailView::prevImageFileItemForImageViewIndex(qint64 imageViewIndex) const
{
    qint64 t = 0;
    return canPrev(&t) ? itemAt(t + imageViewIndex) : nullptr;
}

// ---- Commands: the strip's own work ---------------------------------------------------------

// The focus is found again in the new list; the rest of a reload (layout,
// spinners, dropped photos, loading, buttons, title) comes with the strip.
void QVThumbnailView::reloadData() { refreshFocusIndex(); }

void QVThumbnailView::refreshFocusIndex()
{
    const qint64 n = count();
    if (n == 0) {
        m_focusIndex = 0;
        m_focusImageFileItem.reset();
        return;
    }
    if (!m_focusImageFileItem) {
        m_focusIndex = 0;
        m_focusImageFileItem = itemAt(0);
        return;
    }
    const auto& list = *m_fileItemArray1;
    const auto it = std::find_if(list.cbegin(), list.cend(),
                                 [this](const auto& item) { return item.get() == m_focusImageFileItem.get(); });
    if (it != list.cend()) {
        const qint64 at = qint64(it - list.cbegin());
        m_focusIndex = validateIndex(at);
        if (m_focusIndex != at)
            m_focusImageFileItem = itemAt(m_focusIndex);
        return;
    }
    m_focusIndex = std::min(m_focusIndex, n - 1);
    m_focusImageFileItem = m_focusIndex < 0 ? nullptr : itemAt(m_focusIndex);
}

void QVThumbnailView::scrollIndexToCenter(qint64, bool) {}
void QVThumbnailView::navigateToPreviousImage() {}
void QVThumbnailView::navigateToNextImage() {}
void QVThumbnailView::navigateToFirstImage() {}
void QVThumbnailView::navigateToLastImage() {}
void QVThumbnailView::imageFileItemChanged() {}
void QVThumbnailView::selectDidChange() {}
void QVThumbnailView::updateWindowTitle() {}

void QVThumbnailView::loadImageFinished(QVLoadImageOperation&, const QVLoadImageResult&, double,
                                        const QVImageFileItem::Ptr&, qint64)
{
}
