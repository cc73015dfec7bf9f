/*
 * Draws the photos of the leaf groups as a scrolling grid and turns keys, mouse and gestures into
 * selection, renames, drags, menus and the large view. The widget covers just the shown part, so
 * document points are widget points plus visibleTop, and layout() maps between indexes and
 * document rectangles. New leaves come in through updateImageBrowserViewData, whose reloadData
 * lays out again, puts the view back at the captured place and renews the head bars. A scroll runs
 * through didScroll, which captures the place, moves the painted pixels, schedules thumbnails and
 * places the bars. Selection lives in the photos themselves, so code that changes it must call
 * selectDidChange or didChangeSelection afterwards.
 */
#include "browser/QVImageBrowserView.h"
#include "browser/QVContextMenu.h"

#include "browser/QVImageBrowserEnvironment.h"
#include "browser/QVImageBrowserGroupHeadCell.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "browser/QVThumbnailBufferManager.h"
#include "browser/QVThumbnailScheduling.h"
#include "controls/ImageAndTextCell.h"
#include "controls/QVModalTextField.h"
#include "controls/QVScrollView.h"
#include "controls/QVThemes.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateMainWindow.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"
#include "platform/Guarded.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "scan/QVBuildThumbOperation.h"
#include "scan/QVThumbnailDecodeAhead.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSet>
#include <QUrl>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The height of a group's head bar in points. The sticky band, the anchors of a scroll capture and
// the margin of scrollIndexToVisible are all worked out with it, so they agree with the layout.
constexpr double kHeader = QVImageBrowserLayout::kHeaderHeight;

// A static inside a function is built at its first use, so no start-up order matters. The guard
// serves its readers and writers, and the QPointer becomes null by itself when the browser is
// destroyed.
platform::Guarded<QPointer<QVImageBrowserView>>& mainBrowser()
{
    static platform::Guarded<QPointer<QVImageBrowserView>> browser;
    return browser;
}

// One strip scroll view for the whole program, shared by all browsers. Held weakly: once it is
// destroyed, isStripScrolling answers false.
QPointer<QVScrollView>& stripScrollView()
{
    static QPointer<QVScrollView> scrollView;
    return scrollView;
}

// photosOf answers by reference, so it needs a list that outlives the call when a group is out of
// range or has no photos.
const QVGroupItem::ImageList& noPhotos()
{
    static const QVGroupItem::ImageList empty;
    return empty;
}

double distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Calls an Action of the application delegate's services.
void callDelegate(QVAppDelegateServices::Action QVAppDelegateServices::*action)
{
    // Both a missing delegate and an action that was not set are passed over silently, so the
    // browser can run without the application around it.
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (delegate && delegate->services().*action)
        (delegate->services().*action)(*delegate);
}

} // namespace

QVImageBrowserView::QVImageBrowserView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserView"));
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill each
    // rectangle of the region before it draws cells, or old pixels would stay between them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QVBuildThumbOperation::notificationName),
        [this](const QString&, const QVariant& object, const QVariantMap&) {
            // The operation travels as a shared pointer inside the variant. An object of another
            // type converts to null and is ignored.
            if (const auto operation = object.value<std::shared_ptr<QVBuildThumbOperation>>())
                buildThumbDidFinish(operation);
        });
}

// The timer's callback and the observer both hold this, so they are taken back before the members
// go. The main browser and the data source's browser are cleared only where they still name this
// view, because another browser may have taken over the role since.
QVImageBrowserView::~QVImageBrowserView()
{
    stopSelectTimer();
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
    // The vertical scroller and its width are part of the metrics, so a layout made for another
    // scroll view no longer fits.
    m_scrollView = scrollView;
    invalidateLayout();
}

void QVImageBrowserView::setGroupTreeDataSource(QVGroupTreeDataSource* dataSource)
{
    // The old data source is let go only if it still points here. One that was already handed to
    // another browser keeps that browser.
    if (m_dataSource && m_dataSource->browser() == this)
        m_dataSource->setBrowser(nullptr);
    m_dataSource = dataSource;
    if (dataSource)
        dataSource->setBrowser(this);
}

// ---- Geometry ----------------------------------------------------------------------------

QVImageBrowserLayout::Metrics QVImageBrowserView::currentMetrics() const
{
    // Everything the layout depends on is gathered here. A member read here that changes without
    // invalidateLayout leaves layout() answering with the old geometry.
    const bool scroller = m_scrollView && m_scrollView->hasVerticalScroller();
    const double scrollerWidth = m_scrollView ? m_scrollView->verticalScrollerWidth() : 0;
    return QVImageBrowserLayout::Metrics::make(m_thumbnailSize, m_minThumbnailSize, m_maxThumbnailSize,
                                               m_thumbnailSpaceScale, m_style, width(), scroller, scrollerWidth,
                                               m_selectSize);
}

// The layout is made at the first question after invalidateLayout, so several setters in a row
// cost one pass. The reuse flag is true only during the reload of updateImageBrowserViewData and
// is read at the moment of that pass.
const QVImageBrowserLayout& QVImageBrowserView::layout() const
{
    if (!m_layoutValid) {
        m_layout.layOut(m_leafGroupItemArray, currentMetrics(), m_layoutReusesGroups);
        m_layoutValid = true;
    }
    return m_layout;
}

// The offset between the two coordinate systems: add it to a widget y for a document y, subtract
// it for the way back. With the view scrolled to 1000, a press at widget y 40 is at document y
// 1040. Without a scroll view both are the same.
double QVImageBrowserView::visibleTop() const { return m_scrollView ? m_scrollView->qvScrollPoint().y() : 0; }

// Without a scroll view the visible height is 0 though the widget has a size, so the visible
// rectangle is empty.
double QVImageBrowserView::visibleHeight() const { return m_scrollView ? height() : 0; }

QRectF QVImageBrowserView::visibleRect() const { return QRectF(0, visibleTop(), width(), visibleHeight()); }

void QVImageBrowserView::visibleBeginIndex(QVImageBrowserIndex* beginIndex, QVImageBrowserIndex* endIndex,
                                           double* groupPos, double topLine, double bottomLine) const
{
    const Range range = visibleRange(topLine, bottomLine);
    // Each out pointer may be null, here and in the column variant below; only those given are
    // written.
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

// Answers with an empty list for a group out of range and for a leaf whose photos are not set, so
// loops over the result need no checks. The reference points into the leaf's own list: do not hold
// it across a change of that leaf or of the leaves.
const QVGroupItem::ImageList& QVImageBrowserView::photosOf(qint64 group) const
{
    if (group < 0 || group >= m_leafGroupItemArray.size())
        return noPhotos();
    const auto& files = m_leafGroupItemArray.at(group)->imageFiles();
    return files ? *files : noPhotos();
}

qint64 QVImageBrowserView::imageFileCountOfLeafGroup(qint64 group) const { return photosOf(group).size(); }

// Tests the thumbnail first and then the text lines that the style shows, and answers with the
// first one that holds the point. The rectangle of the hit goes to partRect, and is empty for no
// hit. Points on an edge count as inside.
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
    // Widened around its centre: a picture 10 points wide at x 100, with a least side of 30,
    // becomes 30 wide at x 90. The height is treated the same way after it, with the width already
    // settled.
    if (image.width() < least)
        image = QRectF(image.x() - std::nearbyint((least - image.width()) / 2), image.y(), least, image.height());
    if (image.height() < least)
        image = QRectF(image.x(), image.y() - std::nearbyint((least - image.height()) / 2), image.width(), least);
    auto contains = [&point](const QRectF& r) {
        return point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom();
    };
    if (contains(image))
        return answer(QVImageBrowserHitThumbnail, image);
    // A text line spans the cell, but only its drawn words should react. The hit area is as wide
    // as the text, at most the line, and centred in it: a text of 40 in a line of 100 at x 0 is
    // hit from 30 to 70.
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
    // The size line is measured with a fixed text of 1000 by 1000 and not with the photo's own
    // size, so its hit width is the same for each photo.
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

// Asks the layout for the row and the column that a range of no extent covers, then lets
// hitByPoint decide within that cell. The out values are cleared first, so they read as no hit on
// each early return.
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
    // Gaps, head bars and empty places end here. With four columns and a last row that holds items
    // 8 and 9, a point in column 3 gives 8 + 3 = 11, which is past 9 and so no photo.
    if (begin.group < 0 || end.group < 0 || firstColumn < 0 || lastColumn < 0 || begin.group != end.group
        || firstColumn != lastColumn || begin.item < 0 || end.item < 0 || begin.item + firstColumn > end.item)
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex candidate{begin.group, begin.item + firstColumn};
    // Columns are raised to at least 1 to keep the division defined when the layout has none.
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

// Where keyboard moves start: the photo last pressed or moved to, else the anchor of a shift
// selection. The answer is invalid if that photo is no longer shown, and the group moves below
// then begin at the first group.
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

// Answers with no index when the start is already there, as the other moves do. gotoIndex does
// nothing with such an answer, so a caller can pass it on unchecked.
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
    // The last photo is the last one of the last leaf: three leaves with 5, 2 and 4 photos give
    // {2, 3}.
    const QVImageBrowserIndex last{n - 1, imageFileCountOfLeafGroup(n - 1) - 1};
    return startIndex() == last ? QVImageBrowserNoIndex : last;
}

// Goes to the first photo of the group before, whatever the item of the start: from {2, 7} to {1,
// 0}. In the first group there is nowhere to go, and without a start the first photo is taken.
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

// Stays within the group of the start, and answers with no index if the start is its first photo
// already. From {3, 4} it gives {3, 0}.
QVImageBrowserIndex QVImageBrowserView::firstIndexInGroup() const
{
    if (m_leafGroupItemArray.isEmpty())
        return QVImageBrowserNoIndex;
    const QVImageBrowserIndex start = startIndex();
    if (!start.isValid())
        return {0, 0};
    return start.item > 0 ? QVImageBrowserIndex{start.group, 0} : QVImageBrowserNoIndex;
}

