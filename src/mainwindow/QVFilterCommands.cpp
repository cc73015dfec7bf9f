/*
 * Turns clicks on the toolbar's filter control, the Filter menu and the smart-filter menus into
 * changes of the filter bits and saved filter records, both of which live in the application
 * delegate. A change usually runs in one order: set the bits, redraw the control, write the user
 * defaults, then rescan. Edits to the records are saved first, and updateSmartFilter then brings
 * the smart-filter bit into line with whether a filter is selected. bindCommands has to run before
 * the Filter menu can be rebuilt or its check marks refreshed, since it stores the menu pointer.
 */
#include "mainwindow/QVFilterCommands.h"

#include "controls/QVNamedImage.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVSmartFilterMenu.h"
#include "core/QVStringExt.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "platform/DelayedCalls.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace UD = platform::UserDefaults;

namespace {

const QString kSmartFilters = QStringLiteral("SmartFilters");
const QString kName = QStringLiteral("name");
const QString kIsSelected = QStringLiteral("isSelected");
// The same bit as the last entry of kSegmentBits, named because the smart-filter code tests and
// clears it by itself.
constexpr quint64 kSmartFilterBit = 8;

// The filter bit of segments 0..3 and its image name.
constexpr quint64 kSegmentBits[] = {1, 2, 4, 8};
// Base names only: updateFilterSegmentControl appends _s for on and _n for off, giving for example
// flag_16_s.
const char* const kSegmentImages[] = {"flag_16", "star_16", "duplicate_16", "smart_16"};

bool isSelected(const QVariant& record) { return record.toMap().value(kIsSelected).toBool(); }

// Returns a changed copy and keeps the record's other keys. The caller has to store the result
// back into the list.
QVariant withSelected(const QVariant& record, bool selected)
{
    QVariantMap map = record.toMap();
    map.insert(kIsSelected, selected);
    return map;
}

// The match is exact and case-sensitive; with duplicate names the first record wins.
qsizetype indexOfName(const QVariantList& records, const QString& name)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records.at(i).toMap().value(kName).toString() == name)
            return i;
    return -1;
}

// The selected filter: the first marked, else the first; -1 for none.
qsizetype selectedIndex(const QVariantList& records)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        if (isSelected(records.at(i)))
            return i;
    return records.isEmpty() ? -1 : 0;
}

// Saves the whole list, so the caller changes the list first. The filter bits are stored
// separately by writeFilter.
void writeSmartFilters(const QVariantList& records)
{
    UD::setObject(kSmartFilters, QVariantList(records));
    UD::synchronize();
}

} // namespace

// The window is the QObject parent and so deletes this object. The controller is held by reference
// and must outlive it.
QVFilterCommands::QVFilterCommands(QVMainWindowController& controller) : QObject(controller.window()), m_controller(controller) {}

QVAppDelegate* QVFilterCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

void QVFilterCommands::bindCommands(QVMainMenu& menu)
{
    m_menu = &menu;
    using M = QVMainMenu;
    // Menu items count from 1 and segments from 0, so item 3 toggles segment 2. The null control
    // tells doFilter that there is nothing to anchor a pop-up menu to.
    for (int segment = 0; segment < 4; ++segment)
        menu.bind(M::Filter, segment + 1, [this, segment] { doFilter(segment, nullptr); });
    if (QMenu* filterMenu = menu.menu(M::Filter))
        connect(filterMenu, &QMenu::aboutToShow, this, [this] {
            // Refreshed at each opening, so the check marks and entries match the delegate's
            // current state.
            updateMenuItems();
            loadFilterMenu();
        });
    // The smart-filter submenu the context menus show holds the entries alone.
    if (QAction* item = menu.action(M::Filter, 5); item && item->menu<QMenu*>()) {
        QMenu* submenu = item->menu<QMenu*>();
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu] {
            // Emptied before it is filled, otherwise the entries would pile up with each opening.
            QVSmartFilterMenu::removeItemsAfter(submenu, 0);
            if (QVAppDelegate* d = delegate())
                d->loadSmartFilterMenu(submenu);
        });
    }
    if (QVSegmentedControl* control = filterSegmentControl()) {
        connect(control, &QVSegmentedControl::segmentClicked, this,
                [this, control](int segment) { doFilter(segment, control); });
        if (QAction* item = m_controller.toolbarItemWithIdentifier(QStringLiteral("filter")))
            item->setEnabled(true);
    }
    loadFilterMenu();
}

