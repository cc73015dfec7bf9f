#pragma once

#include <QByteArray>
#include <QVariant>

namespace platform {

// The binary property list format "bplist00" (as the catalogue's Geo table
// stores its positions and addresses).
//
// Types: dictionary (text keys) <-> QVariantMap (QVariantHash is written
// too), array <-> QVariantList (QStringList is written too), text <->
// QString (written as ASCII when every character is, else UTF-16), integer
// <-> qlonglong (bool, every integer type is written; values above the
// signed 64-bit range read back as qulonglong), real <-> double (float is
// written too), boolean <-> bool, data <-> QByteArray, date <-> QDateTime in
// UTC with millisecond precision, null <-> platform::null().
//
// Reading is strict and bounded: every offset, count and reference is
// checked against the data, a container that contains itself is refused,
// nesting is limited to kMaxDepth levels and the decoded tree to
// kMaxDecodedObjects objects (shared references count once per use), so a
// hostile blob is refused instead of crashing or exhausting memory.
class BinaryPropertyList {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr qsizetype kMaxDecodedObjects = 1 << 20;

    // The encoded property list (equal texts stored once), or an empty
    // array when `root` holds, at any depth, a value of no type above (an
    // invalid QVariant or an invalid date among them) or nests deeper than
    // kMaxDepth.
    static QByteArray encode(const QVariant& root);

    // The decoded root object, or an invalid QVariant when `data` is not a
    // well-formed binary property list of the types above.
    static QVariant decode(const QByteArray& data);
};

} // namespace platform
