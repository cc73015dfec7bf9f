#include "browser/QVImageBrowserView.h"

#include "browser/QVImageBrowserEnvironment.h"
#include "browser/QVImageBrowserGroupHeadCell.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "browser/QVThumbnailBufferManager.h"
#include "browser/QVThumbnailScheduling.h"
#include "controls/QVModalTextField.h"
#include "controls/QVScrollView.h"
#include "controls/QVThemes.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"
#include "platform/Guarded.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "scan/QVBuildThumbOperation.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kHeader = QVImageBrowserLayout::kHeaderHeight;

platform::Guarded<QPointer<QVImageBrowserView>>& mainBrowser()
{
    static platform::Guarded<QPointer<QVImageBrowserView>> browser;
    return browser;
}

QPointer<QVScrollView>& stripScrollView()
{
    static QPointer<QVScrollView> scrollView;
    return scrollView;
}

const QVGroupItem::ImageList& noPhotos()
{
    static const QVGroupItem::ImageList empty;
    return empty;
}

double distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Calls an Action of the application delegate's services.
void callDelegate(QVAppDelegateServices::Action QVAppDelegateServices::*action)
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (delegate && delegate->services().*action)
        (delegate->services().*action)(*delegate);
}

} // namespace

QVImageBrowserView::QVImageBrowserView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QVBuildThumbOperation::notificationName),
        [this](const QString&, const QVariant& object, const QVariantMap&) {
            if (const auto operation = object.value<std::shared_ptr<QVBuildThumbOperation>>())
                buildThumbDidFinish(operation);
        });
}

QVImageBrowserView::~QVImageBrowserView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    mainBrowser().update([this](QPointer<QVImageBrowserView>& browser) {
        if (browser == this)
            browser = nullptr;
    });
    if (m_dataSource && m_dataSource->browser() == this)
        m_dataSource->setBrowser(nullptr);
}

void QVImageBrowserView::setStripScrollView(QVScrollView* scrollView) { stripScrollView() = scrollView; }

bool QVImageBrowserView::isStripScrolling() const
{
    const QVScrollView* scrollView = stripScrollView();
    return scrollView && scrollView->isScrolling();
}

void QVImageBrowserView::setMainImageBrowserView(QVImageBrowserView* browser) { mainBrowser().set(browser); }

QVImageBrowserView* QVImageBrowserView::mainImageBrowserView() { return mainBrowser().get(); }

// ---- Hosting ----------------------------------------------------------------------------

void QVImageBrowserView::setScrollView(QVImageBrowserScrollArea* scrollView)
{
    m_scrollView = scrollView;
    invalidateLayout();
}

void QVImageBrowserView::setGroupTreeDataSource(QVGroupTreeDataSource* dataSource)
{
    if (m_dataSource && m_dataSource->browser() == this)
        m_dataSource->setBrowser(nullptr);
    m_dataSource = dataSource;
    if (dataSource)
        dataSource->setBrowser(this);
}

// ---- Geometry ----------------------------------------------------------------------------

QVImageBrowserLayout::Metrics QVImageBrowserView::currentMetrics() const
{
    const bool scroller = m_scrollView && m_scrollView->hasVerticalScroller();
    const double scrollerWidth = m_scrollView ? m_scrollView->verticalScrollerWidth() : 0;
    return QVImageBrowserLayout::Metrics::make(m_thumbnailSize, m_minThumbnailSize, m_maxThumbnailSize,
                                               m_thumbnailSpaceScale, m_style, width(), scroller, scrollerWidth,
                                               m_selectSize);
}

const QVImageBrowserLayout& QVImageBrowserView::layout() const
{
    if (!m_layoutValid) {
        m_layout.layOut(m_leafGroupItemArray, currentMetrics());
        m_layoutValid = true;
    }
    return m_layout;
}

double QVImageBrowserView::visibleTop() const { return m_scrollView ? m_scrollView->qvScrollPoint().y() : 0; }

double QVImageBrowserView::visibleHeight() const { return m_scrollView ? height() : 0; }

QRectF QVImageBrowserView::visibleRect() const { return QRectF(0, visibleTop(), width(), visibleHeight()); }

void QVImageBrowserView::visibleBeginIndex(QVImageBrowserIndex* beginIndex, QVImageBrowserIndex* endIndex,
                                           double* groupPos, double topLine, double bottomLine) const
{
    const Range range = visibleRange(topLine, bottomLine);
    if (beginIndex)
        *beginIndex = range.begin;
    if (endIndex)
        *endIndex = range.end;
    if (groupPos)
        *groupPos = range.groupPos;
}

void QVImageBrowserView::visibleColBeginIndex(qint64* beginCol, qint64* endCol, double leftLine,
                                              double rightLine) const
{
    const auto [first, last] = QVImageBrowserLayout::visibleColumns(leftLine, rightLine, metrics());
    if (beginCol)
        *beginCol = first;
    if (endCol)
        *endCol = last;
}

bool QVImageBrowserView::groupIndex(qint64 group, qint64* minItemIndex, qint64* maxItemIndex,
                                    const QVImageBrowserIndex& beginIndex, const QVImageBrowserIndex& endIndex) const
{
    return QVImageBrowserLayout::groupSpan(group, quint64(imageFileCountOfLeafGroup(group)), beginIndex, endIndex,
                                           minItemIndex, maxItemIndex);
}

const QVGroupItem::ImageList& QVImageBrowserView::photosOf(qint64 group) const
{
    if (group < 0 || group >= m_leafGroupItemArray.size())
        return noPhotos();
    const auto& files = m_leafGroupItemArray.at(group)->imageFiles();
    return files ? *files : noPhotos();
}

qint64 QVImageBrowserView::imageFileCountOfLeafGroup(qint64 group) const { return photosOf(group).size(); }

