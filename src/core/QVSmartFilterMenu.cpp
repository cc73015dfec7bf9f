/*
 * Builds the smart-filter entries at the end of a menu and takes them out again. Every item added
 * at the top level goes through marked, directly or by way of entry or submenu, and
 * removeItemsAfter deletes only items with that mark. loadSmartFilterMenu never clears old
 * entries, so a menu that is filled again needs removeItemsAfter first.
 */
#include "core/QVSmartFilterMenu.h"

#include "controls/QVNamedImage.h"
#include "platform/Localized.h"

#include <QAction>
#include <QMenu>

namespace {

const QString kName = QStringLiteral("name");
// Marks what this menu made, so that a rebuild deletes only that.
const char* const kEntry = "QVSmartFilterEntry";

QAction* marked(QAction* item)
{
    item->setProperty(kEntry, true);
    return item;
}

// The mark goes on the submenu's action, because that is what the parent menu lists and
// removeItemsAfter tests.
QMenu* submenu(QMenu* menu, const char* key)
{
    QMenu* sub = menu->addMenu(platform::localized(key));
    marked(sub->menuAction());
    return sub;
}

QString recordName(const QVariant& record) { return record.toMap().value(kName).toString(); }

QAction* entry(QMenu* menu, const QString& title, const QString& command, const QString& name,
               const QVSmartFilterMenu::Clicked& clicked, bool withImage)
{
    QAction* item = marked(menu->addAction(title));
    if (withImage)
        item->setIcon(QVNamedImage::imageNamed(QStringLiteral("smart_16_n")));
    item->setData(QVariantList{command, name});
    // The item is also the connection's context, so the connection ends with it; the callback is
    // copied in and may be empty.
    QObject::connect(item, &QAction::triggered, item, [item, clicked] {
        if (clicked)
            clicked(item);
    });
    return item;
}

void addNoSmartFilter(QMenu* menu) { marked(menu->addAction(platform::localized("No Smart Filter")))->setEnabled(false); }

} // namespace

QAction* QVSmartFilterMenu::loadSmartFilterMenu(QMenu* menu, const QVariantList& records, const Clicked& clicked)
{
    if (!menu)
        return nullptr;
    // The selected filter: the first marked, else the first.
    qsizetype selected = records.isEmpty() ? -1 : 0;
    // With the flags false, true, true the second record is selected, and the third stays
    // unchecked.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).toMap().value(QStringLiteral("isSelected")).toBool()) {
            selected = i;
            break;
        }
    }
    QAction* answer = nullptr;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString name = recordName(records.at(i));
        QAction* item = entry(menu, name, QStringLiteral("select"), name, clicked, true);
        item->setCheckable(true);
        item->setChecked(i == selected);
        if (i == selected)
            answer = item;
    }
    if (!records.isEmpty())
        marked(menu->addSeparator());

    // The untranslated key goes into the item's data, while the title is translated.
    const QString newKey = QStringLiteral("New Smart Filter");
    entry(menu, platform::formatString(QStringLiteral("%@..."), {platform::localized(newKey)}),
          QStringLiteral("new"), newKey, clicked, false);

    QMenu* edit = submenu(menu, "Edit Smart Filter");
    QMenu* remove = submenu(menu, "Remove Smart Filter");
    if (records.isEmpty()) {
        addNoSmartFilter(edit);
        addNoSmartFilter(remove);
        return answer;
    }
    for (const QVariant& record : records) {
        const QString name = recordName(record);
        entry(edit, name, QStringLiteral("edit"), name, clicked, true);
        entry(remove, name, QStringLiteral("remove"), name, clicked, true);
    }
    remove->addSeparator();
    const QString removeAllKey = QStringLiteral("Remove All");
    // The command tells this entry from a filter that happens to be named "Remove All", whose
    // command is "remove".
    entry(remove, platform::localized(removeAllKey), QStringLiteral("remove all"), removeAllKey, clicked, false);
    return answer;
}

void QVSmartFilterMenu::removeItemsAfter(QMenu* menu, int keep)
{
    if (!menu)
        return;
    // A copy of the list, so removals do not shift the indexes: with 5 items and a keep of 2,
    // those at 2, 3 and 4 go. A keep at or past the count removes nothing; it must not be
    // negative.
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = keep; i < items.size(); ++i) {
        QAction* item = items.at(i);
        menu->removeAction(item);
        if (!item->property(kEntry).toBool())
            continue; // not ours: another owner's item only leaves the menu
        // The submenu owns its action, so the submenu is what has to be deleted.
        if (QMenu* sub = item->menu<QMenu*>())
            delete sub; // with its menu action
        else
            delete item;
    }
}
