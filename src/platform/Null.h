#pragma once

#include <QVariant>

namespace platform {

// The null object: a QVariant that holds nullptr. "None" is an invalid
// QVariant; the two are distinct (a catalogue NULL read into an object is the
// null object, a lookup that finds nothing is none).
inline QVariant null() { return QVariant::fromValue(nullptr); }

inline bool isNull(const QVariant& v)
{
    return v.isValid() && v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

inline bool isNone(const QVariant& v) { return !v.isValid(); }

// No value at all: none, or the null object (a catalogue NULL).
inline bool isAbsent(const QVariant& v) { return !v.isValid() || v.isNull() || isNull(v); }

} // namespace platform