qint32 QVImageBrowserView::hitByPoint(const QPointF& point, const QRectF& cellRect, const QVImageBrowserIndex& index,
                                      QRectF* partRect)
{
    auto answer = [partRect](qint32 part, const QRectF& rect) {
        if (partRect)
            *partRect = rect;
        return part;
    };
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    if (!photo)
        return answer(QVImageBrowserHitNone, QRectF());
    const auto& m = metrics();
    const QRectF area = QVImageBrowserLayout::thumbnailRectWithCellRect(cellRect, m);
    QRectF image = QVImageBrowserCellPainter::imageRect(area, thumbnailForCell(photo, index), *photo, m.fitIn());
    // A small photo is hit in the 30-point square around it.
    const double least = QVImageBrowserLayout::kMinImageHeight;
    if (image.width() < least)
        image = QRectF(image.x() - std::nearbyint((least - image.width()) / 2), image.y(), least, image.height());
    if (image.height() < least)
        image = QRectF(image.x(), image.y() - std::nearbyint((least - image.height()) / 2), image.width(), least);
    auto contains = [&point](const QRectF& r) {
        return point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom();
    };
    if (contains(image))
        return answer(QVImageBrowserHitThumbnail, image);
    auto narrowed = [this](const QRectF& line, const QString& text) {
        const double w = std::min(m_painter.textWidth(text), line.width());
        return QRectF(line.x() + (line.width() - w) / 2, line.y(), w, line.height());
    };
    const quint64 style = m.style;
    if (style & QVImageBrowserStyleFileName) {
        const QRectF r = narrowed(QVImageBrowserLayout::fileNameRectWithCellRect(cellRect, style), photo->fileName());
        if (contains(r))
            return answer(QVImageBrowserHitFileName, r);
    }
    if (style & QVImageBrowserStyleImageSize) {
        const QRectF r = narrowed(QVImageBrowserLayout::imageSizeRectWithCellRect(cellRect, style),
                                  QVImageBrowserCellPainter::imageSizeText(QSizeF(1000, 1000)));
        if (contains(r))
            return answer(QVImageBrowserHitImageSize, r);
    }
    if (style & QVImageBrowserStyleFileSize) {
        const QRectF r = narrowed(QVImageBrowserLayout::fileSizeRectWithCellRect(cellRect, style),
                                  QVImageBrowserCellPainter::fileSizeText(photo->fileSize()));
        if (contains(r))
            return answer(QVImageBrowserHitFileSize, r);
    }
    return answer(QVImageBrowserHitNone, QRectF());
}

QVImageBrowserIndex QVImageBrowserView::itemIndexByPoint(const QPointF& point, qint32* part, QRectF* partRect)
{
    if (part)
        *part = QVImageBrowserHitNone;
    if (partRect)
        *partRect = QRectF();
    const Range range = visibleRange(point.y(), point.y());
    const auto [firstColumn, lastColumn] = QVImageBrowserLayout::visibleColumns(point.x(), point.x(), metrics());
    const QVImageBrowserIndex& begin = range.begin;
    const QVImageBrowserIndex& end = range.end;
    if (begin.group < 0 || end.group < 0 || firstColumn < 0 || lastColumn < 0 || begin.group != end.group
        || firstColumn != lastColumn || begin.item < 0 || end.item < 0 || begin.item + firstColumn > end.item)
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex candidate{begin.group, begin.item + firstColumn};
    const quint64 row = quint64(candidate.item) / std::max<quint64>(cellColumn(), 1);
    const QRectF cell = layout().cellRectInGroup(range.groupPos, candidate.group, row, candidate.item);
    QRectF rect;
    const qint32 hit = hitByPoint(point, cell, candidate, &rect);
    if (hit == QVImageBrowserHitNone)
        return QVImageBrowserNoIndex;
    if (part)
        *part = hit;
    if (partRect)
        *partRect = rect;
    return candidate;
}

QVImageBrowserIndex QVImageBrowserView::startIndex() const
{
    const QVImageFileItem::Ptr start = m_downImageFileItem ? m_downImageFileItem : m_shiftFileItem;
    return indexForImageFile(start);
}

QVImageBrowserIndex QVImageBrowserView::prevIndex() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    return prevIndex(startIndex());
}

QVImageBrowserIndex QVImageBrowserView::nextIndex() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    return nextIndex(startIndex());
}

QVImageBrowserIndex QVImageBrowserView::firstIndex() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex first{0, 0};
    return startIndex() == first ? QVImageBrowserNoIndex : first;
}

QVImageBrowserIndex QVImageBrowserView::lastIndex() const
{
    const qint64 n = m_leafGroupItemArray.size();
    if (n == 0)
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex last{n - 1, imageFileCountOfLeafGroup(n - 1) - 1};
    return startIndex() == last ? QVImageBrowserNoIndex : last;
}

QVImageBrowserIndex QVImageBrowserView::previousGroup() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex start = startIndex();
    if (!start.isValid())
        return {0, 0};
    return start.group > 0 ? QVImageBrowserIndex{start.group - 1, 0} : QVImageBrowserNoIndex;
}

QVImageBrowserIndex QVImageBrowserView::nextGroup() const
{
    const qint64 n = m_leafGroupItemArray.size();
    if (n == 0)
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex start = startIndex();
    if (!start.isValid())
        return {0, 0};
    return start.group < n - 1 ? QVImageBrowserIndex{start.group + 1, 0} : QVImageBrowserNoIndex;
}

QVImageBrowserIndex QVImageBrowserView::firstIndexInGroup() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex start = startIndex();
    if (!start.isValid())
        return {0, 0};
    return start.item > 0 ? QVImageBrowserIndex{start.group, 0} : QVImageBrowserNoIndex;
}

QVImageBrowserIndex QVImageBrowserView::lastIndexInGroup() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex start = startIndex();
    if (!start.isValid())
        return {0, imageFileCountOfLeafGroup(0) - 1};
    const qint64 last = imageFileCountOfLeafGroup(start.group) - 1;
    return start.item < last ? QVImageBrowserIndex{start.group, last} : QVImageBrowserNoIndex;
}

void QVImageBrowserView::gotoIndex(const QVImageBrowserIndex& index)
{
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    if (!photo)
        return;
    m_downImageFileItem = photo;
    m_shiftFileItem = photo;
    selectAll(false, true);
    photo->setIsSelected(true);
    scrollIndexToVisible(index);
    selectDidChange();
    setNeedsDisplay(true);
}

QVImageBrowserIndex QVImageBrowserView::indexForImageFile(const QVImageFileItem::Ptr& imageFile) const
{
    if (!imageFile)
        return QVImageBrowserNoIndex;
    if (!m_indexOfPhotoValid) {
        m_indexOfPhoto.clear();
        qsizetype total = 0;
        for (const QVGroupItem::Ptr& leaf : m_leafGroupItemArray)
            total += leaf->imageFiles() ? leaf->imageFiles()->size() : 0;
        m_indexOfPhoto.reserve(total);
        // Backwards, so that a photo shown twice keeps its first place.
        for (qint64 g = m_leafGroupItemArray.size() - 1; g >= 0; --g) {
            const ImageList& photos = photosOf(g);
            for (qint64 i = photos.size() - 1; i >= 0; --i)
                m_indexOfPhoto.insert(photos.at(i).get(), {g, i});
        }
        m_indexOfPhotoValid = true;
    }
    const QVImageBrowserIndex found = m_indexOfPhoto.value(imageFile.get(), QVImageBrowserNoIndex);
    if (!found.isValid() || photosOf(found.group).value(found.item) == imageFile)
        return found;
    // The groups changed under the table: walk them.
    for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
        const qsizetype i = photosOf(g).indexOf(imageFile);
        if (i >= 0)
            return {g, i};
    }
    return QVImageBrowserNoIndex;
}

