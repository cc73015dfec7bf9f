/*
 * Turns menu choices into changes of the grouping, an ordered list of group types held by the app
 * delegate. Menu items carry their command as data: preset items hold an action type with an
 * optional value, path bar items a QVGroupMenuAction. The handlers read that data, edit a copy of
 * the stored list and hand the result to applyGrouping(), which stores it, updates the path bar
 * and scans. Presets live in the user defaults and are read afresh on each use; storing them also
 * rebuilds the Group menu, whose entries are made from them.
 */
#include "mainwindow/QVGroupCommands.h"

#include "browser/QVGroupMenuAction.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVPathControl.h"
#include "controls/QVNamedImage.h"
#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupBackgroundBar.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupType.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"
#include "scan/QVGeoManager.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolButton>

namespace {

const QString kFavoriteGroupArrayArray = QStringLiteral("FavoriteGroupArrayArray");
// Keys of the map in each command item's data; groupMenu() writes them, and the validation and
// click handlers read them back.
const QString kActionType = QStringLiteral("actionType");
const QString kActionValue = QStringLiteral("actionValue");

// Both list types are accepted because toList() converts a string list too. Other values, such as
// a number, would convert to an empty list and pass for the "All" preset.
bool isListValue(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

// Whether `index` names a level of `levels`.
bool isLevel(const QVariantList& levels, qint64 index) { return index >= 0 && index < levels.size(); }

} // namespace

void QVGroupCommands::buildGroupBar(QVMainWindowController& controller, QVGroupBackgroundBar* bar,
                                    QVPathControl** pathControl, QToolButton** menuButton)
{
    auto* path = new QVPathControl(bar);
    path->setObjectName(QStringLiteral("GroupPathBar"));
    path->setProperty("tag", 1);
    QObject::connect(path, &QVPathControl::groupMenuClicked, &controller, &QVMainWindowController::groupMenuClicked);

    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("GroupMenuButton"));
    button->setProperty("tag", 2);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QVNamedImage::imageNamed(QStringLiteral("menuArrow_n")));
    button->setToolTip(platform::localized("GroupMenuButtonTip"));
    // The controller is the connection's context, so the lambda is not called once the controller
    // is destroyed.
    QObject::connect(button, &QToolButton::clicked, &controller,
                     [&controller, button] { controller.groupMenuBtnClicked(button); });
    *pathControl = path;
    *menuButton = button;
}

// ---- The Group menu ----------------------------------------------------------------------

QVariantList QVGroupCommands::presets()
{
    QVariantList presets;
    // Wrapping each list in a QVariant keeps the nesting: append() with a bare list would splice
    // its levels in, turning [[A, B], [C]] into [A, B, C].
    for (const QVariant& preset : platform::UserDefaults::arrayValue(kFavoriteGroupArrayArray))
        if (isListValue(preset)) // anything else in the setting is passed over
            presets.append(QVariant(preset.toList()));
    return presets;
}

QString QVGroupCommands::presetTitle(const QVariantList& preset)
{
    if (preset.isEmpty())
        return platform::localized("All");
    QStringList names;
    // The levels A and B give "A > B", outermost first.
    for (const QVariant& level : preset)
        names.append(QVGroupItem::descriptionWithGroupType(level.toInt()));
    return names.join(QStringLiteral(" > "));
}

QMenu* QVGroupCommands::groupMenu(QWidget* parent) const
{
    QVMainWindowController* controller = &m_controller;
    auto* menu = new QMenu(platform::localized("Group"), parent);
    menu->setObjectName(QStringLiteral("GroupMenu"));
    auto addItem = [controller](QMenu* into, const QString& title, const QString& type, const QVariant& value) {
        QAction* item = into->addAction(title);
        QVariantMap data{{kActionType, type}};
        // The value is left out rather than stored as null, since its absence is what marks
        // "Remove All". An empty list is still a valid value, so removing the "All" preset stays
        // distinct from removing everything.
        if (value.isValid())
            data.insert(kActionValue, value);
        item->setData(data);
        QObject::connect(item, &QAction::triggered, controller,
                         [controller, item] { controller->groupContextMenuClicked(item); });
        return item;
    };
    const QVariantList stored = presets();

    QMenu* presetsMenu = menu->addMenu(platform::localized("Presets"));
    presetsMenu->setObjectName(QStringLiteral("PresetsMenu"));
    // The placeholder carries no action type, so validateGroupMenu() passes over it and it stays
    // disabled.
    if (stored.isEmpty())
        presetsMenu->addAction(platform::localized("No Preset"))->setEnabled(false);
    for (const QVariant& preset : stored)
        addItem(presetsMenu, presetTitle(preset.toList()), QStringLiteral("selectGroupType"), preset);
    menu->addSeparator();
    addItem(menu, platform::localized("Save as Preset"), QStringLiteral("saveGroupType"), QVariant());
    QMenu* removeMenu = menu->addMenu(platform::localized("Remove Preset"));
    removeMenu->setObjectName(QStringLiteral("RemovePresetMenu"));
    for (const QVariant& preset : stored)
        addItem(removeMenu, presetTitle(preset.toList()), QStringLiteral("removeGroupType"), preset);
    if (!stored.isEmpty())
        removeMenu->addSeparator();
    addItem(removeMenu, platform::localized("Remove All"), QStringLiteral("removeGroupType"), QVariant());
    menu->addSeparator();
    addItem(menu, platform::localized("GroupCopyto"), QStringLiteral("copytoGroupType"), QVariant());
    addItem(menu, platform::localized("GroupMoveto"), QStringLiteral("movetoGroupType"), QVariant());

    // Validated once now, and again each time the menu is about to show, because view mode, filter
    // and groups can change in between.
    validateGroupMenu(menu);
    // A new QVGroupCommands is made inside the lambda instead of capturing `this`, as the menu can
    // outlive this small object; only the controller has to remain.
    QObject::connect(menu, &QMenu::aboutToShow, controller,
                     [controller, menu] { QVGroupCommands(*controller).validateGroupMenu(menu); });
    return menu;
}

