/*
 * Extends QSplitter with a thin divider that can be hidden, limits on dragging, an animated split
 * position and pane frames stored in the user defaults. createHandle() supplies the custom handle,
 * which passes each dragged position through constrainDragPosition() before moving the divider and
 * saves the frames after a drag. Handle i lies before pane i, so divider n, between panes n and n
 * + 1, is handle n + 1; the code converts between the two numberings throughout.
 */
#include "controls/QVSplitView.h"

#include "controls/QVThemes.h"
#include "platform/UserDefaults.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSplitterHandle>

#include <algorithm>
#include <cmath>

// The divider: filled with the separator colour; a press announces itself
// to the split view's owner before the base handle tracks the drag, and a
// drag goes where the split view lets it.
class QVSplitViewHandle : public QSplitterHandle {
public:
    QVSplitViewHandle(Qt::Orientation orientation, QVSplitView* parent) : QSplitterHandle(orientation, parent) {}

    // The splitter lays out its panes around this size, so a zero hint gives a hidden divider's
    // room to them.
    QSize sizeHint() const override { return isHiddenDivider() ? QSize(0, 0) : QSplitterHandle::sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (isHiddenDivider())
            return;
        QPainter p(this);
        p.fillRect(rect(), QVThemes::backgroundBarSeperatorColor(true));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (auto* view = static_cast<QVSplitView*>(splitter()))
            Q_EMIT view->splitViewSavePosition(view);
        // Measured from the pane's edge, which the divider's wider grab
        // area straddles, so that the edge follows the pointer exactly.
        m_grabOffset = pick(mapToParent(event->position().toPoint())) - paneEdge();
        QSplitterHandle::mousePressEvent(event);
    }

    // Moves the divider itself instead of calling the base handler, so that the split view can
    // constrain the position first. The pointer is mapped from global coordinates into the
    // splitter's because the handle moves during the drag. If the pane ends at 200 and the press
    // was at 202, the grab offset is 2, and a pointer at 250 proposes 248.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        auto* view = static_cast<QVSplitView*>(splitter());
        if (!view || !(event->buttons() & Qt::LeftButton)) {
            QSplitterHandle::mouseMoveEvent(event);
            return;
        }
        const int proposed = pick(parentWidget()->mapFromGlobal(event->globalPosition().toPoint())) - m_grabOffset;
        moveSplitter(view->constrainDragPosition(proposed, view->indexOf(this) - 1));
        m_dragged = true;
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QSplitterHandle::mouseReleaseEvent(event);
        auto* view = static_cast<QVSplitView*>(splitter());
        // A click without movement saves nothing. The base handler has run by now, so the saved
        // geometry is the final one.
        if (view && m_dragged)
            view->saveSubviewFrames();
        m_dragged = false;
    }

private:
    bool isHiddenDivider() const
    {
        const auto* view = static_cast<const QVSplitView*>(splitter());
        return view && view->isDividerHidden(view->indexOf(const_cast<QVSplitViewHandle*>(this)) - 1);
    }
    int pick(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }
    // The end of the pane before this divider.
    int paneEdge() const
    {
        const QSplitter* view = splitter();
        const QWidget* before = view ? view->widget(view->indexOf(const_cast<QVSplitViewHandle*>(this)) - 1) : nullptr;
        // Without a pane before it, the divider's own position serves as the edge.
        if (!before)
            return pick(pos());
        const QRect r = before->geometry();
        // Position plus size, because QRect::right() and bottom() lie one pixel short of the edge.
        return orientation() == Qt::Horizontal ? r.x() + r.width() : r.y() + r.height();
    }

    int m_grabOffset = 0;
    bool m_dragged = false;
};

QVSplitView::QVSplitView(QWidget* parent) : QVSplitView(Qt::Horizontal, parent) {}

QVSplitView::QVSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    // At this width Qt widens the area that takes the mouse beyond the visible line, which is why
    // the handle measures its grab offset from the pane's edge.
    setHandleWidth(1);
}

int QVSplitView::constrainDragPosition(int proposed, int) const { return proposed; }

// Keeps a position between low and high, or snaps a collapsible pane shut once the drag is more
// than halfway past its limit. With full 1000, low 200 and high 700, a proposed 150 gives 200 but
// 90 gives 0 if the first pane collapses; 800 gives 700 but 860 gives 1000 if the second one does,
// the halfway point being 850.
int QVSplitView::constrainedDragPosition(int proposed, double full, double low, double high, bool firstCollapses,
                                         bool secondCollapses)
{
    // When the limits cross, low wins.
    high = std::max(low, high);
    if (proposed < low)
        return int(std::lround(firstCollapses && proposed < low / 2 ? 0 : low));
    if (proposed > high)
        return int(std::lround(secondCollapses && proposed > high + (full - high) / 2 ? full : high));
    return proposed;
}

void QVSplitView::addPane(QWidget* pane)
{
    // The Ignored policy and zero minimum keep the pane's size hints and any earlier minimum from
    // limiting how far a divider can move.
    pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pane->setMinimumSize(0, 0);
    addWidget(pane);
}

int QVSplitView::length() const { return orientation() == Qt::Horizontal ? width() : height(); }