QVSegmentedControl* QVFilterCommands::filterSegmentControl() const
{
    // qobject_cast passes null through, so a missing toolbar item and an item holding some other
    // widget both end as null.
    auto* item = qobject_cast<QWidgetAction*>(m_controller.toolbarItemWithIdentifier(QStringLiteral("filter")));
    return item ? qobject_cast<QVSegmentedControl*>(item->defaultWidget()) : nullptr;
}

// ---- The filter control ------------------------------------------------------------------------

void QVFilterCommands::writeFilter()
{
    if (QVAppDelegate* d = delegate()) {
        // Stores what the delegate holds now, so setFilter has to be called before this.
        UD::setObject(QStringLiteral("Filter"), qulonglong(d->filter()));
        UD::synchronize();
    }
}

void QVFilterCommands::doFilter(qint64 segment, QVSegmentedControl* control)
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    const quint64 filter = d->filter();
    if (segment >= 0 && segment <= 2) {
        // XOR flips one bit and leaves the others alone: with filter 5, segment 0 gives 5 ^ 1 = 4,
        // and a second click gives 5 again.
        d->setFilter(filter ^ kSegmentBits[segment]);
        if (segment == 2) {
            // The duplicates view takes the grouping's place.
            m_controller.updateGroupPathControl();
            m_controller.updateGroupMenuButton();
            m_controller.updateGroupOutlineView();
        }
    } else if (segment == 3) {
        // Switching off needs no selected filter; switching on does, because the bit would
        // otherwise have no filter to apply.
        if (filter & kSmartFilterBit) {
            d->setFilter(filter & ~kSmartFilterBit);
        } else if (d->selectedSmartFilter().isValid()) {
            d->setFilter(filter | kSmartFilterBit);
        } else {
            // Nothing to switch on yet: the user makes the first filter.
            updateFilterSegmentControl();
            updateMenuItems();
            createSmartFilter();
            return;
        }
    } else {
        // Segment 4 changes no bit, so it returns before the write and the scan. Other segment
        // numbers, or segment 4 without a control, do nothing.
        if (segment == 4 && control) {
            updateFilterSegmentControl();
            popUpSmartFilterMenu(control);
        }
        return;
    }
    // The segments and the stored value are updated before the scan starts, and the check marks
    // after it.
    updateFilterSegmentControl();
    writeFilter();
    d->scan(true);
    updateMenuItems();
}

void QVFilterCommands::popUpSmartFilterMenu(QVSegmentedControl* control)
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    auto* menu = new QMenu(control);
    menu->setObjectName(QStringLiteral("SmartFilterPopUpMenu"));
    d->loadSmartFilterMenu(menu);
    // popup() returns at once, so the menu has to dispose of itself. deleteLater postpones that to
    // the event loop, since the chosen action may still have to be delivered after the menu starts
    // hiding.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Just below the fifth segment.
    QToolButton* fifth = control->segmentButton(4);
    // With the button at x 120 and a control 24 high, the menu opens at (123, 20) in the control's
    // coordinates, 4 above its lower edge. Without the button it opens near the left edge.
    const int x = fifth ? fifth->x() + 3 : 3;
    menu->popup(control->mapToGlobal(QPoint(x, control->height() - 4)));
}

void QVFilterCommands::updateFilterSegmentControl()
{
    QVSegmentedControl* control = filterSegmentControl();
    QVAppDelegate* d = delegate();
    if (!control)
        return;
    // Without a delegate every filter segment is drawn as off.
    const quint64 filter = d ? d->filter() : 0;
    for (int segment = 0; segment < 4; ++segment) {
        const bool on = filter & kSegmentBits[segment];
        control->setIcon(segment, QVNamedImage::imageNamed(QLatin1String(kSegmentImages[segment])
                                                           + (on ? QLatin1String("_s") : QLatin1String("_n"))));
        control->setSelected(segment, on);
    }
    // The fifth segment opens a menu and stands for no state, so a click must not leave it
    // selected.
    control->setSelected(4, false);
}

