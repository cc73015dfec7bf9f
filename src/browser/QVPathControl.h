#pragma once

#include "browser/QVPathCell.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <optional>

class QAction;
class QMenu;
class QMouseEvent;
class QVPathComponentCell;

// A row of path components (QVPathCell of QVPathComponentCell), read from
// left to right with an arrow after each but the last. Two uses:
// - breadcrumb (no grouping levels held): its owner inserts the components
//   and the control takes no clicks (the browser's group header bars);
// - grouping levels (setGroupTypeArray): one component per level, titled
//   and imaged by its group type, then the add component while at most two
//   levels are held. A press on a component pops up its group menu below
//   it; the chosen item is announced by groupMenuClicked. The duplicates
//   grouping [65] shows its one level and opens no menu; presses go on to
//   the parent.
// Main thread only.
class QVPathControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeight = 20;

    explicit QVPathControl(QWidget* parent = nullptr);
    ~QVPathControl() override;

    // ---- Components ----------------------------------------------------------------
    void insertItemWithTitle(const QString& title, const QIcon& image, qsizetype index, bool limitWidth);
    void addItemWithTitle(const QString& title, const QIcon& image, bool limitWidth);
    void removeAllItem();
    qsizetype itemCount() const { return m_cell.count(); }
    QList<QVPathComponentCell*> pathComponentCells() const { return m_cell.pathComponentCells(); }
    const QVPathCell& cell() const { return m_cell; }

    // ---- Grouping levels -----------------------------------------------------------
    // None for a breadcrumb.
    const std::optional<QVariantList>& groupTypeArray() const { return m_groupTypeArray; }
    bool hasGroupTypeArray() const { return m_groupTypeArray.has_value(); }
    // Rebuilds the row for these levels, unless handed the very list it
    // holds (the same shared data).
    void setGroupTypeArray(const std::optional<QVariantList>& groupTypeArray);
    // Exactly one level, the duplicates (65).
    bool isDuplicate() const;

    // The menu a press opens: the group menu of the component under a left
    // press while grouping levels are shown, else none. A new menu the
    // caller owns; `rect` receives the component's frame.
    QMenu* menuForEvent(const QMouseEvent* event, QRectF* rect = nullptr);

    QSize sizeHint() const override;

Q_SIGNALS:
    // An item of a component's group menu was chosen; its data holds the
    // QVGroupMenuAction.
    void groupMenuClicked(QAction* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Presses and drags reach the parent in breadcrumb mode.
    bool isBreadcrumb() const { return !m_groupTypeArray; }
    void changed();

    QVPathCell m_cell;
    std::optional<QVariantList> m_groupTypeArray;
};
