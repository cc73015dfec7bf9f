#include "viewer/QVThumbnailView.h"

#include "core/QVDisplayName.h"
#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVLoadImageOperation.h"
#include "viewer/QVProgressIndicatorView.h"
#include "viewer/QVThumbnailScrollView.h"
#include "viewer/QVViewerEnvironment.h"

#include "browser/QVImageBrowserView.h"
#include "browser/QVPreloadThumbnailObject.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "browser/QVThumbnailScheduling.h"
#include "controls/QVScrollView.h"
#include "controls/QVThemes.h"
#include "core/QVImages.h"
#include "core/QVUtilities.h"
#include "model/QVGroupItem.h"
#include "platform/DelayedCalls.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "scan/QVBuildThumbOperation.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kPreloadCallName = QStringLiteral("_tryPreloadNextOrPrevImage");

// A frame `width` wide just inside the edges of `rect`.
void frameRect(QPainter& painter, const QRectF& rect, double width, const QColor& color)
{
    const double inner = std::max(0.0, rect.height() - 2 * width);
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), width), color);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - width, rect.width(), width), color);
    painter.fillRect(QRectF(rect.left(), rect.top() + width, width, inner), color);
    painter.fillRect(QRectF(rect.right() - width, rect.top() + width, width, inner), color);
}

// Draws the largest centred part of `thumbnail` with the proportions of
// `area` into it, turned upright about its centre (the photo's catalogued
// rotation is taken back).
void drawCroppedThumbnail(QPainter& painter, const QRectF& area, const QImage& thumbnail, double rotateAngle)
{
    QRectF source(0, 0, thumbnail.width(), thumbnail.height());
    QVUtilities::fitInRect(source, area.width(), area.height(), true);
    painter.save();
    const QPointF centre = area.center();
    painter.translate(centre);
    painter.rotate(-rotateAngle);
    painter.translate(-centre);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(area, thumbnail, source);
    painter.restore();
}

bool contains(const QVThumbnailView::Items& items, const QVImageFileItem::Ptr& item)
{
    return std::any_of(items.cbegin(), items.cend(), [&item](const auto& other) { return other.get() == item.get(); });
}

} // namespace

QVThumbnailView::QVThumbnailView(QVImageViewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("ThumbnailView"));
    setFocusPolicy(Qt::NoFocus);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QVBuildThumbOperation::notificationName),
        [this](const QString&, const QVariant& object, const QVariantMap&) {
            if (const auto operation = object.value<std::shared_ptr<QVBuildThumbOperation>>())
                buildThumbDidFinish(operation);
        });
}

QVThumbnailView::~QVThumbnailView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::DelayedCalls::cancel(this, kPreloadCallName);
}

QVScrollView* QVThumbnailView::enclosingScrollView() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* scrollView = qobject_cast<QVScrollView*>(ancestor))
            return scrollView;
    return nullptr;
}

QVThumbnailScrollView* QVThumbnailView::thumbnailScrollView() const
{
    return qobject_cast<QVThumbnailScrollView*>(enclosingScrollView());
}

QVImageContainerView* QVThumbnailView::container() const
{
    return m_controller ? m_controller->imageContainerView() : nullptr;
}

QList<QVImageView*> QVThumbnailView::visibleImageViews() const
{
    const QVImageContainerView* c = container();
    return c ? c->visibleImageView() : QList<QVImageView*>();
}

QVThumbnailView::Items QVThumbnailView::visibleImageViewFileItems() const
{
    Items items;
    for (const QVImageView* pane : visibleImageViews())
        if (QVImageFileItem::Ptr shown = pane->imageFileItem())
            items.append(shown);
    return items;
}

void QVThumbnailView::makeControllerFirstResponder() const
{
    if (QWidget* view = m_controller ? m_controller->view() : nullptr)
        view->setFocus(Qt::OtherFocusReason);
}

// ---- Geometry ----------------------------------------------------------------------------

double QVThumbnailView::itemSize() const { return height(); }

