/*
 * Tests the binary property list encoder and decoder against each other, against bytes written by
 * hand and against damaged input. Round trips show that values survive, while the fixtures pin the
 * byte layout, which a round trip alone could not do. A small assembler joins raw object bodies
 * with an offset table and trailer, so that a test can break one part and keep the rest
 * consistent. Failure has one form in each direction: encoding answers an empty byte array,
 * decoding an invalid variant.
 */
#include "platform/BinaryPropertyList.h"

#include "platform/Null.h"

#include <QDateTime>
#include <QPoint>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using platform::BinaryPropertyList;

namespace {

// Characters that are not hex digits are skipped by fromHex, so the fixtures may use spaces to
// group bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Writes the lowest `size` bytes of the value, highest first: 258 in two bytes becomes 01 02.
// Higher bits that do not fit are dropped, so the caller must choose a wide enough size.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray out;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// A property list assembled from raw object bodies (markers, contents and
// references written by hand), with its offset table and trailer. The
// trailer's fields can be overridden to make damaged ones.
struct Assembly {
    // An object's index here is the number by which references name it.
    std::vector<QByteArray> objects;
    quint64 top = 0;
    // Goes into the trailer only. The references inside the bodies are written by the caller and
    // must have this width themselves.
    int refSize = 1;
    int offsetSize = 1;
    // Negative means "use the true value", which leaves 0 free as a deliberate override.
    qint64 countOverride = -1;
    qint64 tableOffsetOverride = -1;

    // Lays out the 8-byte header, the objects, the offset table and a 32-byte trailer: 6 zero
    // bytes, two size bytes, then object count, root and table offset in 8 bytes each.
    QByteArray bytes() const
    {
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray& object : objects) {
            // Taken before the object is appended, so it is the position of the marker byte; the
            // first object is always at 8, right after the header.
            offsets.push_back(static_cast<quint64>(out.size()));
            out.append(object);
        }
        const auto tableOffset = static_cast<quint64>(out.size());
        // The entries use the same offsetSize that the trailer announces, so an odd size still
        // gives a table that matches its trailer.
        for (quint64 offset : offsets)
            out.append(bigEndian(offset, offsetSize));
        out.append(QByteArray(6, '\0'));
        out.append(static_cast<char>(offsetSize));
        out.append(static_cast<char>(refSize));
        out.append(bigEndian(countOverride >= 0 ? quint64(countOverride) : objects.size(), 8));
        out.append(bigEndian(top, 8));
        out.append(bigEndian(tableOffsetOverride >= 0 ? quint64(tableOffsetOverride) : tableOffset, 8));
        return out;
    }
};

// The positions and address of one Geo row, as the catalogue stores them.
QVariantMap arezzoAddress()
{
    return QVariantMap{
        {QStringLiteral("Name"), QStringLiteral("Arezzo")},
        {QStringLiteral("City"), QStringLiteral("Arezzo")},
        {QStringLiteral("SubAdministrativeArea"), QStringLiteral("Province of Arezzo")},
        {QStringLiteral("State"), QStringLiteral("Tuscany")},
        {QStringLiteral("Country"), QStringLiteral("Italy")},
        {QStringLiteral("CountryCode"), QStringLiteral("IT")},
        {QStringLiteral("FormattedAddressLines"),
         QVariantList{QStringLiteral("Arezzo"), QStringLiteral("Tuscany"), QStringLiteral("Italy")}},
    };
}

QVariant richValue()
{
    // Two thirds of the entries are texts and one third reals, all different from one another, so
    // the object count stays above 255 even if equal objects were stored once.
    QVariantList many;
    for (int i = 0; i < 300; ++i) // more than 255 objects: two-byte references
        many.append(i % 3 == 0 ? QVariant(i * 1.5) : QVariant(QStringLiteral("item %1").arg(i)));
    // The short data needs its explicit length because its first byte is zero, which would end a C
    // string. The date carries 123 ms, so its fraction of a second has to survive as well.
    return QVariantMap{
        {QStringLiteral("address"), arezzoAddress()},
        {QStringLiteral("accents"), QStringLiteral("Île-de-France, Reykjavík, 東京")},
        {QStringLiteral("flags"), QVariantList{true, false, platform::null()}},
        {QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("big data"), QByteArray(70000, 'x')}, // offsets beyond 16 bits
        {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC)},
        {QStringLiteral("many"), many},
        {QStringLiteral("nested"), QVariantList{QVariantList{QVariantMap{}}, QVariantList{}}},
    };
}

} // namespace

