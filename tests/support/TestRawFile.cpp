/*
 * Builds raw files in memory for tests of readers that must cope with them. The DNG is collected
 * tag by tag in a TestTiff, with noise for sensor data and the JPEG preview either in IFD0 or in a
 * chained IFD1, and is laid out when bytes() is called at the end. The box edit starts from a
 * finished ISO file instead and overwrites the length fields on both sides of a box's type.
 */
#include "support/TestRawFile.h"

#include "support/TestTiff.h"

namespace larkspin::test {

namespace {

// The tags of a mosaic's sensor data coded as JPEG XL in DNG 1.7, which
// the libraw here does not decode.
void addSensorData(TestTiff& tiff, int ifd, QSize sensor)
{
    tiff.setLongs(ifd, 0x00fe, {0});
    tiff.setLongs(ifd, 0x0100, {quint32(sensor.width())});
    tiff.setLongs(ifd, 0x0101, {quint32(sensor.height())});
    tiff.setShorts(ifd, 0x0102, {16});
    tiff.setShorts(ifd, 0x0103, {52546});
    tiff.setShorts(ifd, 0x0106, {32803});
    tiff.setShorts(ifd, 0x0115, {1});
    tiff.setLongs(ifd, 0x0116, {quint32(sensor.height())});
    QByteArray noise(64 * 1024, '\0');
    // Byte i is bits 24 to 31 of i * 2654435761, so the noise is the same on every run: bytes 0, 1
    // and 2 are 0x00, 0x9e and 0x3c.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 24);
    tiff.setData(ifd, 0x0111, 0x0117, noise);
    tiff.setShorts(ifd, 0x828d, {2, 2});
    tiff.setBytes(ifd, 0x828e, QByteArray("\x00\x01\x01\x02", 4));
}

} // namespace

QByteArray TestRawFile::undecodableDng(QSize sensor, const QByteArray& previewJpeg, QSize previewSize,
                                       int orientation, PreviewIn where)
{
    TestTiff tiff;
    const int ifd0 = tiff.addIfd();
    tiff.setAscii(ifd0, 0x010f, "Maker");
    tiff.setAscii(ifd0, 0x0110, "Camera One");
    tiff.setShorts(ifd0, 0x0112, {quint16(orientation)});
    tiff.setBytes(ifd0, 0xc612, QByteArray("\x01\x04\x00\x00", 4)); // DNGVersion
    tiff.setAscii(ifd0, 0xc614, "Maker Camera One");
    if (where == PreviewIn::FirstDirectory) {
        tiff.setLongs(ifd0, 0x00fe, {1});
        tiff.setLongs(ifd0, 0x0100, {quint32(previewSize.width())});
        tiff.setLongs(ifd0, 0x0101, {quint32(previewSize.height())});
        tiff.setShorts(ifd0, 0x0102, {8, 8, 8});
        tiff.setShorts(ifd0, 0x0103, {7});
        tiff.setShorts(ifd0, 0x0106, {6});
        tiff.setShorts(ifd0, 0x0115, {3});
        tiff.setLongs(ifd0, 0x0116, {quint32(previewSize.height())});
        tiff.setData(ifd0, 0x0111, 0x0117, previewJpeg);
        // Directories are named by index, so ifd0 stays valid when another is added.
        const int raw = tiff.addIfd();
        addSensorData(tiff, raw, sensor);
        tiff.setPointer(ifd0, 0x014a, raw);
    } else {
        addSensorData(tiff, ifd0, sensor);
        const int thumbnail = tiff.addIfd();
        tiff.setShorts(thumbnail, 0x0103, {6});
        tiff.setData(thumbnail, 0x0201, 0x0202, previewJpeg);
        tiff.chain(ifd0, thumbnail);
    }
    return tiff.bytes();
}

QByteArray TestRawFile::withImpossibleBoxLength(const QByteArray& isoFile, const QByteArray& type)
{
    const qsizetype at = isoFile.indexOf(type);
    // The length takes the four bytes before the type, so a match nearer the start has no room for
    // one. The test also covers -1, when the type isn't found.
    if (at < 4)
        return {};
    QByteArray changed = isoFile;
    // With the type at offset 4, this changes bytes 0 to 3 and the next step bytes 8 to 15. Four
    // bytes replace four, so `at` still points to the type afterwards.
    changed.replace(at - 4, 4, QByteArray("\0\0\0\x01", 4));
    changed.replace(at + 4, 8, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x00", 8));
    return changed;
}

} // namespace larkspin::test