// Without a start this means the last photo of the first group, since that is the group the other
// moves would begin in.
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

// Makes one photo the whole selection and the start for both plain and shift moves. The old
// selection is cleared in collapsed groups too, so nothing unseen stays selected. The scroll comes
// before selectDidChange, because that captures the place the view has then.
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

// Finds a photo's first place by walking, or with a table once a second lookup follows the same
// change of groups. The table is keyed by the photo's address and is rebuilt after
// m_indexOfPhotoValid is cleared. A photo that is not shown gives no index.
QVImageBrowserIndex QVImageBrowserView::indexForImageFile(const QVImageFileItem::Ptr& imageFile) const
{
    if (!imageFile)
        return QVImageBrowserNoIndex;
    // The counter goes up only while the table is invalid, since the second test is skipped
    // otherwise. The first lookup finds 0 and walks; the next finds 1, falls through and builds
    // the table.
    if (!m_indexOfPhotoValid && m_lookupsSinceGroupsChanged++ == 0) {
        // One lookup after a change (a scroll capture kept through a new
        // tree) costs a walk, not a table of every photo.
        for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
            const qsizetype i = photosOf(g).indexOf(imageFile);
            if (i >= 0)
                return {g, i};
        }
        return QVImageBrowserNoIndex;
    }
    if (!m_indexOfPhotoValid) {
        m_indexOfPhoto.clear();
        qsizetype total = 0;
        for (const QVGroupItem::Ptr& leaf : m_leafGroupItemArray)
            total += leaf->imageFiles() ? leaf->imageFiles()->size() : 0;
        // Room for all photos is made at once, so the table does not grow step by step while it is
        // filled.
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
    // An entry is believed only if that place still holds the same photo. A photo missing from the
    // table is answered as not shown without a walk, so code that adds photos must clear the valid
    // flag.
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
    // value() gives a null pointer for an item out of range, so callers test the photo instead of
    // the bounds.
    return photosOf(index.group).value(index.item);
}

// How many photos fill one page, rounded up to whole rows. A height of 700 with a space of 10 and
// a cell width of 140 gives 700 / 150, so 5 rows, and with 6 columns 30 photos. The thumbnail
// buffer is sized at three such pages.
quint64 QVImageBrowserView::pageItemCount() const
{
    const double height = m_scrollView ? m_scrollView->height() : this->height();
    const double rows = std::ceil(height / (cellSpace() + cellWidth()));
    return quint64(std::max(rows, 0.0)) * cellColumn();
}

void QVImageBrowserView::reset()
{
    // The three remembered photos are let go, so keys, shift selection and captures no longer lead
    // back to the old content.
    m_shiftFileItem.reset();
    m_downImageFileItem.reset();
    m_editingNameFileItem.reset();
    // The scroll to the top would capture the old content's place again.
    m_ignoreUpdateScrollCapture = true;
    if (m_scrollView)
        m_scrollView->scrollToPoint(QPointF(0, 0), false);
    m_ignoreUpdateScrollCapture = false;
    // Without a capture nothing holds the place, so the next updateImageBrowserViewData captures
    // one from what is shown then.
    m_scrollCapture.reset();
}

// ---- State -------------------------------------------------------------------------------

void QVImageBrowserView::setLeafGroupItemArray(const QVGroupItem::List& leaves)
{
    // Only swaps the leaves and drops what was derived from them. Bars, scroll place and
    // thumbnails still belong to the old leaves until reloadData runs, so the two go together.
    m_leafGroupItemArray = leaves;
    m_indexOfPhotoValid = false;
    m_lookupsSinceGroupsChanged = 0;
    invalidateLayout();
}

void QVImageBrowserView::setThumbnailSize(double thumbnailSize)
{
    if (thumbnailSize == m_thumbnailSize)
        return;
    m_thumbnailSize = thumbnailSize;
    // The selection frame's size follows the thumbnail size and goes into the same metrics, so it
    // is renewed before the layout is dropped.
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

// Takes a document rectangle and moves it into the widget. The result is rounded outwards, so a
// cell at a fractional place is repainted whole.
void QVImageBrowserView::setNeedsDisplayInRect(const QRectF& rect)
{
    updateBackBuffer();
    update(rect.translated(0, -visibleTop()).toAlignedRect());
}

// Follows a scroll by moving the pixels already painted. From 100 to 130 the difference is 30: the
// band moves up by 30 and Qt asks for the strip of 30 at the bottom. A negative buffer position
// means there is nothing to move from, so all is painted.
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
    // A jump of at least the band's height leaves no old pixel that could be used again, so the
    // whole view is painted.
    if (std::abs(d) >= h - kHeader) {
        setNeedsDisplay(true);
        return;
    }
    // The band under the sticky header bar stays; the rest moves and only
    // the strip it uncovers is painted.
    scroll(0, -int(d), QRect(0, int(kHeader), width(), int(h - kHeader)));
    // Set here as well as in paintEvent: a second scroll before the next paint must measure its
    // difference from the pixels as they have just been moved. The head bars are child widgets and
    // do not move with this band; updateGroupHeadCell places them.
    m_bufferPosition = top;
}

// Paints each rectangle of the region on its own, so a scrolled strip does not grow into a repaint
// of the whole view. The position painted for is noted for the next scrollBackBuffer.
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
        // The clip is in widget coordinates and so has to be set before the painter is moved.
        // After the move, drawRect works in document coordinates alone.
        p.setClipRect(rect);
        p.translate(0, -top);
        drawRect(p, dirty);
        p.restore();
    }
}

// Draws the cells that meet a document rectangle. The layout gives the range of groups and items;
// folded groups have no cells and are passed over. The head bars are not drawn here, since they
// are widgets of their own.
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
        // The range may end past the last photo of a group, so the end is cut to the count before
        // it is used as an index.
        last = std::min(last, qint64(l.imageCount(g)) - 1);
        const double top = l.groupTop(g);
        // Goes row by row and cuts the first and last row to the span. With four columns and items
        // 5 to 10, row 1 draws 5 to 7 and row 2 draws 8 to 10.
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

// Gives the image a cell shows and, if there is none because the stored one is stale, asks for a
// new one. This runs from painting and from hit tests, so the set of requested ids is looked at
// before the database question is asked again.
QImage QVImageBrowserView::thumbnailForCell(const QVImageFileItem::Ptr& photo, const QVImageBrowserIndex& index) const
{
    QVDatabase* db = QVModelServices::mainThumbDb();
    const QImage image = photo->thumbnailImageWithDatabase(db, &index);
    if (image.isNull() && !m_rebuildRequested.contains(photo->fileId()) && photo->isThumbnailStale(db))
        requestThumbnailRebuild(photo);
    return image;
}

void QVImageBrowserView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // drawCell is told whether the view has the focus, so gaining or losing it changes how cells
    // are drawn and all of them are repainted.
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
    // Brings everything derived from the leaves up to date in a fixed order: layout, scroll range,
    // scroll place, bars, thumbnails. Captures are held off meanwhile, because the scrolls made on
    // the way would otherwise overwrite the place that is to be restored.
    m_ignoreUpdateScrollCapture = true;
    updateBackBuffer();
    m_indexOfPhotoValid = false;
    m_lookupsSinceGroupsChanged = 0;
    invalidateLayout();
    // The layout is made now, so that the scroll view takes the new content height before the
    // captured place is scrolled to.
    layout();
    if (m_scrollView)
        m_scrollView->reflectScrolledClipView();
    const double before = visibleTop();
    if (m_scrollCapture)
        scrollToCapturedPosition(m_scrollCapture);
    m_ignoreUpdateScrollCapture = false;
    const double after = visibleTop();
    // The jump made by restoring the place is handed to the scroll view, so that its scroll
    // amounts take account of the shift.
    if (after != before && m_scrollView)
        m_scrollView->updateScrollAmtByOffset(after - before);

    // Bars are matched to groups by index, and an index may now stand for another group. All of
    // them go back to the buffer, and updateGroupHeadCell starts anew from an empty list.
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
    // The width decides the columns, so a change of it needs a full reload. A change of height
    // alone leaves the cells where they are, and only the bars are placed again.
    if (event->oldSize().width() != event->size().width())
        reloadData();
    else
        updateGroupHeadCell();
    if (const auto buffer = QVImageBrowserEnvironment::current().thumbnailBufferManager)
        buffer->setBufferCount(3 * pageItemCount());
}

// Bars are kept hidden for reuse instead of being deleted, since scrolling needs and frees them
// all the time.
void QVImageBrowserView::groupHeadCellToBuffer(QVImageBrowserGroupHeadCell* cell)
{
    if (!cell)
        return;
    m_groupHeadCellBuffer.append(cell);
    cell->hide();
}

// Takes a bar from the buffer or makes one as a child of this view. A reused bar still carries its
// old group and edges, so the caller must set those, as updateGroupHeadCell does. It is raised to
// lie above its sisters.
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