TEST(BinaryPropertyList, RoundTripsEveryType)
{
    // The text lengths straddle the count limit: a marker's low four bits hold counts up to 14,
    // and 15 there means that an integer with the real count follows. The surrogate pair is one
    // character but two UTF-16 units, and the early date gives a negative number of seconds from
    // 2001.
    const std::vector<std::pair<const char*, QVariant>> cases = {
        {"Geo longitudes", QVariantList{11.8851266666639, 11.8853949999972, -0.0, 180.0}},
        {"address dictionary", arezzoAddress()},
        {"rich tree", richValue()},
        {"empty array", QVariantList{}},
        {"empty dictionary", QVariantMap{}},
        {"empty text", QString()},
        {"text of 14", QStringLiteral("abcdefghijklmn")},
        {"text of 15 (extended count)", QStringLiteral("abcdefghijklmno")},
        {"UTF-16 text of 16", QStringLiteral("ÅÅÅÅÅÅÅÅÅÅÅÅÅÅÅÅ")},
        {"surrogate pair", QString::fromUtf8("\xF0\x9F\x8C\x8D")},
        {"empty data", QByteArray()},
        {"null", platform::null()},
        {"true", true},
        {"real", 43.4674483333333},
        {"negative zero real", -0.0},
        {"date before 2001", QDateTime::fromMSecsSinceEpoch(-86400000LL * 365, Qt::UTC)},
    };
    for (const auto& [label, value] : cases) {
        const QByteArray encoded = BinaryPropertyList::encode(value);
        // Encoding reports failure by an empty array, so this stops the test at the encoder
        // instead of blaming the decoder.
        ASSERT_TRUE(encoded.startsWith("bplist00")) << label;
        EXPECT_EQ(BinaryPropertyList::decode(encoded), value) << label;
    }
}

TEST(BinaryPropertyList, IntegersKeepTheirValueAtEverySizeBoundary)
{
    // The neighbours 255/256, 65535/65536 and 4294967295/4294967296 are the last value of one
    // unsigned width and the first that needs the next. The negative values would come back as
    // large positive ones if their sign were lost.
    const std::vector<qlonglong> values = {0,          1,           255,        256,
                                           65535,      65536,       4294967295, 4294967296,
                                           -1,         -256,        std::numeric_limits<qint64>::max(),
                                           std::numeric_limits<qint64>::min()};
    for (qlonglong v : values) {
        const QVariant decoded = BinaryPropertyList::decode(BinaryPropertyList::encode(QVariant(v)));
        // The type is checked apart from the value: whatever width was stored, a number that fits
        // 64 signed bits comes back as LongLong.
        EXPECT_EQ(decoded.metaType().id(), QMetaType::LongLong) << v;
        EXPECT_EQ(decoded.toLongLong(), v);
    }
    // Above the signed maximum, so it cannot come back as LongLong without turning negative; the
    // decoder answers ULongLong for it.
    const quint64 huge = std::numeric_limits<quint64>::max();
    const QVariant decoded = BinaryPropertyList::decode(BinaryPropertyList::encode(QVariant::fromValue(huge)));
    EXPECT_EQ(decoded.metaType().id(), QMetaType::ULongLong);
    EXPECT_EQ(decoded.toULongLong(), huge);
}

