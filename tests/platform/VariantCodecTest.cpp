// Property dictionaries in the readers' answer form: every value type the
// image layer produces comes back as it went, and bytes from a reader gone
// wrong are refused without a fault.
#include "platform/Null.h"
#include "platform/VariantCodec.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

#include <gtest/gtest.h>

#include <thread>

using platform::VariantCodec;

namespace {

QVariantMap sample()
{
    QVariantMap exif{
        {QStringLiteral("ExposureTime"), 1.0 / 60},
        {QStringLiteral("ISOSpeedRatings"), QVariantList{qlonglong(1000)}},
        {QStringLiteral("Flash"), QVariant::fromValue(0u)},
        {QStringLiteral("ImageUniqueID"), QVariant::fromValue(quint64(1) << 63)},
        {QStringLiteral("Version"), QVariantList{2, 2, 1}},
    };
    return {
        {QStringLiteral("PixelWidth"), qlonglong(6000)},
        {QStringLiteral("Depth"), 8},
        {QStringLiteral("HasAlpha"), false},
        {QStringLiteral("ColorModel"), QStringLiteral("RGB")},
        {QStringLiteral("Caption"), QStringLiteral("Żółw über 日本 🐢")},
        {QStringLiteral("Empty"), QString()},
        {QStringLiteral("Profile"), QByteArray("\0\1\2icc", 6)},
        {QStringLiteral("Nothing"), QVariant()},
        {QStringLiteral("Null"), platform::null()},
        {QStringLiteral("Keywords"), QStringList{QStringLiteral("sea"), QStringLiteral("pier")}},
        {QStringLiteral("When"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 1), Qt::UTC)},
        {QStringLiteral("{Exif}"), exif},
        {QStringLiteral("{Nested}"), QVariantList{QVariantMap{{QStringLiteral("a"), QVariantList{}}}, QVariantMap{}}},
    };
}

