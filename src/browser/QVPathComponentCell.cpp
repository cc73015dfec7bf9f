/*
 * Measures and draws one component of a path row, and builds the menu that edits a grouping level.
 * The same fixed slices are used to measure the component and to place its image, title and arrow,
 * and the frame it is given may be narrower than it measured. The arrow depends on the cell's
 * place in its control, so the width of a cell can change when its neighbours do. The menu code
 * reads the control's levels, stores each choice as a QVGroupMenuAction in its item, and leaves it
 * to the control to announce the one triggered.
 */
#include "browser/QVPathComponentCell.h"

#include "browser/QVGroupMenuAction.h"
#include "browser/QVPathControl.h"
#include "controls/QVNamedImage.h"
#include "core/QVAppDelegate.h"
#include "core/QVUtilities.h"
#include "model/QVGroupItem.h"
#include "platform/Localized.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kImageSize = 16;
constexpr double kArrowWidth = 6;
constexpr double kArrowHeight = 14;

// The group types a menu offers, in its three lists.
const QList<qint32>& topTypes()
{
    // The menu lists the types in this order, not by number; the same holds for the two lists
    // below.
    static const QList<qint32> types{1, 2, 5, 6, 7, 8, 9, 14, 11, 12, 13};
    return types;
}

const QList<qint32>& exifTypes()
{
    static const QList<qint32> types{15, 16, 18, 3, 4, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34};
    return types;
}

const QList<qint32>& iptcTypes()
{
    static const QList<qint32> types = [] {
        // Type 64 comes ahead of the run 40 to 63, giving 30 types in all. The list is built once,
        // on first use.
        QList<qint32> list{35, 36, 37, 38, 39, 64};
        for (qint32 type = 40; type <= 63; ++type)
            list.append(type);
        return list;
    }();
    return types;
}

QList<qint32> levelsOf(const QVariantList& groupTypeArray)
{
    QList<qint32> levels;
    for (const QVariant& level : groupTypeArray)
        levels.append(level.toInt());
    return levels;
}

// An item of the group menu: its action as data; triggered, it reaches the
// control (while the control lives).
QAction* addGroupItem(QMenu* menu, const QString& title, const QVGroupMenuAction& action, QVPathControl* control)
{
    QAction* item = menu->addAction(title);
    item->setData(QVariant::fromValue(action));
    // The control is the connection's context object, so Qt drops the connection when the control
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(item, &QAction::triggered, control, [control, item] { Q_EMIT control->groupMenuClicked(item); });
    return item;
}

// Fits an image of `size` into `box` without enlarging it.
QRectF fitted(QRectF box, const QSizeF& size)
{
    // The box is this function's own copy, adjusted in place and returned.
    QVUtilities::fitInRect(box, size.width(), size.height(), false);
    return box;
}

} // namespace

QFont QVPathComponentCell::defaultFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QVPathComponentCell::QVPathComponentCell(const QString& title) : m_title(title), m_font(defaultFont()) {}

bool QVPathComponentCell::isLastItem() const
{
    if (!m_controlView)
        return true;
    const QList<QVPathComponentCell*> cells = m_controlView->pathComponentCells();
    return !cells.isEmpty() && cells.last() == this;
}