// Keeps one bar for each group in view, so that the bar at k belongs to group
// m_lastFirstGroupIndex + k. Bars that left are recycled, missing ones are added at either end,
// and then all are filled and placed. With bars for groups 3 to 5 and groups 2 to 4 now in view,
// the bar of 5 is recycled and one for 2 is put in front.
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
    // With nothing kept the index is -1, so the loop that adds bars in front does not run, and the
    // one that appends fills the whole range.
    m_lastFirstGroupIndex = kept.isEmpty() ? -1 : firstKept;
    if (!shown)
        return;

    const int width = int(contentWidth());
    const QRect frame(0, 0, width, int(kHeader));
    while (m_lastFirstGroupIndex > range.begin.group) {
        --m_lastFirstGroupIndex;
        m_visibleGroupHeadCells.prepend(groupHeadCellForUseWithFrame(frame));
    }
    // Needed when no bar was kept: the list is empty then and begins at the first group in view.
    m_lastFirstGroupIndex = range.begin.group;
    while (m_visibleGroupHeadCells.size() < range.end.group - range.begin.group + 1)
        m_visibleGroupHeadCells.append(groupHeadCellForUseWithFrame(frame));

    const bool duplicates = QVImageBrowserEnvironment::current().isDuplicatesView();
    const QVImageBrowserLayout& l = layout();
    double pos = range.groupPos;
    for (qsizetype k = 0; k < m_visibleGroupHeadCells.size(); ++k) {
        QVImageBrowserGroupHeadCell* cell = m_visibleGroupHeadCells.at(k);
        const qint64 group = m_lastFirstGroupIndex + k;
        // Where this group ends and the next one's bar begins. A folded group ends right under its
        // own bar.
        const double bottom = pos + kHeader + (l.isFolded(group) ? 0 : l.groupHeight(group));
        cell->setGroupItem(m_leafGroupItemArray.at(group));
        cell->setIsDuplicateGroup(duplicates);
        double y = pos;
        if (k == 0) {
            cell->setSeperatorLineFlag(QVBarEdgeBottom);
            // The first bar sticks to the top of the view until its group runs out, then the next
            // bar pushes it up. With a bar of 20, a view top at 100 and a group that ends at 110,
            // 120 is past 111, so y becomes 91 and the bar stands 9 points above the edge.
            y = std::trunc(visible.top());
            if (y + kHeader > bottom + 1)
                y = bottom + 1 - kHeader;
        } else {
            // After a folded group the bars touch, and the one above already draws its bottom edge
            // there. A top edge here would double the line.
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

// Compares the photos of a group pairwise and leaves one unselected. The rules name which of the
// two to mark; if that is the one kept so far, the newcomer is kept instead. With A, B and C,
// marking A against B keeps B, marking C against B keeps B still, and A and C end up selected.
// True means that some selection was changed; the caller tells others of it.
bool QVImageBrowserView::autoSelectDuplicateGroupItem(const QVGroupItem::Ptr& groupItem)
{
    if (!groupItem || !groupItem->imageFiles() || groupItem->imageFiles()->size() < 2)
        return false;
    // A copy of the list, so the comparison goes on over the same photos even if the rules lead to
    // a change of the group.
    const ImageList photos = *groupItem->imageFiles();
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    if (!environment.autoMarkRules)
        return false;
    // One map for the whole group: each comparison gets what the one before left in it.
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
        // The kept photo may have been selected earlier, by hand or in a former run, and is freed
        // here. When the rules mark neither, the one kept so far stays and the other keeps its
        // state.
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
    // The call stands before the or, so each group is handled even after one has changed.
    for (const QVGroupItem::Ptr& leaf : std::as_const(m_leafGroupItemArray))
        changed = autoSelectDuplicateGroupItem(leaf) || changed;
    return changed;
}

// ---- Thumbnail scheduling ---------------------------------------------------------------------

void QVImageBrowserView::forEachPhotoInSpan(
    double topLine, double bottomLine,
    const std::function<void(qint64 group, qint64 item, const QVImageFileItem::Ptr&)>& fn) const
{
    // Calls fn for the photos in the rows between two document lines, group by group from the top.
    // Preloading, build priorities and the test for a visible photo share this walk, so they agree
    // on what a stretch of the document holds.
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

// The rows of the group list that are on screen or, with beyond, up to five just past them. It
// walks from the row at the top edge downwards until a row starts below the visible height.
// Without a data source or an outline view the answer is empty.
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
        // Rows found upwards are put in front, so the answer runs from top to bottom in both
        // directions.
        for (; row.isValid() && more.size() < 5; row = up ? view->indexAbove(row) : view->indexBelow(row))
            up ? more.prepend(row) : more.append(row);
        for (const QModelIndex& index : std::as_const(more))
            rows.append(QVGroupTreeDataSource::dataForIndex(index));
    }
    // A row without data gives null, and callers may then use each entry without a check.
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
    // While the large view is up, the grid's thumbnails are not what the user waits for, so none
    // are preloaded.
    if (QVImageBrowserEnvironment::current().isLargeViewMode)
        return;
    preloadThumbnailWithPosition(visibleTop(), m_scrollDirection ? -1 : 1);
}

// Queues the loading of thumbnails around a scroll position; flag is -1 when the view last moved
// up, else 1. preloadBands chooses the stretches and asks back for an operation for each. The
// duplicates view adds the pictures of the group-list rows that come next.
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
            // Only photos without a thumbnail in memory are listed, so scrolling back over loaded
            // rows adds no work.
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

// Moves the waiting thumbnail builds of visible photos to the front and those of the next screen
// behind them. For a view from 1000 to 1600 the next screen is 1600 to 2200 when moving down and
// 400 to 1000 when moving up. An empty queue ends it early and saves the walks.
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
    // Group-list rows show the first photo of their group, so those builds are raised too, with
    // the priority of the next screen.
    if (environment.isDuplicatesView()) {
        QSet<qint64> ids;
        for (const QVGroupItemData* row : visibleGroupListRows(false))
            if (const QVImageFileItem::Ptr photo = firstPhotoOfRow(row))
                ids.insert(photo->fileId());
        raises.append({ids, Priority::High, Priority::VeryHigh});
    }
    QVThumbnailScheduling::adjustBuildPriorities(*queue, raises);
}

// A stale stored thumbnail is not applied; a build is asked for and its finish brings the new one.
// A load that gave no image leaves the photo as it was.
void QVImageBrowserView::preloadThumbnailFinished(const QVPreloadThumbnailObject::Ptr& object)
{
    if (!object)
        return;
    if (object->isStale()) {
        requestThumbnailRebuild(object->imageFileItem());
        return;
    }
    if (!object->thumbnailRef().isNull())
        object->applyToImageFileItem();
}

// Queues one build for a photo at the highest priority. Without a queue, one of the databases or a
// file path it does nothing and notes nothing, so a later call can try again. An id already noted
// is waiting for its finish and is not queued twice.
void QVImageBrowserView::requestThumbnailRebuild(const QVImageFileItem::Ptr& photo) const
{
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    if (!photo || !environment.buildThumbOperationQueue || !environment.buildThumbDb || !environment.mainFileDb
        || m_rebuildRequested.contains(photo->fileId()))
        return;
    const QString path = photo->filePath(environment.mainFileDb.get());
    if (path.isEmpty())
        return;
    auto operation = std::make_shared<QVBuildThumbOperation>();
    operation->setFileId(photo->fileId());
    operation->setFileSignature(qint64(photo->fileSize()), photo->modifiedDate());
    operation->setDb(environment.buildThumbDb);
    operation->setImagePath(path);
    operation->setImageSize(photo->imageSize());
    operation->setThumbSize(environment.buildThumbSize);
    operation->setCheckExist(true);
    operation->setDecodeAhead(QVThumbnailDecodeAhead::forQueue(environment.buildThumbOperationQueue));
    operation->setQueuePriority(platform::Operation::Priority::VeryHigh);
    // The id is noted before the operation is queued, so that a finish, however soon it comes,
    // finds it to remove.
    m_rebuildRequested.insert(photo->fileId());
    environment.buildThumbOperationQueue->addOperation(operation);
}

// Frees the id for further requests, drops outdated images and repaints if the photo is in view.
// The images are dropped before the test for the large view, so the grid does not show old ones
// when the user comes back to it.
void QVImageBrowserView::buildThumbDidFinish(const std::shared_ptr<QVBuildThumbOperation>& operation)
{
    if (!operation)
        return;
    const qint64 fileId = operation->fileId();
    m_rebuildRequested.remove(fileId);
    if (operation->isRebuild()) {
        for (qint64 g = 0; g < m_leafGroupItemArray.size(); ++g) {
            for (const QVImageFileItem::Ptr& photo : photosOf(g)) {
                if (photo->fileId() != fileId)
                    continue;
                photo->clearFitInImage();
                photo->clearUnFitInImages();
                photo->clearThumbnailRef();
                // Ends the search in this group only. The outer loop goes on, since the same file
                // may be shown in several groups.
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
                // The list has its own widget, which a repaint of the grid does not reach. One
                // matching row is enough, because the whole viewport is updated.
                m_dataSource->outlineView()->viewport()->update();
                break;
            }
        }
    }
}

// ---- Scroll capture and scroll sync -------------------------------------------------------------