TEST(BinaryPropertyList, WritesRelatedQtTypesAsTheirPropertyListKind)
{
    // Each row holds the label, the value written and the value expected back. The format has one
    // kind for arrays, one for dictionaries and so on, so the narrower Qt type is not restored: an
    // int returns as LongLong, a float as double, a local time as the same instant in UTC.
    const std::vector<std::tuple<const char*, QVariant, QVariant>> cases = {
        {"string list", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"hash", QVariantHash{{QStringLiteral("k"), 1}}, QVariantMap{{QStringLiteral("k"), 1LL}}},
        {"int", 42, 42LL},
        {"unsigned", 7u, 7LL},
        {"float", 0.5f, 0.5},
        {"local date", QDateTime(QDate(2020, 5, 1), QTime(12, 30, 15, 250)),
         QDateTime(QDate(2020, 5, 1), QTime(12, 30, 15, 250)).toUTC()},
    };
    for (const auto& [label, written, read] : cases) {
        const QVariant decoded = BinaryPropertyList::decode(BinaryPropertyList::encode(written));
        // Equality alone would not do, since QVariant compares numbers across types and 42 equals
        // 42LL.
        EXPECT_EQ(decoded.metaType(), read.metaType()) << label;
        EXPECT_EQ(decoded, read) << label;
    }
}

TEST(BinaryPropertyList, RefusesToEncodeWhatTheFormatCannotHold)
{
    // Starting from an empty list, each pass wraps one more around it, so for a limit of N the
    // result is N + 2 arrays deep.
    QVariant deep = QVariantList{};
    for (int i = 0; i < BinaryPropertyList::kMaxDepth + 1; ++i)
        deep = QVariantList{deep};
    const std::vector<std::pair<const char*, QVariant>> cases = {
        {"invalid", QVariant()},
        {"invalid inside a dictionary", QVariantMap{{QStringLiteral("k"), QVariant()}}},
        {"point", QPoint(1, 2)},
        {"point inside an array", QVariantList{1, QPoint(1, 2)}},
        {"invalid date", QDateTime()},
        {"too deep", deep},
    };
    // One value that cannot be stored makes the whole tree fail, however deep it sits; no partial
    // output is given.
    for (const auto& [label, value] : cases)
        EXPECT_TRUE(BinaryPropertyList::encode(value).isEmpty()) << label;
}

TEST(BinaryPropertyList, ReadsAndWritesHandMadeFixtures)
{
    // [11.885, 43.5]: an array (A2) of two reals (23), one-byte offsets
    // 08, 0b, 14 and a trailer of 1-byte offsets and references, 3 objects,
    // root 0, offset table at 0x1d. The encoder writes exactly these bytes.
    const QByteArray reals = hex("62706c6973743030"
                                 "a20102"
                                 "234027c51eb851eb85"
                                 "234045c00000000000"
                                 "080b14"
                                 "0000000000000101"
                                 "0000000000000003"
                                 "0000000000000000"
                                 "000000000000001d");
    // The offsets add up from the sizes: the array takes 3 bytes from 08, so the first real is at
    // 0b; each real takes 9, so the second is at 14 and the table at 1d (29).
    const QVariant realsValue = QVariantList{11.885, 43.5};
    EXPECT_EQ(BinaryPropertyList::decode(reals), realsValue);
    // Comparing bytes also fixes the object order, root first and then the elements in turn, so an
    // encoder that orders them differently fails here even if its output decodes.
    EXPECT_EQ(BinaryPropertyList::encode(realsValue), reals);

    // {"City": "Arezzo", "Lines": ["Île", "Arezzo"]}: a dictionary (D2)
    // whose keys and values are references, ASCII texts (5n), a UTF-16 text
    // (63, big-endian) and a shared object (the array holds object 3 too).
    Assembly dictionary;
    // In d2 01 02 03 04 the two key references come first, then the two values: object 1 goes with
    // 3 and object 2 with 4. The count in 63 is three UTF-16 units, hence six bytes. Object 3
    // serves both as the city and as the second line, so sharing must be accepted.
    dictionary.objects = {hex("d201020304"), hex("5443697479"), hex("554c696e6573"), hex("564172657a7a6f"),
                          hex("a20503"), hex("6300ce006c0065")};
    EXPECT_EQ(BinaryPropertyList::decode(dictionary.bytes()),
              QVariant(QVariantMap{
                  {QStringLiteral("City"), QStringLiteral("Arezzo")},
                  {QStringLiteral("Lines"), QVariantList{QStringLiteral("Île"), QStringLiteral("Arezzo")}},
              }));

    // Scalars: a 2-byte integer, a 4-byte real, a 16-byte negative integer,
    // a date 1.5 s after 2001-01-01, an extended count (4f 10 0f: 15 bytes).
    const std::vector<std::tuple<const char*, const char*, QVariant>> scalars = {
        {"int16", "110102", 258LL},
        {"float", "223fc00000", 1.5},
        {"int128 negative", "14ffffffffffffffff fffffffffffffffe", -2LL},
        {"date", "333ff8000000000000", QDateTime::fromMSecsSinceEpoch(978307201500LL, Qt::UTC)},
        {"data of 15", "4f100f000102030405060708090a0b0c0d0e", QByteArray::fromHex("000102030405060708090a0b0c0d0e")},
        {"false", "08", false},
        {"null", "00", platform::null()},
    };
    // In the number and date markers the low four bits give the size as a power of two: 11 is 2
    // bytes, 22 is 4, 33 is 8 and 14 is 16. So 01 02 reads as 1 * 256 + 2 = 258.
    for (const auto& [label, body, value] : scalars) {
        Assembly single;
        // The body is object 0 and thus the root, so a property list need not have a container at
        // the top.
        single.objects = {hex(body)};
        EXPECT_EQ(BinaryPropertyList::decode(single.bytes()), value) << label;
    }
}

