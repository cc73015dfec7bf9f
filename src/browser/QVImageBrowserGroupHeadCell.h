#pragma once

#include "controls/QVBackgroundBar.h"
#include "model/QVGroupItem.h"

#include <QPointer>

class QPushButton;
class QVImageBrowserView;
class QVPathControl;

// The floating header bar of one shown group: the group's path from the top
// grouping level down to the group, and in the duplicates view the two
// buttons that mark the duplicates of this group or of every group. A click
// on the bar scrolls the browser to the group's top. The bars are children
// of the browser, which places them over its header bands and reuses them.
class QVImageBrowserGroupHeadCell : public QVBackgroundBar {
    Q_OBJECT
public:
    QVImageBrowserGroupHeadCell(const QRect& frame, bool isDuplicateGroup, QVImageBrowserView* browser,
                                QWidget* parent = nullptr);

    // Shows the group's path unless it is the group shown already.
    void setGroupItem(const QVGroupItem::Ptr& groupItem);
    QVGroupItem::Ptr groupItem() const { return m_groupItem.lock(); }
    bool isDuplicateGroup() const { return m_isDuplicateGroup; }
    // Shows or hides both buttons and lays the bar out again.
    void setIsDuplicateGroup(bool isDuplicateGroup);

    QVPathControl* pathControl() const { return m_pathControl; }
    QPushButton* autoSelectBtn() const { return m_autoSelectBtn; }
    QPushButton* autoSelectAllBtn() const { return m_autoSelectAllBtn; }

    void autoSelectClicked();
    void autoSelectAllClicked();
    // Lays out the path control and the buttons for the bar's size.
    void adjustSubViewFrame();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPushButton* makeButton(const QString& key, void (QVImageBrowserGroupHeadCell::*action)());
    // After a mark button: the browser's selection change, redisplay and focus.
    void afterAutoSelect(bool changed);

    QVPathControl* m_pathControl = nullptr;
    QPushButton* m_autoSelectBtn = nullptr;
    QPushButton* m_autoSelectAllBtn = nullptr;
    // The group shown; the browser reassigns it at every update.
    std::weak_ptr<QVGroupItem> m_groupItem;
    bool m_hasGroupItem = false;
    bool m_isDuplicateGroup = false;
    double m_autoSelectBtnWidth = 0;
    double m_autoSelectAllBtnWidth = 0;
    QPointer<QVImageBrowserView> m_browser;
};
