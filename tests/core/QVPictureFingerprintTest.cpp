// The fingerprint of a photo's image data: what it keeps through another
// program's metadata edits, what another picture changes, and that nothing
// else (hostile structures, files that are no regular files) has one.

#include "core/QVFileIdentity.h"
#include "core/QVPictureFingerprint.h"
#include "support/TestPhoto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <xxhash.h>

#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::TestPhoto;

constexpr quint16 kShort = 3;
constexpr quint16 kLong = 4;

// Pixels that hardly compress (the same for one seed): a large image data
// for a picture of a few hundred pixels a side.
QImage noise(QSize size, quint32 seed = 1)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

QByteArray randomBytes(qsizetype length, quint32 seed)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// `value` in `width` bytes of either byte order.
QByteArray number(quint32 value, int width, bool bigEndian = true)
{
    QByteArray out;
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * (bigEndian ? width - 1 - i : i))) & 0xff));
    return out;
}

// A JPEG segment: marker, length (counting itself), body.
QByteArray segment(uchar marker, const QByteArray& body)
{
    return QByteArray(1, '\xff') + char(marker) + number(quint32(body.size() + 2), 2) + body;
}

const QByteArray kSoi("\xff\xd8", 2);
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG chunk; its CRC is left zero, which only the tests' own files have.
QByteArray chunk(const char* type, const QByteArray& data)
{
    return number(quint32(data.size()), 4) + QByteArray(type, 4) + data + QByteArray(4, '\0');
}

QByteArray pngOf(QImage image)
{
    image.setText(QStringLiteral("Comment"), QStringLiteral("made by the test"));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The PNG with its chunks other than the header and the image data moved
// after the image data (where some writers put their text), CRCs kept.
QByteArray withTextAfterData(const QByteArray& png)
{
    QByteArray header = kPngSignature;
    QByteArray data;
    QByteArray text;
    QByteArray end;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const QByteArray whole = png.mid(at, qFromBigEndian<quint32>(png.constData() + at) + 12);
        const QByteArray type = whole.mid(4, 4);
        (type == "IHDR" ? header : type == "IDAT" ? data : type == "IEND" ? end : text) += whole;
        at += whole.size();
    }
    return header + data + text + end;
}

struct TiffLayout {
    bool bigEndian = false;
    // TileOffsets and TileByteCounts in place of the strips' tags.
    bool tiles = false;
    bool shortLengths = false;
    int rowsPerStrip = 1;
};

// A classic TIFF whose IFD0 has `parts` for the strips (or tiles) of an RGB
// image of `size`: the parts lie after the header, the last one first, then
// the values too long for their entries, then the directory.
QByteArray tiffOf(const QList<QByteArray>& parts, QSize size, TiffLayout layout = {})
{
    const bool big = layout.bigEndian;
    QByteArray out = QByteArray(big ? "MM\0*" : "II*\0", 4) + QByteArray(4, '\0');
    QList<quint32> offsets(parts.size());
    QList<quint32> lengths;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        offsets[i] = quint32(out.size());
        out += parts.at(i);
        if (out.size() % 2)
            out += '\0';
    }
    for (const QByteArray& part : parts)
        lengths.append(quint32(part.size()));
    struct Field {
        quint16 type;
        QList<quint32> values;
    };
    std::map<quint16, Field> fields{{256, {kLong, {quint32(size.width())}}},
                                    {257, {kLong, {quint32(size.height())}}},
                                    {258, {kShort, {8, 8, 8}}},
                                    {259, {kShort, {1}}},
                                    {262, {kShort, {2}}},
                                    {277, {kShort, {3}}},
                                    {quint16(layout.tiles ? 324 : 273), {kLong, offsets}},
                                    {quint16(layout.tiles ? 325 : 279),
                                     {layout.shortLengths ? kShort : kLong, lengths}}};
    if (!layout.tiles)
        fields[278] = {kLong, {quint32(layout.rowsPerStrip)}};
    std::map<quint16, QByteArray> inEntry;
    for (const auto& [tag, field] : fields) {
        QByteArray value;
        for (quint32 v : field.values)
            value += number(v, field.type == kShort ? 2 : 4, big);
        if (value.size() > 4) {
            const QByteArray at = number(quint32(out.size()), 4, big);
            out += value;
            value = at;
        }
        value.resize(4, '\0');
        inEntry[tag] = value;
    }
    out.replace(4, 4, number(quint32(out.size()), 4, big));
    out += number(quint32(fields.size()), 2, big);
    for (const auto& [tag, field] : fields)
        out += number(tag, 2, big) + number(field.type, 2, big) + number(quint32(field.values.size()), 4, big)
            + inEntry[tag];
    return out + number(0, 4, big);
}

