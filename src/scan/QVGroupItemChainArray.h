#pragma once

#include "model/QVGroupItem.h"

#include <QList>
#include <QMetaType>

// A list of group chains in an edit's dictionary ("GroupItemArray" of a
// removal, "UpdateFileItemArray" of a regroup): each chain holds node copies
// from a top-level group down to one leaf, sharing the shown tree's group
// data and photo items; the leaf copy holds the photos concerned.
using QVGroupItemChainArray = QList<QVGroupItem::Chain>;
Q_DECLARE_METATYPE(QVGroupItemChainArray)