QVImageFileItem::Ptr QVImageBrowserView::imageFileAtIndex(const QVImageBrowserIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    return photosOf(index.group).value(index.item);
}

quint64 QVImageBrowserView::pageItemCount() const
{
    const double height = m_scrollView ? m_scrollView->height() : this->height();
    const double rows = std::ceil(height / (cellSpace() + cellWidth()));
    return quint64(std::max(rows, 0.0)) * cellColumn();
}

void QVImageBrowserView::reset()
{
    m_shiftFileItem.reset();
    m_downImageFileItem.reset();
    m_editingNameFileItem.reset();
    m_scrollCapture.reset();
    if (m_scrollView)
        m_scrollView->scrollToPoint(QPointF(0, 0), false);
}

// ---- State -------------------------------------------------------------------------------

void QVImageBrowserView::setLeafGroupItemArray(const QVGroupItem::List& leaves)
{
    m_leafGroupItemArray = leaves;
    m_indexOfPhotoValid = false;
    invalidateLayout();
}

void QVImageBrowserView::setThumbnailSize(double thumbnailSize)
{
    if (thumbnailSize == m_thumbnailSize)
        return;
    m_thumbnailSize = thumbnailSize;
    m_selectSize = QVImageBrowserLayout::selectSize(thumbnailSize, m_minThumbnailSize, m_maxThumbnailSize);
    invalidateLayout();
}

void QVImageBrowserView::setStyle(quint64 style)
{
    m_style = style;
    invalidateLayout();
}

void QVImageBrowserView::setMinThumbnailSize(double size)
{
    m_minThumbnailSize = size;
    invalidateLayout();
}

void QVImageBrowserView::setMaxThumbnailSize(double size)
{
    m_maxThumbnailSize = size;
    invalidateLayout();
}

void QVImageBrowserView::setThumbnailSpaceScale(double scale)
{
    m_thumbnailSpaceScale = scale;
    invalidateLayout();
}

// ---- Drawing -----------------------------------------------------------------------------

void QVImageBrowserView::setNeedsDisplay(bool flag)
{
    updateBackBuffer();
    if (flag)
        update();
}

void QVImageBrowserView::setNeedsDisplayInRect(const QRectF& rect)
{
    updateBackBuffer();
    update(rect.translated(0, -visibleTop()).toAlignedRect());
}

void QVImageBrowserView::scrollBackBuffer(double top)
{
    if (m_bufferPosition < 0) {
        update();
        return;
    }
    const double d = top - m_bufferPosition;
    if (d == 0)
        return;
    const double h = height();
    if (std::abs(d) >= h - kHeader) {
        setNeedsDisplay(true);
        return;
    }
    // The band under the sticky header bar stays; the rest moves and only
    // the strip it uncovers is painted.
    scroll(0, -int(d), QRect(0, int(kHeader), width(), int(h - kHeader)));
    m_bufferPosition = top;
}

void QVImageBrowserView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const double top = visibleTop();
    m_bufferPosition = top;
    const QColor background = QVThemes::imageBrowserBackgroundColor(true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const QRect& rect : event->region()) {
        p.fillRect(rect, background);
        const QRectF dirty = QRectF(rect).translated(0, top);
        p.save();
        p.setClipRect(rect);
        p.translate(0, -top);
        drawRect(p, dirty);
        p.restore();
    }
}

void QVImageBrowserView::drawRect(QPainter& p, const QRectF& dirtyRect)
{
    const QVImageBrowserLayout& l = layout();
    const Range range = l.visibleRange(dirtyRect.top(), dirtyRect.bottom());
    if (range.begin.group < 0 || range.end.group < 0 || range.begin.group > range.end.group)
        return;
    const auto columns = qint64(std::max<quint64>(l.metrics().columns, 1));
    for (qint64 g = range.begin.group; g <= range.end.group; ++g) {
        if (l.isFolded(g))
            continue;
        qint64 first = 0, last = -1;
        if (!QVImageBrowserLayout::groupSpan(g, l.imageCount(g), range.begin, range.end, &first, &last))
            continue;
        last = std::min(last, qint64(l.imageCount(g)) - 1);
        const double top = l.groupTop(g);
        for (qint64 row = first / columns; row <= last / columns; ++row) {
            const qint64 rowEnd = std::min(last, (row + 1) * columns - 1);
            for (qint64 item = std::max(first, row * columns); item <= rowEnd; ++item) {
                const QRectF cell = l.cellRectInGroup(top, g, quint64(row), item);
                if (cell.intersects(dirtyRect))
                    drawCellRect(p, cell, {g, item}, dirtyRect);
            }
        }
    }
}

void QVImageBrowserView::drawCellRect(QPainter& p, const QRectF& cellRect, const QVImageBrowserIndex& index,
                                      const QRectF& dirtyRect)
{
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    if (!photo)
        return;
    m_painter.drawCell(p, cellRect, *photo, thumbnailForCell(photo, index), metrics(), dirtyRect, hasFocus());
}

QImage QVImageBrowserView::thumbnailForCell(const QVImageFileItem::Ptr& photo, const QVImageBrowserIndex& index) const
{
    return photo->thumbnailImageWithDatabase(QVModelServices::mainThumbDb(), &index);
}

void QVImageBrowserView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    setNeedsDisplay(true);
}

void QVImageBrowserView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    setNeedsDisplay(true);
}

// ---- Group head cells and reload ------------------------------------------------------------

void QVImageBrowserView::reloadData()
{
    m_ignoreUpdateScrollCapture = true;
    updateBackBuffer();
    m_indexOfPhotoValid = false;
    invalidateLayout();
    layout();
    if (m_scrollView)
        m_scrollView->reflectScrolledClipView();
    const double before = visibleTop();
    if (m_scrollCapture)
        scrollToCapturedPosition(m_scrollCapture);
    m_ignoreUpdateScrollCapture = false;
    const double after = visibleTop();
    if (after != before && m_scrollView)
        m_scrollView->updateScrollAmtByOffset(after - before);

    m_lastFirstGroupIndex = -1;
    for (QVImageBrowserGroupHeadCell* cell : std::as_const(m_visibleGroupHeadCells))
        groupHeadCellToBuffer(cell);
    m_visibleGroupHeadCells.clear();

    preloadThumbnailWithPosition(after, m_scrollDirection ? -1 : 1);
    adjustBuildThumb();
    updateGroupHeadCell();
    Q_EMIT itemCountDidChange(qint64(itemCount(true)));
    setNeedsDisplay(true);
}