double QVThumbnailView::scrollViewWidth() const
{
    const QVScrollView* scrollView = enclosingScrollView();
    return scrollView ? scrollView->viewport()->width() : 0;
}

double QVThumbnailView::contentOffset() const { return (scrollViewWidth() - itemSize()) / 2; }

double QVThumbnailView::contentWidth() const
{
    const double s = itemSize();
    return std::max(0.0, double(count()) * (s + kGap) - kGap + scrollViewWidth() - s);
}

QRectF QVThumbnailView::rectOfIndex(qint64 index) const
{
    const double s = itemSize();
    return QRectF(std::nearbyint(contentOffset() + double(index) * (s + kGap)), 0, s, height());
}

void QVThumbnailView::calcVisibleForRect(const QRectF& rect, qint64* firstIndex, qint64* lastIndex) const
{
    const double p = itemSize() + kGap;
    const double x0 = rectOfIndex(0).x();
    const double x = rect.x();
    const double w = rect.width();
    qint64 first = x - x0 + 2 < 0 ? 0 : qint64(std::floor((x - x0 + 2) / p));
    qint64 last = x + w - x0 < 0 ? -1 : qint64(std::floor((x + w - x0) / p));
    const qint64 n = count();
    if (n > 0 && last > n - 1)
        last = n - 1;
    const qint64 cap = qint64(std::trunc((scrollViewWidth() + 2) / kRangeCapPitch));
    const qint64 excess = (last - first + 1) - cap;
    if (excess > 0) {
        first += excess / 2;
        last -= excess - excess / 2;
    }
    if (firstIndex)
        *firstIndex = first;
    if (lastIndex)
        *lastIndex = last;
}

qint64 QVThumbnailView::indexForHit(QPointF point) const
{
    qint64 first = 0, last = 0;
    calcVisibleForRect(QRectF(point.x(), 0, 1, height()), &first, &last);
    return first == last && first >= 0 && first < count() ? first : -1;
}

double QVThumbnailView::roundPosition(double position) const
{
    const double p = itemSize() + kGap;
    double rounded = std::nearbyint(position / p) * p;
    if (count() > 0) {
        const double last = rectOfIndex(validateIndex(count() - 1)).x() + itemSize() / 2 - scrollViewWidth() / 2;
        rounded = std::min(rounded, last);
    }
    return rounded;
}

QRectF QVThumbnailView::documentVisibleRect() const
{
    const QVScrollView* scrollView = enclosingScrollView();
    if (!scrollView)
        return QRectF(rect());
    const QPointF origin = scrollView->qvScrollPoint();
    return QRectF(origin, QSizeF(scrollView->viewport()->size()));
}

QVThumbnailView::Items QVThumbnailView::imageFileItemsInRect(const QRectF& rect) const
{
    qint64 first = 0, last = 0;
    calcVisibleForRect(rect, &first, &last);
    last = std::min(last, count() - 1);
    Items items;
    for (qint64 i = std::max<qint64>(first, 0); i <= last; ++i)
        items.append(itemAt(i));
    return items;
}

// ---- Page queries ----------------------------------------------------------------------

qint64 QVThumbnailView::count() const { return m_fileItemArray1 ? qint64(m_fileItemArray1->size()) : 0; }

qint64 QVThumbnailView::visibleImageViewCount() const
{
    const QVImageContainerView* c = container();
    return c ? c->visibleImageViewCount() : 1;
}

QVImageFileItem::Ptr QVThumbnailView::itemAt(qint64 index) const
{
    return index >= 0 && index < count() ? m_fileItemArray1->at(index) : nullptr;
}