void QVSplitView::setDividerHidden(int dividerIndex, bool hidden)
{
    if (isDividerHidden(dividerIndex) == hidden)
        return;
    if (hidden)
        m_hiddenDividers.insert(dividerIndex);
    else
        m_hiddenDividers.remove(dividerIndex);
    // The handle may not exist yet; the index is remembered in the set either way, and the handle
    // looks it up whenever it is measured or painted.
    if (QSplitterHandle* divider = handle(dividerIndex + 1)) {
        divider->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
        divider->update();
    }
    // The panes take the divider's room, or give it back.
    refresh();
}

// Gives 0 for a hidden pane and for an index without a pane.
int QVSplitView::paneExtent(int index) const
{
    const QWidget* w = widget(index);
    if (!w || w->isHidden())
        return 0;
    const QList<int> list = sizes();
    return index < list.size() ? list.at(index) : 0;
}

// The handle casts its splitter to QVSplitView unchecked, so it must only be created with one as
// its parent.
QSplitterHandle* QVSplitView::createHandle() { return new QVSplitViewHandle(orientation(), this); }

double QVSplitView::splitPosition() const
{
    if (count() == 0)
        return 0;
    const QRect first = widget(0)->geometry();
    return orientation() == Qt::Horizontal ? first.x() + first.width() : first.y() + first.height();
}

// Moves the first divider, so it needs two panes. The position is rounded to whole pixels, which
// lets an animation pass fractions, and QSplitter's own limits still apply. Frames are not saved
// here.
void QVSplitView::setSplitPosition(double position)
{
    if (count() < 2)
        return;
    moveSplitter(qRound(position), 1);
}

// The animation comes back without parent or target, so the caller owns it and must supply the
// target and the end values. Other keys give nullptr.
QPropertyAnimation* QVSplitView::defaultAnimationForKey(const QString& key)
{
    if (key != QLatin1String("splitPosition"))
        return nullptr;
    auto* animation = new QPropertyAnimation;
    animation->setPropertyName("splitPosition");
    animation->setDuration(250);
    return animation;
}

QPropertyAnimation* QVSplitView::animateSplitPosition(double position)
{
    QPropertyAnimation* animation = defaultAnimationForKey(QStringLiteral("splitPosition"));
    animation->setParent(this);
    animation->setTargetObject(this);
    animation->setStartValue(splitPosition());
    animation->setEndValue(position);
    // The animation deletes itself when it stops, so the returned pointer must not be used after
    // that.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QString QVSplitView::subviewFramesKey(const QString& name) { return QStringLiteral("NSSplitView Subview Frames ") + name; }

// Stores one string per pane as x, y, width, height and a collapsed flag, such as "0, 0, 240, 600,
// NO". A collapsed pane is written with no extent along the split, here "0, 0, 0, 600, YES",
// whatever its geometry says. Without an autosave name nothing is stored.
void QVSplitView::saveSubviewFrames() const
{
    if (m_autosaveName.isEmpty())
        return;
    QVariantList frames;
    for (int i = 0; i < count(); ++i) {
        const QRect r = widget(i)->geometry();
        const bool collapsed = isSubviewCollapsed(i);
        const QSize size = collapsed ? (orientation() == Qt::Horizontal ? QSize(0, r.height()) : QSize(r.width(), 0))
                                     : r.size();
        frames.append(QStringLiteral("%1, %2, %3, %4, %5")
                          .arg(r.x())
                          .arg(r.y())
                          .arg(size.width())
                          .arg(size.height())
                          .arg(collapsed ? QLatin1String("YES") : QLatin1String("NO")));
    }
    platform::UserDefaults::setObject(subviewFramesKey(m_autosaveName), frames);
    platform::UserDefaults::synchronize();
}

QList<QVSplitView::SavedPane> QVSplitView::savedSubviewFrames(const QString& name)
{
    QList<SavedPane> panes;
    if (name.isEmpty())
        return panes;
    for (const QVariant& entry : platform::UserDefaults::arrayValue(subviewFramesKey(name))) {
        const QStringList fields = entry.toString().split(QLatin1Char(','));
        // One short entry discards the whole list, since skipping it would shift the later panes
        // to wrong indexes.
        if (fields.size() < 4)
            return {};
        SavedPane pane;
        pane.frame = QRectF(fields.at(0).trimmed().toDouble(), fields.at(1).trimmed().toDouble(),
                            fields.at(2).trimmed().toDouble(), fields.at(3).trimmed().toDouble());
        // The fifth field is optional; without it the pane counts as open.
        pane.collapsed = fields.size() > 4 && fields.at(4).trimmed() == QLatin1String("YES");
        panes.append(pane);
    }
    return panes;
}

// Returns -1 when nothing is stored for this index, which callers must tell apart from 0 for a
// collapsed pane.
double QVSplitView::savedPaneExtent(int index) const
{
    const QList<SavedPane> panes = savedSubviewFrames(m_autosaveName);
    if (index < 0 || index >= panes.size())
        return -1;
    const SavedPane& pane = panes.at(index);
    if (pane.collapsed)
        return 0;
    return orientation() == Qt::Horizontal ? pane.frame.width() : pane.frame.height();
}