void QVFilterCommands::updateFilterSegmentControlSmartFilterText()
{
    QVSegmentedControl* control = filterSegmentControl();
    if (!control)
        return;
    QVAppDelegate* d = delegate();
    // With no selected filter the name is empty, which clears the label.
    const QString name = d ? d->selectedSmartFilter().toMap().value(kName).toString() : QString();
    // The text is measured in the segment button's own font where there is one, so that the cut
    // matches what is drawn.
    QToolButton* segment = control->segmentButton(3);
    const QFont font = segment ? segment->font() : control->font();
    control->setLabel(3, QVStringExt::truncateStringWithFont(name, font, kSmartFilterLabelWidth));
    // The item is exactly as wide as the control needs.
    control->adjustSize();
    control->setFixedWidth(control->sizeHint().width());
}

void QVFilterCommands::updateMenuItems()
{
    // The check marks are the menu validation's.
    if (m_menu)
        m_controller.validateMenuItems();
}

// ---- Smart-filter menus -----------------------------------------------------------------------

void QVFilterCommands::loadFilterMenu()
{
    QMenu* menu = m_menu ? m_menu->menu(QVMainMenu::Filter) : nullptr;
    QVAppDelegate* d = delegate();
    if (!menu || !d)
        return;
    // The fixed items stay, and the entries after them are removed before the delegate adds the
    // current ones.
    QVSmartFilterMenu::removeItemsAfter(menu, kFilterMenuFixedItems);
    d->loadSmartFilterMenu(menu);
}

void QVFilterCommands::smartFilterMenuClicked(QAction* item)
{
    if (!item)
        return;
    // Carried out once the menu has closed, so that a sheet does not open
    // while it still tracks.
    const QVariant representedObject = item->data();
    platform::DelayedCalls::perform(this, QStringLiteral("delayDoSmartFilterMenuClicked"), 0,
                                    [this, representedObject] { delayDoSmartFilterMenuClicked(representedObject); });
}

void QVFilterCommands::delayDoSmartFilterMenuClicked(const QVariant& representedObject)
{
    // Accepts exactly a QVariantList of two, such as ["select", "Best"]. The type is checked first
    // because toList() would also convert other types. An unknown command falls through without
    // effect.
    if (representedObject.metaType().id() != QMetaType::QVariantList)
        return;
    const QVariantList pair = representedObject.toList();
    if (pair.size() != 2)
        return;
    const QString command = pair.at(0).toString();
    const QString name = pair.at(1).toString();
    if (command == QLatin1String("select"))
        selectSmartFilter(name);
    else if (command == QLatin1String("new"))
        createSmartFilter();
    else if (command == QLatin1String("edit"))
        editSmartFilter(name);
    else if (command == QLatin1String("remove"))
        removeSmartFilter(name);
    else if (command == QLatin1String("remove all"))
        removeAllSmartFilters();
}

// An index of 0 or more implies a non-null delegate, so callers test only the index before using
// the pointer.
qsizetype QVFilterCommands::recordIndex(const QString& name, QVAppDelegate** delegateOut) const
{
    QVAppDelegate* d = delegate();
    *delegateOut = d;
    return d ? indexOfName(d->smartFilterPredicateArray(), name) : -1;
}

void QVFilterCommands::selectSmartFilter(const QString& name)
{
    QVAppDelegate* d = nullptr;
    const qsizetype index = recordIndex(name, &d);
    if (index < 0)
        return;
    // A reference to the delegate's own list: the changes below take effect there at once, before
    // they are saved.
    QVariantList& records = d->smartFilterPredicateArray();
    // Clears the mark on all other records, so that one marked record remains. With A marked and B
    // chosen, A is cleared, B is marked, and the list is saved.
    bool othersChanged = false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i != index && isSelected(records.at(i))) {
            records[i] = withSelected(records.at(i), false);
            othersChanged = true;
        }
    }
    const bool wasSelected = isSelected(records.at(index));
    if (wasSelected && !othersChanged) {
        // Already the one: choosing it only switches the smart filter on.
        if (!(d->filter() & kSmartFilterBit))
            updateSmartFilter();
        return;
    }
    if (!wasSelected)
        records[index] = withSelected(records.at(index), true);
    writeSmartFilters(records);
    updateSmartFilter();
}

