#pragma once

#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QMenu;
class QMouseEvent;
class QPainter;
class QVPathControl;
class QWidget;

// One component of a path control: a title, an optional 16-point image
// and, unless it is the last component, an arrow leading to the next one.
// It measures itself (a component with `limitWidth` gives up width so that
// the whole row fits its control) and draws itself; in a control that shows
// grouping levels it builds the group menu of its level. Main thread only.
class QVPathComponentCell {
public:
    // The title's font: the system font at 11 points.
    static QFont defaultFont();

    // The slices of a component: its image at the left, its arrow at the
    // right.
    static constexpr double kImageSliceWidth = 19;
    static constexpr double kArrowSliceWidth = 8;

    explicit QVPathComponentCell(const QString& title = QString());

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QIcon image() const { return m_image; }
    void setImage(const QIcon& image) { m_image = image; }
    bool limitWidth() const { return m_limitWidth; }
    void setLimitWidth(bool limitWidth) { m_limitWidth = limitWidth; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    QVPathControl* controlView() const { return m_controlView; }
    void setControlView(QVPathControl* control) { m_controlView = control; }

    // The last component of its control (one without a control counts as
    // last).
    bool isLastItem() const;

    // The title measured with the cell's font, 1 point wider; zero for an
    // empty title.
    QSizeF titleSize() const;
    // Title + 2, + 19 with an image, + 8 unless last; a limited component
    // takes at most what the control's width (less 2) leaves it beside the
    // others, measured unlimited.
    QSizeF cellSize() const;
    // The width without the limit.
    double unlimitedWidth() const;

    // The parts of the component inside `frame`.
    QRectF imageRect(const QRectF& frame) const;
    QRectF arrowRect(const QRectF& frame) const;
    QRectF titleRect(const QRectF& frame) const;
    void drawWithFrame(const QRectF& frame, QPainter& painter) const;

    // The group menu for a press on this component (see groupMenuOfView).
    QMenu* menuForEvent(const QMouseEvent* event, const QRectF& rect, QVPathControl* view) const;
    // The menu of this component in `control`, a new menu the caller owns:
    // none when the control shows no grouping levels or this is not one of
    // its components. On a level: the group types to put in its place, the
    // swaps with the other levels, its direction and its removal; on the add
    // component: the group types to add. Its items carry a
    // QVGroupMenuAction and, triggered, reach the control's
    // groupMenuClicked.
    QMenu* groupMenuOfView(QVPathControl* control) const;

private:
    QString m_title;
    QIcon m_image;
    bool m_limitWidth = false;
    QFont m_font;
    QVPathControl* m_controlView = nullptr;
};
