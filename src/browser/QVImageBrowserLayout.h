#pragma once

#include "browser/QVImageBrowserIndex.h"
#include "model/QVGroupItem.h"

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

// The geometry of the photo browser. The document is flipped (y grows
// downward from 0): each shown leaf group takes a 23-point header band and,
// unless folded, a block of rows of equal-width cells below it. Sizes derive
// from the thumbnail size t, its bounds and the spacing scale s; a row is
// as high as its highest fitted photo (at least 30) plus the selection
// frame and the text lines of the style.
//
// The static operations are the pure parts; an instance holds the laid-out
// groups: the top and block height of every group and the top and height of
// every row, made in one pass over the photos by layOut(), so that position
// queries are binary searches instead of walks from the first group. It is
// laid out again whenever t, s, the style, the width, the groups or the
// photos' display sizes change (the browser's reloadData).
class QVImageBrowserLayout {
public:
    static constexpr double kHeaderHeight = 23;
    static constexpr double kTextLineHeight = 14;
    static constexpr double kTextLinePitch = 15;
    static constexpr double kMinImageHeight = 30;

    // The sizes that depend only on t, s, the bounds, the style and the
    // width.
    struct Metrics {
        double thumbnailSize = 0;
        double selectSize = 4;
        double cellSpace = 10;
        double dashWidth = 2;
        double cellWidth = 8;
        double contentWidth = 0;
        double horizontalGap = 0;
        quint64 columns = 1;
        quint64 style = 0;

        // `viewWidth` is the browser's width; without a shown vertical
        // scroller its width is kept free, so the columns do not change when
        // one appears.
        // `selectSize` is the one stored when t was set; derived when absent.
        static Metrics make(double thumbnailSize, double minThumbnailSize, double maxThumbnailSize,
                            double spaceScale, quint64 style, double viewWidth, bool hasVerticalScroller,
                            double verticalScrollerWidth, std::optional<double> selectSize = std::nullopt);
        bool fitIn() const;
        bool operator==(const Metrics&) const = default;
    };

    // Start, end and the top of the start's group of the cells a band of
    // the document touches (Algorithms of the visible range).
    struct Range {
        QVImageBrowserIndex begin = QVImageBrowserNoIndex;
        QVImageBrowserIndex end = QVImageBrowserNoIndex;
        double groupPos = 0;
    };

    // ---- Sizes --------------------------------------------------------------
    // Every fraction (t − min) / (max − min) counts as 0 when max ≤ min.
    static double selectSize(double t, double minThumbnailSize, double maxThumbnailSize);
    static double cellSpace(double t, double minThumbnailSize, double maxThumbnailSize, double spaceScale);
    static double dashWidth(double t, double minThumbnailSize, double maxThumbnailSize);
    // At least 1.
    static quint64 cellColumn(double contentWidth, bool hasVerticalScroller, double verticalScrollerWidth,
                              double cellSpace, double cellWidth);
    static double horizontalGap(double contentWidth, quint64 columns, double cellWidth);
    // The style's text lines: bits 2, 128, 8 and 4.
    static int textLineCount(quint64 style);
    // The height a photo of `displaySize` takes fitted into a t × t square,
    // rounded to a whole point; 0 without a display size.
    static double imageHeight(QSizeF displaySize, double t, bool fitIn);
    static double rowHeight(double largestImageHeight, const Metrics& metrics);

    // ---- One group's rows, from its photos (each call walks them) ------------
    using ImageList = QVGroupItem::ImageList;
    static double heightAtRow(quint64 row, const ImageList& imageFiles, quint64 imageCount, quint64 colCount,
                              const Metrics& metrics);
    static double topAtRow(quint64 row, const ImageList& imageFiles, quint64 imageCount, quint64 colCount,
                           double cellVSpace, const Metrics& metrics);
    static double groupHeight(const ImageList& imageFiles, quint64 imageCount, quint64 cellCol, double cellSpace,
                              const Metrics& metrics);
    // `line` is measured from the top of the photo block; -1 when no row.
    static qint64 cellBeginRowByLine(double line, const ImageList& imageFiles, quint64 imageCount, quint64 cellCol,
                                     double cellVSpace, const Metrics& metrics);
    static qint64 cellEndRowByLine(double line, const ImageList& imageFiles, quint64 imageCount, quint64 cellCol,
                                   double cellVSpace, const Metrics& metrics);

