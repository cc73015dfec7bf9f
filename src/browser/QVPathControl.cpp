/*
 * A widget around a QVPathCell row whose held grouping levels decide whether it answers the mouse.
 * Changes to the components go into the row, and changed() then asks Qt for a new layout and
 * repaint. Painting and hit testing both pass the widget's whole rectangle to the row, so a press
 * lands on the component drawn there. That component builds the menu, and the chosen item comes
 * back out through groupMenuClicked.
 */
#include "browser/QVPathControl.h"

#include "browser/QVPathComponentCell.h"
#include "controls/QVNamedImage.h"
#include "model/QVGroupItem.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QVPathControl::QVPathControl(QWidget* parent) : QWidget(parent)
{
    // A breadcrumb shows its path and takes no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QVPathControl::~QVPathControl() = default;

void QVPathControl::insertItemWithTitle(const QString& title, const QIcon& image, qsizetype index, bool limitWidth)
{
    auto cell = std::make_unique<QVPathComponentCell>(title);
    cell->setLimitWidth(limitWidth);
    cell->setImage(image);
    // The cell needs its control to learn whether it is last and how much width it may take. The
    // pointer stays valid because the control's own row holds the cell.
    cell->setControlView(this);
    m_cell.insertPathComponentCell(std::move(cell), index);
    changed();
}

void QVPathControl::addItemWithTitle(const QString& title, const QIcon& image, bool limitWidth)
{
    insertItemWithTitle(title, image, itemCount(), limitWidth);
}

void QVPathControl::removeAllItem()
{
    // Only the components go; the held grouping levels stay as they are.
    m_cell.removeAllPathComponentCells();
    changed();
}

void QVPathControl::changed()
{
    // sizeHint() depends on the components, so the layout has to ask again.
    updateGeometry();
    update();
}

void QVPathControl::setGroupTypeArray(const std::optional<QVariantList>& groupTypeArray)
{
    // isSharedWith() compares the storage, not the values: an equal list built separately still
    // rebuilds the row. Passing none to a breadcrumb returns here and keeps the components its
    // owner inserted.
    if (m_groupTypeArray.has_value() == groupTypeArray.has_value()
        && (!groupTypeArray || m_groupTypeArray->isSharedWith(*groupTypeArray)))
        return;
    removeAllItem();
    m_groupTypeArray = groupTypeArray;
    // Must follow the assignment, because isBreadcrumb() reads the new value.
    setAttribute(Qt::WA_TransparentForMouseEvents, isBreadcrumb());
    if (!m_groupTypeArray)
        return;
    for (const QVariant& level : std::as_const(*m_groupTypeArray)) {
        const qint32 type = level.toInt();
        addItemWithTitle(QVGroupItem::descriptionWithGroupType(type), QVGroupItem::imageWithGroupType(type), false);
    }
    // An empty list shows the add component alone, two levels show three components, and three
    // levels show no add component.
    if (m_groupTypeArray->size() <= 2 && !isDuplicate())
        addItemWithTitle(QString(), QVNamedImage::imageNamed(QStringLiteral("add_n")), false);
}

bool QVPathControl::isDuplicate() const
{
    return m_groupTypeArray && m_groupTypeArray->size() == 1 && m_groupTypeArray->first().toInt() == 65;
}

QMenu* QVPathControl::menuForEvent(const QMouseEvent* event, QRectF* rect)
{
    if (isBreadcrumb() || isDuplicate() || !event || event->type() != QEvent::MouseButtonPress
        || event->button() != Qt::LeftButton)
        return nullptr;
    // The parameter named rect hides the widget's method, hence this->rect().
    const QRectF frame = this->rect();
    QVPathComponentCell* component = m_cell.pathComponentCellAtPoint(event->position(), frame);
    if (!component)
        return nullptr;
    const QRectF componentRect = m_cell.rectOfPathComponentCell(component, frame);
    // Written only when a component was hit; the earlier returns leave the caller's value
    // untouched.
    if (rect)
        *rect = componentRect;
    return component->menuForEvent(event, componentRect, this);
}

QSize QVPathControl::sizeHint() const
{
    double width = 0;
    for (const QVPathComponentCell* component : pathComponentCells())
        width += component->unlimitedWidth();
    return {int(std::ceil(width)), int(kHeight)};
}

void QVPathControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_cell.drawWithFrame(QRectF(rect()), painter);
}

void QVPathControl::mousePressEvent(QMouseEvent* event)
{
    if (isBreadcrumb() || isDuplicate()) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    // Accepted even if no menu follows, so a right press, for instance, stops here.
    event->accept();
    QRectF rect;
    QMenu* menu = menuForEvent(event, &rect);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPointF(rect.x(), rect.y() + rect.height() + 6).toPoint()));
}

void QVPathControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (isBreadcrumb())
        event->ignore();
    else
        event->accept();
}

void QVPathControl::mouseMoveEvent(QMouseEvent* event)
{
    if (isBreadcrumb())
        event->ignore();
    else
        event->accept();
}
