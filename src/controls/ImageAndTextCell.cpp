/*
 * Measures and draws one list row from a single set of fields. Both paint and sizeHint refill the
 * fields through prepareForRow before reading them. That step resets only the title and the
 * highlight, so whatever else the handler sets for one row carries over to the next unless it sets
 * it again. calcRectForCellRect splits the cell, and drawWithFrame passes the parts on to the
 * drawing steps.
 */
#include "controls/ImageAndTextCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ImageAndTextCell::ImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

void ImageAndTextCell::setImages(const QList<QIcon>& images)
{
    // A list that shares its data with the stored one has the same icons, so there is nothing to
    // assign.
    if (!images.isSharedWith(m.images))
        m.images = images;
}

std::unique_ptr<ImageAndTextCell> ImageAndTextCell::copy() const
{
    auto cell = std::make_unique<ImageAndTextCell>(parent());
    cell->m = m;
    return cell;
}

QFont ImageAndTextCell::descriptionFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    return font;
}

QFont ImageAndTextCell::badgeFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QFont ImageAndTextCell::titleFont(const QWidget* view) const
{
    // The flag is needed because a default QFont is itself a usable font and could not be told
    // from an unset one.
    if (m.hasFont)
        return m.font;
    return view ? view->font() : QApplication::font();
}

QSizeF ImageAndTextCell::sizeOfBadgeString() const
{
    if (!m.badgeNumber.isValid())
        return {};
    // Layout, drawing and the size hint all measure the badge here, so the pill and its text
    // agree.
    const QFontMetricsF fm(badgeFont());
    return fm.size(Qt::TextSingleLine, m.badgeNumber.toString());
}

QSizeF ImageAndTextCell::cellSize() const
{
    const QFontMetricsF fm(titleFont(nullptr));
    QSizeF size(fm.horizontalAdvance(m.title) + 4, fm.height() + 2);
    if (!m.images.isEmpty() && !m.images.first().isNull()) {
        const QList<QSize> sizes = m.images.first().availableSizes();
        // The icon's own first size counts, and imageSize only when it lists none: a first size 32
        // wide adds 35, an icon without sizes at imageSize 16 adds 19.
        const int own = sizes.isEmpty() ? int(m.imageSize) : sizes.first().width();
        size.rwidth() += own + 3;
    }
    return size;
}

QRectF ImageAndTextCell::titleRectForBounds(const QRectF& rect) { return {rect.topLeft(), QSizeF(100000, rect.height())}; }

// Cuts the image strip off the left and the badge strip off the right, then leaves the rest to the
// texts. A cell of 200 by 20 at (0, 0) with a 16 image, a badge text of 8 by 14 and no description
// or offset gives the image (3, 2, 16, 16), the badge (177, 3, 20, 14) and the title (19, 2, 155,
// 20). A part the cell lacks comes back as an empty rectangle.
void ImageAndTextCell::calcRectForCellRect(const QRectF& cellRect, QRectF* titleRect, QRectF* descriptionRect,
                                           QRectF* imageRect, QRectF* badgeRect) const
{
    QRectF title, description, image, badge;
    QRectF rest = cellRect;
    if (!m.images.isEmpty() && !m.images.first().isNull()) {
        const double strip = m.imageSize + 3;
        image = QRectF(rest.x() + 3, rest.y() + std::ceil((rest.height() - m.imageSize) / 2), m.imageSize, m.imageSize);
        // The strip's 3 points lie left of the image, so the text begins right at the image's edge
        // unless imageTextOffset adds a gap.
        rest.setLeft(rest.left() + strip);
    }
    if (m.badgeNumber.isValid()) {
        const QSizeF text = sizeOfBadgeString();
        // A text 8 wide would give 12 and is raised to 20; one 40 wide gives 44.
        const double width = std::clamp(text.width() + 4, 20.0, 200.0);
        const double strip = width + 6;
        const double stripX = rest.right() - strip;
        badge = QRectF(stripX + 3, rest.y() + std::ceil((rest.height() - text.height()) / 2), width, text.height());
        rest.setWidth(rest.width() - strip);
    }
    rest.adjust(m.imageTextOffset, 0, 0, 0);
    if (!m.description.isNull()) {
        // The title gets the odd point: a height of 33 splits into 17 and 16. The description is
        // placed before the rest is cut down to the title.
        const double titleHeight = std::ceil(rest.height() / 2);
        description = QRectF(rest.x(), rest.y() + titleHeight, rest.width(), rest.height() - titleHeight);
        rest.setHeight(titleHeight);
    }
    title = rest.translated(0, 2);
    if (titleRect)
        *titleRect = title;
    if (descriptionRect)
        *descriptionRect = description;
    if (imageRect)
        *imageRect = image;
    if (badgeRect)
        *badgeRect = badge;
}