void QVImageBrowserView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBackBuffer();
    invalidateLayout();
    if (event->oldSize().width() != event->size().width())
        reloadData();
    else
        updateGroupHeadCell();
    if (const auto buffer = QVImageBrowserEnvironment::current().thumbnailBufferManager)
        buffer->setBufferCount(3 * pageItemCount());
}

void QVImageBrowserView::groupHeadCellToBuffer(QVImageBrowserGroupHeadCell* cell)
{
    if (!cell)
        return;
    m_groupHeadCellBuffer.append(cell);
    cell->hide();
}

QVImageBrowserGroupHeadCell* QVImageBrowserView::groupHeadCellForUseWithFrame(const QRect& frame)
{
    QVImageBrowserGroupHeadCell* cell = nullptr;
    if (!m_groupHeadCellBuffer.isEmpty()) {
        cell = m_groupHeadCellBuffer.takeLast();
        cell->setGeometry(frame);
    } else {
        cell = new QVImageBrowserGroupHeadCell(frame, QVImageBrowserEnvironment::current().isDuplicatesView(), this,
                                               this);
    }
    cell->show();
    cell->raise();
    return cell;
}

void QVImageBrowserView::updateGroupHeadCell()
{
    const QRectF visible = visibleRect();
    const Range range = visibleRange(visible.top(), visible.bottom());
    const bool shown = range.begin.group >= 0 && range.end.group >= 0 && range.begin.group <= range.end.group;

    // Recycle the bars of groups that left the view.
    QList<QVImageBrowserGroupHeadCell*> kept;
    qint64 firstKept = -1;
    for (qsizetype k = 0; k < m_visibleGroupHeadCells.size(); ++k) {
        const qint64 group = m_lastFirstGroupIndex + k;
        if (shown && group >= range.begin.group && group <= range.end.group) {
            if (kept.isEmpty())
                firstKept = group;
            kept.append(m_visibleGroupHeadCells.at(k));
        } else {
            groupHeadCellToBuffer(m_visibleGroupHeadCells.at(k));
        }
    }
    m_visibleGroupHeadCells = kept;
    m_lastFirstGroupIndex = kept.isEmpty() ? -1 : firstKept;
    if (!shown)
        return;

    const int width = int(contentWidth());
    const QRect frame(0, 0, width, int(kHeader));
    while (m_lastFirstGroupIndex > range.begin.group) {
        --m_lastFirstGroupIndex;
        m_visibleGroupHeadCells.prepend(groupHeadCellForUseWithFrame(frame));
    }
    m_lastFirstGroupIndex = range.begin.group;
    while (m_visibleGroupHeadCells.size() < range.end.group - range.begin.group + 1)
        m_visibleGroupHeadCells.append(groupHeadCellForUseWithFrame(frame));

    const bool duplicates = QVImageBrowserEnvironment::current().isDuplicatesView();
    const QVImageBrowserLayout& l = layout();
    double pos = range.groupPos;
    for (qsizetype k = 0; k < m_visibleGroupHeadCells.size(); ++k) {
        QVImageBrowserGroupHeadCell* cell = m_visibleGroupHeadCells.at(k);
        const qint64 group = m_lastFirstGroupIndex + k;
        const double bottom = pos + kHeader + (l.isFolded(group) ? 0 : l.groupHeight(group));
        cell->setGroupItem(m_leafGroupItemArray.at(group));
        cell->setIsDuplicateGroup(duplicates);
        double y = pos;
        if (k == 0) {
            cell->setSeperatorLineFlag(QVBarEdgeBottom);
            y = std::trunc(visible.top());
            if (y + kHeader > bottom + 1)
                y = bottom + 1 - kHeader;
        } else {
            cell->setSeperatorLineFlag(l.isFolded(group - 1) ? QVBarEdgeBottom : QVBarEdgeTop | QVBarEdgeBottom);
        }
        const QRect geometry(QPoint(0, int(std::floor(y - visible.top()))), QSize(width, int(kHeader)));
        if (cell->geometry() != geometry) {
            cell->setGeometry(geometry);
            // Its pixels moved with the scrolled band: it draws itself again.
            cell->update();
        }
        pos = bottom;
    }
}

void QVImageBrowserView::setNeedsDisplayGroupCell(bool flag)
{
    if (!flag)
        return;
    for (QVImageBrowserGroupHeadCell* cell : std::as_const(m_visibleGroupHeadCells))
        cell->update();
}

bool QVImageBrowserView::autoSelectDuplicateGroupItem(const QVGroupItem::Ptr& groupItem)
{
    if (!groupItem || !groupItem->imageFiles() || groupItem->imageFiles()->size() < 2)
        return false;
    const ImageList photos = *groupItem->imageFiles();
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    if (!environment.autoMarkRules)
        return false;
    QVariantMap option;
    QVImageFileItem::Ptr keep = photos.first();
    bool changed = false;
    for (qsizetype k = 1; k < photos.size(); ++k) {
        const QVImageFileItem::Ptr& photo = photos.at(k);
        const QVImageFileItem::Ptr marked =
            environment.autoMarkRules->autoMarkImageFileItem(keep, photo, environment.mainFileDb.get(), &option);
        if (marked && !marked->isSelected()) {
            marked->setIsSelected(true);
            changed = true;
        }
        if (marked == keep)
            keep = photo;
        if (keep->isSelected()) {
            keep->setIsSelected(false);
            changed = true;
        }
    }
    return changed;
}

bool QVImageBrowserView::autoSelectAllDuplicateGroupItem()
{
    bool changed = false;
    for (const QVGroupItem::Ptr& leaf : std::as_const(m_leafGroupItemArray))
        changed = autoSelectDuplicateGroupItem(leaf) || changed;
    return changed;
}

// ---- Thumbnail scheduling ---------------------------------------------------------------------