QVImageBrowserViewScrollCapture::Ptr QVImageBrowserView::captureScrollWithMode(qint32 mode) const
{
    // Notes a photo or group and the distance from its centre to the view's top, so the place can
    // be found again in another layout. With the view at 1000 and a cell centred at 1200 the
    // offset is -200; if that cell is centred at 1500 later, the view goes to 1300. Null means
    // there is nothing to hold on to.
    const QRectF v = visibleRect();
    auto capture = [](const QVGroupItem::Ptr& group, const QVImageFileItem::Ptr& photo, double offset) {
        return QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
            QVImageBrowserViewScrollCapture::Anchor, group, photo, offset);
    };
    auto endCapture = [] {
        return QVImageBrowserViewScrollCapture::imageBrowserViewScrollCaptureWithType(
            QVImageBrowserViewScrollCapture::End, nullptr, nullptr, 0);
    };
    // While a name is being edited its photo is the anchor in every mode, so the cell stays under
    // the field. If the photo is no longer shown, no other anchor is tried.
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
        // Half the height above the cell's centre puts the first selected photo in the middle of
        // the view, wherever it was before.
        return capture(m_leafGroupItemArray.at(index.group), imageFileAtIndex(index), -v.height() / 2);
    }
    // Looks from the top of the view down for a photo that stays when the selected ones go. If
    // there is none up to the end, the capture stands for the end of the document.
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
                // If selected photos were passed on the way, the one found moves up: its top comes
                // to lie just under the sticky bar. Centre minus half the cell minus the bar's
                // height is that scroll position. If none were passed, it keeps its place on
                // screen.
                const double offset = passed ? -(std::nearbyint(cell.height() / 2) + kHeader)
                                             : v.top() - (cell.top() + cell.height() / 2);
                return capture(m_leafGroupItemArray.at(g), photos.at(i), offset);
            }
        }
        return endCapture();
    }
    case CaptureInPlace:
    case CaptureShown: {
        const Range range = l.visibleRange(v.top(), v.bottom());
        if (range.begin.group < 0 || range.end.group < 0 || m_leafGroupItemArray.isEmpty())
            return nullptr;
        // The photo kept in place: in place, the first unselected one,
        // else the first selected one; shown, the first selected one, else
        // the first one.
        const bool keepSelected = mode == CaptureShown;
        std::optional<QVImageBrowserIndex> fallback;
        for (qint64 g = range.begin.group; g <= range.end.group && g < l.groupCount(); ++g) {
            if (l.isFolded(g))
                continue;
            const ImageList& photos = photosOf(g);
            const qint64 first = g == range.begin.group ? std::max<qint64>(range.begin.item, 0) : 0;
            const qint64 last = g == range.end.group ? std::min<qint64>(range.end.item, photos.size() - 1)
                                                     : photos.size() - 1;
            for (qint64 i = first; i <= last; ++i) {
                const QRectF cell = l.cellRectInGroup(l.groupTop(g), g, quint64(i / columns), i);
                // The range works in whole rows, so a cell of it can still miss the view, and a
                // photo out of sight is no good anchor.
                if (!cell.intersects(v))
                    continue;
                if (photos.at(i)->isSelected() == keepSelected)
                    return capture(m_leafGroupItemArray.at(g), photos.at(i),
                                   v.top() - (cell.top() + cell.height() / 2));
                if (!fallback)
                    fallback = QVImageBrowserIndex{g, i};
            }
        }
        if (!fallback)
            return nullptr;
        const QRectF cell = cellRectAtIndex(*fallback);
        return capture(m_leafGroupItemArray.at(fallback->group), imageFileAtIndex(*fallback),
                       v.top() - (cell.top() + cell.height() / 2));
    }
    // Takes the candidate with the lowest score around the middle of the view. Selected photos
    // score their distance, unselected ones and head bars 100000 times theirs. A selected photo
    // 300 points away scores 300 and beats an unselected one 5 points away with 500000.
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
            // The first group's bar is a candidate only if the range begins at the bar itself,
            // which item -1 means. For groups further down the bar lies within the range.
            if (!(g == range.begin.group && range.begin.item != -1)) {
                const QPointF header(l.metrics().contentWidth / 2, top + kHeader / 2);
                // A bar is noted with a null photo and its middle as y. scrollToCapturedPosition
                // uses the same middle for a capture without a photo.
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

// Finds the anchor again and scrolls so that it has the old distance from the top. If its photo or
// group is no longer shown, the view stays where it is. The scroll is not animated, since this
// restores a place and is no move of the user.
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
    // The group is looked up from the photo and not from the capture, because a regroup may have
    // put the photo elsewhere. A capture without a photo goes through the group's data to the node
    // that carries it now.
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

// Scrolls by the least amount that shows a cell whole. The cell is first extended by a bar's
// height above and below, so that it does not end up under the sticky bar. With a view from 1000
// to 1600 and an extended bottom at 1650, d is -50 and the view goes to 1050.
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
    // The distance is counted in thumbnails, and moves of fewer than 50 are animated. With a size
    // of 100, 3000 points give 30 and glide, while 6000 give 60 and jump. A size of 0 is replaced
    // by 1 to keep the division defined.
    const double size = m_thumbnailSize > 0 ? m_thumbnailSize : 1;
    m_scrollView->scrollToPoint(QPointF(m_scrollView->qvScrollPoint().x(), v.top() - d),
                                std::nearbyint(std::abs(d) / size) < 50);
}

// The document y of the group's bar, or -1 for a group that is not shown. scrollToCapturedPosition
// takes a negative answer as gone.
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
    // The place is captured at each scroll of the user, so a later reload can come back to it.
    // reset and reloadData set the flag while they scroll on their own account.
    if (!m_ignoreUpdateScrollCapture)
        m_scrollCapture = captureScrollWithMode(CaptureNearest);
    const double y = visibleTop();
    // The direction has to be known before the thumbnail work below, which looks ahead by it. An
    // unmoved position counts as down.
    m_scrollDirection = y < m_oldScrollPosition;
    m_oldScrollPosition = y;
    scrollBackBuffer(y);
    preloadThumbnailWithPosition(y, m_scrollDirection ? -1 : 1);
    adjustBuildThumb();
    updateGroupHeadCell();
    if (!m_ignoreScrollGroupOutlineView)
        syncSelectForGroupOutlineView();
}

// Selects the topmost group in the group list. The list's selection changes are ignored meanwhile,
// so that it does not answer as if the user had clicked there. The old value of the flag is put
// back, since a caller may have set it already.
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
    // Visits the photos in display order until fn answers false, which ends the whole walk and not
    // only the group. Collapsed leaves are left out unless asked for; a leaf without data counts
    // as open.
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

// Sets all photos to one state and tells whether any of them changed. It neither redraws nor
// notifies: callers use the answer to call didChangeSelection only when there is something to
// tell.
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

// Extends the selection to each group that holds a selected photo, collapsed groups included.
// Groups without one are left alone.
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

// Walks twice: the folders of all selected photos are gathered first, so that photos standing
// before the first selected one are found as well.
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

// The folders are gathered anew for each group. A selected photo of folder 7 in one group takes in
// the other photos of folder 7 there, but not those in the next group.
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

