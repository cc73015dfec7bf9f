#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariantMap>

namespace platform {

// A compact binary form of property dictionaries for the reader processes'
// answers: the value types the image layer produces (text, numbers, flags,
// bytes, lists and dictionaries, the null object) are written directly;
// other plain value types (text lists, dates, sizes ...) go through
// QDataStream; any other type goes as none, and is refused when read. Far cheaper than QVariant's own
// streaming, which looks each value's type up on both ends. Writing goes
// straight into one buffer; reading shares the keys and short texts the
// thread read lately (a fixed number of them) instead of making each anew.
//
// Reading takes bytes from another process at face value as little as
// possible: every count and length is checked against the bytes left,
// nesting is bounded, and a malformed form gives false and no dictionary.
// Both ends run on the same machine, so numbers are in its own byte order.
class VariantCodec {
public:
    // The deepest nesting of lists and dictionaries read back.
    static constexpr int maxDepth = 32;

    static QByteArray encode(const QVariantMap& map);
    static bool decode(QByteArrayView bytes, QVariantMap* map);
};

} // namespace platform