void QVImageBrowserView::forEachPhotoInSpan(
    double topLine, double bottomLine,
    const std::function<void(qint64 group, qint64 item, const QVImageFileItem::Ptr&)>& fn) const
{
    const Range range = visibleRange(topLine, bottomLine);
    if (range.begin.group < 0 || range.end.group < 0 || range.begin.group > range.end.group)
        return;
    for (qint64 g = range.begin.group; g <= range.end.group; ++g) {
        const ImageList& photos = photosOf(g);
        qint64 first = 0, last = -1;
        if (!QVImageBrowserLayout::groupSpan(g, quint64(photos.size()), range.begin, range.end, &first, &last))
            continue;
        last = std::min(last, qint64(photos.size()) - 1);
        for (qint64 i = first; i <= last; ++i)
            fn(g, i, photos.at(i));
    }
}

QList<QVGroupItemData*> QVImageBrowserView::visibleGroupListRows(bool beyond) const
{
    QList<QVGroupItemData*> rows;
    QVOutlineView* view = m_dataSource ? m_dataSource->outlineView() : nullptr;
    if (!view)
        return rows;
    const QVScrollView* scroll = m_dataSource->scrollView();
    const int top = scroll ? int(scroll->qvScrollPoint().y()) : 0;
    const int height = scroll ? scroll->viewport()->height() : view->viewport()->height();
    QList<QModelIndex> visible;
    for (QModelIndex row = view->indexAt(QPoint(1, top)); row.isValid() && view->visualRect(row).top() < top + height;
         row = view->indexBelow(row))
        visible.append(row);
    if (!beyond) {
        for (const QModelIndex& row : std::as_const(visible))
            rows.append(QVGroupTreeDataSource::dataForIndex(row));
    } else if (!visible.isEmpty()) {
        // Up to five rows past the visible ones in the list's last scroll
        // direction.
        QList<QModelIndex> more;
        const bool up = m_dataSource->outlineViewDirection();
        QModelIndex row = up ? view->indexAbove(visible.first()) : view->indexBelow(visible.last());
        for (; row.isValid() && more.size() < 5; row = up ? view->indexAbove(row) : view->indexBelow(row))
            up ? more.prepend(row) : more.append(row);
        for (const QModelIndex& index : std::as_const(more))
            rows.append(QVGroupTreeDataSource::dataForIndex(index));
    }
    rows.removeAll(nullptr);
    return rows;
}

namespace {

// The first photo of the node that now carries a group-list row's data.
QVImageFileItem::Ptr firstPhotoOfRow(const QVGroupItemData* data)
{
    const QVGroupItem::Ptr node = data ? data->groupItem() : nullptr;
    if (!node || !node->imageFiles() || node->imageFiles()->isEmpty())
        return nullptr;
    return node->imageFiles()->first();
}

std::shared_ptr<QVPreloadThumbnailOperation> preloadOperation(const QVPreloadThumbnailObjectArray& objects)
{
    return QVThumbnailScheduling::preloadOperation(objects, QVImageBrowserEnvironment::current().preloadThumbDb,
                                                   QVModelServices::mainWindowColorSpace());
}

} // namespace

void QVImageBrowserView::preloadThumbnail()
{
    if (QVImageBrowserEnvironment::current().isLargeViewMode)
        return;
    preloadThumbnailWithPosition(visibleTop(), m_scrollDirection ? -1 : 1);
}

void QVImageBrowserView::preloadThumbnailWithPosition(double position, qint64 flag)
{
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    const auto queue = environment.preloadThumbnailOperationQueue;
    if (!queue)
        return;
    QVThumbnailScheduling::preloadBands(*queue, position, visibleHeight(), flag, [this](double top, double bottom) {
        return preloadThumbnailOperationWithTopLine(top, bottom);
    });
    if (environment.isDuplicatesView() && !environment.isLargeViewMode) {
        QVPreloadThumbnailObjectArray objects;
        for (const QVGroupItemData* row : visibleGroupListRows(true)) {
            const QVImageFileItem::Ptr photo = firstPhotoOfRow(row);
            if (photo && photo->thumbnailImage().isNull())
                objects.append(QVPreloadThumbnailObject::preloadThumbnailObjectWithImageFileItem(photo));
        }
        if (const auto operation = preloadOperation(objects))
            queue->addOperation(operation);
    }
}

std::shared_ptr<QVPreloadThumbnailOperation> QVImageBrowserView::preloadThumbnailOperationWithTopLine(
    double topLine, double bottomLine) const
{
    if (QVImageBrowserEnvironment::current().isLargeViewMode)
        return nullptr;
    QVPreloadThumbnailObjectArray objects;
    forEachPhotoInSpan(topLine, bottomLine, [&objects](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (photo->thumbnailImage().isNull())
            objects.append(QVPreloadThumbnailObject::preloadThumbnailObjectWithImageFileItem(photo));
    });
    return preloadOperation(objects);
}

void QVImageBrowserView::adjustBuildThumb()
{
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    const auto queue = environment.buildThumbOperationQueue;
    if (environment.isLargeViewMode || !queue || queue->operationCount() == 0)
        return;
    auto photosBetween = [this](double top, double bottom) {
        QSet<qint64> ids;
        forEachPhotoInSpan(top, bottom,
                           [&ids](qint64, qint64, const QVImageFileItem::Ptr& photo) { ids.insert(photo->fileId()); });
        return ids;
    };
    const double y = visibleTop(), h = visibleHeight();
    using Priority = platform::Operation::Priority;
    QList<QVThumbnailScheduling::Raise> raises{
        {photosBetween(y, y + h), Priority::VeryHigh, std::nullopt},
        {m_scrollDirection ? photosBetween(y - h, y) : photosBetween(y + h, y + 2 * h), Priority::High,
         Priority::VeryHigh}};
    if (environment.isDuplicatesView()) {
        QSet<qint64> ids;
        for (const QVGroupItemData* row : visibleGroupListRows(false))
            if (const QVImageFileItem::Ptr photo = firstPhotoOfRow(row))
                ids.insert(photo->fileId());
        raises.append({ids, Priority::High, Priority::VeryHigh});
    }
    QVThumbnailScheduling::adjustBuildPriorities(*queue, raises);
}

void QVImageBrowserView::preloadThumbnailFinished(const QVPreloadThumbnailObject::Ptr& object)
{
    if (!object || object->thumbnailRef().isNull())
        return;
    object->applyToImageFileItem();
}