qint64 QVThumbnailView::indexOf(const QVImageFileItem::Ptr& item) const
{
    if (!item || !m_fileItemArray1)
        return -1;
    const auto& list = *m_fileItemArray1;
    const auto it =
        std::find_if(list.cbegin(), list.cend(), [&item](const auto& other) { return other.get() == item.get(); });
    return it == list.cend() ? -1 : qint64(it - list.cbegin());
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

QVThumbnailView::Items QVThumbnailView::visibleImageFileItemsWithMaxCount(qint64 maxCount) const
{
    Items items = imageFileItemsInRect(documentVisibleRect());
    const qint64 excess = qint64(items.size()) - maxCount;
    if (maxCount > 0 && excess > 0)
        items = items.mid(excess / 2, maxCount);
    return items;
}

// ---- The list ------------------------------------------------------------------------------

void QVThumbnailView::setFileItemArray1(const FileItemArray& list)
{
    if (list == m_fileItemArray1)
        return;
    QVImageContainerView* c = container();
    auto change = [this, &list] {
        m_fileItemArray1 = list;
        reloadData();
    };
    if (!c) {
        change();
        return;
    }
    if (c->changeShownPhotos(change))
        selectDidChange();
}

void QVThumbnailView::reloadData()
{
    resize(int(std::ceil(contentWidth())), height());
    if (QVThumbnailScrollView* scrollView = thumbnailScrollView())
        scrollView->reflectScrolledClipView();
    QVImageContainerView* c = container();
    if (count() > 0 && m_shouldStopAnimation && c) {
        for (QVImageView* pane : c->allImageView())
            pane->progressIndicatorView()->qvstopAnimation();
        m_shouldStopAnimation = false;
    }
    refreshFocusIndex();
    refreshImageViewFixedImageFileItem();
    if (c)
        c->invalidateFocusIndex();
    scrollIndexToCenter(m_focusIndex, false);
    adjustBuildThumb();
    preloadThumbnail();
    if (m_controller) {
        m_controller->updatePrevNextButton();
        m_controller->updateInfoLabel();
    }
    updateWindowTitle();
    tryPreloadNextOrPrevImage();
    update();
}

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
    const qint64 at = indexOf(m_focusImageFileItem);
    if (at >= 0) {
        m_focusIndex = validateIndex(at);
        if (m_focusIndex != at)
            m_focusImageFileItem = itemAt(m_focusIndex);
        return;
    }
    m_focusIndex = std::min(m_focusIndex, n - 1);
    m_focusImageFileItem = m_focusIndex < 0 ? nullptr : itemAt(m_focusIndex);
}

void QVThumbnailView::refreshImageViewFixedImageFileItem()
{
    Items own;
    const QList<QVImageView*> panes = visibleImageViews();
    for (const QVImageView* pane : panes)
        if (QVImageFileItem::Ptr item = pane->imageFileItemExcludeFixedImageFileItem())
            own.append(item);
    const bool focusGone = indexOf(m_focusImageFileItem) < 0;
    for (QVImageView* pane : panes) {
        const QVImageFileItem::Ptr dropped = pane->fixedImageFileItem();
        if (dropped && (contains(own, dropped) || count() == 0 || focusGone))
            pane->setFixedImageFileItem(nullptr);
    }
}

void QVThumbnailView::scrollIndexToCenter(qint64 index, bool animation)
{
    QVScrollView* scrollView = enclosingScrollView();
    if (index < 0 || !scrollView)
        return;
    const double x = rectOfIndex(index).x() + itemSize() / 2 - scrollViewWidth() / 2;
    scrollView->scrollToPoint(QPointF(x, 0), animation);
}

// ---- Moving the focus ------------------------------------------------------------------------

void QVThumbnailView::moveFocusTo(qint64 target, std::optional<qint64> direction)
{
    QVImageContainerView* c = container();
    if (c)
        if (const QVImageFileItem::Ptr shown = c->focusImageFileItem())
            shown->setIsSelected(false);
    m_focusIndex = target;
    if (c) {
        c->clearAllImageViewFixedFileItem(false);
        c->invalidateFocusIndex();
    }
    setFocusImageFileItem(itemAt(target));
    if (c)
        if (const QVImageFileItem::Ptr shown = c->focusImageFileItem())
            shown->setIsSelected(true);
    if (direction)
        m_loadDirection = *direction;
    imageFileItemChanged();
}

void QVThumbnailView::pageTo(qint64 target, qint64 direction)
{
    makeControllerFirstResponder();
    m_loadDirection = direction;
    scrollIndexToCenter(target, false);
    moveFocusTo(target);
}