TEST(VariantCodecTest, EveryValueComesBackAsItWent)
{
    const QVariantMap map = sample();
    QVariantMap back;
    ASSERT_TRUE(VariantCodec::decode(VariantCodec::encode(map), &back));
    EXPECT_EQ(back, map);
    // Same types, not only equal values: the catalogue stores by type.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        EXPECT_EQ(back.value(it.key()).metaType(), it.value().metaType()) << it.key().toStdString();
    EXPECT_EQ(back.value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("Flash")).metaType(),
              QMetaType::fromType<uint>());

    QVariantMap empty{{QStringLiteral("x"), 1}};
    ASSERT_TRUE(VariantCodec::decode(VariantCodec::encode({}), &empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(VariantCodecTest, MalformedBytesAreRefused)
{
    const QByteArray good = VariantCodec::encode(sample());
    // Every cut short, and one byte too many.
    for (qsizetype length = 0; length < good.size(); ++length) {
        QVariantMap map{{QStringLiteral("kept"), 1}};
        ASSERT_FALSE(VariantCodec::decode(QByteArrayView(good.constData(), length), &map)) << length;
        EXPECT_EQ(map.size(), 1) << "a refused form leaves the dictionary alone";
    }
    QVariantMap map;
    EXPECT_FALSE(VariantCodec::decode(good + '\0', &map));

    const auto u32 = [](quint32 value) { return QByteArray(reinterpret_cast<const char*>(&value), 4); };
    const QByteArray key = u32(1) + QByteArray("k\0", 2);
    // A dictionary of one entry holding a list that holds a list ... deeper than the bound.
    QByteArray deep = u32(1) + key;
    for (int i = 0; i < VariantCodec::maxDepth + 1; ++i)
        deep += char(10) + u32(1); // List tag, one item
    deep += char(0);
    QByteArray streamedList;
    {
        QDataStream out(&streamedList, QIODevice::WriteOnly);
        out << QVariant(QVariantList{1});
    }
    // As QDataStream writes a QVariant holding a QVariant holding an int.
    QByteArray variantInVariant;
    {
        QDataStream out(&variantInVariant, QIODevice::WriteOnly);
        out << quint32(QMetaType::QVariant) << quint8(0) << quint32(QMetaType::QVariant) << quint8(0)
            << quint32(QMetaType::Int) << quint8(0) << qint32(1);
        QDataStream in(variantInVariant);
        QVariant read;
        in >> read;
        ASSERT_EQ(in.status(), QDataStream::Ok) << "the fixture is a readable QVariant";
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"count beyond the bytes", u32(0xffffffff)},
        {"key longer than the bytes", u32(1) + u32(0x7fffffff)},
        {"unknown tag", u32(1) + key + char(200)},
        {"a key twice", u32(2) + key + char(0) + key + char(0)},
        {"nesting beyond the bound", deep},
        {"streamed list of QVariants", u32(1) + key + char(12) + u32(quint32(streamedList.size())) + streamedList},
        {"streamed garbage", u32(1) + key + char(12) + u32(3) + QByteArray("xyz")},
        {"streamed QVariant in a QVariant", u32(1) + key + char(12) + u32(quint32(variantInVariant.size()))
                                                + variantInVariant},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(VariantCodec::decode(c.bytes, &map)) << c.name;

    // The bound itself still reads.
    QByteArray atBound = u32(1) + key;
    for (int i = 0; i < VariantCodec::maxDepth; ++i)
        atBound += char(10) + u32(1);
    atBound += char(0);
    EXPECT_TRUE(VariantCodec::decode(atBound, &map));
}

// Texts seen before come back shared from the reading thread's memory of
// them: texts that differ in one unit anywhere, or only in length, stay apart,
// and a stream of endless new keys is read right (the memory only forgets).
TEST(VariantCodecTest, RepeatedTextsComeBackExact)
{
    QVariantMap near;
    for (char16_t unit = u'!'; unit <= u'~'; ++unit)
        near.insert(QString(QChar(unit)), QString(QChar(unit)));
    const QString base = QStringLiteral("PixelXDimensionOfTheImageLongerThanAnyKey");
    for (qsizetype length = 1; length <= base.size(); ++length) {
        const QString text = base.left(length);
        near.insert(text, text);
        for (qsizetype at = 0; at < length; ++at) {
            QString other = text;
            other[at] = QChar(u'Y');
            near.insert(other, other);
        }
    }
    QVariantMap many;
    for (int i = 0; i < 20000; ++i)
        many.insert(QStringLiteral("Key%1").arg(i), QStringLiteral("v%1").arg(i % 700));

    for (const QVariantMap* map : {&near, &many, &near, &many}) {
        QVariantMap back;
        ASSERT_TRUE(VariantCodec::decode(VariantCodec::encode(*map), &back));
        EXPECT_EQ(back, *map);
    }
    QVariantMap back;
    ASSERT_TRUE(VariantCodec::decode(VariantCodec::encode(sample()), &back));
    EXPECT_EQ(back, sample());
}

// Each thread keeps its own memory of texts, and what it read outlives it:
// two threads reading texts that keep pushing each other out read them right.
TEST(VariantCodecTest, ThreadsReadAlike)
{
    const auto keys = [](const QString& prefix) {
        QVariantMap map;
        for (int i = 0; i < 3000; ++i)
            map.insert(prefix + QString::number(i), QString::number(i % 300) + prefix);
        return map;
    };
    const QVariantMap maps[] = {keys(QStringLiteral("a")), keys(QStringLiteral("b"))};
    const QByteArray bytes[] = {VariantCodec::encode(maps[0]), VariantCodec::encode(maps[1])};
    std::vector<QVariantMap> read[2];
    const auto decode = [&](int which) {
        for (int i = 0; i < 40; ++i)
            VariantCodec::decode(bytes[which], &read[which].emplace_back());
    };
    std::thread other(decode, 1);
    decode(0);
    other.join();
    for (int which = 0; which < 2; ++which) {
        ASSERT_EQ(read[which].size(), 40u);
        for (const QVariantMap& back : read[which])
            ASSERT_EQ(back, maps[which]);
    }
}

} // namespace