void QVImageBrowserView::buildThumbDidFinish(const std::shared_ptr<QVBuildThumbOperation>& operation)
{
    if (!operation)
        return;
    const qint64 fileId = operation->fileId();
    if (operation->isRebuild()) {
        for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
            for (const QVImageFileItem::Ptr& photo : photosOf(g)) {
                if (photo->fileId() != fileId)
                    continue;
                photo->clearFitInImage();
                photo->clearUnFitInImages();
                photo->clearThumbnailRef();
                break;
            }
        }
    }
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    if (environment.isLargeViewMode)
        return;
    bool visible = false;
    const QRectF shown = visibleRect();
    forEachPhotoInSpan(shown.top(), shown.bottom(), [&visible, fileId](qint64, qint64, const QVImageFileItem::Ptr& p) {
        visible = visible || p->fileId() == fileId;
    });
    if (visible)
        setNeedsDisplay(true);
    if (environment.isDuplicatesView() && m_dataSource && m_dataSource->outlineView()) {
        for (const QVGroupItemData* row : visibleGroupListRows(false)) {
            const QVImageFileItem::Ptr photo = firstPhotoOfRow(row);
            if (photo && photo->fileId() == fileId) {
                m_dataSource->outlineView()->viewport()->update();
                break;
            }
        }
    }
}

// ---- Scroll capture and scroll sync -------------------------------------------------------------

QVImageBrowserViewScrollCapture::Ptr QVImageBrowserView::captureScrollWithMode(qint32 mode) const
{
    const QRectF v = visibleRect();
    auto capture = [](const QVGroupItem::Ptr& group, const QVImageFileItem::Ptr& photo, double offset) {
        return QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
            QVImageBrowserViewScrollCapture::Anchor, group, photo, offset);
    };
    auto endCapture = [] {
        return QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
            QVImageBrowserViewScrollCapture::End, nullptr, nullptr, 0);
    };
    if (m_editingNameFileItem) {
        const QVImageBrowserIndex index = indexForImageFile(m_editingNameFileItem);
        if (!index.isValid())
            return nullptr;
        const QRectF cell = cellRectAtIndex(index);
        return capture(m_leafGroupItemArray.at(index.group), m_editingNameFileItem,
                       v.top() - (cell.top() + cell.height() / 2));
    }
    const QVImageBrowserLayout& l = layout();
    const auto columns = qint64(std::max<quint64>(l.metrics().columns, 1));
    switch (mode) {
    case CaptureFirstSelected: {
        const QVImageBrowserIndex index = firstSelectItem(false);
        if (!index.isValid())
            return nullptr;
        return capture(m_leafGroupItemArray.at(index.group), imageFileAtIndex(index), -v.height() / 2);
    }
    case CaptureFirstUnselected: {
        const Range range = l.visibleRange(v.top(), v.bottom());
        if (range.begin.group < 0 || m_leafGroupItemArray.isEmpty())
            return endCapture();
        bool passed = false;
        for (qint64 g = range.begin.group; g < l.groupCount(); ++g) {
            if (l.isFolded(g))
                continue;
            qint64 first = 0;
            if (g == range.begin.group) {
                if (range.begin.item < -1)
                    continue;
                first = std::max<qint64>(range.begin.item, 0);
            }
            const ImageList& photos = photosOf(g);
            for (qint64 i = first; i < photos.size(); ++i) {
                if (photos.at(i)->isSelected()) {
                    passed = true;
                    continue;
                }
                const QRectF cell = l.cellRectInGroup(l.groupTop(g), g, quint64(i / columns), i);
                const double offset = passed ? -(std::nearbyint(cell.height() / 2) + kHeader)
                                             : v.top() - (cell.top() + cell.height() / 2);
                return capture(m_leafGroupItemArray.at(g), photos.at(i), offset);
            }
        }
        return endCapture();
    }
    case CaptureNearest: {
        const Range range = l.visibleRange(v.top(), v.bottom());
        if (range.begin.group < 0 || range.end.group < 0
            || QVImageBrowserIndex::compare(range.begin, range.end) < 0)
            return nullptr;
        const QPointF centre = v.center();
        double best = std::numeric_limits<double>::max();
        qint64 bestGroup = -1;
        QVImageFileItem::Ptr bestPhoto;
        double bestY = 0;
        auto consider = [&](double score, qint64 group, const QVImageFileItem::Ptr& photo, double y) {
            if (score < best) {
                best = score;
                bestGroup = group;
                bestPhoto = photo;
                bestY = y;
            }
        };
        for (qint64 g = range.begin.group; g <= range.end.group; ++g) {
            const double top = l.groupTop(g);
            if (!(g == range.begin.group && range.begin.item != -1)) {
                const QPointF header(l.metrics().contentWidth / 2, top + kHeader / 2);
                consider(100000 * distance(header, centre), g, nullptr, header.y());
            }
            qint64 first = 0, last = -1;
            if (l.isFolded(g)
                || !QVImageBrowserLayout::groupSpan(g, l.imageCount(g), range.begin, range.end, &first, &last))
                continue;
            last = std::min(last, qint64(l.imageCount(g)) - 1);
            const ImageList& photos = photosOf(g);
            for (qint64 i = first; i <= last; ++i) {
                const QRectF cell = l.cellRectInGroup(top, g, quint64(i / columns), i);
                const double d = distance(cell.center(), centre);
                consider(photos.at(i)->isSelected() ? d : 100000 * d, g, photos.at(i), cell.center().y());
            }
        }
        if (bestGroup < 0)
            return nullptr;
        return capture(m_leafGroupItemArray.at(bestGroup), bestPhoto, v.top() - bestY);
    }
    default:
        return nullptr;
    }
}

void QVImageBrowserView::scrollToCapturedPosition(const QVImageBrowserViewScrollCapture::Ptr& capture)
{
    if (!capture || !m_scrollView)
        return;
    const double x = m_scrollView->qvScrollPoint().x();
    if (capture->type() == QVImageBrowserViewScrollCapture::End) {
        m_scrollView->scrollToPoint(QPointF(x, m_scrollView->documentSize().height()), false);
        return;
    }
    if (capture->type() != QVImageBrowserViewScrollCapture::Anchor)
        return;
    QVGroupItem::Ptr group;
    if (const QVImageFileItem::Ptr& photo = capture->imageFileItem())
        group = groupItemOfImageFileItem(photo);
    else if (capture->groupItem() && capture->groupItem()->data())
        group = capture->groupItem()->data()->groupItem();
    if (!group)
        return;
    const double top = groupItemPosition(group);
    if (top < 0)
        return;
    double centre = top + kHeader / 2;
    if (const QVImageFileItem::Ptr& photo = capture->imageFileItem()) {
        const qint64 g = m_leafGroupItemArray.indexOf(group);
        const qsizetype i = photosOf(g).indexOf(photo);
        if (i < 0)
            return;
        const quint64 row = quint64(i) / std::max<quint64>(cellColumn(), 1);
        centre = layout().cellRectInGroup(top, g, row, i).center().y();
    }
    const double target = centre + capture->offset();
    if (visibleTop() != target)
        m_scrollView->scrollToPoint(QPointF(x, target), false);
}