// Sets a stretch of photos to one state, both ends included, and leaves all others as they are.
// The ends may come in either order: from {2, 1} to {1, 3} is handled as {1, 3} to {2, 1}. compare
// answers 0 or more when its first index does not come after the second.
bool QVImageBrowserView::selectFrom(const QVImageBrowserIndex& from, const QVImageBrowserIndex& to, bool select,
                                    bool includeCollapse)
{
    if (from.group < 0 || to.group < 0)
        return false;
    const bool ordered = QVImageBrowserIndex::compare(from, to) >= 0;
    const QVImageBrowserIndex& begin = ordered ? from : to;
    const QVImageBrowserIndex& end = ordered ? to : from;
    bool changed = false;
    // An end past the last leaf is cut, so an index from a longer list does not lead outside.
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

// Keeps each photo's state from before a rubber band. updateSelectBand works each state out from
// this copy, so a photo the band leaves again gets its old state back.
void QVImageBrowserView::storeCommandSelect(bool includeCollapse)
{
    visitPhotos(includeCollapse, [](qint64, qint64, const QVImageFileItem::Ptr& photo) {
        photo->setStoredSelect(photo->isSelected());
        return true;
    });
}

// Answers about the selection are kept, one set for each value of includeCollapse, and stay good
// while neither the shown photos nor any selection changed. Both generation numbers are compared,
// and a difference empties the set. Callers fill in the part they need.
QVImageBrowserView::SelectionAnswers& QVImageBrowserView::selectionAnswers(bool includeCollapse) const
{
    SelectionAnswers& answers = m_selectionAnswers[includeCollapse ? 1 : 0];
    const quint64 selection = QVImageFileItem::selectionGeneration();
    if (answers.shownGeneration != m_shownGeneration || answers.selectionGeneration != selection)
        answers = SelectionAnswers{m_shownGeneration, selection, {}, {}, {}};
    return answers;
}

// The count of selected photos over the whole program is asked first: if it is 0 there is nothing
// to walk. Otherwise the walk is made once for each generation and its sum kept.
quint64 QVImageBrowserView::selectCount(bool includeCollapse) const
{
    if (QVImageFileItem::selectedItemCount() == 0)
        return 0;
    SelectionAnswers& answers = selectionAnswers(includeCollapse);
    if (!answers.count) {
        quint64 count = 0;
        visitPhotos(includeCollapse, [&count](qint64, qint64, const QVImageFileItem::Ptr& photo) {
            count += photo->isSelected() ? 1 : 0;
            return true;
        });
        answers.count = count;
    }
    return *answers.count;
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

// The selected photos in display order; a photo shown in two groups is in the list twice. The list
// is kept for the generation, so menus and panels that ask again do not walk all photos.
QVImageBrowserView::ImageList QVImageBrowserView::selectedFileArray(bool includeCollapse) const
{
    if (QVImageFileItem::selectedItemCount() == 0)
        return {};
    SelectionAnswers& answers = selectionAnswers(includeCollapse);
    if (!answers.photos) {
        ImageList selected;
        visitPhotos(includeCollapse, [&selected](qint64, qint64, const QVImageFileItem::Ptr& photo) {
            if (photo->isSelected())
                selected.append(photo);
            return true;
        });
        answers.photos = selected;
    }
    return *answers.photos;
}

// A photo whose path can't be told is left out, so the list may be shorter than the selection and
// its places do not match those of selectedFileArray. The folder cache is shared by all photos of
// one call.
QStringList QVImageBrowserView::selectedFilePath(bool includeCollapse) const
{
    QStringList paths;
    QVDatabase* db = QVImageBrowserEnvironment::current().mainFileDb.get();
    QVImageFileItem::FolderCache folders;
    for (const QVImageFileItem::Ptr& photo : selectedFileArray(includeCollapse)) {
        const QString path = photo->filePath(db, folders);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// For each leaf with taken photos this builds a chain of new nodes from the root down to the leaf.
// The filter alone decides what is taken, not the selection; without a filter nothing is. Only the
// last node carries photos: a leaf under root and year gives root, year, leaf.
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
        // The copy shares the leaf's data but has its own photo list, so the tree on screen is not
        // touched.
        const QVGroupItem::Ptr copy = QVGroupItem::groupItemWithParent(nullptr, leaf->data());
        copy->setImageFiles(taken);
        chain.append(copy);
        for (QVGroupItem::Ptr parent = leaf->parent(); parent; parent = parent->parent())
            chain.prepend(QVGroupItem::groupItemWithParent(nullptr, parent->data()));
        chains.append(chain);
    }
    return chains;
}

// Goes through all photos, collapsed groups included. The block ends the walk by setting its stop
// flag.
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

// The walk ends at the first hit. That nothing was found is kept as well, so repeated questions
// stay cheap.
QVImageBrowserIndex QVImageBrowserView::firstSelectItem(bool includeCollapse) const
{
    if (QVImageFileItem::selectedItemCount() == 0)
        return QVImageBrowserNoIndex;
    SelectionAnswers& answers = selectionAnswers(includeCollapse);
    if (!answers.first) {
        QVImageBrowserIndex found = QVImageBrowserNoIndex;
        visitPhotos(includeCollapse, [&found](qint64 g, qint64 i, const QVImageFileItem::Ptr& photo) {
            if (!photo->isSelected())
                return true;
            found = {g, i};
            return false;
        });
        answers.first = found;
    }
    return *answers.first;
}

// The capture is renewed because the nearest anchor prefers selected photos, and the choice may
// differ after this change. It comes before the signal, so receivers that reload the view find it
// up to date.
void QVImageBrowserView::selectDidChange()
{
    m_scrollCapture = captureScrollWithMode(CaptureNearest);
    Q_EMIT selectionDidChange();
}

// ---- Entering the large view ----------------------------------------------------------------------

void QVImageBrowserView::enterToLargeView(const QVImageBrowserIndex& index, const std::optional<ImageList>& list)
{
    // Collects all the large view needs and hands it over in one piece. The strip shows the given
    // list or else the selection; with fewer than two photos it shows the whole group of the
    // opened one.
    const QVImageFileItem::Ptr focus = imageFileAtIndex(index);
    if (!focus || !m_largeViewEntryHandler)
        return;
    LargeViewEntry entry;
    entry.index = index;
    entry.groupItem = m_leafGroupItemArray.at(index.group);
    entry.groupFileItems = photosOf(index.group);
    entry.focusFileItem = focus;
    const ImageList strip = list ? *list : selectedFileArray(false);
    // Only after the strip has been read, since this clears the selection it may come from. The
    // large view then starts with nothing selected.
    selectAll(false, true);
    if (strip.size() < 2) {
        entry.stripGroupItem = entry.groupItem;
        entry.stripFileItems = entry.groupFileItems;
    } else {
        entry.stripFileItems = strip;
    }
    m_largeViewEntryHandler(entry);
}

// Opens at the first photo of the list, which must be shown in the grid; if it is not, nothing
// happens.
void QVImageBrowserView::enterToLargeViewWithSelectedFileItem(const ImageList& list)
{
    if (list.isEmpty())
        return;
    const QVImageBrowserIndex index = indexForImageFile(list.first());
    if (index.isValid())
        enterToLargeView(index, list);
}

// ---- Keyboard and mouse ------------------------------------------------------------------------------

namespace {

// The keys that stand for command, option and control: with one of them
// held the browser leaves the key to the default handling.
constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Used both for the shortcut override and for the key press, so a key claimed in the first is also
// handled in the second. Shift is not in the mask, because it extends the selection.
bool isBrowserKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & kCommandModifiers)
        return false;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

// The menu action is triggered and not its work called directly, so its enabled state holds for
// keys, clicks and gestures as well. False means the action is missing or disabled.
bool QVImageBrowserView::triggerMenuAction(int topTag, int itemTag) const
{
    QAction* action = nullptr;
    if (m_menuActionProvider) {
        action = m_menuActionProvider(topTag, itemTag);
    } else if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate(); delegate && delegate->mainWindow()) {
        action = delegate->mainWindow()->menuAction(topTag, itemTag);
    }
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// Handles the browser's own keys and answers true for them even when there is nowhere to go, so
// that an arrow at the end of the grid is not passed on to a parent widget.
bool QVImageBrowserView::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!isBrowserKey(key, modifiers))
        return false;
    switch (key) {
    case Qt::Key_Space:
        triggerMenuAction(MenuPhoto, MenuItemFlag);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // As the scroll view would: to the top or the end of the content.
        if (m_scrollView)
            m_scrollView->scrollToPoint(
                QPointF(m_scrollView->qvScrollPoint().x(), key == Qt::Key_Home ? 0 : contentHeight()), false);
        return true;
    default:
        break;
    }
    const QVImageBrowserIndex start = startIndex();
    QVImageBrowserIndex target;
    switch (key) {
    case Qt::Key_Up:
        target = colPrevIndex(start);
        break;
    case Qt::Key_Down:
        target = colNextIndex(start);
        break;
    case Qt::Key_Left:
        target = prevIndex(start);
        break;
    default:
        target = nextIndex(start);
        break;
    }
    const QVImageFileItem::Ptr photo = imageFileAtIndex(target);
    if (!photo)
        return true;
    // The moving end of the selection goes along with each arrow, while the shift photo below
    // stays as the fixed end.
    m_downImageFileItem = photo;
    if (modifiers & Qt::ShiftModifier) {
        QVImageBrowserIndex anchor = indexForImageFile(m_shiftFileItem);
        if (!anchor.isValid()) {
            m_shiftFileItem = photo;
            anchor = target;
        }
        // Cleared and set again from the anchor, so the stretch can shrink too. With the anchor at
        // 5, Shift and Right from 7 select 5 to 8, and Left after that selects 5 to 7.
        selectAll(false, true);
        selectFrom(anchor, target, true, false);
    } else {
        m_shiftFileItem = photo;
        selectAll(false, true);
        photo->setIsSelected(true);
    }
    scrollIndexToVisible(target);
    // After the scroll, because the notification captures the scroll place.
    didChangeSelection();
    return true;
}

void QVImageBrowserView::didChangeSelection()
{
    selectDidChange();
    setNeedsDisplay(true);
}

QPointF QVImageBrowserView::documentPointOfGlobal(const QPointF& global) const
{
    return mapFromGlobal(global) + QPointF(0, visibleTop());
}

// Begins a press at a document point: it drops what an earlier press left, changes the selection
// for a plain or shift press, and allows dragging. With the command modifier nothing is selected
// yet; mouseDragged or mouseUp decides, once it is clear whether this is a drag or a click.
void QVImageBrowserView::mouseDown(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    stopSelectTimer();
    removeSelectView();
    m_downImageFileItem.reset();
    m_downPoint = point;
    m_downModifierFlags = modifiers;
    m_downClickCount = clickCount;
    m_dragOutStarted = false;
    // Kept in screen coordinates, because the document point under a still pointer changes while
    // the band scrolls the content.
    m_pointerGlobal = mapToGlobal(point - QPointF(0, visibleTop()));

    qint32 part = QVImageBrowserHitNone;
    QRectF partRect;
    const QVImageBrowserIndex index = itemIndexByPoint(point, &part, &partRect);
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & Qt::ControlModifier;
    if (photo) {
        m_downImageFileItem = photo;
        if (shift && !command) {
            QVImageBrowserIndex from = indexForImageFile(m_shiftFileItem);
            // Without an anchor, a shift press selects from the very first photo to the one
            // pressed. The stretch is added to what is already selected.
            if (!from.isValid())
                from = {0, 0};
            if (selectFrom(from, index, true, false))
                didChangeSelection();
        } else if (!command) {
            // A press on a photo that is already selected keeps the others, so that several can be
            // dragged out together.
            if (!photo->isSelected()) {
                selectAll(false, true);
                photo->setIsSelected(true);
                didChangeSelection();
                m_shiftFileItem = photo;
            }
            if (part == QVImageBrowserHitFileName) {
                editFileName(index, partRect);
                // Leaves before m_isDragging is set, so moves and the release of this press
                // neither drag nor open the photo.
                return;
            }
        }
    } else if (!shift && !command && selectAll(false, true)) {
        didChangeSelection();
    }
    m_isDragging = true;
}

// Takes moves in document points. Past the threshold the press becomes one of two things: a rubber
// band if it began on empty space, or a drag of files if it began on a photo. From then on only
// the band follows the pointer.
void QVImageBrowserView::mouseDragged(const QPointF& point)
{
    if (!m_isDragging)
        return;
    m_pointerGlobal = mapToGlobal(point - QPointF(0, visibleTop()));
    if (!m_selectView && !m_dragOutStarted
        && (std::abs(point.x() - m_downPoint.x()) > kDragThreshold
            || std::abs(point.y() - m_downPoint.y()) > kDragThreshold)) {
        if (!m_downImageFileItem) {
            // The states are stored before the band first touches any photo. A copy made later
            // would already hold the band's own changes.
            storeCommandSelect(false);
            // The band lives beside the scroll view and not inside this view, so it lies above the
            // cells and head bars and needs no repaint of the grid.
            QWidget* container = m_scrollView && m_scrollView->parentWidget() ? m_scrollView->parentWidget() : this;
            auto* band = new QVImageBrowserSelectView(container);
            band->setGeometry(QRect());
            band->show();
            band->raise();
            m_selectView = band;
        } else {
            // A command press left the photo unselected, and a drag takes only selected photos, so
            // it joins the selection now.
            if ((m_downModifierFlags & Qt::ControlModifier) && !m_downImageFileItem->isSelected()) {
                m_downImageFileItem->setIsSelected(true);
                m_shiftFileItem = m_downImageFileItem;
                didChangeSelection();
            }
            // Set before the call, because dragOut sets it back when there is nothing to drag.
            m_dragOutStarted = true;
            dragOut(point);
        }
    }
    if (m_selectView)
        updateSelectBand(point);
}