void ImageAndTextCell::drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const
{
    QRectF title, description, image, badge;
    calcRectForCellRect(cellFrame, &title, &description, &image, &badge);

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(image.width())), int(std::ceil(image.height())));
    // All icons go into the same square, so later ones lie over earlier ones.
    for (const QIcon& icon : m.images) {
        if (icon.isNull())
            continue;
        const QPixmap pixmap = icon.pixmap(pixels, ratio);
        painter->drawPixmap(image, pixmap, QRectF(pixmap.rect()));
    }
    painter->restore();

    painter->save();
    const QPalette palette = view ? view->palette() : QApplication::palette();
    // The font has to be set before the title is elided, because the painter's metrics follow it.
    painter->setFont(titleFont(view));
    painter->setPen(palette.color(m.highlighted ? QPalette::HighlightedText : QPalette::Text));
    // Takes back one of the 2 points the layout moved the title down.
    const QRectF titleArea = title.translated(0, -1);
    const QString shown = painter->fontMetrics().elidedText(m.title, Qt::ElideRight, int(titleArea.width()));
    painter->drawText(titleArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter->restore();

    if (!m.description.isNull())
        drawDescription(painter, description, view);
    if (m.badgeNumber.isValid())
        drawBadge(painter, badge, view);
    // Drawn last, so the ring lies over the icons and texts.
    if (m.isContextMenuShowing)
        drawContextMenuShowing(painter, cellFrame, view);
}

void ImageAndTextCell::drawDescription(QPainter* painter, const QRectF& rect, const QWidget*) const
{
    painter->save();
    painter->setFont(descriptionFont());
    const QString shown = painter->fontMetrics().elidedText(m.description, Qt::ElideMiddle, int(rect.width()));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The shadow lies one point below the text.
    painter->setPen(m.highlighted ? Qt::black : Qt::white);
    painter->drawText(rect.translated(0, 1), flags, shown);
    // White text over the black shadow on a highlighted row, else a dark grey over the white one.
    const int level = m.highlighted ? 255 : int(std::lround(0.3 * 255));
    painter->setPen(QColor(level, level, level));
    painter->drawText(rect, flags, shown);
    painter->restore();
}

void ImageAndTextCell::drawBadge(QPainter* painter, const QRectF& rect, const QWidget* view) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter->fillPath(pill, m.highlighted ? QColor(Qt::white) : QColor(152, 168, 202));

    const QSizeF text = sizeOfBadgeString();
    // Truncation keeps the offsets whole: a text 9 wide in a pill of 20 starts 5 in, not 5.5.
    const QPointF at(rect.x() + std::trunc((rect.width() - text.width()) / 2),
                     rect.y() + std::trunc((rect.height() - text.height()) / 2));
    const QPalette palette = view ? view->palette() : QApplication::palette();
    painter->setFont(badgeFont());
    painter->setPen(m.highlighted ? palette.color(QPalette::Highlight) : QColor(Qt::white));
    painter->drawText(QRectF(at, text), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m.badgeNumber.toString());
    painter->restore();
}

void ImageAndTextCell::drawContextMenuShowing(QPainter* painter, const QRectF& cellFrame, const QWidget* view) const
{
    double width = 0;
    // The ring spans the view and not the cell, so an indented row gets the full width too. For an
    // item view the viewport counts, as scroll bars take their room from the widget's own width.
    if (auto* list = qobject_cast<const QAbstractItemView*>(view))
        width = list->viewport()->width();
    else if (view)
        width = view->width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m.highlighted ? QColor(Qt::white) : QColor(93, 103, 219), 2));
    painter->setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline, so starting at x = 1 keeps the whole stroke
    // inside the view.
    painter->drawRoundedRect(QRectF(1, cellFrame.y() + 2, width - 2, cellFrame.height() - 4), 8, 8);
    painter->restore();
}

void ImageAndTextCell::prepareForRow(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    m.title = index.data(Qt::DisplayRole).toString();
    m.highlighted = option.state & QStyle::State_Selected;
    // Called last, so the handler can override both the title and the highlight.
    if (m.willDisplayCell)
        m.willDisplayCell(*this, index);
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As a cell, the delegate is set up anew for every row it draws.
    auto* self = const_cast<ImageAndTextCell*>(this);
    self->prepareForRow(option, index);

    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are left to drawWithFrame; the style paints only the row's panel.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);
    drawWithFrame(painter, option.rect, view);
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* self = const_cast<ImageAndTextCell*>(this);
    // Views ask for sizes apart from drawing, so the row is prepared here as well, and the handler
    // also runs for rows that are only measured.
    self->prepareForRow(option, index);
    const QSizeF size = cellSize();
    int height = m.rowHeight;
    // With a title font 15 high this starts at 17; a description line of 13 makes it 30, while
    // without one an image of 16 raises it to 18.
    if (height <= 0) {
        height = int(std::ceil(size.height()));
        if (!m.description.isNull())
            height += int(std::ceil(QFontMetricsF(descriptionFont()).height()));
        height = std::max(height, int(std::ceil(m.imageSize)) + 2);
    }
    return {int(std::ceil(size.width() + m.imageTextOffset + sizeOfBadgeString().width())), height};
}

void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    // The width is not bounded by the cell; the editor's parent widget clips what reaches beyond
    // it.
    editor->setGeometry(titleRectForBounds(option.rect).toRect());
}