void QVImageBrowserView::scrollIndexToVisible(const QVImageBrowserIndex& index)
{
    const QRectF cell = cellRectAtIndex(index);
    if (cell.isEmpty() || !m_scrollView)
        return;
    const QRectF r = cell.adjusted(0, -kHeader, 0, kHeader);
    const QRectF v = visibleRect();
    double d = 0;
    if (r.top() < v.top())
        d = v.top() - r.top();
    else if (r.bottom() > v.bottom())
        d = v.bottom() - r.bottom();
    if (d == 0)
        return;
    const double size = m_thumbnailSize > 0 ? m_thumbnailSize : 1;
    m_scrollView->scrollToPoint(QPointF(m_scrollView->qvScrollPoint().x(), v.top() - d),
                                std::nearbyint(std::abs(d) / size) < 50);
}

double QVImageBrowserView::groupItemPosition(const QVGroupItem::Ptr& groupItem) const
{
    const qint64 g = groupItem ? m_leafGroupItemArray.indexOf(groupItem) : -1;
    return g < 0 ? -1 : layout().groupTop(g);
}

QVGroupItem::Ptr QVImageBrowserView::groupItemOfImageFileItem(const QVImageFileItem::Ptr& imageFile) const
{
    const QVImageBrowserIndex index = indexForImageFile(imageFile);
    return index.isValid() ? m_leafGroupItemArray.at(index.group) : nullptr;
}

void QVImageBrowserView::didScroll()
{
    if (!m_ignoreUpdateScrollCapture)
        m_scrollCapture = captureScrollWithMode(CaptureNearest);
    const double y = visibleTop();
    m_scrollDirection = y < m_oldScrollPosition;
    m_oldScrollPosition = y;
    scrollBackBuffer(y);
    preloadThumbnailWithPosition(y, m_scrollDirection ? -1 : 1);
    adjustBuildThumb();
    updateGroupHeadCell();
    if (!m_ignoreScrollGroupOutlineView)
        syncSelectForGroupOutlineView();
}

void QVImageBrowserView::syncSelectForGroupOutlineView()
{
    if (!m_dataSource)
        return;
    const QRectF v = visibleRect();
    const Range range = visibleRange(v.top(), v.bottom());
    if (range.begin.group < 0)
        return;
    const bool old = m_dataSource->ignoreSelectionChanged();
    m_dataSource->setIgnoreSelectionChanged(true);
    m_dataSource->selectAndVisibleWithGroupItem(m_leafGroupItemArray.at(range.begin.group));
    m_dataSource->setIgnoreSelectionChanged(old);
}

// ---- Selection ------------------------------------------------------------------------------------

void QVImageBrowserView::visitPhotos(
    bool includeCollapse, const std::function<bool(qint64 group, qint64 item, const QVImageFileItem::Ptr&)>& fn) const
{
    for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
        const QVGroupItem::Ptr& leaf = m_leafGroupItemArray.at(g);
        if (!includeCollapse && leaf->data() && leaf->data()->isCollapsedForBrowser())
            continue;
        const ImageList& photos = photosOf(g);
        for (qint64 i = 0; i < photos.size(); ++i)
            if (!fn(g, i, photos.at(i)))
                return;
    }
}

bool QVImageBrowserView::selectAll(bool select, bool includeCollapse)
{
    bool changed = false;
    visitPhotos(includeCollapse, [&](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (photo->isSelected() != select) {
            photo->setIsSelected(select);
            changed = true;
        }
        return true;
    });
    return changed;
}

bool QVImageBrowserView::selectAllInSameGroup()
{
    bool changed = false;
    for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
        const ImageList& photos = photosOf(g);
        if (std::none_of(photos.cbegin(), photos.cend(), [](const auto& p) { return p->isSelected(); }))
            continue;
        for (const QVImageFileItem::Ptr& photo : photos) {
            if (!photo->isSelected()) {
                photo->setIsSelected(true);
                changed = true;
            }
        }
    }
    return changed;
}

bool QVImageBrowserView::selectAllInSameFolder()
{
    QSet<qint64> folders;
    visitPhotos(true, [&folders](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (photo->isSelected())
            folders.insert(photo->folderId());
        return true;
    });
    if (folders.isEmpty())
        return false;
    bool changed = false;
    visitPhotos(true, [&](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (!photo->isSelected() && folders.contains(photo->folderId())) {
            photo->setIsSelected(true);
            changed = true;
        }
        return true;
    });
    return changed;
}

bool QVImageBrowserView::selectAllInSameGroupAndFolder()
{
    bool changed = false;
    for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
        const ImageList& photos = photosOf(g);
        QSet<qint64> folders;
        for (const QVImageFileItem::Ptr& photo : photos)
            if (photo->isSelected())
                folders.insert(photo->folderId());
        if (folders.isEmpty())
            continue;
        for (const QVImageFileItem::Ptr& photo : photos) {
            if (!photo->isSelected() && folders.contains(photo->folderId())) {
                photo->setIsSelected(true);
                changed = true;
            }
        }
    }
    return changed;
}

bool QVImageBrowserView::selectFrom(const QVImageBrowserIndex& from, const QVImageBrowserIndex& to, bool select,
                                    bool includeCollapse)
{
    if (from.group < 0 || to.group < 0)
        return false;
    const bool ordered = QVImageBrowserIndex::compare(from, to) >= 0;
    const QVImageBrowserIndex& begin = ordered ? from : to;
    const QVImageBrowserIndex& end = ordered ? to : from;
    bool changed = false;
    const qint64 lastGroup = std::min<qint64>(end.group, m_leafGroupItemArray.size() - 1);
    for (qint64 g = begin.group; g <= lastGroup; ++g) {
        const QVGroupItem::Ptr& leaf = m_leafGroupItemArray.at(g);
        if (!includeCollapse && leaf->data() && leaf->data()->isCollapsedForBrowser())
            continue;
        const ImageList& photos = photosOf(g);
        qint64 first = 0, last = -1;
        if (!QVImageBrowserLayout::groupSpan(g, quint64(photos.size()), begin, end, &first, &last))
            continue;
        last = std::min(last, qint64(photos.size()) - 1);
        for (qint64 i = first; i <= last; ++i) {
            if (photos.at(i)->isSelected() != select) {
                photos.at(i)->setIsSelected(select);
                changed = true;
            }
        }
    }
    return changed;
}