// Sizes the band, keeps the auto-scroll going and works out each photo's state from the stored
// one. It also runs from the timer, so it must give the right result for an unmoved pointer over
// moved content.
void QVImageBrowserView::updateSelectBand(const QPointF& point)
{
    const double top = visibleTop();
    QWidget* container = m_selectView->parentWidget();
    // Auto-scroll: 1.5 points a tick for each point the pointer is beyond
    // the scroll view's top or bottom edge.
    if (m_scrollView && container) {
        const QPointF q = mapTo(container, point - QPointF(0, top));
        const QRectF frame = m_scrollView->geometry();
        if (q.y() > frame.y() + frame.height()) {
            // A pointer 20 points below the edge gives a step of 30 a tick. Above the top edge the
            // difference is negative, and so the step scrolls up.
            m_selectTimerScrollStep = qint32(std::trunc((q.y() - (frame.y() + frame.height())) * 1.5));
            startSelectTimer();
        } else if (q.y() < frame.y()) {
            m_selectTimerScrollStep = qint32(std::trunc((q.y() - frame.y()) * 1.5));
            startSelectTimer();
        } else {
            stopSelectTimer();
        }
    }

    const double documentHeight = m_scrollView ? m_scrollView->documentSize().height() : height();
    // The band is cut to the document, so a pointer outside neither widens it past the edges nor
    // gives it a negative size.
    const double left = std::max(0.0, std::min(point.x(), m_downPoint.x()));
    const double right = std::min(double(width()), std::max(point.x(), m_downPoint.x()));
    const double upper = std::max(0.0, std::min(point.y(), m_downPoint.y()));
    const double lower = std::min(documentHeight, std::max(point.y(), m_downPoint.y()));
    const QRectF band(left, upper, std::max(0.0, right - left), std::max(0.0, lower - upper));
    if (container) {
        const QRectF shown(mapTo(container, band.topLeft() - QPointF(0, top)), band.size());
        // The widget is clipped to its container, while the selection below uses the full band,
        // including the part scrolled out of view.
        m_selectView->setGeometry(shown.intersected(QRectF(container->rect())).toRect());
    }

    const QVImageBrowserLayout& l = layout();
    const Range range = l.visibleRange(band.top(), band.bottom());
    const auto [firstColumn, lastColumn] = QVImageBrowserLayout::visibleColumns(band.left(), band.right(), l.metrics());
    const auto columns = qint64(std::max<quint64>(l.metrics().columns, 1));
    const bool invert = m_downModifierFlags & Qt::ControlModifier;
    const bool anyRange = range.begin.group >= 0 && range.end.group >= 0 && firstColumn >= 0;
    bool changed = false;
    // Each open group is gone through, not only those the band covers, because photos it has just
    // left must get their stored state back.
    for (qint64 g = 0; g < l.groupCount(); ++g) {
        if (l.isFolded(g))
            continue;
        const ImageList& photos = photosOf(g);
        qint64 first = 0, last = -1, firstRow = -1, lastRow = -1;
        const bool inRange = anyRange && g >= range.begin.group && g <= range.end.group
            && QVImageBrowserLayout::groupSpan(g, quint64(photos.size()), range.begin, range.end, &first, &last);
        if (inRange) {
            last = std::min(last, qint64(photos.size()) - 1);
            // Only the first and last group of the range have rows on the band's edge. Elsewhere
            // the row stays -1, which matches no photo.
            if (g == range.begin.group)
                firstRow = first / columns;
            if (g == range.end.group)
                lastRow = last / columns;
        }
        const double groupTop = l.groupTop(g);
        for (qint64 i = 0; i < photos.size(); ++i) {
            const QVImageFileItem::Ptr& photo = photos.at(i);
            bool inside = false;
            const qint64 column = i % columns, row = i / columns;
            if (inRange && i >= first && i <= last && column >= firstColumn && column <= lastColumn) {
                // Cells on the band's edges count only when they meet it.
                const bool border =
                    column == firstColumn || column == lastColumn || row == firstRow || row == lastRow;
                // Cells inside the outer rows and columns are covered for certain and skip the
                // geometry. On the edge the band may end in the gap beside a cell, so there the
                // rectangles are compared.
                inside = !border || l.cellRectInGroup(groupTop, g, quint64(row), i).intersects(band);
            }
            // Outside the band the stored state holds. Inside, a plain band selects and a command
            // band turns the stored state round: a photo selected before is freed under it, and
            // selected again once the band moves off.
            const bool selected = inside ? (invert ? !photo->storedSelect() : true) : photo->storedSelect();
            if (photo->isSelected() != selected) {
                photo->setIsSelected(selected);
                changed = true;
            }
        }
    }
    if (changed)
        didChangeSelection();
}

void QVImageBrowserView::startSelectTimer()
{
    // One timer at a time. If it runs already, the new step is simply used at its next tick.
    if (m_selectTimer)
        return;
    m_selectTimer = QVAnimationClock::shared().startTimer(1.0 / 60.0, true, [this] { selectTimerMethod(); });
}

void QVImageBrowserView::stopSelectTimer()
{
    if (!m_selectTimer)
        return;
    QVAnimationClock::shared().stopTimer(m_selectTimer);
    m_selectTimer = 0;
}

// One tick of the auto-scroll: the content moves by the step, then the band is drawn out to the
// new document point under the pointer. That call also adjusts the step or stops the timer.
void QVImageBrowserView::selectTimerMethod()
{
    if (m_scrollView) {
        const QPointF at = m_scrollView->qvScrollPoint();
        m_scrollView->scrollToPoint(QPointF(at.x(), at.y() + m_selectTimerScrollStep), false);
    }
    setNeedsDisplay(true);
    // The pointer stands still while the content moves under it.
    mouseDragged(documentPointOfGlobal(m_pointerGlobal));
}

// Ends a press. A command click that became neither band nor drag toggles its photo here, and a
// double click opens it or sends it to another program. Presses that never allowed dragging, such
// as one on a file name, are ignored.
void QVImageBrowserView::mouseUp()
{
    if (!m_isDragging)
        return;
    stopSelectTimer();
    const QVImageFileItem::Ptr photo = m_downImageFileItem;
    if (photo && !m_selectView && !m_dragOutStarted && (m_downModifierFlags & Qt::ControlModifier)) {
        photo->setIsSelected(!photo->isSelected());
        // Only a photo that was switched on becomes the anchor for shift; one switched off leaves
        // the old anchor.
        if (photo->isSelected())
            m_shiftFileItem = photo;
        didChangeSelection();
    }
    removeSelectView();
    m_isDragging = false;
    if (m_downClickCount != 2 || !photo || m_dragOutStarted)
        return;
    const bool shift = m_downModifierFlags & Qt::ShiftModifier;
    const bool option = m_downModifierFlags & Qt::AltModifier;
    // Both modifiers are tested before option alone, which would otherwise catch this case too.
    if (option && shift)
        triggerMenuAction(MenuFile, MenuItemOpenWithDefaultApp);
    else if (option)
        triggerMenuAction(MenuFile, MenuItemOpenWithExternalEditor);
    else
        enterToLargeView(indexForImageFile(photo), std::nullopt);
}

// Hidden at once but deleted from the event loop, in case one of its events is still being
// handled. The null pointer tells mouseDragged that no band is out.
void QVImageBrowserView::removeSelectView()
{
    if (!m_selectView)
        return;
    m_selectView->hide();
    m_selectView->deleteLater();
    m_selectView = nullptr;
}

// Ends a press that will see no proper release. Nothing is toggled or opened; what a band has
// selected so far stays selected.
void QVImageBrowserView::cancelTracking()
{
    if (!m_isDragging)
        return;
    stopSelectTimer();
    removeSelectView();
    m_isDragging = false;
}

// ---- Drag out -------------------------------------------------------------------------------

namespace {

// While the browser's drag runs, no view of this program takes it: drags
// whose source is the browser are refused before they reach a widget.
class InsideDropRefusal : public QObject {
public:
    // Installed on the application, so it sees drag events before the widgets do. It must live
    // just as long as the drag runs, which is why dragOut holds it in a block of its own.
    explicit InsideDropRefusal(const QObject* source) : m_source(source) { qApp->installEventFilter(this); }
    ~InsideDropRefusal() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Drags that come from elsewhere pass through unchanged.
            if (drop->source() != m_source)
                return false;
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            // True keeps the event from its widget. The action and the ignore come first, since
            // they are the answer the drag system reads.
            return true;
        }
        default:
            return false;
        }
    }

private:
    const QObject* m_source;
};

} // namespace

// Where the dragged picture lies over the thumbnail, in document points. Small pictures are
// enlarged around their centre to the least side: if that were 40, one 10 wide at x 100 would
// become 40 wide at x 85. A photo that is not shown gives an empty rectangle.
QRectF QVImageBrowserView::dragImageRect(const QVImageBrowserIndex& index) const
{
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    if (!photo)
        return {};
    const QRectF area = QVImageBrowserLayout::thumbnailRectWithCellRect(cellRectAtIndex(index), metrics());
    QRectF rect = QVImageBrowserCellPainter::imageRect(area, photo->thumbnailImage(), *photo, metrics().fitIn());
    if (rect.width() < kMinDragImageSide) {
        rect.moveLeft(rect.x() - std::rint((kMinDragImageSide - rect.width()) / 2));
        rect.setWidth(kMinDragImageSide);
    }
    if (rect.height() < kMinDragImageSide) {
        rect.moveTop(rect.y() - std::rint((kMinDragImageSide - rect.height()) / 2));
        rect.setHeight(kMinDragImageSide);
    }
    return rect;
}

// Places the count in the picture's lower right corner. For an image of 100 by 80 and a text of 10
// by 14 the width is 14, raised to 20, and the badge lies at x 75, y 61. The width is at most the
// image's less 6, even if the text needs more.
QRectF QVImageBrowserView::dragBadgeRect(QSizeF imageSize, QSizeF textSize)
{
    const double maximum = imageSize.width() - 6;
    double width = textSize.width() + 4;
    if (width > maximum)
        width = maximum;
    else
        width = std::max(width, 20.0);
    // 5 points in from the right and the bottom edge.
    const QRectF badge = QVImageBrowserLayout::integral(QRectF(imageSize.width() - width - 5, 5, width, textSize.height()));
    // The rectangle above is measured from the bottom edge, while QPainter counts from the top, so
    // y is turned over here.
    return QRectF(badge.x(), imageSize.height() - badge.bottom(), badge.width(), badge.height());
}