void QVThumbnailView::navigateToPreviousImage()
{
    qint64 t = 0;
    if (canPrev(&t))
        pageTo(t, -1);
}

void QVThumbnailView::navigateToNextImage()
{
    qint64 t = 0;
    if (canNext(&t))
        pageTo(t, 1);
}

void QVThumbnailView::navigateToFirstImage()
{
    qint64 t = 0;
    if (canFirst(&t))
        pageTo(t, -1);
}

void QVThumbnailView::navigateToLastImage()
{
    qint64 t = 0;
    if (canLast(&t))
        pageTo(t, 1);
}

void QVThumbnailView::scrollTimeDidEnd(qint64 direction)
{
    const QRectF visible = documentVisibleRect();
    const qint64 hit = indexForHit(visible.center());
    const qint64 t = validateIndex(hit);
    if (t < 0 || t >= count())
        return;
    if (t != m_focusIndex)
        moveFocusTo(t, direction);
    if (hit != t)
        scrollIndexToCenter(t, false);
}

void QVThumbnailView::imageFileItemChanged()
{
    update();
    QVImageContainerView* c = container();
    for (QVImageView* pane : visibleImageViews()) {
        pane->reset();
        const QVImageFileItem::Ptr shown = pane->imageFileItem();
        pane->setAngle(shown ? -shown->rotateAngle() : 0);
        pane->fitInWithAnimation(false);
        pane->setNeedsDisplay(true);
    }
    if (QVImageView* focus = c ? c->focusImageView() : nullptr)
        focus->updateNavigationShowHide();
    if (m_controller) {
        m_controller->updateZoomSizeSlider();
        m_controller->updateInfoLabel();
    }
    updateWindowTitle();
    selectDidChange();
    if (m_controller)
        m_controller->updatePrevNextButton();
    tryPreloadNextOrPrevImage();
}

void QVThumbnailView::selectDidChange()
{
    QVImageContainerView* c = container();
    if (c)
        c->update();
    QVImageBrowserView* browser = QVImageBrowserView::mainImageBrowserView();
    if (!browser)
        return;
    browser->selectDidChange();
    const QVImageFileItem::Ptr shown = c ? c->focusImageFileItem() : nullptr;
    browser->setShiftFileItem(shown);
    browser->setDownImageFileItem(shown);
}

void QVThumbnailView::updateWindowTitle()
{
    QWidget* w = window();
    const QVImageContainerView* c = container();
    const QVImageFileItem::Ptr shown = c ? c->focusImageFileItem() : nullptr;
    if (!shown) {
        w->setWindowTitle(QString());
        w->setWindowFilePath(QString());
        return;
    }
    const qint64 position = shown.get() == m_focusImageFileItem.get() ? m_focusIndex : indexOf(shown);
    w->setWindowTitle(QStringLiteral("%1/%2   %3")
                          .arg(QString::number(position + 1), QString::number(count()), QVDisplayName::of(shown->fileName())));
    w->setWindowFilePath(shown->filePath(QVViewerEnvironment::current().mainFileDb));
}

// ---- Drawing ------------------------------------------------------------------------------------

void QVThumbnailView::paintEvent(QPaintEvent* event)
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    if (environment.isSlideShowMode)
        return;
    QPainter painter(this);
    qint64 first = 0, last = 0;
    calcVisibleForRect(QRectF(event->rect()), &first, &last);
    last = std::min(last, count() - 1);
    for (qint64 i = std::max<qint64>(first, 0); i <= last; ++i)
        drawAtIndex(painter, i, environment.mainThumbDb);
    if (m_focusImageFileItem && m_focusIndex >= 0 && count() > 0) {
        const QRectF visible = documentVisibleRect();
        const QRectF cell = rectOfIndex(0);
        const QRectF focus(visible.x() + std::nearbyint((visible.width() - itemSize()) / 2), cell.y(), cell.width(),
                           cell.height());
        frameRect(painter, focus, 2, QVThemes::imageBrowserSelectColor(true));
    }
}