QSizeF QVPathComponentCell::titleSize() const
{
    if (m_title.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(m_font);
    return {metrics.horizontalAdvance(m_title) + 1, metrics.height()};
}

double QVPathComponentCell::unlimitedWidth() const
{
    // A title measuring 51 gives 53, then 72 with an image and 80 with an arrow as well.
    double width = titleSize().width() + 2;
    if (!m_image.isNull())
        width += kImageSliceWidth;
    if (!isLastItem())
        width += kArrowSliceWidth;
    return width;
}

QSizeF QVPathComponentCell::cellSize() const
{
    double width = unlimitedWidth();
    if (m_limitWidth) {
        // In a control 300 wide the limit is 298. Others of 120.6 and 100.7 add up to 220, since
        // the sum is truncated after each one, so a cell wanting 150 gets 78. The others are
        // measured with unlimitedWidth() because two limited cells asking each other for
        // cellSize() would recurse without end.
        const double limit = (m_controlView ? m_controlView->width() : 0) - 2;
        // The others measured unlimited, in whole points.
        double others = 0;
        if (m_controlView)
            for (const QVPathComponentCell* cell : m_controlView->pathComponentCells())
                if (cell != this)
                    others = std::trunc(others + cell->unlimitedWidth());
        // The result can fall below zero when the others fill the control;
        // QVPathCell::componentRects() raises it to the width of the bare parts.
        if (width + others > limit)
            width = limit - others;
    }
    return {width, QVPathControl::kHeight};
}

QRectF QVPathComponentCell::imageRect(const QRectF& frame) const
{
    if (m_image.isNull())
        return {};
    // In a frame 20 high the image starts 2 below the top; an odd height such as 21 rounds 2.5 up
    // to 3.
    return {frame.x() + 3, frame.y() + std::ceil((frame.height() - kImageSize) / 2), kImageSize, kImageSize};
}

QRectF QVPathComponentCell::arrowRect(const QRectF& frame) const
{
    if (isLastItem())
        return {};
    // In a frame from 0 to 80 the slice starts at 72 and the arrow covers 74 to 80, up to the
    // right edge.
    const double slice = frame.right() - kArrowSliceWidth;
    return {slice + 2, frame.y() + std::ceil((frame.height() - kArrowHeight) / 2), kArrowWidth, kArrowHeight};
}

QRectF QVPathComponentCell::titleRect(const QRectF& frame) const
{
    double left = frame.x();
    double right = frame.right();
    if (!m_image.isNull())
        left += kImageSliceWidth;
    if (!isLastItem())
        right -= kArrowSliceWidth;
    const double height = titleSize().height();
    // In a frame from 0 to 80 with image and arrow, the title runs from 21 to 72, exactly the 51
    // it measured. A frame squeezed to the bare parts gives zero width, and drawWithFrame() then
    // skips the text.
    return {left + 2, frame.y() + std::ceil((frame.height() - height) / 2), std::max(0.0, right - left - 2), height};
}

void QVPathComponentCell::drawWithFrame(const QRectF& frame, QPainter& painter) const
{
    painter.save();
    // Intersecting keeps a clip already set on the painter, and stops a squeezed component from
    // painting over its neighbours.
    painter.setClipRect(frame, Qt::IntersectClip);
    if (!m_image.isNull()) {
        const QRectF box = imageRect(frame);
        // An icon can offer less than the 16 asked for; fitted() then leaves it at that size.
        const QSize natural = m_image.actualSize(QSize(int(kImageSize), int(kImageSize)));
        m_image.paint(&painter, fitted(box, natural).toAlignedRect());
    }
    const QRectF titleBox = titleRect(frame);
    if (!m_title.isEmpty() && titleBox.width() > 0) {
        const QFontMetricsF metrics(m_font);
        // Eliding in the middle keeps both the start and the end of a shortened title readable.
        const QString text = metrics.elidedText(m_title, Qt::ElideMiddle, titleBox.width());
        painter.setFont(m_font);
        // The bar behind is light in every palette: black text over a white
        // shadow one point below.
        painter.setPen(Qt::white);
        painter.drawText(titleBox.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.setPen(Qt::black);
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (!isLastItem()) {
        // Loaded at the first draw that needs an arrow, then shared by all cells.
        static const QIcon arrow = QVNamedImage::imageNamed(QStringLiteral("pathArrow_n"));
        const QRectF box = arrowRect(frame);
        const QRectF rect = fitted(box, arrow.actualSize(QSize(int(kArrowWidth), int(kArrowHeight))));
        arrow.paint(&painter, QRectF(std::round(rect.x()), std::round(rect.y()), std::round(rect.width()),
                                     std::round(rect.height()))
                                  .toRect());
    }
    painter.restore();
}

QMenu* QVPathComponentCell::menuForEvent(const QMouseEvent*, const QRectF&, QVPathControl* view) const
{
    return groupMenuOfView(view);
}

QMenu* QVPathComponentCell::groupMenuOfView(QVPathControl* control) const
{
    if (!control || !control->hasGroupTypeArray())
        return nullptr;
    // The cell's position in the row doubles as its level number. The cast only matches the list's
    // element type; nothing is modified through it.
    const qsizetype index = control->pathComponentCells().indexOf(const_cast<QVPathComponentCell*>(this));
    if (index < 0)
        return nullptr;
    const QList<qint32> levels = levelsOf(*control->groupTypeArray());
    const qint32 i = qint32(index);
    const qint32 n = qint32(levels.size());
    // The add component follows the levels, so its index equals n. With levels 1 and 5, indexes 0
    // and 1 are levels and index 2 adds one.
    const bool onLevel = i < n;

    auto* menu = new QMenu(QStringLiteral("group"));
    auto addTypes = [&](QMenu* into, const QList<qint32>& types) {
        for (qint32 type : types) {
            // Types already in use are left out, this level's own included, so a choice here
            // cannot make a type appear twice.
            if (levels.contains(type))
                continue;
            // Replace carries the level's index and the new type; Add carries the type alone.
            const QVGroupMenuAction action = onLevel ? QVGroupMenuAction(QVGroupMenuAction::Replace, QVariantList{i, type})
                                                     : QVGroupMenuAction(QVGroupMenuAction::Add, type);
            addGroupItem(into, QVGroupItem::descriptionWithGroupType(type), action, control);
        }
    };
    addTypes(menu, topTypes());
    menu->addSeparator();
    // The submenus' titles are the standards' own names.
    addTypes(menu->addMenu(QStringLiteral("EXIF")), exifTypes());
    addTypes(menu->addMenu(QStringLiteral("IPTC")), iptcTypes());
    if (!onLevel)
        return menu;

    menu->addSeparator();
    if (n >= 2) {
        for (qint32 j = 0; j < n; ++j) {
            if (j == i)
                continue;
            // The lower level comes first in both title and data, whichever component was pressed:
            // pressing level 2 or level 0 offers the same swap {0, 2}.
            const qint32 lower = std::min(i, j);
            const qint32 higher = std::max(i, j);
            const QString title = platform::formatString(
                QStringLiteral("%@ <--> %@"), {QVGroupItem::descriptionWithGroupType(levels.at(lower)),
                                               QVGroupItem::descriptionWithGroupType(levels.at(higher))});
            addGroupItem(menu, title, QVGroupMenuAction(QVGroupMenuAction::Swap, QVariantList{lower, higher}), control);
        }
        menu->addSeparator();
    }
    const qint32 type = levels.at(i);
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // Without an app delegate an empty order map is passed.
    const bool ascending = QVGroupItem::isAscendingWithGroupType(type, delegate ? delegate->groupOrderDict() : QVariantMap());
    for (const bool direction : {true, false}) {
        // Order names its level by group type, whereas Remove below names it by index.
        QAction* item = addGroupItem(menu, platform::localized(direction ? "Ascending" : "Descending"),
                                     QVGroupMenuAction(QVGroupMenuAction::Order, QVariantList{type, direction}), control);
        item->setCheckable(true);
        // Exactly one of the two directions is checked, the one now in force.
        item->setChecked(direction == ascending);
    }
    menu->addSeparator();
    addGroupItem(menu, platform::localized("Remove"), QVGroupMenuAction(QVGroupMenuAction::Remove, i), control);
    return menu;
}
