/*
 * Builds and runs the header bar of a group: a path control on the left and, for duplicates, two
 * buttons on the right. The browser hands in a group through setGroupItem, which rebuilds the path
 * from the group's chain of parents. Clicks go back to the browser, either to scroll to the group
 * or to mark duplicates, and a change in marks is followed by a selection update and a redraw. The
 * bar holds its group and its browser weakly, so both are checked before use.
 */
#include "browser/QVImageBrowserGroupHeadCell.h"

#include "browser/QVImageBrowserView.h"
#include "browser/QVPathControl.h"
#include "model/QVGroupType.h"
#include "platform/Localized.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <cmath>

namespace {

QFont smallSystemFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

} // namespace

QVImageBrowserGroupHeadCell::QVImageBrowserGroupHeadCell(const QRect& frame, bool isDuplicateGroup,
                                                         QVImageBrowserView* browser, QWidget* parent)
    : QVBackgroundBar(parent)
    , m_isDuplicateGroup(isDuplicateGroup)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("ImageBrowserGroupHeadCell"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The path control does not exist yet, though the resize handler uses it. That works because
    // Qt holds back the resize event of a widget that has not been shown.
    setGeometry(frame);
    setSeperatorLineFlag(QVBarEdgeTop | QVBarEdgeBottom);
    m_pathControl = new QVPathControl(this);
    m_pathControl->setObjectName(QStringLiteral("GroupPathControl"));
    m_autoSelectBtn = makeButton(QStringLiteral("Auto Select"), &QVImageBrowserGroupHeadCell::autoSelectClicked);
    m_autoSelectBtn->setObjectName(QStringLiteral("AutoSelectButton"));
    m_autoSelectAllBtn =
        makeButton(QStringLiteral("Auto Select All"), &QVImageBrowserGroupHeadCell::autoSelectAllClicked);
    m_autoSelectAllBtn->setObjectName(QStringLiteral("AutoSelectAllButton"));
    // Measured once from the translated text, with 14 points added: a text 60 wide gives a button
    // of 74. Both widths must be known before adjustSubViewFrame below.
    m_autoSelectBtnWidth = QFontMetricsF(m_autoSelectBtn->font()).horizontalAdvance(m_autoSelectBtn->text()) + 14;
    m_autoSelectAllBtnWidth =
        QFontMetricsF(m_autoSelectAllBtn->font()).horizontalAdvance(m_autoSelectAllBtn->text()) + 14;
    adjustSubViewFrame();
}

QPushButton* QVImageBrowserGroupHeadCell::makeButton(const QString& key,
                                                     void (QVImageBrowserGroupHeadCell::*action)())
{
    auto* button = new QPushButton(platform::localized(key), this);
    button->setFont(smallSystemFont());
    button->setFocusPolicy(Qt::NoFocus);
    button->setVisible(m_isDuplicateGroup);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void QVImageBrowserGroupHeadCell::setGroupItem(const QVGroupItem::Ptr& groupItem)
{
    // The flag tells "no group set yet" from a null group; without it a first call with null would
    // match the empty weak pointer and return early.
    if (m_hasGroupItem && m_groupItem.lock() == groupItem)
        return;
    m_groupItem = groupItem;
    m_hasGroupItem = true;
    m_pathControl->removeAllItem();
    // Walks from the group up to the top level and inserts at position 0, so the last one
    // inserted, the topmost parent, ends up first.
    for (QVGroupItem::Ptr node = groupItem; node; node = node->parent()) {
        const QList<QIcon> icons = node->groupHeadCellIcon(nullptr);
        m_pathControl->insertItemWithTitle(node->fullDisplayName(), icons.isEmpty() ? QIcon() : icons.first(), 0,
                                           node->data() && node->data()->type() == QVGroupType::Folder);
    }
}

void QVImageBrowserGroupHeadCell::setIsDuplicateGroup(bool isDuplicateGroup)
{
    if (isDuplicateGroup == m_isDuplicateGroup)
        return;
    m_isDuplicateGroup = isDuplicateGroup;
    m_autoSelectBtn->setVisible(isDuplicateGroup);
    m_autoSelectAllBtn->setVisible(isDuplicateGroup);
    adjustSubViewFrame();
}

void QVImageBrowserGroupHeadCell::adjustSubViewFrame()
{
    const double w = width(), h = height();
    const int pathY = int(std::ceil((h - 20) / 2));
    if (!m_isDuplicateGroup) {
        m_pathControl->setGeometry(3, pathY, int(w - 3), 20);
        return;
    }
    // The 12 points taken off are four gaps of 3. In a bar 600 wide with buttons of 80 and 110, p
    // is 398: the path spans 3 to 401, the buttons 404 to 484 and 487 to 597.
    const double p = w - 3 - 9 - m_autoSelectBtnWidth - m_autoSelectAllBtnWidth;
    m_pathControl->setGeometry(3, pathY, int(p), 20);
    const int buttonY = int(std::nearbyint((h - 19) / 2));
    m_autoSelectBtn->setGeometry(int(p + 6), buttonY, int(m_autoSelectBtnWidth), 19);
    m_autoSelectAllBtn->setGeometry(int(p + 6 + m_autoSelectBtnWidth + 3), buttonY, int(m_autoSelectAllBtnWidth), 19);
}

void QVImageBrowserGroupHeadCell::resizeEvent(QResizeEvent* event)
{
    QVBackgroundBar::resizeEvent(event);
    adjustSubViewFrame();
}

void QVImageBrowserGroupHeadCell::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps the press from passing to the browser underneath, which is the parent.
    event->accept();
    const QVGroupItem::Ptr group = groupItem();
    if (!group || !m_browser)
        return;
    const double top = m_browser->groupItemPosition(group);
    const double distance = top - m_browser->scrollPointY();
    // Nothing to do when the group's top is already at the scroll position, or when the browser
    // gives a negative position.
    if (distance == 0 || top < 0)
        return;
    const double size = m_browser->thumbnailSize() > 0 ? m_browser->thumbnailSize() : 1;
    // The flag depends on the distance in thumbnail sizes: at size 160, 7,200 points are 45 and
    // pass true, 8,000 are 50 and pass false.
    m_browser->scrollToPosition(top, std::nearbyint(std::abs(distance) / size) < 50);
}

// Swallowed like the press, so the parent does not receive half of a click.
void QVImageBrowserGroupHeadCell::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void QVImageBrowserGroupHeadCell::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void QVImageBrowserGroupHeadCell::autoSelectClicked()
{
    if (m_browser)
        afterAutoSelect(m_browser->autoSelectDuplicateGroupItem(groupItem()));
}

void QVImageBrowserGroupHeadCell::autoSelectAllClicked()
{
    if (m_browser)
        afterAutoSelect(m_browser->autoSelectAllDuplicateGroupItem());
}

void QVImageBrowserGroupHeadCell::afterAutoSelect(bool changed)
{
    // Unchanged marks need no update and leave the focus where it was.
    if (!changed || !m_browser)
        return;
    m_browser->selectDidChange();
    m_browser->setNeedsDisplay(true);
    m_browser->setFocus(Qt::OtherFocusReason);
}