bool QVGroupCommands::validateGroupMenuItem(const QAction* item) const
{
    const QVariantMap data = item->data().toMap();
    const QString type = data.value(kActionType).toString();
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // These two states disable every command item, presets included; the same filter bit hides the
    // group menu button.
    if (delegate && (delegate->isLargeViewMode() || (delegate->filter() & 4)))
        return false;
    // An item for one preset is always available here, while "Remove All" needs at least one
    // stored preset.
    if (type == QLatin1String("removeGroupType"))
        return data.contains(kActionValue) || !presets().isEmpty();
    // Copying and moving need an image browser that has at least one leaf group to work on.
    if (type == QLatin1String("copytoGroupType") || type == QLatin1String("movetoGroupType"))
        return m_controller.imageBrowserView() && !m_controller.imageBrowserView()->leafGroupItemArray().isEmpty();
    return true;
}

void QVGroupCommands::validateGroupMenu(QMenu* menu) const
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        // Submenu entries are descended into and not switched themselves, so a submenu can still
        // be opened when its commands are disabled.
        if (QMenu* submenu = item->menu<QMenu*>())
            validateGroupMenu(submenu);
        else if (item->data().toMap().contains(kActionType))
            item->setEnabled(validateGroupMenuItem(item));
    }
}

void QVGroupCommands::groupMenuBtnClicked(QWidget* sender) const
{
    QMenu* menu = m_controller.mainMenu() ? m_controller.mainMenu()->menu(QVMainMenu::Group) : nullptr;
    if (!menu || !sender)
        return;
    const QRect frame = sender->geometry();
    // geometry() is in the parent's coordinates, so the parent does the mapping. For a button at
    // (10, 4) with height 20 the point is (10, 32); without a parent the button maps its own (0,
    // 28).
    const QPoint below(frame.x(), frame.y() + frame.height() + 8);
    QWidget* superview = sender->parentWidget();
    menu->popup(superview ? superview->mapToGlobal(below) : sender->mapToGlobal(below - frame.topLeft()));
}

void QVGroupCommands::storePresets(const QVariantList& presets) const
{
    // The setting is written before the menu is rebuilt, because the new menu reads its entries
    // back from it.
    platform::UserDefaults::setObject(kFavoriteGroupArrayArray, presets);
    platform::UserDefaults::synchronize();
    if (QVMainMenu* mainMenu = m_controller.mainMenu())
        mainMenu->setTopMenu(QVMainMenu::Group, m_controller.groupMenu());
}

void QVGroupCommands::groupContextMenuClicked(const QAction* sender) const
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!sender || !delegate)
        return;
    const QVariantMap data = sender->data().toMap();
    const QString type = data.value(kActionType).toString();
    // A missing grouping is treated as an empty list, the same as a grouping without levels.
    const QVariantList grouping = delegate->groupTypeArray() ? *delegate->groupTypeArray() : QVariantList();
    QVariantList stored = presets();
    auto equalTo = [](const QVariantList& levels) {
        return [levels](const QVariant& preset) { return QVUtilities::isEqualGroupTypeArray(preset.toList(), levels); };
    };

    if (type == QLatin1String("selectGroupType")) {
        const QVariantList preset = data.value(kActionValue).toList();
        // Choosing the preset that is already in force does nothing and so costs no scan.
        if (!QVUtilities::isEqualGroupTypeArray(preset, grouping))
            applyGrouping(preset);
    } else if (type == QLatin1String("saveGroupType")) {
        // A grouping equal to a stored preset is not added again. The empty grouping can be saved
        // like others and is titled "All".
        if (std::none_of(stored.cbegin(), stored.cend(), equalTo(grouping))) {
            stored.append(QVariant(grouping));
            storePresets(stored);
        }
    } else if (type == QLatin1String("removeGroupType")) {
        if (!data.contains(kActionValue)) {
            storePresets({});
            return;
        }
        // The preset is looked up by its levels and not by a position, so a menu built from an
        // older list cannot remove the wrong entry; when no preset matches, nothing is stored.
        const auto found = std::find_if(stored.cbegin(), stored.cend(), equalTo(data.value(kActionValue).toList()));
        if (found != stored.cend()) {
            stored.erase(found);
            storePresets(stored);
        }
    } else if (type == QLatin1String("copytoGroupType") || type == QLatin1String("movetoGroupType")) {
        m_controller.doGroupCopyMoveTo(type == QLatin1String("movetoGroupType"));
    }
}