void QVFilterCommands::createSmartFilter()
{
    QVAppDelegate* d = delegate();
    if (!d || !d->smartFilterWindowController())
        return;
    // Any other return code leaves the bits, the label and the scan as they were.
    d->smartFilterWindowController()->beginNewSmartFilter(m_controller.window(), [this](qint64 returnCode) {
        // The editor has appended the new filter, selected.
        if (returnCode == QVSheet::ReturnOK)
            updateSmartFilter();
    });
}

void QVFilterCommands::editSmartFilter(const QString& name)
{
    QVAppDelegate* d = nullptr;
    const qsizetype index = recordIndex(name, &d);
    if (index < 0 || !d->smartFilterWindowController())
        return;
    // Taken before the editor opens, since the edit may change the record's name. An unmarked
    // first record counts as selected when no record is marked.
    const bool wasSelected = index == selectedIndex(d->smartFilterPredicateArray());
    d->smartFilterWindowController()->beginEditSmartFilter(
        m_controller.window(), name, [this, wasSelected](qint64 returnCode) {
            // The callback runs when the sheet ends, so the delegate is fetched again instead of
            // keeping the earlier pointer.
            QVAppDelegate* hub = delegate();
            if (returnCode != QVSheet::ReturnOK || !hub)
                return;
            // A rescan is needed only if the edited filter is the one being applied; otherwise
            // refreshing the label is enough.
            if (wasSelected && (hub->filter() & kSmartFilterBit))
                updateSmartFilter();
            else
                updateFilterSegmentControlSmartFilterText();
        });
}

void QVFilterCommands::removeSmartFilter(const QString& name)
{
    QVAppDelegate* d = nullptr;
    const qsizetype index = recordIndex(name, &d);
    if (index < 0)
        return;
    QVariantList& records = d->smartFilterPredicateArray();
    // Must be worked out before the removal. With B marked in [A, B, C], removing B leaves no
    // mark, and selectedIndex would then fall back to A.
    const bool wasSelected = index == selectedIndex(records);
    records.removeAt(index);
    writeSmartFilters(records);
    if (!wasSelected)
        return;
    // Removing the applied filter switches smart filtering off instead of passing on to another
    // saved filter, which updateSmartFilter could do by keeping the bit set.
    if (d->filter() & kSmartFilterBit) {
        d->setFilter(d->filter() & ~kSmartFilterBit);
        updateFilterSegmentControl();
        writeFilter();
        d->scan(true);
    }
    updateFilterSegmentControlSmartFilterText();
}

void QVFilterCommands::removeAllSmartFilters()
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    d->smartFilterPredicateArray().clear();
    writeSmartFilters({});
    // With the bit on, updateSmartFilter reconciles it with the emptied list and rescans. With the
    // bit off the results do not depend on smart filters, so only the label changes.
    if (d->filter() & kSmartFilterBit)
        updateSmartFilter();
    else
        updateFilterSegmentControlSmartFilterText();
}

void QVFilterCommands::updateSmartFilter()
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    const bool exists = d->selectedSmartFilter().isValid();
    const quint64 filter = d->filter();
    const bool on = filter & kSmartFilterBit;
    // The bit is changed and stored only when it disagrees with the selection: filter 1 with a
    // selected filter becomes 9, and filter 9 without one becomes 1.
    if (exists != on) {
        d->setFilter(exists ? filter | kSmartFilterBit : filter & ~kSmartFilterBit);
        updateFilterSegmentControl();
        writeFilter();
    }
    updateFilterSegmentControlSmartFilterText();
    // Scans even if the bit stayed the same, because a different or edited filter may now be
    // selected under it.
    d->scan(true);
    updateMenuItems();
}