    // ---- Rectangles -----------------------------------------------------------
    static QRectF cellRect(double y, double cellHeight, qint64 cellIndex, double cellWidth, quint64 cellCol,
                           double cellHSpace);
    // Origin rounded down, far edges rounded up.
    static QRectF integral(const QRectF& rect);
    static QRectF thumbnailRectWithCellRect(const QRectF& cell, const Metrics& metrics);
    // Each line's rectangle, whether or not its own bit is set.
    static QRectF fileNameRectWithCellRect(const QRectF& cell, quint64 style);
    static QRectF titleRectWithCellRect(const QRectF& cell, quint64 style);
    static QRectF imageSizeRectWithCellRect(const QRectF& cell, quint64 style);
    static QRectF fileSizeRectWithCellRect(const QRectF& cell, quint64 style);
    // The image rect without a decoded thumbnail: the display size fitted
    // into the thumbnail area and made integral, else the whole area.
    static QRectF placeholderImageRect(const QRectF& thumbnailArea, QSizeF displaySize, bool fitIn);

    // The first and last column touched by the band from `left` to `right`;
    // (-1, -1) when none.
    static std::pair<qint64, qint64> visibleColumns(double left, double right, const Metrics& metrics);
    // The photos of group `group` (of `imageCount` photos) inside the span
    // from `begin` to `end`; both outputs are always written.
    static bool groupSpan(qint64 group, quint64 imageCount, const QVImageBrowserIndex& begin,
                          const QVImageBrowserIndex& end, qint64* minItem, qint64* maxItem);

    // ---- The laid-out groups ------------------------------------------------
    // With `reuseUnchangedGroups` (a new tree of the same photos, none of
    // whose display sizes changed), a group whose photo list is the very
    // list laid out last time, with the same metrics, keeps its rows
    // without a walk of its photos.
    void layOut(const QVGroupItem::List& leaves, const Metrics& metrics, bool reuseUnchangedGroups = false);
    void clear();
    const Metrics& metrics() const { return m_metrics; }

    qint64 groupCount() const { return qint64(m_groups.size()); }
    double groupTop(qint64 group) const { return m_groups[size_t(group)].top; }
    // The photo block's height (0 without photos), also for a folded group.
    double groupHeight(qint64 group) const { return m_groups[size_t(group)].height; }
    // The group's header band plus its block unless folded.
    double groupBottom(qint64 group) const;
    quint64 imageCount(qint64 group) const { return m_groups[size_t(group)].count; }
    bool isFolded(qint64 group) const { return m_groups[size_t(group)].folded; }
    double contentHeight() const { return m_contentHeight; }
    quint64 rowCount(qint64 group) const { return m_groups[size_t(group)].rowCount; }
    // Rows of a group, measured from the top of its photo block.
    double rowTop(qint64 group, quint64 row) const;
    double rowHeight(qint64 group, quint64 row) const;

    Range visibleRange(double topLine, double bottomLine) const;
    qint64 cellBeginRow(qint64 group, double line) const;
    qint64 cellEndRow(qint64 group, double line) const;
    // Of a photo of an unfolded group; the empty rect outside the groups.
    QRectF cellRectAtIndex(const QVImageBrowserIndex& index) const;
    // The cell of row `row`, column of `item`, of a group whose top is
    // `groupTop`, made integral.
    QRectF cellRectInGroup(double groupTop, qint64 group, quint64 row, qint64 item) const;

    // ---- Walks ------------------------------------------------------------------
    QVImageBrowserIndex nextIndex(const QVImageBrowserIndex& index) const;
    QVImageBrowserIndex prevIndex(const QVImageBrowserIndex& index) const;
    QVImageBrowserIndex colNextIndex(const QVImageBrowserIndex& index) const;
    QVImageBrowserIndex colPrevIndex(const QVImageBrowserIndex& index) const;
    // An unfolded group with at least one photo.
    bool hasPhotos(qint64 group) const;
    // The first such group after `group`, the nearest before it; -1 when none.
    qint64 nextGroupWithPhotos(qint64 group) const;
    qint64 previousGroupWithPhotos(qint64 group) const;

private:
    // The first row of the group whose bottom lies below `line` (measured
    // from the block's top); -1 when none.
    qint64 firstRowBelow(qint64 group, double line) const;

    struct Group {
        double top = 0;
        double height = 0;
        quint64 count = 0;
        quint64 firstRow = 0;
        quint64 rowCount = 0;
        bool folded = false;
    };

    Metrics m_metrics;
    std::vector<Group> m_groups;
    // Each group's photo list as laid out, held so that an unchanged list
    // is known by identity (a list shared with it cannot change in place).
    std::vector<ImageList> m_lists;
    // Per row of every group, in group order: top from the block's top and
    // height.
    std::vector<double> m_rowTop;
    std::vector<double> m_rowHeight;
    double m_contentHeight = 0;
};
