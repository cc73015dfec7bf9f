/*
 * Builds the main window's menu bar from two static tables and runs the commands bound to its
 * items. An item is found by its top menu's tag together with its own tag, or by its command
 * string, which is kept as the action's object name. The constructor leaves all items but the
 * submenus disabled; bind connects a command and enables its item. Once a validator is set it
 * decides the enabled states: in validateItems, just before a bound command runs, and once for a
 * key press before shortcuts are matched.
 */
#include "mainwindow/QVMainMenu.h"

#include "platform/Localized.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QWidgetAction>

namespace {

// Each row holds a top menu's tag, as text, and its title key. The rows give the order in the bar,
// which is not the order of the tags. A row in items() whose top has no tag here is dropped.
// MenuGroup has no rows in items(), so its menu starts out empty.
const char* const kTopTitles[][2] = {{"2", "MenuFile"},  {"3", "MenuEdit"},   {"4", "MenuView"},
                                     {"7", "MenuGo"},    {"6", "MenuPhoto"},  {"8", "MenuFilter"},
                                     {"5", "MenuGroup"}, {"9", "MenuHelp"}};

// Semicolons separate alternative shortcuts: "Ctrl++;Ctrl+=" gives two sequences for one item. An
// empty string gives an empty list, so the item has no shortcut. A semicolon can therefore not be
// used as a key itself.
QList<QKeySequence> keySequences(const char* keys)
{
    QList<QKeySequence> sequences;
    for (const QString& key : QString::fromLatin1(keys).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        sequences.append(QKeySequence(key, QKeySequence::PortableText));
    return sequences;
}

// The spacing slider of the View menu: the item's view, its slider tagged 1.
QAction* sliderAction(QObject* parent, const QString& title)
{
    auto* action = new QWidgetAction(parent);
    action->setText(title);
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(28, 2, 12, 2);
    layout->addWidget(new QLabel(title, view));
    auto* slider = new QSlider(Qt::Horizontal, view);
    slider->setProperty("tag", 1);
    // The slider runs from 0 to 100 and starts in the middle; no stored value is read here.
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setMinimumWidth(120);
    layout->addWidget(slider, 1);
    // The view was made without a parent. From here on the action owns it, and the label and
    // slider go with it.
    action->setDefaultWidget(view);
    // The view is enabled with its item.
    QObject::connect(action, &QAction::changed, view, [action, view] { view->setEnabled(action->isEnabled()); });
    return action;
}

} // namespace

// The columns are top menu, tag, title key, command, shortcuts, checkable, submenu and the tag of
// the parent submenu. Rows are added in this order, and tag 0 makes a separator. A row with a
// parent must come after the row that makes that submenu, or it is dropped. A top and tag pair may
// appear only once, as the actions are stored under it. Toolbar code also uses these tags as plain
// numbers, so changing one means changing its users.
const QList<QVMainMenu::Item>& QVMainMenu::items()
{
    static const QList<Item> table = {
        // File
        {File, 1, "MenuAddFolder", "addFolderAlias", "Ctrl+O"},
        {File, 2, "MenuRemoveFolder", "removeFolderAlias"},
        {File, 3, "MenuRecurseSubFolder", "recurseSubFolder", "", true},
        {File, 0, nullptr, nullptr},
        {File, 13, "OpenWithExternalEditor", "openWithExternalEditor"},
        {File, 12, "MenuOpenWithDefaultApp", "openWithDefaultApp"},
        {File, 11, "MenuOpenWith", "openWith", "", false, true},
        {File, 4, "MenuRevealInFileManager", "revealInFinder"},
        {File, 0, nullptr, nullptr},
        {File, 5, "MenuExport", "exportImage", "Ctrl+Shift+E"},
        {File, 7, "MenuCopyTo", "copyTo"},
        {File, 8, "MenuMoveTo", "moveTo"},
        {File, 9, "MenuDuplicate", "duplicate", "Ctrl+D"},
        {File, 0, nullptr, nullptr},
        {File, 10, "MenuMoveToTrash", "deleteClicked", "Del"},
        {File, 0, nullptr, nullptr},
        {File, 20, "MenuQuit", "terminate", "Ctrl+Q"},
        // Edit
        {Edit, 4, "MenuCopy", "copy", "Ctrl+C"},
        {Edit, 5, "MenuPaste", "paste", "Ctrl+V"},
        {Edit, 0, nullptr, nullptr},
        {Edit, 9, "MenuRename", "rename", "F2"},
        {Edit, 0, nullptr, nullptr},
        {Edit, 1, "MenuSelectAll", "selectAll", "Ctrl+A"},
        {Edit, 6, "MenuSelectAllInSameFolder", "selectAllInSameFolder"},
        {Edit, 7, "MenuSelectAllInSameGroup", "selectAllInSameGroup"},
        {Edit, 8, "MenuSelectAllInSameGroupAndFolder", "selectAllInSameGroupAndFolder"},
        {Edit, 0, nullptr, nullptr},
        {Edit, 10, "MenuFind", "find", "Ctrl+F"},
        {Edit, 0, nullptr, nullptr},
        {Edit, 20, "MenuPreferences", "showPreferencesWindow", "Ctrl+,"},
        // View
        {View, 13, "MenuOpenInLargeView", "view_BrowserView", "Return"},
        {View, 12, "MenuBackToBrowser", "view_ThumbnailView", "Esc"},
        {View, 14, "MenuSlideshow", "view_SlideshowView", "F5"},
        {View, 15, "MenuFullScreen", "toggleFullScreen", "F11", true},
        {View, 0, nullptr, nullptr},
        {View, 22, "MenuZoomIn", "view_zoomIn", "Ctrl++;Ctrl+="},
        {View, 23, "MenuZoomOut", "view_zoomOut", "Ctrl+-"},
        {View, 9, "MenuFitIn", "view_fitIn", "F"},
        {View, 10, "MenuActualSize", "view_ActualSize", "1"},
        {View, 0, nullptr, nullptr},
        {View, 1, "MenuShowFileName", "view_FileName", "", true},
        {View, 2, "MenuShowFileSize", "view_FileSize", "", true},
        {View, 3, "MenuShowImageSize", "view_ImageSize", "", true},
        {View, 4, "MenuShowFlag", "view_Flag", "", true},
        {View, 5, "MenuShowRating", "view_Rating", "", true},
        {View, 6, "MenuShowShadow", "view_Shadow", "", true},
        {View, 7, "MenuEnlargeSmallPhoto", "view_EnlargeSmallPhoto", "", true},
        {View, 8, "MenuThumbSpace", "view_ThumbSpaceSlide"},
        {View, 0, nullptr, nullptr},
        {View, 11, "MenuSortBy", "arrangeMenu", "", false, true},
        {View, 48, "MenuSortNone", "arrange_None", "", true, false, 11},
        {View, 41, "MenuSortFileName", "arrange_FileName", "", true, false, 11},
        {View, 42, "MenuSortFileSize", "arrange_FileSize", "", true, false, 11},
        {View, 43, "MenuSortDateModified", "arrange_DateModified", "", true, false, 11},
        {View, 44, "MenuSortDateTaken", "arrange_DateTaken", "", true, false, 11},
        {View, 45, "MenuSortKind", "arrange_Kind", "", true, false, 11},
        {View, 46, "MenuSortImageSize", "arrange_ImageSize", "", true, false, 11},
        {View, 0, nullptr, nullptr, "", false, false, 11},
        {View, 50, "MenuSortAscending", "arrange_Ascending", "", true, false, 11},
        {View, 51, "MenuSortDescending", "arrange_Dscending", "", true, false, 11},
        {View, 0, nullptr, nullptr},
        {View, 16, "MenuSidebar", "view_SideBar", "F9"},
        {View, 17, "MenuFolders", "view_Folder"},
        {View, 18, "MenuGroups", "view_Group"},
        {View, 19, "MenuInfo", "view_Info", "Ctrl+I"},
        {View, 20, "MenuToolbar", "view_toolbar"},
        {View, 21, "MenuStatusBar", "view_StatusBar"},
        {View, 0, nullptr, nullptr},
        {View, 25, "MenuPhotoBin", "view_PhotoBin"},
        {View, 26, "MenuNavigation", "view_Navigation"},
        {View, 27, "MenuCompare", "image_compareClicked", "", true},
        {View, 28, "MenuGridOne", "view_Grid_One", "", true},
        {View, 29, "MenuGridVTwo", "view_Grid_VTwo", "", true},
        {View, 30, "MenuGridHTwo", "view_Grid_HTwo", "", true},
        {View, 31, "MenuGridFour", "view_Grid_Four", "", true},
        // Go
        {Go, 1, "MenuBack", "goBack", "Alt+Left"},
        {Go, 2, "MenuForward", "goForward", "Alt+Right"},
        {Go, 0, nullptr, nullptr},
        {Go, 3, "MenuPreviousItem", "go_PreviousItem"},
        {Go, 4, "MenuNextItem", "go_NextItem"},
        {Go, 5, "MenuFirstItem", "go_FirstItem"},
        {Go, 6, "MenuLastItem", "go_LastItem"},
        {Go, 0, nullptr, nullptr},
        {Go, 7, "MenuPreviousGroup", "go_PreviousGroup", "Ctrl+Up"},
        {Go, 8, "MenuNextGroup", "go_NextGroup", "Ctrl+Down"},
        {Go, 9, "MenuFirstGroupItem", "go_FirstGroupItem"},
        {Go, 10, "MenuLastGroupItem", "go_LastGroupItem"},
        // Photo
        {Photo, 1, "MenuFlag", "flagClicked", "Ctrl+G", true},
        {Photo, 0, nullptr, nullptr},
        {Photo, 10, "MenuRating0", "rating0", "Ctrl+0"},
        {Photo, 11, "MenuRating1", "rating1", "Ctrl+1"},
        {Photo, 12, "MenuRating2", "rating2", "Ctrl+2"},
        {Photo, 13, "MenuRating3", "rating3", "Ctrl+3"},
        {Photo, 14, "MenuRating4", "rating4", "Ctrl+4"},
        {Photo, 15, "MenuRating5", "rating5", "Ctrl+5"},
        {Photo, 0, nullptr, nullptr},
        {Photo, 2, "MenuRotateLeft", "rotateLeft", "Ctrl+L"},
        {Photo, 3, "MenuRotateRight", "rotateRight", "Ctrl+R"},
        {Photo, 4, "MenuAutomaticRotate", "automaticRotate"},
        {Photo, 5, "MenuResetRotate", "resetRotate"},
        {Photo, 0, nullptr, nullptr},
        {Photo, 20, "MenuSyncToIPTC", "syncToIPTC"},
        {Photo, 21, "MenuSyncFromIPTC", "syncFromIPTC"},
        {Photo, 22, "MenuSyncTagsToFileManager", "syncTagsToFinderTags"},
        {Photo, 23, "MenuSyncTagsFromFileManager", "syncTagsFromFinderTags"},
        {Photo, 0, nullptr, nullptr},
        {Photo, 30, "MenuSetDesktop", "setDesktop"},
        {Photo, 31, "MenuShare", "shareService", "", false, true},
        // Filter
        {Filter, 1, "MenuFilterFlagged", "filter_Flag", "", true},
        {Filter, 2, "MenuFilterStarred", "filter_Star", "", true},
        {Filter, 3, "MenuFilterDuplicate", "filter_Duplicate", "", true},
        {Filter, 4, "MenuFilterSmartFilter", "filter_SmartFilter", "", true},
        {Filter, 0, nullptr, nullptr},
        {Filter, 5, "MenuSmartFilters", "smartFilterMenuClicked", "", false, true},
        {Filter, 10, "MenuNewSmartFilter", "createSmartFilter"},
        {Filter, 11, "MenuEditSmartFilter", "editSelectedSmartFilter"},
        // Help
        {Help, 1, "MenuAbout", "showAboutPanel"},
    };
    return table;
}

// Gives the tags in bar order, so the list is not ascending: 2, 3, 4, 7, 6, 8, 5, 9.
QList<int> QVMainMenu::topTags()
{
    QList<int> tags;
    for (const auto& top : kTopTitles)
        tags.append(QString::fromLatin1(top[0]).toInt());
    return tags;
}

// The window becomes the parent of this object and so deletes it. The top menus are made first,
// because the item rows below look up their menu by tag.
QVMainMenu::QVMainMenu(QMainWindow* window) : QObject(window), m_window(window)
{
    QMenuBar* bar = window->menuBar();
    QHash<int, QMenu*> menus;
    for (const auto& top : kTopTitles) {
        const int tag = QString::fromLatin1(top[0]).toInt();
        QMenu* menu = bar->addMenu(platform::localized(top[1]));
        menu->setObjectName(QString::fromLatin1(top[1]));
        menu->menuAction()->setProperty("tag", tag);
        m_topItems.insert(tag, menu->menuAction());
        menus.insert(tag, menu);
    }
    QHash<QPair<int, int>, QMenu*> submenus;
    for (const Item& entry : items()) {
        // A row with a parent looks among the submenus made so far under the same top menu. The
        // sort rows carry parent 11 and so land in the submenu that View row 11 made. An unknown
        // menu gives null, and the row is skipped.
        QMenu* into = entry.parent ? submenus.value({entry.top, entry.parent}) : menus.value(entry.top);
        if (!into)
            continue;
        // Separators get neither a tag nor an entry in m_actions, so binding and validation do not
        // meet them.
        if (entry.item == 0) {
            into->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (entry.submenu) {
            QMenu* submenu = into->addMenu(platform::localized(entry.title));
            submenus.insert({entry.top, entry.item}, submenu);
            // A submenu is represented by its menu action, so it gets a name, a tag and an entry
            // in m_actions like a command.
            action = submenu->menuAction();
        } else if (QLatin1String(entry.command) == QLatin1String("view_ThumbSpaceSlide")) {
            action = sliderAction(this, platform::localized(entry.title));
            into->addAction(action);
        } else {
            action = into->addAction(platform::localized(entry.title));
        }
        // Holds the untranslated command string, by which actionForCommand and isCommandBound find
        // the item. Changing it breaks those lookups.
        action->setObjectName(QString::fromLatin1(entry.command));
        action->setProperty("tag", entry.item);
        action->setCheckable(entry.checkable);
        action->setShortcuts(keySequences(entry.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        // Submenus open whatever their owner fills in; commands wait for
        // their binding.
        action->setEnabled(entry.submenu);
        // Adding the action to the window as well ties its shortcut to the window itself and not
        // only to the menu that shows it.
        window->addAction(action);
        m_actions.insert({entry.top, entry.item}, action);
    }
}

// Goes through all stored actions and gives null when none carries the command. Separators cannot
// be found this way, as they are not stored.
QAction* QVMainMenu::actionForCommand(const QString& command) const
{
    for (QAction* action : m_actions)
        if (action->objectName() == command)
            return action;
    return nullptr;
}

QMenu* QVMainMenu::menu(int top) const
{
    QAction* item = topItem(top);
    return item ? item->menu<QMenu*>() : nullptr;
}

// Puts another menu in the place of a top menu and keeps its tag. Nothing happens for an unknown
// tag, a null menu or the menu that is already there.
void QVMainMenu::setTopMenu(int top, QMenu* menu)
{
    QAction* old = topItem(top);
    if (!old || !menu || old->menu<QMenu*>() == menu)
        return;
    QMenuBar* bar = m_window->menuBar();
    // Inserted before the old action is removed, because the old action marks the place in the
    // bar.
    QAction* item = bar->insertMenu(old, menu);
    item->setProperty("tag", top);
    bar->removeAction(old);
    // Only a menu whose parent is the bar is deleted, as those made by the constructor are; one
    // with another parent is left to its owner. The deletion is deferred, so the old action can
    // still be read here.
    if (QMenu* previous = old->menu<QMenu*>(); previous && previous->parent() == bar)
        previous->deleteLater();
    // Replaces the entry for this tag, so topItem and menu give the new menu from now on.
    m_topItems.insert(top, item);
}

// The first command bound to an item stays: a second bind for the same pair is ignored, and so is
// a pair without an action.
void QVMainMenu::bind(int top, int item, std::function<void()> command)
{
    QAction* action = this->action(top, item);
    if (!action || isBound(top, item))
        return;
    connect(action, &QAction::triggered, this, [this, action, command = std::move(command)] {
        // The validator is read at the time of triggering, so one set after bind counts too. It is
        // asked again here because the state may have changed since the last validateItems. A
        // refusal disables the item and the command does not run; without a validator the command
        // runs unchecked.
        if (m_validator) {
            const bool enabled = m_validator(action);
            action->setEnabled(enabled);
            if (!enabled)
                return;
        }
        command();
    });
    action->setEnabled(true);
    m_bound.append({top, item});
}

// An item with a menu counts as bound, since it opens its submenu instead of running a command. An
// unbound match does not end the search, so one bound item among several with the same command is
// enough.
bool QVMainMenu::isCommandBound(const QString& command) const
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (it.value()->objectName() != command)
            continue;
        if (it.value()->menu() || isBound(it.key().first, it.key().second))
            return true;
    }
    return false;
}

void QVMainMenu::setValidator(std::function<bool(QAction*)> validator)
{
    // The filter on the application sees the events of all its objects, so it is installed only
    // while a validator is set. Comparing with the earlier state leaves it alone when one
    // validator replaces another.
    const bool had = bool(m_validator);
    m_validator = std::move(validator);
    if (m_validator && !had)
        qApp->installEventFilter(this);
    else if (!m_validator && had)
        qApp->removeEventFilter(this);
}

void QVMainMenu::validateItems()
{
    if (!m_validator)
        return;
    // Covers submenus and items without a command too. The validator's answer replaces the state
    // set by the constructor or bind, so it must refuse whatever should stay disabled.
    for (QAction* action : std::as_const(m_actions))
        action->setEnabled(m_validator(action));
}

bool QVMainMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Once a key press: the override goes up the parents from the
    // keyboard's widget, and the next key event arms it again.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Qt sends this event before it matches shortcuts, so the states renewed here decide
        // whether the press triggers an action. Events for widgets of other windows, such as
        // dialogs, neither validate nor use up m_armed.
        if (auto* widget = qobject_cast<QWidget*>(watched); m_armed && widget && widget->window() == m_window) {
            m_armed = false;
            validateItems();
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A release arms it as well as a press, because a key taken by a shortcut brings no
        // KeyPress event, and its release is then what readies the next validation.
        m_armed = true;
        break;
    default:
        break;
    }
    // The filter only watches: the event goes on to the base class and is not consumed here.
    return QObject::eventFilter(watched, event);
}
