/*
 * Orders opened files by catalogue id for the sorted lists, answering -2 when the other object is
 * of another type.
 */
#include "core/QVOpenFileObject.h"

int QVOpenFileObject::sortCompare(const QVSortCompare& other, const QVariant&) const
{
    if (&other == this)
        return 0;
    const auto* o = dynamic_cast<const QVOpenFileObject*>(&other);
    if (!o)
        return -2;
    const qint64 mine = fileId();
    const qint64 theirs = o->fileId();
    return mine > theirs ? 1 : (mine == theirs ? 0 : -1);
}
