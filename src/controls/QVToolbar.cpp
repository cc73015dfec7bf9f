/*
 * Keeps the user's choices of visibility and display mode apart from what the toolbar shows at the
 * moment. Menu actions go through setVisible() and setDisplayMode(), which write the settings;
 * setTemporarilyHidden() calls the base class directly and writes nothing. While it is in force,
 * m_visibleBeforeHiding stands for the user's choice. Items come from the delegate, which is also
 * asked to validate them.
 */
#include "controls/QVToolbar.h"

#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QMenu>
#include <QStyle>

namespace {

Qt::ToolButtonStyle buttonStyleForMode(int mode)
{
    switch (mode) {
    case QVToolbar::DisplayModeIconAndLabel:
        return Qt::ToolButtonTextUnderIcon;
    case QVToolbar::DisplayModeIconOnly:
        return Qt::ToolButtonIconOnly;
    case QVToolbar::DisplayModeLabelOnly:
        return Qt::ToolButtonTextOnly;
    // Covers DisplayModeDefault and unknown values alike, leaving the choice to the style.
    default:
        return Qt::ToolButtonFollowStyle;
    }
}

} // namespace

QVToolbar::QVToolbar(const QString& identifier, QWidget* parent) : QToolBar(parent)
{
    setObjectName(identifier);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(buttonStyleForMode(m_displayMode));
    setContextMenuPolicy(Qt::CustomContextMenu);

    m_contextMenu = new QMenu(this);
    auto* modes = new QActionGroup(m_contextMenu);
    const struct {
        const char* key;
        int mode;
    } entries[] = {{"ToolbarIconAndText", DisplayModeIconAndLabel},
                   {"ToolbarIconOnly", DisplayModeIconOnly},
                   {"ToolbarTextOnly", DisplayModeLabelOnly}};
    for (const auto& entry : entries) {
        QAction* action = m_contextMenu->addAction(platform::localized(entry.key));
        action->setCheckable(true);
        action->setData(entry.mode);
        modes->addAction(action);
        // Copied to a local so that the lambda holds a plain int, since the connection outlives
        // the array.
        const int mode = entry.mode;
        connect(action, &QAction::triggered, this, [this, mode] { setDisplayMode(mode); });
    }
    // Goes through the override, so hiding from the menu counts as the user's choice and is saved.
    connect(m_contextMenu->addAction(platform::localized("HideToolbar")), &QAction::triggered, this,
            [this] { setVisible(false); });
    QAction* small = m_contextMenu->addAction(platform::localized("ToolbarUseSmallSize"));
    small->setCheckable(true);
    connect(small, &QAction::toggled, this, [this](bool on) {
        // Unticking asks the style for its size again, so no earlier icon size has to be
        // remembered.
        const int edge = style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
        setIconSize(on ? QSize(16, 16) : QSize(edge, edge));
    });
    // setDisplayMode() does not touch the menu, so the check marks are brought up to date just
    // before it opens.
    connect(m_contextMenu, &QMenu::aboutToShow, this, &QVToolbar::updateContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_contextMenu->popup(mapToGlobal(at)); });
}

bool QVToolbar::isToolbarVisible() const
{
    // A widget not yet shown counts as hidden until its window is; only an
    // explicit hide is the user's.
    if (m_temporarilyHidden)
        return m_visibleBeforeHiding;
    return !(testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden());
}

void QVToolbar::setVisible(bool visible)
{
    // Must be read before the change below, because afterwards isToolbarVisible() would already
    // give the new answer. Hiding during a temporary hide therefore still writes the setting, and
    // the toolbar stays hidden when that ends.
    const bool changed = isToolbarVisible() != visible;
    // While hidden for a while, the choice waits for the toolbar's return.
    if (m_temporarilyHidden)
        m_visibleBeforeHiding = visible;
    else
        QToolBar::setVisible(visible);
    if (!changed)
        return;
    // The stored value is inverted: true means hidden.
    platform::UserDefaults::setObject(QStringLiteral("ShowHideToolbar"), !visible);
    platform::UserDefaults::synchronize();
}

void QVToolbar::setTemporarilyHidden(bool hidden)
{
    if (hidden == m_temporarilyHidden)
        return;
    if (hidden) {
        // Read before the flag is set; once it is, isToolbarVisible() would return the old
        // m_visibleBeforeHiding.
        m_visibleBeforeHiding = isToolbarVisible();
        m_temporarilyHidden = true;
        // The base call is deliberate: the override would record this as the user's choice.
        QToolBar::setVisible(false);
    } else {
        m_temporarilyHidden = false;
        QToolBar::setVisible(m_visibleBeforeHiding);
    }
}

void QVToolbar::setDisplayMode(int mode)
{
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    setToolButtonStyle(buttonStyleForMode(mode));
    platform::UserDefaults::setObject(QStringLiteral("ToolbarDisplayMode"), mode);
    platform::UserDefaults::synchronize();
}

void QVToolbar::updateContextMenu()
{
    // Only the three mode actions carry data, so hiding and small size are skipped. In the default
    // mode (0) none of the three ends up checked.
    for (QAction* action : m_contextMenu->actions())
        if (action->data().isValid())
            action->setChecked(action->data().toInt() == m_displayMode);
}

QString QVToolbar::itemIdentifier(const QAction* item) { return item ? item->objectName() : QString(); }

void QVToolbar::setItemIdentifier(QAction* item, const QString& identifier) { item->setObjectName(identifier); }

QAction* QVToolbar::itemWithIdentifier(const QString& identifier) const
{
    // A null and an empty identifier compare equal, so either finds the first item without a name.
    for (QAction* item : actions())
        if (itemIdentifier(item) == identifier)
            return item;
    return nullptr;
}

void QVToolbar::insertItemWithItemIdentifier(const QString& identifier, int index)
{
    QAction* item = m_delegate ? m_delegate->toolbarItemForItemIdentifier(this, identifier) : nullptr;
    if (!item || actions().contains(item))
        return;
    const QList<QAction*> current = actions();
    // A null anchor makes insertAction append. With three items, index 1 inserts before the
    // second, while 3 or -1 appends.
    insertAction(index >= 0 && index < current.size() ? current.at(index) : nullptr, item);
}

void QVToolbar::removeItemAtIndex(int index)
{
    const QList<QAction*> current = actions();
    if (index >= 0 && index < current.size())
        removeAction(current.at(index));
}

void QVToolbar::validateVisibleItems()
{
    if (!m_delegate)
        return;
    // One snapshot serves both passes, so the items validated are the ones whose needs were asked
    // for.
    QList<QAction*> visible;
    for (QAction* item : actions())
        if (item->isVisible())
            visible.append(item);
    int status = 0;
    // Needs of 0, 1, 2, 1 stop at the third item with status 2. With no visible items the status
    // stays 0, and begin and end are still called.
    for (QAction* item : std::as_const(visible)) {
        status = std::max(status, m_delegate->toolbarItemSelectStatus(item));
        if (status >= 2)
            break;
    }
    m_delegate->beginValidateToolbarItem(this, status);
    for (QAction* item : std::as_const(visible))
        item->setEnabled(m_delegate->validateToolbarItem(item));
    m_delegate->endValidateToolbarItem(this);
}