void QVThumbnailView::drawAtIndex(QPainter& painter, qint64 index, QVDatabase* thumbDb)
{
    const QVImageFileItem::Ptr photo = itemAt(index);
    if (!photo)
        return;
    QRectF r = rectOfIndex(index).adjusted(1, 1, -1, -1);
    frameRect(painter, r, 1, QVThemes::photoBinThumbOuterBorderColor(true));
    r.adjust(1, 1, -1, -1);
    frameRect(painter, r, 1, QVThemes::photoBinThumbInnerBorderColor(true));
    r.adjust(1, 1, -1, -1);
    const QImage thumbnail = photo->thumbnailImageWithDatabase(thumbDb, nullptr);
    if (thumbnail.isNull() || r.isEmpty())
        return;
    drawCroppedThumbnail(painter, r, thumbnail, photo->rotateAngle());
}

// ---- Mouse --------------------------------------------------------------------------------------

void QVThumbnailView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    makeControllerFirstResponder();
    m_downPoint = event->position();
    m_isDragged = false;
}

void QVThumbnailView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_downPoint || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF delta = event->position() - *m_downPoint;
    if (std::abs(delta.x()) < kDragDistance && std::abs(delta.y()) < kDragDistance)
        return;
    m_isDragged = true;
    dragImageFileItem(indexForHit(*m_downPoint));
}

void QVThumbnailView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_downPoint && !m_isDragged) {
        const qint64 hit = indexForHit(event->position());
        if (hit >= 0) {
            const qint64 t = validateIndex(hit);
            if (t >= 0 && t < count() && t != m_focusIndex) {
                m_loadDirection = hit > m_focusIndex ? 1 : -1;
                scrollIndexToCenter(t, true);
                moveFocusTo(t);
            }
        }
    }
    m_downPoint.reset();
    m_isDragged = false;
}

QImage QVThumbnailView::dragImageAtIndex(qint64 index) const
{
    const QVImageFileItem::Ptr photo = itemAt(index);
    const QSize size(std::max(1, int(itemSize()) - 6), std::max(1, height() - 6));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage thumbnail = photo ? photo->thumbnailImage() : QImage();
    if (!thumbnail.isNull()) {
        QPainter painter(&image);
        drawCroppedThumbnail(painter, QRectF(image.rect()), thumbnail, photo->rotateAngle());
    }
    return image;
}

void QVThumbnailView::dragImageFileItem(qint64 index)
{
    const QVImageFileItem::Ptr photo = itemAt(index);
    if (!photo)
        return;
    const QString path = photo->filePath(QVViewerEnvironment::current().mainFileDb);
    if (path.isEmpty())
        return;
    const QRectF cell = rectOfIndex(index).adjusted(3, 3, -3, -3);
    setDragedFileItem(photo);
    auto* drag = new QDrag(this);
    auto* mimeData = new QMimeData;
    mimeData->setUrls({QUrl::fromLocalFile(path)});
    drag->setMimeData(mimeData);
    drag->setPixmap(QPixmap::fromImage(dragImageAtIndex(index)));
    drag->setHotSpot((*m_downPoint - cell.topLeft()).toPoint());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    m_downPoint.reset();
    setDragedFileItem(nullptr);
}

// ---- Decodes around the focus ---------------------------------------------------------------------

