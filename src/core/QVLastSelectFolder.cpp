#include "core/QVLastSelectFolder.h"

#include "core/QVUtilities.h"
#include "platform/UserDefaults.h"

#include <QStringList>
#include <QVariant>

namespace {

const QString& key()
{
    static const QString name = QStringLiteral("LastSelectFolder");
    return name;
}

} // namespace

void QVLastSelectFolder::followRename(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    const QVariant stored = platform::UserDefaults::object(key());
    const bool isOne = stored.metaType().id() == QMetaType::QString;
    QVariantList paths = isOne ? QVariantList{stored} : stored.toList();
    bool changed = false;
    for (QVariant& entry : paths) {
        if (entry.metaType().id() != QMetaType::QString)
            continue;
        const QString path = entry.toString();
        const QVPathRelation relation = QVUtilities::comparePath(path, from);
        if (relation != QVPathRelationSame && relation != QVPathRelationInside)
            continue;
        entry = QVariant(to + path.mid(from.size()));
        changed = true;
    }
    if (!changed)
        return;
    platform::UserDefaults::setObject(key(), isOne ? paths.first() : QVariant(paths));
}
