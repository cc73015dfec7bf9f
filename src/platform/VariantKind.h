#pragma once

#include <QVariant>

namespace platform {

// Whether `value` holds a number of any C++ arithmetic type (a boolean counts
// only when `booleansAreNumbers`, as the platform's boxed numbers do).
inline bool isNumberValue(const QVariant& value, bool booleansAreNumbers)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return booleansAreNumbers;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace platform