// The rows of `image` as RGB strips of `rows` rows each.
QList<QByteArray> stripsOf(const QImage& image, int rows)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QList<QByteArray> strips;
    for (int y = 0; y < rgb.height(); ++y) {
        if (y % rows == 0)
            strips.append(QByteArray());
        strips.last() += QByteArray(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    return strips;
}

QByteArray tiffOf(const QImage& image, TiffLayout layout)
{
    return tiffOf(stripsOf(image, layout.rowsPerStrip), image.size(), layout);
}

// The little-endian `tiff` with the entry of `tag` in IFD0 rewritten.
QByteArray withEntry(QByteArray tiff, quint16 tag, quint16 newTag, quint16 type, quint32 count, quint32 value)
{
    const qsizetype ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    for (int i = 0; i < qFromLittleEndian<quint16>(tiff.constData() + ifd); ++i) {
        const qsizetype at = ifd + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(tiff.constData() + at) == tag)
            tiff.replace(at, 12, number(newTag, 2, false) + number(type, 2, false) + number(count, 4, false)
                                     + number(value, 4, false));
    }
    return tiff;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fingerprint of a file of `bytes` made in `folder`.
std::optional<qint64> fingerprintOf(const QTemporaryDir& folder, const QByteArray& bytes)
{
    const QString path = folder.filePath(QStringLiteral("file"));
    return writeFile(path, bytes) ? QVPictureFingerprint::ofFile(path) : std::nullopt;
}

bool exiftool(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-overwrite_original")} + arguments);
    const bool done = tool.waitForFinished(120000);
    if (!done || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << "exiftool " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << tool.readAll().toStdString();
        return false;
    }
    return true;
}

TEST(QVPictureFingerprintTest, KeptThroughMetadataEditsAndChangedByAnotherPicture)
{
    TestPhoto photo;
    photo.make = "Maker";
    photo.model = "Model";
    photo.dateTimeOriginal = "2020:05:06 07:08:09";
    struct Case {
        const char* name;
        const char* suffix;
        QSize size;
        std::function<QByteArray(const QImage&)> make;
        // Large enough that only samples of its image data are hashed.
        bool sampled = false;
        // (The tests' TIFFs hold a strip at offset 8, which the edit moves.)
        bool stripsMove = false;
    };
    const Case cases[] = {
        {"JPEG", "jpg", {64, 48}, [&](const QImage& image) { return photo.jpeg(image); }},
        {"large JPEG", "jpg", {720, 540}, [&](const QImage& image) { return photo.jpeg(image); }, true},
        {"PNG", "png", {32, 24}, pngOf},
        {"large PNG", "png", {360, 300}, pngOf, true},
        {"PNG with its text after the image data", "png", {32, 24},
         [](const QImage& image) { return withTextAfterData(pngOf(image)); }},
        {"TIFF of strips", "tif", {16, 12},
         [](const QImage& image) { return tiffOf(image, {.rowsPerStrip = 4}); }, false, true},
        {"large big-endian TIFF of strips", "tif", {360, 300},
         [](const QImage& image) {
             return tiffOf(image, {.bigEndian = true, .shortLengths = true, .rowsPerStrip = 16});
         },
         true, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    QList<QByteArray> originals;
    QList<std::optional<qint64>> fingerprints;
    for (const Case& c : cases) {
        const QImage picture = noise(c.size);
        // Another picture: one pixel of the bottom row changed, which lies
        // in the last bytes hashed of a large one.
        QImage other = picture;
        other.setPixel(c.size.width() / 2, c.size.height() - 1, 0xff808080u);
        const QString path = dir.filePath(QString::number(paths.size()) + QLatin1Char('.') + QLatin1String(c.suffix));
        ASSERT_TRUE(writeFile(path, c.make(picture))) << c.name;
        paths.append(path);
        originals.append(readFile(path));
        fingerprints.append(QVPictureFingerprint::ofFile(path));
        ASSERT_TRUE(fingerprints.last().has_value()) << c.name;
        EXPECT_EQ(c.sampled, originals.last().size() > QVPictureFingerprint::wholeLimit * 11 / 10)
            << c.name << " of " << originals.last().size() << " bytes";
        EXPECT_NE(fingerprintOf(dir, c.make(other)), fingerprints.last()) << c.name;
    }
    // (The fifth case's text does follow its image data.)
    ASSERT_GT(originals.at(4).indexOf("tEXt"), originals.at(4).lastIndexOf("IDAT"));

    // Tags, a rating and keywords written (and a date for the next edit to
    // shift), then the dates shifted: each edit writes every file anew.
    const QList<QStringList> edits = {
        {QStringLiteral("-Artist=X"), QStringLiteral("-Rating=3"), QStringLiteral("-XMP:Subject=Y"),
         QStringLiteral("-DateTimeOriginal=2021:03:04 05:06:07")},
        {QStringLiteral("-AllDates+=1")},
    };
    for (const QStringList& edit : edits) {
        ASSERT_TRUE(exiftool(edit + paths));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const Case& c = cases[i];
            const QByteArray edited = readFile(paths.at(i));
            EXPECT_NE(edited, originals.at(i)) << c.name << " " << edit.first().toStdString();
            if (c.stripsMove && edit == edits.first()) {
                EXPECT_NE(edited.indexOf(originals.at(i).mid(8, 64)), 8) << c.name;
            }
            EXPECT_EQ(QVPictureFingerprint::ofFile(paths.at(i)), fingerprints.at(i))
                << c.name << " " << edit.first().toStdString();
            originals[i] = edited;
        }
    }
}

// The fingerprint by its definition, from the image data in memory.
qint64 fingerprintByDefinition(const QByteArray& region)
{
    constexpr qint64 span = QVFileIdentity::fingerprintSpan;
    const qint64 length = region.size();
    QByteArray hashed = region;
    if (length > QVPictureFingerprint::wholeLimit) {
        hashed = region.first(span);
        for (int k = 0; k < QVFileIdentity::middleSamples; ++k)
            hashed += region.mid(QVFileIdentity::middleSampleAt(length, k), QVFileIdentity::middleSpan);
        hashed += region.last(span);
    }
    return qint64(XXH3_64bits_withSeed(hashed.constData(), size_t(hashed.size()), XXH64_hash_t(length)));
}

TEST(QVPictureFingerprintTest, IsTheHashOfTheImageDataInEveryLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 lengths[] = {5001, QVPictureFingerprint::wholeLimit, QVPictureFingerprint::wholeLimit + 1, 1000003};
    for (const qint64 length : lengths) {
        // Image data that begins with a JPEG's scan header, in parts of
        // uneven sizes, so that samples fall across their borders.
        const QByteArray region = (segment(0xda, QByteArray(6, '\1')) + randomBytes(length, quint32(length)))
                                      .first(length);
        QList<QByteArray> parts;
        QRandomGenerator sizes(7);
        for (qsizetype at = 0; at < region.size();) {
            parts.append(region.mid(at, sizes.bounded(1, 20000)));
            at += parts.last().size();
        }
        QByteArray comments;
        for (int i = 0; i < 1000; ++i)
            comments += segment(0xfe, "note");
        QByteArray png = kPngSignature + chunk("IHDR", QByteArray(13, '\1')) + chunk("tEXt", "Title\0a");
        for (qsizetype i = 0; i < parts.size(); ++i)
            png += chunk("IDAT", parts.at(i)) + (i % 3 == 1 ? chunk("zTXt", "among") : QByteArray());
        const std::pair<const char*, QByteArray> layouts[] = {
            {"JPEG", kSoi + segment(0xe0, "JFIF") + region},
            {"JPEG with fill bytes, standalone markers and many segments",
             kSoi + "\xff\xff\xff\x01\xff\xd0" + comments + segment(0xe1, QByteArray(60000, 'e')) + "\xff\xff"
                 + region},
            {"PNG of many IDAT chunks with text among and after them, and bytes after its end",
             png + chunk("tEXt", "Comment\0b") + chunk("IEND", {}) + "trailing"},
            {"TIFF of strips", tiffOf(parts, {1, 1})},
            {"big-endian TIFF of tiles with SHORT byte counts",
             tiffOf(parts, {1, 1}, {.bigEndian = true, .tiles = true, .shortLengths = true})},
        };
        for (const auto& [name, bytes] : layouts)
            EXPECT_EQ(fingerprintOf(dir, bytes), fingerprintByDefinition(region))
                << name << " of " << length << " bytes";
    }
}

TEST(QVPictureFingerprintTest, TruncatedFilesHaveNoneOrTheirOwn)
{
    TestPhoto photo;
    photo.make = "Maker";
    photo.dateTimeOriginal = "2020:05:06 07:08:09";
    const QByteArray jpeg = photo.jpeg(noise({16, 16}));
    const qsizetype scanAt = jpeg.indexOf("\xff\xda");
    const std::pair<QByteArray, qsizetype> files[] = {
        // A JPEG cut in its scan is still a picture (another one).
        {jpeg, scanAt + 2 + qFromBigEndian<quint16>(jpeg.constData() + scanAt + 2)},
        {pngOf(noise({16, 16})), -1},
        // The strip at the end, after the directories.
        {photo.tiff(noise({16, 16})), -1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cut"));
    for (const auto& [bytes, firstWhole] : files) {
        ASSERT_TRUE(writeFile(path, bytes));
        const std::optional<qint64> whole = QVPictureFingerprint::ofFile(path);
        ASSERT_TRUE(whole.has_value());
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (qint64 size = bytes.size() - 1; size >= 0; --size) {
            ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
            const std::optional<qint64> cut = QVPictureFingerprint::ofFile(path);
            if (firstWhole < 0 || size < firstWhole)
                EXPECT_FALSE(cut.has_value()) << bytes.left(4).toHex().toStdString() << " cut at " << size;
            else
                EXPECT_TRUE(cut && cut != whole) << "cut at " << size;
            // Told its old size, it never hashes what is not there: the
            // reads come up short, unless what was cut is not read (a
            // PNG's last CRC).
            const std::optional<qint64> told = QVPictureFingerprint::ofOpenFile(fd, bytes.size());
            EXPECT_TRUE(!told || told == whole) << "cut at " << size;
        }
        ::close(fd);
    }
}

TEST(QVPictureFingerprintTest, LyingStructuresHaveNone)
{
    const QByteArray scan = segment(0xda, QByteArray(6, '\1')) + "entropy-coded data";
    const QByteArray ihdr = chunk("IHDR", QByteArray(13, '\1'));
    const QByteArray idat = chunk("IDAT", "pixels");
    const QByteArray iend = chunk("IEND", {});
    // One strip at offset 8, both of its entries held in place.
    const QByteArray tiff = tiffOf(stripsOf(noise({8, 8}), 8), {8, 8}, {.rowsPerStrip = 8});
    const qsizetype ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const auto repeated = [](const QByteArray& part, int times) {
        QByteArray out;
        for (int i = 0; i < times; ++i)
            out += part;
        return out;
    };
    const std::pair<const char*, QByteArray> cases[] = {
        {"JPEG segment running past the end", kSoi + "\xff\xe1\xff\xff" + QByteArray(64, 'x')},
        {"JPEG segment length 0", kSoi + QByteArray("\xff\xe1\0\0", 4) + scan},
        {"JPEG segment length 1", kSoi + QByteArray("\xff\xe1\0\1", 4) + scan},
        {"JPEG scan header running past the end", kSoi + QByteArray("\xff\xda\0\x40" "abc", 7)},
        {"JPEG without a scan", kSoi + segment(0xe0, "JFIF") + "\xff\xd9"},
        {"JPEG with other bytes where a marker belongs", kSoi + segment(0xe0, "JFIF") + "xx" + scan},
        {"JPEG with a stuffed zero for a marker", kSoi + QByteArray("\xff\0", 2) + scan},
        {"JPEG of more segments than the bound",
         kSoi + repeated(segment(0xfe, {}), QVPictureFingerprint::maxJpegMarkers) + scan},
        {"JPEG whose fill bytes run on", kSoi + QByteArray(QVPictureFingerprint::maxJpegMarkers + 8, '\xff') + scan},
        {"JPEG of its signature alone", "\xff\xd8\xff"},
        {"PNG chunk running past the end", kPngSignature + ihdr + number(1 << 20, 4) + "IDATpixels" + iend},
        {"PNG chunk longer than PNG allows", kPngSignature + ihdr + number(0xfffffff0u, 4) + "IDATpixels" + iend},
        {"PNG whose last CRC is cut off", kPngSignature + ihdr + idat + iend.chopped(1)},
        {"PNG without IEND", kPngSignature + ihdr + idat},
        {"PNG without image data", kPngSignature + ihdr + iend},
        {"PNG of empty image data", kPngSignature + ihdr + chunk("IDAT", {}) + iend},
        {"PNG of more chunks than the bound",
         kPngSignature + repeated(chunk("tEXt", {}), QVPictureFingerprint::maxPngChunks) + idat + iend},
        {"PNG signature alone", kPngSignature},
        {"BigTIFF", QByteArray("II+\0", 4) + tiff.mid(4)},
        {"TIFF directory past the end", tiff.first(4) + number(0xfffffff0u, 4, false) + tiff.mid(8)},
        {"TIFF directory of more entries than the file holds",
         QByteArray(tiff).replace(ifd, 2, number(0xffff, 2, false))},
        {"strip past the end", withEntry(tiff, 273, 273, kLong, 1, 0xffffff00u)},
        {"strip running past the end", withEntry(tiff, 279, 279, kLong, 1, quint32(tiff.size()))},
        {"strip offset and length past 32 bits",
         withEntry(withEntry(tiff, 273, 273, kLong, 1, 0xffffffffu), 279, 279, kLong, 1, 0xffffffffu)},
        {"strip offsets of a huge count", withEntry(tiff, 273, 273, kLong, 0xffffffffu, 8)},
        {"strip offsets past the end", withEntry(tiff, 273, 273, kLong, 4, 0xfffffff0u)},
        {"more strip offsets than lengths", withEntry(tiff, 273, 273, kLong, 2, 8)},
        {"strip offsets of text", withEntry(tiff, 273, 273, 2, 1, 8)},
        {"strips without lengths", withEntry(tiff, 279, 280, kShort, 1, 0)},
        {"strips of no bytes", withEntry(tiff, 279, 279, kLong, 1, 0)},
        {"TIFF without strips or tiles", withEntry(tiff, 273, 280, kShort, 1, 0)},
        {"GIF", QByteArray("GIF89a\1\0\1\0\0\0\0;", 14)},
        {"text", "a note"},
        {"nothing", {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // (The case it was made from has one.)
    ASSERT_TRUE(fingerprintOf(dir, tiff).has_value());
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(fingerprintOf(dir, bytes).has_value()) << name;
}

TEST(QVPictureFingerprintTest, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(TestPhoto().write(photo, QSize(16, 16)));
    ASSERT_TRUE(QVPictureFingerprint::ofFile(photo).has_value());
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_TRUE(QFile::link(photo, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString empty = dir.filePath(QStringLiteral("empty.jpg"));
    ASSERT_TRUE(writeFile(empty, {}));
    // None of them is read, and the pipe, which no one writes, is not waited on.
    for (const QString& path : {link, pipe, folder, empty, dir.filePath(QStringLiteral("missing.jpg")), QString()})
        EXPECT_FALSE(QVPictureFingerprint::ofFile(path).has_value()) << path.toStdString();
}

// What this thread has read through read and pread; -1 where it is not told.
qint64 bytesReadByThisThread()
{
    const QByteArray io = readFile(QStringLiteral("/proc/thread-self/io"));
    const qsizetype at = io.indexOf("rchar: ");
    return at < 0 ? -1 : io.mid(at + 7, io.indexOf('\n', at) - at - 7).toLongLong();
}

TEST(QVPictureFingerprintTest, ReadsOnlyTheHashedBytesAndTheHeaders)
{
    // A camera's JPEG of 5 MB: EXIF, tables, the frame, then its scan.
    const QByteArray jpeg = kSoi + segment(0xe1, "Exif" + randomBytes(60000, 1)) + segment(0xdb, randomBytes(130, 2))
        + segment(0xc0, randomBytes(15, 3)) + segment(0xc4, randomBytes(400, 4)) + segment(0xda, randomBytes(10, 5))
        + randomBytes(5 * 1000 * 1000, 6) + "\xff\xd9";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(writeFile(path, jpeg));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
    const qint64 before = bytesReadByThisThread();
    if (before < 0) {
        ::close(fd);
        GTEST_SKIP() << "the kernel does not count the bytes a thread reads";
    }
    const std::optional<qint64> fingerprint = QVPictureFingerprint::ofOpenFile(fd, jpeg.size());
    const qint64 read = bytesReadByThisThread() - before;
    // Its first bytes, a header of each segment, the hashed 160 KiB (and
    // the counter's own few hundred bytes).
    constexpr qint64 hashed = 2 * QVFileIdentity::fingerprintSpan
        + QVFileIdentity::middleSamples * QVFileIdentity::middleSpan;
    EXPECT_GE(read, hashed);
    EXPECT_LE(read, hashed + 8 + 6 * 4 + 1024);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
    ::close(fd);
    EXPECT_TRUE(fingerprint.has_value());
    EXPECT_EQ(QVPictureFingerprint::ofFile(path), fingerprint);
}

} // namespace