QList<QVThumbnailView::PreloadEntry> QVThumbnailView::preloadImageFileItem() const
{
    QList<PreloadEntry> window;
    const qint64 n = count();
    if (n == 0)
        return window;
    const qint64 size = std::max<qint64>(7, 3 * visibleImageViewCount());
    const qint64 f = m_focusIndex;
    auto append = [&](qint64 i) { window.append({itemAt(i), i}); };
    auto prepend = [&](qint64 i) { window.prepend({itemAt(i), i}); };
    auto full = [&] { return qint64(window.size()) >= size; };
    if (m_loadDirection < 0) {
        for (qint64 i = std::min(f, n - 1); i >= 0 && !full(); --i)
            prepend(i);
        for (qint64 i = std::max<qint64>(f + 1, 0); i < n && !full(); ++i)
            append(i);
    } else if (m_loadDirection > 0) {
        for (qint64 i = std::max<qint64>(f, 0); i < n && !full(); ++i)
            append(i);
        for (qint64 i = std::min(f - 1, n - 1); i >= 0 && !full(); --i)
            prepend(i);
    } else {
        if (f >= 0 && f < n)
            append(f);
        for (qint64 k = 1; k < size && !full(); ++k) {
            const bool after = f + k >= 0 && f + k < n;
            const bool before = f - k >= 0 && f - k < n;
            if (!after && !before)
                break;
            if (after)
                append(f + k);
            if (before && !full())
                append(f - k);
        }
    }
    return window;
}

void QVThumbnailView::tryPreloadNextOrPrevImage()
{
    platform::DelayedCalls::perform(this, kPreloadCallName, kPreloadDelayMs, [this] { _tryPreloadNextOrPrevImage(); });
}

void QVThumbnailView::_tryPreloadNextOrPrevImage()
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    QVLoadImageManager* manager = environment.loadImageManager.get();
    if (!environment.isLargeViewMode || environment.isSlideShowMode || !manager)
        return;
    const QList<PreloadEntry> window = preloadImageFileItem();
    Items keep;
    for (const PreloadEntry& entry : window)
        keep.append(entry.item);
    keep.append(visibleImageViewFileItems());
    manager->cancelAllOperationExceptContextObjs(keep);
    for (const PreloadEntry& entry : window) {
        const QVImageFileItem::Ptr& photo = entry.item;
        const bool vector = photo->isVector();
        const double scale = QVUtilities::fitInScaleForImageSize(photo->imageSize(), vector);
        bool matched = false, failed = false;
        photo->appropriateImageForScale(scale, &matched, &failed);
        // The failure marker is no match: a decode that failed, as on a slow
        // volume, is asked again, unless it ran into the time bound.
        if (matched || (failed && decodeTimedOut(photo)))
            continue;
        if (const auto existing = manager->loadImageOperationOfContextObj(photo, scale)) {
            existing->addDelegate(this);
            continue;
        }
        const QString path = photo->filePath(environment.mainFileDb);
        if (path.isEmpty())
            continue;
        manager->addLoadImageOperation(QVLoadImageOperation::fitInOperation(photo, path, scale, vector, entry.index,
                                                                            this, environment.colorSpace),
                                       true);
    }
}

bool QVThumbnailView::decodeTimedOut(const QVImageFileItem::Ptr& photo) const
{
    return photo && m_timedOutFileIds.contains(photo->fileId());
}

void QVThumbnailView::loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images,
                                        double scale, const QVImageFileItem::Ptr& contextObj, qint64 index)
{
    if (operation.timedOut() && contextObj)
        m_timedOutFileIds.insert(contextObj->fileId());
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    if (!environment.isLargeViewMode || environment.isSlideShowMode || !images || !contextObj)
        return;
    QVImageView* pane = nullptr;
    for (QVImageView* shown : visibleImageViews()) {
        if (shown->imageFileItem().get() == contextObj.get()) {
            pane = shown;
            break;
        }
    }
    const QVImageFileItem::Images& decoded = *images;
    if (!decoded || decoded->isFitIn()) {
        contextObj->addImage(decoded, scale);
        if (const auto& buffer = environment.fitInImageBufferManager) {
            Items keep = visibleImageFileItemsWithMaxCount(buffer->getBufferCount());
            keep.append(visibleImageViewFileItems());
            buffer->pushImageFileItem(contextObj, index, keep);
        }
        if (pane)
            pane->setNeedsDisplayWhenUseScrollRectFinished();
        return;
    }
    // A pane's full-size or screen-size bitmap is kept only while a pane
    // still shows its photo.
    if (!pane)
        return;
    contextObj->addImage(decoded, scale);
    if (const auto& buffer = environment.actualSizeImageBufferManager)
        buffer->pushImageFileItem(contextObj, index, visibleImageViewFileItems());
    pane->setNeedsDisplayWhenUseScrollRectFinished();
}