// ---- Level edits ----------------------------------------------------------------------------

void QVGroupCommands::groupMenuClicked(const QAction* sender) const
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    const std::optional<QVGroupMenuAction> action =
        sender ? QVGroupMenuAction::fromVariant(sender->data()) : std::nullopt;
    if (!action || !delegate)
        return;
    // The edits work on a copy, so each early return below leaves the current grouping untouched
    // and starts no scan.
    QVariantList levels = delegate->groupTypeArray() ? *delegate->groupTypeArray() : QVariantList();
    // Replace reads the pair as level index and new type, Swap as two level indexes, Order as
    // group type and ascending flag. Add and Remove take the plain value instead.
    const QVariantList pair = action->value().toList();
    switch (action->type()) {
    case QVGroupMenuAction::Add: {
        const qint32 type = action->value().toInt();
        // Grouping by place depends on the geocoder; when it cannot be used, the alert is shown
        // and no level is added.
        if (type == QVGroupType::Place && !QVGeoManager::canUseGeocoder()) {
            showLocationAlert();
            return;
        }
        levels.append(type);
        break;
    }
    case QVGroupMenuAction::Remove: {
        const qint64 index = action->value().toLongLong();
        // The index comes from the menu item and may no longer fit the current levels; removeAt()
        // requires one in range.
        if (!isLevel(levels, index))
            return;
        levels.removeAt(index);
        break;
    }
    case QVGroupMenuAction::Replace: {
        // The size is tested first because at(0) and at(1) need both elements. The type is not
        // range-checked, only the index is.
        if (pair.size() != 2 || !isLevel(levels, pair.at(0).toLongLong()))
            return;
        const qint32 type = pair.at(1).toInt();
        if (type == QVGroupType::Place && !QVGeoManager::canUseGeocoder()) {
            showLocationAlert();
            return;
        }
        levels[pair.at(0).toLongLong()] = type;
        break;
    }
    case QVGroupMenuAction::Swap:
        if (pair.size() != 2 || !isLevel(levels, pair.at(0).toLongLong()) || !isLevel(levels, pair.at(1).toLongLong()))
            return;
        // Swapping 0 and 2 turns [A, B, C] into [C, B, A]; the levels between keep their places.
        levels.swapItemsAt(pair.at(0).toLongLong(), pair.at(1).toLongLong());
        break;
    case QVGroupMenuAction::Order: {
        if (pair.size() != 2)
            return;
        const qint32 type = pair.at(0).toInt();
        const bool ascending = pair.at(1).toBool();
        // This is a reference to the delegate's own map, so the insert below takes effect there at
        // once; the setting then gets a copy. The levels stay as they are, and applyGrouping() is
        // reached only for its scan.
        QVariantMap& order = delegate->groupOrderDict();
        // Asking for the direction already in use ends here, without a write or a scan.
        if (QVGroupItem::isAscendingWithGroupType(type, order) == ascending)
            return;
        order.insert(QString::number(type), ascending);
        platform::UserDefaults::setObject(QStringLiteral("groupOrder"), QVariantMap(order));
        platform::UserDefaults::synchronize();
        break;
    }
    default:
        return;
    }
    applyGrouping(levels);
}

void QVGroupCommands::applyGrouping(const QVariantList& levels) const
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return;
    // The grouping has to be set before scan() is called, so that the forced scan starts with the
    // new levels.
    delegate->setGroupTypeArray(levels);
    if (QVPathControl* path = m_controller.groupPathControl())
        path->setGroupTypeArray(levels);
    delegate->scan(true);
}

void QVGroupCommands::showLocationAlert() const
{
    QWidget* window = m_controller.window();
    auto* alert = new QMessageBox(window);
    alert->setObjectName(QStringLiteral("AlertLocationRequireSystem"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(platform::localized("AlertLocationRequireSystem"));
    alert->addButton(QMessageBox::Ok);
    // The alert is released when its sheet ends; deleteLater() postpones this until control is
    // back in the event loop, so the box is not destroyed inside its own callback.
    QVSheet::qvBeginSheetModalForWindow(alert, window, [alert](qint64) { alert->deleteLater(); });
}

// ---- Refreshes ----------------------------------------------------------------------------------

void QVGroupCommands::updateGroupMenuButton() const
{
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // The masked value converts to bool, so the button is hidden when the bit is set and shown
    // again when it is clear.
    if (QToolButton* button = m_controller.groupMenuButton(); button && delegate)
        button->setHidden(delegate->filter() & 4);
}

void QVGroupCommands::updateGroupPathControl() const
{
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // Takes the grouping meant for the scan and not the stored groupTypeArray(), so the bar
    // follows the scan where the two differ.
    if (QVPathControl* path = m_controller.groupPathControl(); path && delegate)
        path->setGroupTypeArray(delegate->groupTypeArrayForScan());
}