void QVImageBrowserView::storeCommandSelect(bool includeCollapse)
{
    visitPhotos(includeCollapse, [](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        photo->setStoredSelect(photo->isSelected());
        return true;
    });
}

quint64 QVImageBrowserView::selectCount(bool includeCollapse) const
{
    quint64 count = 0;
    visitPhotos(includeCollapse, [&count](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        count += photo->isSelected() ? 1 : 0;
        return true;
    });
    return count;
}

bool QVImageBrowserView::hasSelect(bool includeCollapse) const
{
    return firstSelectItem(includeCollapse).isValid();
}

quint64 QVImageBrowserView::itemCount(bool includeCollapse) const
{
    quint64 count = 0;
    for (const QVGroupItem::Ptr& leaf : m_leafGroupItemArray) {
        if (!includeCollapse && leaf->data() && leaf->data()->isCollapsedForBrowser())
            continue;
        count += leaf->imageFiles() ? quint64(leaf->imageFiles()->size()) : 0;
    }
    return count;
}

QVImageBrowserView::ImageList QVImageBrowserView::selectedFileArray(bool includeCollapse) const
{
    ImageList selected;
    visitPhotos(includeCollapse, [&selected](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (photo->isSelected())
            selected.append(photo);
        return true;
    });
    return selected;
}

QStringList QVImageBrowserView::selectedFilePath(bool includeCollapse) const
{
    QStringList paths;
    QVDatabase* db = QVImageBrowserEnvironment::current().mainFileDb.get();
    QVImageFileItem::FolderCache folders;
    visitPhotos(includeCollapse, [&](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        if (photo->isSelected()) {
            const QString path = photo->filePath(db, folders);
            if (!path.isEmpty())
                paths.append(path);
        }
        return true;
    });
    return paths;
}

QList<QVGroupItem::Chain> QVImageBrowserView::selectedFileGroupTreeArray(const ChainFilter& filter,
                                                                        bool includeCollapse) const
{
    QList<QVGroupItem::Chain> chains;
    for (const QVGroupItem::Ptr& leaf : m_leafGroupItemArray) {
        if (!includeCollapse && leaf->data() && leaf->data()->isCollapsedForBrowser())
            continue;
        ImageList taken;
        if (const auto& photos = leaf->imageFiles())
            for (const QVImageFileItem::Ptr& photo : *photos)
                if (filter && filter(leaf, photo))
                    taken.append(photo);
        if (taken.isEmpty())
            continue;
        QVGroupItem::Chain chain;
        const QVGroupItem::Ptr copy = QVGroupItem::groupItemWithParent(nullptr, leaf->data());
        copy->setImageFiles(taken);
        chain.append(copy);
        for (QVGroupItem::Ptr parent = leaf->parent(); parent; parent = parent->parent())
            chain.prepend(QVGroupItem::groupItemWithParent(nullptr, parent->data()));
        chains.append(chain);
    }
    return chains;
}

void QVImageBrowserView::enumerateFileItemUsingBlock(const EnumerateBlock& block) const
{
    if (!block)
        return;
    bool stop = false;
    visitPhotos(true, [&](qint64 g, qint64, const QVImageFileItem::Ptr& photo) {
        block(m_leafGroupItemArray.at(g), photo, &stop);
        return !stop;
    });
}

QVImageBrowserIndex QVImageBrowserView::firstSelectItem(bool includeCollapse) const
{
    QVImageBrowserIndex found = QVImageBrowserNoIndex;
    visitPhotos(includeCollapse, [&found](qint64 g, qint64 i, const QVImageFileItem::Ptr& photo) {
        if (!photo->isSelected())
            return true;
        found = {g, i};
        return false;
    });
    return found;
}

void QVImageBrowserView::selectDidChange()
{
    m_scrollCapture = captureScrollWithMode(CaptureNearest);
    Q_EMIT selectionDidChange();
}

// ---- Entering the large view ----------------------------------------------------------------------

void QVImageBrowserView::enterToLargeView(const QVImageBrowserIndex& index, const std::optional<ImageList>& list)
{
    const QVImageFileItem::Ptr focus = imageFileAtIndex(index);
    if (!focus || !m_largeViewEntryHandler)
        return;
    LargeViewEntry entry;
    entry.index = index;
    entry.groupItem = m_leafGroupItemArray.at(index.group);
    entry.groupFileItems = photosOf(index.group);
    entry.focusFileItem = focus;
    const ImageList strip = list ? *list : selectedFileArray(false);
    selectAll(false, true);
    if (strip.size() < 2) {
        entry.stripGroupItem = entry.groupItem;
        entry.stripFileItems = entry.groupFileItems;
    } else {
        entry.stripFileItems = strip;
    }
    m_largeViewEntryHandler(entry);
}

void QVImageBrowserView::enterToLargeViewWithSelectedFileItem(const ImageList& list)
{
    if (list.isEmpty())
        return;
    const QVImageBrowserIndex index = indexForImageFile(list.first());
    if (index.isValid())
        enterToLargeView(index, list);
}

// ---- The in-place rename field -----------------------------------------------------------------------

void QVImageBrowserView::textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text)
{
    m_editFileNameTextField = nullptr;
    Q_EMIT fileNameEditDidFinish(field, modalTag, text);
}

// ---- QVGroupTreeBrowser ------------------------------------------------------------------------------------

bool QVImageBrowserView::isScrolling() const { return m_scrollView && m_scrollView->isScrolling(); }

double QVImageBrowserView::scrollPointY() const { return visibleTop(); }

void QVImageBrowserView::scrollToPosition(double y, bool animation)
{
    if (m_scrollView)
        m_scrollView->scrollToPosition(y, animation);
}

void QVImageBrowserView::updateImageBrowserViewData(const QVGroupItem::List& leaves)
{
    setLeafGroupItemArray(leaves);
    reloadData();
}

void QVImageBrowserView::updateLargeViewData() { callDelegate(&QVAppDelegateServices::updateLargeViewData); }

void QVImageBrowserView::updateImageBrowserTipView()
{
    callDelegate(&QVAppDelegateServices::updateImageBrowserTipView);
}

void QVImageBrowserView::updateScrollCapture() { m_scrollCapture = captureScrollWithMode(CaptureNearest); }

void QVImageBrowserView::updateInfo() { Q_EMIT infoNeedsUpdate(); }
