// Photoshop files whose header claims more than the file holds fail at once
// without taking memory for the image; small sound files still decode.
#include "platform/ImageSourcePsd.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using platform::ImageSourcePsd;

namespace {

// The bytes of an RGB file of `width` x `height` at 8 bits: header, empty
// colour mode, resource and layer sections, the compression field, then
// `data` (planar rows, or the row-length table and PackBits rows).
QByteArray psd(quint32 width, quint32 height, quint16 compression, const QByteArray& data)
{
    QByteArray bytes("8BPS", 4);
    const auto u16 = [&](quint16 v) { bytes.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v >> 16));
        u16(quint16(v & 0xffff));
    };
    u16(1);
    bytes.append(6, '\0');
    u16(3);
    u32(height);
    u32(width);
    u16(8);
    u16(3);
    u32(0);
    u32(0);
    u32(0);
    u16(compression);
    return bytes + data;
}

// Peak resident memory added by `work`, in KiB; -1 when the peak cannot be
// reset here.
qint64 peakGrowthKiB(const std::function<void()>& work)
{
    const auto peak = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return qint64(-1);
    };
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    const qint64 before = peak();
    work();
    const qint64 after = peak();
    return before < 0 || after < 0 ? -1 : after - before;
}

class PsdTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.psd").arg(++m_count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace

TEST_F(PsdTest, AHeaderClaimingAHugeImageFailsAtOnceWithoutItsMemory)
{
    // 104 bytes that claim 16384 x 16384 pixels, raw and packed; the packed
    // one with its whole row-length table, but rows far too short.
    const QByteArray table = QByteArray(3 * 16384 * 2, '\0').replace(0, 2, QByteArray("\x00\x02", 2));
    const QString files[] = {write(psd(16384, 16384, 0, QByteArray(64, '\x7f'))),
                             write(psd(16384, 16384, 1, table + QByteArray(64, '\0')))};
    EXPECT_EQ(QFileInfo(files[0]).size(), 104);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QImage image;
        const qint64 growth = peakGrowthKiB([&] { image = ImageSourcePsd::image(path, 0); });
        EXPECT_TRUE(image.isNull());
        if (growth < 0)
            GTEST_SKIP() << "the peak memory of this process cannot be reset here";
        EXPECT_LT(growth, 32 * 1024) << "KiB";
    }
}

TEST_F(PsdTest, SmallSoundFilesStillDecode)
{
    // 2 x 1 pixels: red, then blue; raw planes, then the same packed (each
    // row a literal run of two bytes, or a repeat of one byte).
    const QByteArray raw = psd(2, 1, 0, QByteArray("\xff\x00" "\x00\x00" "\x00\xff", 6));
    const QByteArray packed = psd(2, 1, 1,
                                  QByteArray("\x00\x03" "\x00\x02" "\x00\x03", 6)
                                      + QByteArray("\x01\xff\x00" "\xff\x00" "\x01\x00\xff", 8));
    for (const QByteArray& bytes : {raw, packed}) {
        const QImage image = ImageSourcePsd::image(write(bytes), 0);
        ASSERT_EQ(image.size(), QSize(2, 1));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    }
    // The same file cut short by one byte is no image.
    EXPECT_TRUE(ImageSourcePsd::image(write(raw.left(raw.size() - 1)), 0).isNull());
    EXPECT_TRUE(ImageSourcePsd::image(write(packed.left(packed.size() - 1)), 0).isNull());
}