TEST(BinaryPropertyList, RefusesDamagedAndHostileData)
{
    // An array of the texts "a" and "b". Its objects start at 8, 11 and 13 and the offset table at
    // 15, which makes 50 bytes with the trailer.
    const auto valid = [] {
        Assembly a;
        a.objects = {hex("a20102"), hex("5161"), hex("5162")};
        return a;
    };
    std::vector<std::pair<const char*, QByteArray>> cases;
    const auto add = [&cases](const char* label, const Assembly& a) { cases.emplace_back(label, a.bytes()); };
    const auto withObjects = [&](const char* label, std::vector<QByteArray> objects) {
        Assembly a;
        a.objects = std::move(objects);
        add(label, a);
    };

    // The undamaged form must decode first, or the refusals below would say nothing about the
    // damage.
    ASSERT_TRUE(BinaryPropertyList::decode(valid().bytes()).isValid());
    cases.emplace_back("empty", QByteArray());
    cases.emplace_back("header only", QByteArray("bplist00"));
    cases.emplace_back("other magic", QByteArray(valid().bytes()).replace(0, 8, "bplist01"));
    // Longer than a header and trailer together, so it is not too short to be examined.
    cases.emplace_back("xml", QByteArray("<?xml version=\"1.0\"?><plist><array/></plist>                  "));
    // One trailer field is changed per row. Root 3 is the first number past objects 0 to 2. The
    // huge count and the huge table offset are there for sums and products that could wrap around
    // and then pass a range check.
    const std::vector<std::pair<const char*, std::function<void(Assembly&)>>> damagedTrailers = {
        {"offset size 3", [](Assembly& a) { a.offsetSize = 3; }},
        {"reference size 0", [](Assembly& a) { a.refSize = 0; }},
        {"no objects", [](Assembly& a) { a.countOverride = 0; }},
        {"root beyond the objects", [](Assembly& a) { a.top = 3; }},
        {"object count overflowing the offset table", [](Assembly& a) { a.countOverride = qint64(1) << 62; }},
        {"offset table inside the header", [](Assembly& a) { a.tableOffsetOverride = 4; }},
        {"offset table beyond the end", [](Assembly& a) { a.tableOffsetOverride = 0x7fffffffffffffffLL; }},
    };
    for (const auto& [label, damage] : damagedTrailers) {
        // A fresh copy for each row keeps the damage from adding up.
        Assembly a = valid();
        damage(a);
        add(label, a);
    }
    QByteArray badOffset = valid().bytes();
    // 0xF0 is 240, far past the end of this 50-byte list.
    badOffset[15] = char(0xF0); // first entry of the offset table
    cases.emplace_back("object offset beyond the objects", badOffset);

    // The count is 255 in extended form (10 ff), but only one reference follows.
    withObjects("array count beyond the data", {hex("af10ff01")});
    withObjects("reference out of range", {hex("a109")});
    // Object 0 refers to itself, so following references without noticing the cycle would never
    // end.
    withObjects("array that holds itself", {hex("a100")});
    withObjects("arrays that hold each other", {hex("a101"), hex("a100")});
    withObjects("dictionary with an integer key", {hex("d10102"), hex("1001"), hex("5161")});
    withObjects("text count beyond the data", {hex("5f1040616263")});
    // Sixteen units need 32 bytes. With the table and trailer behind the object, 35 bytes remain
    // in the data, so the limit has to be the end of the objects and not the end of the data.
    withObjects("UTF-16 count beyond the data", {hex("6f1010 0061")});
    withObjects("extended count that is not an integer", {hex("5f2240")});
    // The count's eight ff bytes are -1 as a signed number and enormous as an unsigned one;
    // neither may be used as a length.
    withObjects("negative 8-byte count", {hex("4f13ffffffffffffffff00")});
    withObjects("ASCII text with a high byte", {hex("5261e9")});
    withObjects("real of 2 bytes", {hex("213c00")});
    withObjects("real cut short", {hex("233ff0")});
    withObjects("integer of 32 bytes", {hex("1500")});
    // The upper eight bytes hold 1 and the lower ones 0, which is 2^64, one more than the largest
    // unsigned 64-bit value.
    withObjects("integer beyond 64 bits", {hex("1400000000000000010000000000000000")});
    // These eight bytes are the double for infinity, which names no point in time.
    withObjects("date out of range", {hex("337ff0000000000000")});
    withObjects("fill byte", {hex("0f")});
    withObjects("identifier", {hex("8001")});
    withObjects("set", {hex("c0")});
    withObjects("UTF-8 text of a later format", {hex("7161")});

    // Nesting past the limit: 600 arrays, each holding the next.
    Assembly deep;
    // Two bytes are needed for both sizes: the references run up to 600 and the offsets up to 8 +
    // 600 * 3 = 1808.
    deep.refSize = 2;
    deep.offsetSize = 2;
    for (int i = 0; i < 600; ++i)
        deep.objects.push_back(hex("a1") + bigEndian(i + 1, 2));
    // The chain ends in an ordinary text, object 600, so depth is the only thing wrong with it.
    deep.objects.push_back(hex("5161"));
    add("nested past the depth limit", deep);

    // 64 arrays, each holding the next one twice: few bytes, 2^64 objects
    // when expanded.
    Assembly laughs;
    // One-byte sizes are enough here: the last reference is 64 and the last object starts at 8 +
    // 64 * 3 = 200. No array contains itself, so a check for cycles alone would not stop the
    // expansion.
    for (int i = 0; i < 64; ++i)
        laughs.objects.push_back(hex("a2") + bigEndian(i + 1, 1) + bigEndian(i + 1, 1));
    laughs.objects.push_back(hex("5161"));
    add("exponential sharing", laughs);

    for (const auto& [label, data] : cases)
        EXPECT_FALSE(BinaryPropertyList::decode(data).isValid()) << label;
}