// ---- Stored thumbnails and builds -------------------------------------------------------------------

void QVThumbnailView::preloadThumbnail() { preloadThumbnailWithPosition(documentVisibleRect().x(), m_loadDirection); }

void QVThumbnailView::preloadThumbnailWithPosition(double position, qint64 direction)
{
    const auto queue = QVViewerEnvironment::current().preloadThumbnailOperationQueue;
    if (!queue)
        return;
    QVThumbnailScheduling::preloadBands(*queue, position, documentVisibleRect().width(), direction,
                                        [this](double from, double to) {
                                            return preloadThumbnailOperationWithTopLine(from, to);
                                        });
}

std::shared_ptr<QVPreloadThumbnailOperation> QVThumbnailView::preloadThumbnailOperationWithTopLine(
    double topLine, double bottomLine) const
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    if (count() == 0 || !environment.isLargeViewMode || environment.isSlideShowMode)
        return nullptr;
    qint64 first = 0, last = 0;
    calcVisibleForRect(QRectF(topLine, 0, bottomLine - topLine, height()), &first, &last);
    if (first < 0 || last < 0)
        return nullptr;
    last = std::min(last, count() - 1);
    QVPreloadThumbnailObjectArray objects;
    for (qint64 i = first; i <= last; ++i) {
        const QVImageFileItem::Ptr photo = itemAt(i);
        if (photo->thumbnailImage().isNull())
            objects.append(QVPreloadThumbnailObject::preloadThumbnailObjectWithImageFileItem(photo));
    }
    return QVThumbnailScheduling::preloadOperation(objects, environment.preloadThumbDb, environment.colorSpace);
}

void QVThumbnailView::adjustBuildThumb()
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    const auto queue = environment.buildThumbOperationQueue;
    if (!environment.isLargeViewMode || environment.isSlideShowMode || !queue)
        return;
    auto fileIdsIn = [this](const QRectF& rect) {
        QSet<qint64> ids;
        for (const QVImageFileItem::Ptr& photo : imageFileItemsInRect(rect))
            ids.insert(photo->fileId());
        return ids;
    };
    const QRectF visible = documentVisibleRect();
    const QRectF ahead = visible.translated(m_loadDirection == -1 ? -visible.width() : visible.width(), 0);
    using Priority = QVThumbnailScheduling::Priority;
    QVThumbnailScheduling::adjustBuildPriorities(*queue, {{fileIdsIn(visible), Priority::VeryHigh, std::nullopt},
                                                          {fileIdsIn(ahead), Priority::High, Priority::VeryHigh}});
}

void QVThumbnailView::didScroll()
{
    // The focus frame stays in the middle while the thumbnails move.
    update();
    adjustBuildThumb();
    preloadThumbnail();
}

void QVThumbnailView::buildThumbDidFinish(const std::shared_ptr<QVBuildThumbOperation>& operation)
{
    const QVViewerEnvironment environment = QVViewerEnvironment::current();
    if (!operation || !environment.isLargeViewMode)
        return;
    const qint64 fileId = operation->fileId();
    if (!environment.isSlideShowMode) {
        const Items shown = imageFileItemsInRect(documentVisibleRect());
        if (std::any_of(shown.cbegin(), shown.cend(), [fileId](const auto& p) { return p->fileId() == fileId; }))
            update();
    }
    QVImageContainerView* c = container();
    for (QVImageView* pane : visibleImageViews()) {
        const QVImageFileItem::Ptr photo = pane->imageFileItem();
        if (!photo || photo->fileId() != fileId)
            continue;
        if (m_controller->isCompareMode())
            c->syncImageViewWithImageView(pane);
        if (!environment.isSlideShowMode)
            pane->setNeedsDisplay(true);
        if (QVImageView* focus = c->focusImageView())
            focus->updateNavigationShowHide();
        m_controller->updateZoomSizeSlider();
        break;
    }
}
