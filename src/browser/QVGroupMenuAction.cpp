/*
 * Reads an action from item data by exact type, as value() would turn other data into a default
 * Add.
 */
#include "browser/QVGroupMenuAction.h"

std::optional<QVGroupMenuAction> QVGroupMenuAction::fromVariant(const QVariant& data)
{
    if (data.metaType() != QMetaType::fromType<QVGroupMenuAction>())
        return std::nullopt;
    return data.value<QVGroupMenuAction>();
}
