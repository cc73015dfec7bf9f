/*
 * Reads the stored folder selection and rewrites it after a rename. Both public calls go through
 * storedEntries, which turns either stored form, one text or a list, into a list; followRename
 * needs its flag to write the same form back.
 */
#include "core/QVLastSelectFolder.h"

#include "core/QVUtilities.h"
#include "platform/UserDefaults.h"

#include <QVariant>

namespace {

const QString& key()
{
    static const QString name = QStringLiteral("LastSelectFolder");
    return name;
}

// The stored entries, and whether they were stored as one path.
QVariantList storedEntries(bool* isOne)
{
    const QVariant stored = platform::UserDefaults::object(key());
    const int type = stored.metaType().id();
    *isOne = type == QMetaType::QString;
    if (*isOne)
        return {stored};
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return stored.toList();
    // A value of another type counts as no entries, so followRename leaves it untouched.
    return {};
}

} // namespace

QStringList QVLastSelectFolder::paths()
{
    bool isOne = false;
    QStringList paths;
    for (const QVariant& entry : storedEntries(&isOne))
        if (entry.metaType().id() == QMetaType::QString)
            paths.append(entry.toString());
    return paths;
}

void QVLastSelectFolder::followRename(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    bool isOne = false;
    QVariantList paths = storedEntries(&isOne);
    bool changed = false;
    for (QVariant& entry : paths) {
        if (entry.metaType().id() != QMetaType::QString)
            continue;
        const QString path = entry.toString();
        const QVPathRelation relation = QVUtilities::comparePath(path, from);
        if (relation != QVPathRelationSame && relation != QVPathRelationInside)
            continue;
        // Only the leading part changes: with "/a/b" renamed to "/c", "/a/b/x" keeps its tail "/x"
        // and becomes "/c/x".
        entry = QVariant(to + path.mid(from.size()));
        changed = true;
    }
    if (!changed)
        return;
    platform::UserDefaults::setObject(key(), isOne ? paths.first() : QVariant(paths));
}