QImage QVImageBrowserView::dragImage(QSizeF size, const QImage& thumbnail, double rotateAngle, bool fitIn,
                                     qsizetype count, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Points become device pixels, rounded up: 100 points at a ratio of 2 give 200 pixels. At
    // least one pixel each way is kept, because a QImage without size can't be painted on.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * ratio))),
                       std::max(1, int(std::ceil(size.height() * ratio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!thumbnail.isNull()) {
        const double angle = std::fmod(rotateAngle, 360.0);
        // The fit uses the size the picture has once turned, so one turned by 90 degrees is fitted
        // by its upright shape. The rectangle then goes through rotateRect with the same angle
        // before the turned drawing. A full turn more changes nothing: 450 counts as 90.
        const QSizeF turned = QVUtilities::rotateSize(QSizeF(thumbnail.size()), angle);
        QRectF rect(0, 0, size.width(), size.height());
        QVUtilities::fitInRect(rect, turned.width(), turned.height(), fitIn);
        rect = QVImageBrowserLayout::integral(QVUtilities::rotateRect(rect, angle));
        rect.setWidth(std::max(rect.width(), 1.0));
        rect.setHeight(std::max(rect.height(), 1.0));
        QVUtilities::flipDrawCGImageInRect(&p, rect, thumbnail, angle);
    }
    // A single photo needs no count.
    if (count > 1) {
        const QString text = QString::number(quint64(count));
        const QFont font = ImageAndTextCell::badgeFont();
        const QFontMetricsF metrics(font);
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        const QRectF badge = dragBadgeRect(size, textSize);
        const double radius = std::rint(badge.height() / 2);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(badge, radius, radius);
        p.fillPath(path, QColor::fromRgbF(1, 0, 0, 0.8));
        p.strokePath(path, QPen(Qt::white, 1));
        const double inset = (badge.width() - textSize.width()) / 2;
        p.setFont(font);
        p.setPen(Qt::white);
        // Set after the badge's outline is drawn, which reaches half a point outside the
        // rectangle. Only the text is cut, in case the badge is narrower than its number.
        p.setClipRect(badge);
        p.drawText(QVImageBrowserLayout::integral(badge.adjusted(inset, 0, -inset, 0)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    }
    return image;
}

// Offers the files as URLs and as plain text, one path a line, for targets that take no files. The
// caller owns the result; dragOut gives it to the QDrag, which takes it over.
QMimeData* QVImageBrowserView::dragMimeData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

// Runs a drag of all selected photos of open groups and returns when it is over. The pressed photo
// must be selected and still shown, since its thumbnail is the picture under the pointer.
void QVImageBrowserView::dragOut(const QPointF& point)
{
    const QVImageFileItem::Ptr photo = m_downImageFileItem;
    const QVImageBrowserIndex index = photo ? indexForImageFile(photo) : QVImageBrowserNoIndex;
    const QStringList paths = index.isValid() && photo->isSelected() ? selectedFilePath(false) : QStringList();
    if (paths.isEmpty()) {
        // Nothing to take along: the press goes on, and a later move may
        // still start a drag.
        m_dragOutStarted = false;
        return;
    }
    const QRectF area = dragImageRect(index);
    const qreal ratio = devicePixelRatioF();
    // The picture is the pressed photo's alone; the others appear only as the number in the badge.
    const QImage image =
        dragImage(area.size(), photo->thumbnailImage(), photo->rotateAngle(), metrics().fitIn(), paths.size(), ratio);

    // The drag's data is asked for after the drag has returned (the drop
    // target reads it when it takes the drop), so a drag lives on until
    // the next one starts.
    if (m_lastDrag)
        m_lastDrag->deleteLater();
    auto* drag = new QDrag(this);
    m_lastDrag = drag;
    drag->setMimeData(dragMimeData(paths));
    drag->setPixmap(QPixmap::fromImage(image));
    // The image lies over the thumbnail, the pointer where it was pressed
    // on it.
    drag->setHotSpot((point - area.topLeft()).toPoint());
    {
        const InsideDropRefusal refusal(this);
        if (m_dragStarter)
            m_dragStarter(drag);
        else
            drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    // The drag ended the press.
    stopSelectTimer();
    // Cleared here because the release that ended the drag went to the drag and not to this view.
    // Without it the next move would go on with a press that is over.
    m_isDragging = false;
}

// ---- Context menu ---------------------------------------------------------------------------

namespace {

// The items of the photo menu: (top-level tag, item tag), 0 for a
// separator; the items of the Photo menu follow.
const QList<std::pair<int, int>> kPhotoMenuItems = {
    {4, 13}, {0, 0}, {2, 13}, {2, 12}, {2, 11}, {2, 4}, {2, 5}, {0, 0}, {3, 4}, {3, 6}, {3, 7},
    {3, 8},  {3, 9}, {0, 0},  {2, 7},  {2, 8},  {2, 9}, {0, 0}, {2, 10}, {0, 0},
};
constexpr int kOpenWithItem = 11;
constexpr int kShareItem = 31;

// The items of the View menu the empty-space menu holds, by tag.
bool isEmptySpaceViewItem(int tag)
{
    return (tag >= 1 && tag <= 8) || tag == 11 || (tag >= 16 && tag <= 19) || (tag >= 22 && tag <= 24);
}

int tagOf(const QAction* action) { return QVContextMenu::tagOf(action); }

} // namespace

// The provider, if set, replaces the main menu as the source. The actions in contextMenu follow
// the same rule.
QMenu* QVImageBrowserView::topMenu(int topTag) const
{
    return m_topMenuProvider ? m_topMenuProvider(topTag) : QVContextMenu::mainTopMenu(topTag);
}

// Builds the menu from the main menu's own actions, so texts, states and handlers stay the same.
// On a photo it is the list above followed by the Photo menu, on empty space a choice of the View
// menu. The two out menus are null where there is no such entry.
std::unique_ptr<QVContextMenu> QVImageBrowserView::contextMenu(bool onPhoto, QMenu** openWithMenu, QMenu** shareMenu) const
{
    std::unique_ptr<QVContextMenu> menu = std::make_unique<QVContextMenu>(QStringLiteral("context menu"));
    menu->setObjectName(QStringLiteral("ContextMenu"));
    QMenu* openWith = nullptr;
    QMenu* share = nullptr;
    auto menuAction = [this](int top, int item) -> QAction* {
        return m_menuActionProvider ? m_menuActionProvider(top, item) : QVContextMenu::mainMenuAction(top, item);
    };
    // The main menu's items are brought up to date as when their menus open.
    for (const int top : onPhoto ? QList<int>{MenuView, MenuFile, MenuEdit, MenuPhoto} : QList<int>{MenuView})
        if (QMenu* source = topMenu(top))
            Q_EMIT source->aboutToShow();
    if (onPhoto) {
        openWith = menu->addMainMenuItems(kPhotoMenuItems, menuAction, {MenuFile, kOpenWithItem});
        share = menu->addItemsOfMenu(topMenu(MenuPhoto), nullptr, kShareItem);
    } else if (QMenu* view = topMenu(MenuView)) {
        for (QAction* action : view->actions())
            if (!action->isSeparator() && isEmptySpaceViewItem(tagOf(action)))
                QVContextMenu::addItem(menu.get(), action);
    }
    if (openWithMenu)
        *openWithMenu = openWith;
    if (shareMenu)
        *shareMenu = share;
    return menu;
}

// Settles the selection before the menu is built, since the states of its items may depend on it.
// An unselected photo becomes the whole selection, a selected one keeps the others, and empty
// space clears all.
void QVImageBrowserView::rightMouseDown(const QPointF& point, const QPoint& globalPos)
{
    setFocus(Qt::MouseFocusReason);
    const QVImageFileItem::Ptr photo = imageFileAtIndex(itemIndexByPoint(point));
    if (photo) {
        if (!photo->isSelected()) {
            selectAll(false, true);
            photo->setIsSelected(true);
            didChangeSelection();
        }
    } else if (selectAll(false, true)) {
        didChangeSelection();
    }
    QMenu* openWith = nullptr;
    QMenu* share = nullptr;
    const std::unique_ptr<QVContextMenu> menu = contextMenu(bool(photo), &openWith, &share);
    menu->popUp(globalPos, openWith, share, m_contextMenuPresenter);
}

// A press still under way is ended first, because the menu would swallow its release.
void QVImageBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    cancelTracking();
    QPointF point = event->pos() + QPointF(0, visibleTop());
    QPoint globalPos = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        // From the keyboard: the menu of the selection, at its first photo.
        const QVImageBrowserIndex first = firstSelectItem(false);
        if (first.isValid()) {
            scrollIndexToVisible(first);
            // The centre of the thumbnail, because rightMouseDown tests the point again and has to
            // hit this photo. A point in the gap of the cell would clear the selection.
            point = QVImageBrowserLayout::thumbnailRectWithCellRect(cellRectAtIndex(first), metrics()).center();
            globalPos = mapToGlobal((point - QPointF(0, visibleTop())).toPoint());
        }
    }
    rightMouseDown(point, globalPos);
}

// ---- Gestures -----------------------------------------------------------------------------------

void QVImageBrowserView::beginGesture()
{
    // A gesture whose end was lost still saves its size.
    saveGestureThumbnailSize();
    m_gestureStatus = GestureBegan;
}

void QVImageBrowserView::endGesture()
{
    m_gestureStatus = GestureEnded;
    saveGestureThumbnailSize();
}

// Each event enlarges the present size by its share: 0.1 at a size of 100 gives 110. The result is
// rounded and kept within the pinch limits, and if that leaves the size unchanged nothing is laid
// out. A gesture that has already turned a photo does not zoom.
void QVImageBrowserView::magnify(double magnification)
{
    if (m_gestureStatus != GestureBegan && m_gestureStatus != GestureZoomed)
        return;
    m_gestureStatus = GestureZoomed;
    const double size = std::clamp(std::rint((magnification + 1) * m_thumbnailSize), kPinchMinThumbnailSize,
                                   kPinchMaxThumbnailSize);
    if (size == m_thumbnailSize)
        return;
    setThumbnailSize(size);
    // Only marked here. The setting is written once when the gesture ends, not at each of its many
    // steps.
    m_gestureSizeUnsaved = true;
    Q_EMIT thumbnailSizeDidChange();
    reloadData();
    if (const auto buffer = QVImageBrowserEnvironment::current().thumbnailBufferManager)
        buffer->setBufferCount(pageItemCount() * 3);
}

// Called at the end of a gesture, at the start of the next and when the view hides, so a size is
// kept even if the gesture's end never arrives. The flag makes further calls do nothing.
void QVImageBrowserView::saveGestureThumbnailSize()
{
    if (!m_gestureSizeUnsaved)
        return;
    m_gestureSizeUnsaved = false;
    platform::UserDefaults::setObject(QStringLiteral("ThumbnailSize"), m_thumbnailSize);
    platform::UserDefaults::synchronize();
}

// The first rotation of a gesture decides, and the new status shuts out the rest, so one gesture
// turns the photos once however far the fingers go. Positive values turn left.
void QVImageBrowserView::rotate(double rotation)
{
    if (m_gestureStatus != GestureBegan)
        return;
    m_gestureStatus = GestureRotated;
    if (rotation > 0)
        triggerMenuAction(MenuPhoto, MenuItemRotateLeft);
    else if (rotation < 0)
        triggerMenuAction(MenuPhoto, MenuItemRotateRight);
}

// ---- Key-view loop ----------------------------------------------------------------------------------

namespace {

// A test that was not set counts as false, so an unknown pane is taken as open.
bool isTrue(const std::function<bool()>& test) { return test && test(); }

} // namespace

// Tab goes to the source list, or to the group list if the folder pane is collapsed. With the
// whole sidebar collapsed there is no target.
QWidget* QVImageBrowserView::nextValidKeyView() const
{
    const KeyViewLoop& loop = m_keyViewLoop;
    if (isTrue(loop.isSidebarCollapsed))
        return nullptr;
    return isTrue(loop.isFolderPaneCollapsed) ? loop.groupOutlineView.data() : loop.sourceOutlineView.data();
}

// The way back runs in the opposite order: the group list first, and the source list if the group
// pane is collapsed.
QWidget* QVImageBrowserView::previousValidKeyView() const
{
    const KeyViewLoop& loop = m_keyViewLoop;
    if (isTrue(loop.isSidebarCollapsed))
        return nullptr;
    return isTrue(loop.isGroupPaneCollapsed) ? loop.sourceOutlineView.data() : loop.groupOutlineView.data();
}

// Without a target, also when the list has been destroyed, Qt's own order of focus applies.
bool QVImageBrowserView::focusNextPrevChild(bool next)
{
    if (QWidget* target = next ? nextValidKeyView() : previousValidKeyView()) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

bool QVImageBrowserView::event(QEvent* event)
{
    switch (event->type()) {
    // Begin and end frame the others and set the status that magnify and rotate check, so zoom or
    // rotation events outside a gesture have no effect.
    case QEvent::NativeGesture: {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            beginGesture();
            break;
        case Qt::EndNativeGesture:
            endGesture();
            break;
        case Qt::ZoomNativeGesture:
            magnify(gesture->value());
            break;
        case Qt::RotateNativeGesture:
            // Qt's rotation is clockwise positive.
            rotate(-gesture->value());
            break;
        default:
            return QWidget::event(event);
        }
        event->accept();
        return true;
    }
    case QEvent::ShortcutOverride: {
        // The browser's own keys are not the window's shortcuts (Space is
        // also the frame's flag shortcut): they come here as key presses.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isBrowserKey(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
        break;
    }
    // A window that loses activation may not get the release of a press, so the press is given up.
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            cancelTracking();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void QVImageBrowserView::keyPressEvent(QKeyEvent* event)
{
    if (keyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void QVImageBrowserView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The widget position becomes a document point here, and the handlers further in expect
    // nothing else.
    mouseDown(event->position() + QPointF(0, visibleTop()), event->modifiers(), 1);
}

void QVImageBrowserView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends press, release, double click and release, so the first click has already selected
    // the photo. This second press carries the count 2, which mouseUp reads at the last release.
    mouseDown(event->position() + QPointF(0, visibleTop()), event->modifiers(), 2);
}

void QVImageBrowserView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isDragging)
        return;
    // A press whose release went elsewhere ends here.
    if (!(event->buttons() & Qt::LeftButton)) {
        cancelTracking();
        return;
    }
    mouseDragged(event->position() + QPointF(0, visibleTop()));
}

void QVImageBrowserView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseUp();
}

void QVImageBrowserView::hideEvent(QHideEvent* event)
{
    // A hidden view gets no more mouse or gesture events, so an open press is ended and an unsaved
    // size written now.
    cancelTracking();
    saveGestureThumbnailSize();
    QWidget::hideEvent(event);
}

// ---- The in-place rename field -----------------------------------------------------------------------

void QVImageBrowserView::editFileName(const QVImageBrowserIndex& index, const QRectF& nameRect)
{
    const QVImageFileItem::Ptr photo = imageFileAtIndex(index);
    if (!photo)
        return;
    if (m_editFileNameTextField)
        m_editFileNameTextField->endModal(true);
    const QRectF cell = cellRectAtIndex(index);
    // As wide as the cell and 3 points higher than the name on each side: a name 16 high gets a
    // field of 22. visibleTop is taken off because a child widget is placed in widget coordinates.
    const QRectF frame(cell.x(), nameRect.y() - 3 - visibleTop(), cell.width(), nameRect.height() + 6);
    auto* field = new QVModalTextField(frame.toAlignedRect(), kFileNameFieldTag, this);
    field->setObjectName(QStringLiteral("FileNameTextField"));
    field->setContextObj(QVariant::fromValue(photo));
    field->setFont(m_painter.font());
    field->setAlignment(Qt::AlignCenter);
    const QString name = photo->fileName();
    field->setText(name);
    field->setModalDelegate(this);
    // Ended without a commit, the field does not report: the browser
    // forgets it when it goes all the same.
    connect(field, &QVModalTextField::modalEnded, this, [this, field](bool) {
        // Compared so that a late signal from an earlier field does not forget the one that is
        // open now.
        if (m_editFileNameTextField == field) {
            m_editFileNameTextField = nullptr;
            m_editingNameFileItem.reset();
        }
    });
    field->show();
    field->setFocus(Qt::MouseFocusReason);
    // The name without its extension is selected; typing keeps the extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For a.b.jpg the part a.b is selected. A name without a dot, or with its only dot in front as
    // in .profile, is selected whole.
    field->setSelection(0, int(dot > 0 ? dot : name.size()));
    m_editFileNameTextField = field;
    // From now on each scroll capture is anchored to this photo, so that a reload keeps its cell
    // in place.
    m_editingNameFileItem = photo;
    m_downImageFileItem.reset();
}

// The field and the photo are forgotten before the signal goes out. A receiver that renames and
// reloads would otherwise still capture the view by the photo under edit.
void QVImageBrowserView::textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text)
{
    m_editFileNameTextField = nullptr;
    m_editingNameFileItem.reset();
    Q_EMIT fileNameEditDidFinish(field, modalTag, text);
}

// ---- QVGroupTreeBrowser ------------------------------------------------------------------------------------

bool QVImageBrowserView::isScrolling() const { return m_scrollView && m_scrollView->isScrolling(); }

double QVImageBrowserView::scrollPointY() const { return visibleTop(); }

// Without a scroll view there is no position to set, and the call does nothing.
void QVImageBrowserView::scrollToPosition(double y, bool animation)
{
    if (m_scrollView)
        m_scrollView->scrollToPosition(y, animation);
}

void QVImageBrowserView::updateImageBrowserViewData(const QVGroupItem::List& leaves)
{
    // Read before the leaves are exchanged, since it is compared with the selection among the new
    // ones at the end.
    const ImageList selectedBefore = selectedFileArray(false);
    // While nothing holds the place (a start or a regroup before the user
    // scrolls or selects), the photo in view is held where it is on screen,
    // and stays held through every tree that follows. One whose photo the
    // new tree does not show is let go, so that the view does not jump to
    // it when a later tree brings it.
    const bool hold = !m_scrollCapture && !leaves.isEmpty();
    // Taken while the old leaves and their layout are still in place; afterwards the photo's place
    // on screen could no longer be told.
    if (hold)
        m_scrollCapture = captureScrollWithMode(CaptureShown);
    setLeafGroupItemArray(leaves);
    // The photos themselves are those shown before (a change of their
    // display sizes reloads the view on its own).
    m_layoutReusesGroups = true;
    reloadData();
    // Good for this one reload only. A later change of size or style has to lay out the groups in
    // full again.
    m_layoutReusesGroups = false;
    if (hold && m_scrollCapture && !indexForImageFile(m_scrollCapture->imageFileItem()).isValid())
        m_scrollCapture.reset();
    // Selected photos that moved away, were filtered out or trashed leave
    // the selection: what follows it (the info panels, the menus, the
    // status line) hears of it.
    if (selectedFileArray(false) != selectedBefore)
        Q_EMIT selectionDidChange();
}

void QVImageBrowserView::updateLargeViewData() { callDelegate(&QVAppDelegateServices::updateLargeViewData); }

void QVImageBrowserView::updateImageBrowserTipView()
{
    callDelegate(&QVAppDelegateServices::updateImageBrowserTipView);
}

// For callers that moved or changed the view in a way that didScroll did not record: the place as
// it is now becomes the one a reload returns to.
void QVImageBrowserView::updateScrollCapture() { m_scrollCapture = captureScrollWithMode(CaptureNearest); }

void QVImageBrowserView::updateInfo() { Q_EMIT infoNeedsUpdate(); }