TEST(BinaryPropertyList, SurvivesTruncationAndRandomDamage)
{
    const QByteArray valid = BinaryPropertyList::encode(richValue());
    ASSERT_FALSE(valid.isEmpty());
    // Every cut moves the trailer into other bytes; none may decode.
    for (qsizetype length = 0; length < valid.size(); length += (length < 2000 ? 1 : 997))
        EXPECT_FALSE(BinaryPropertyList::decode(valid.left(length)).isValid()) << length;

    const QByteArray small = BinaryPropertyList::encode(arezzoAddress());
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(14);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = small;
        const int flips = 1 + int(random() % 4);
        // Positions are drawn independently and may repeat, and a new byte may equal the old one,
        // so fewer bytes than `flips` can really change.
        for (int i = 0; i < flips; ++i)
            damaged[qsizetype(random() % damaged.size())] = char(random() & 0xFF);
        const QVariant value = BinaryPropertyList::decode(damaged);
        // Both outcomes are allowed, as a changed letter still makes a valid list. What does
        // decode must encode again, which rules out invalid values and excessive depth in the
        // result.
        if (value.isValid()) {
            ++decoded;
            EXPECT_FALSE(BinaryPropertyList::encode(value).isEmpty()); // whatever decodes is a sound tree
        }
    }
    // Guards the check inside the loop: if each round were refused, it would never have run.
    EXPECT_GT(decoded, 0); // damage to text bytes alone still decodes
}
