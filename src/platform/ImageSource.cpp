/*
 * Finds out an image file's format and hands the file to the matching decoder for its image count,
 * properties or pixels. The ImageSource calls are the front: a type or the properties of image 0
 * come from the thread's read-ahead if it has them, and otherwise a call goes to a reader process
 * through ImageReaderPool or runs here through ImageReaderInProcess, whose functions the reader
 * processes run too. Writing a JPEG and copying metadata happen in the calling process. The state
 * kept is Qt's allocation limit, set once per process, and a count of timed-out calls per thread.
 */
#include "platform/ImageSource.h"

#include "platform/ImageOrientation.h"
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSourceAi.h"
#include "platform/ImageSourceEps.h"
#include "platform/ImageSourceExiv.h"
#include "platform/ImageSourceFormat.h"
#include "platform/ImageSourceHeif.h"
#include "platform/ImageSourceInfo.h"
#include "platform/ImageSourceJp2.h"
#include "platform/ImageSourceJxl.h"
#include "platform/ImageSourceOpenFile.h"
#include "platform/ImageSourcePixels.h"
#include "platform/ImageSourcePsd.h"
#include "platform/ImageSourceQt.h"
#include "platform/ImageSourceRaw.h"
#include "platform/ImageSourceReadAhead.h"
#include "platform/TypeIdentifier.h"

#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <mutex>

namespace platform {

namespace {

using Decoder = ImageSourceFormat::Decoder;
using Metadata = ImageSourceFormat::Metadata;

// Runs before any decoding, since the limit holds for the whole process. Qt takes it in megabytes:
// 2^28 pixels of 4 bytes are 2^30 bytes, which the shift by 20 turns into 1024.
void initialize()
{
    static std::once_flag once;
    // Qt refuses images above 256 MB by default; the layer's own bound is
    // ImageSourcePixels::maxPixels of 4-byte pixels.
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(ImageSourcePixels::maxPixels * 4 >> 20)); });
}

// Lists the kinds that are not exiv2's, so a kind added to Metadata later counts as exiv2's unless
// it is named here too.
bool isExiv2Kind(Metadata kind)
{
    return kind != Metadata::None && kind != Metadata::HeifBlocks && kind != Metadata::JxlBoxes
        && kind != Metadata::LibRaw && kind != Metadata::XmpPacket;
}

// Whether the metadata read of `kind` finds each RatingPercent tag wherever
// ExifTool writes it into such a file: exiv2 misses the XMP of CRW, RW2 and
// RAF files (and is not known to find that of ORF), the layer reads only
// the XMP packet of drawings, and no EXIF or XMP of the Qt-only types.
bool readsRatingPercentTags(Metadata kind)
{
    switch (kind) {
    case Metadata::Jpeg:
    case Metadata::Png:
    case Metadata::Tiff:
    case Metadata::Cr2:
    case Metadata::Mrw:
    case Metadata::WebP:
    case Metadata::Psd:
    case Metadata::Jp2:
    case Metadata::HeifBlocks:
    case Metadata::JxlBoxes:
    case Metadata::LibRaw:
        return true;
    // There is no default, so that a compiler can warn of a kind added later; without a case it
    // answers false and properties() drops the key.
    case Metadata::None:
    case Metadata::Crw:
    case Metadata::Orf:
    case Metadata::Rw2:
    case Metadata::Raf:
    case Metadata::XmpPacket:
        break;
    }
    return false;
}

int countOf(const QString& path, const ImageSourceFormat& format)
{
    switch (format.decoder) {
    case Decoder::Qt: return ImageSourceQt::imageCount(path, format);
    case Decoder::Heif: return ImageSourceHeif::imageCount(path);
    case Decoder::None: return 0;
    // Answered without opening the file, so a count of 1 does not show that the file decodes.
    default: return 1;
    }
}

// Entries of `fallback` that `primary` lacks, sub-dictionary by sub-dictionary.
QVariantMap merged(QVariantMap primary, const QVariantMap& fallback)
{
    for (auto it = fallback.cbegin(); it != fallback.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QVariantMap) {
            if (!primary.contains(it.key()))
                primary.insert(it.key(), it.value());
            continue;
        }
        // With {TIFF} holding Make in `primary`, and Make and Model in `fallback`, the result
        // keeps the first Make and gains Model. A key that `primary` lacks starts from an empty
        // map, so the whole sub-dictionary is taken over.
        QVariantMap dict = primary.value(it.key()).toMap();
        const QVariantMap extra = it.value().toMap();
        for (auto entry = extra.cbegin(); entry != extra.cend(); ++entry)
            if (!dict.contains(entry.key()))
                dict.insert(entry.key(), entry.value());
        primary.insert(it.key(), dict);
    }
    return primary;
}

// The colour model a TIFF's photometric interpretation names.
QString tiffColorModel(const QVariantMap& metadata)
{
    // A missing {TIFF} dictionary reads as an empty map, so it ends in the empty text like a
    // missing tag, and properties() then keeps the decoder's model.
    const QVariant photometric = metadata.value(QStringLiteral("{TIFF}")).toMap().value(
        QStringLiteral("PhotometricInterpretation"));
    if (!photometric.isValid())
        return {};
    switch (photometric.toInt()) {
    case 0: case 1: return QStringLiteral("Gray");
    case 5: return QStringLiteral("CMYK");
    case 8: case 9: case 10: return QStringLiteral("Lab");
    default: return QStringLiteral("RGB");
    }
}

} // namespace

QString ImageReaderInProcess::typeIdentifier(const QString& path)
{
    return ImageSourceFormat::detect(path).typeIdentifier;
}

int ImageReaderInProcess::imageCount(const QString& path)
{
    initialize();
    // Not used by name: its lifetime spans the detection and the count, so it has to be declared
    // before both.
    ImageSourceOpenFile file(path, ImageSourceOpenFile::Reads::Parts);
    const ImageSourceFormat format = ImageSourceFormat::detect(path);
    return format.isValid() ? countOf(path, format) : 0;
}

QVariantMap ImageReaderInProcess::properties(const QString& path, int index)
{
    initialize();
    // Sniffed, sized and parsed from one open of the file.
    ImageSourceOpenFile file(path, ImageSourceOpenFile::Reads::Parts);
    const ImageSourceFormat format = ImageSourceFormat::detect(path);
    // Index 0 skips the count and leaves it to the decoder to find the image unreadable. Any other
    // index is checked: in a file of 3 pages, index 3 answers nothing.
    if (!format.isValid() || index < 0 || (index > 0 && index >= countOf(path, format)))
        return {};
    ImageSourceInfo info;
    QVariantMap metadata;
    QByteArray xmp;
    bool readable = false;
    // The decoders that take no index count one image, so the index is 0 when they are reached.
    // HEIF, JPEG XL and raw fill `metadata` themselves, while EPS and Illustrator hand out an XMP
    // packet that is parsed below.
    switch (format.decoder) {
    case Decoder::Qt: readable = ImageSourceQt::info(path, format, index, &info); break;
    case Decoder::Psd: readable = ImageSourcePsd::info(path, &info); break;
    case Decoder::Jp2: readable = ImageSourceJp2::info(path, &info); break;
    case Decoder::Heif: readable = ImageSourceHeif::info(path, index, &info, &metadata); break;
    case Decoder::Jxl: readable = ImageSourceJxl::info(path, &info, &metadata); break;
    case Decoder::Raw: readable = ImageSourceRaw::info(path, &info, &metadata); break;
    case Decoder::Eps: readable = ImageSourceEps::info(path, &info, &xmp); break;
    case Decoder::Ai: readable = ImageSourceAi::info(path, &info, &xmp); break;
    case Decoder::None: break;
    }
    // A camera raw file whose image libraw cannot develop (a stripped or
    // unknown body) still has its metadata and the size it records, if any.
    if (!readable && format.decoder != Decoder::Raw)
        return {};
    if (isExiv2Kind(format.metadata)) {
        // Kept aside because readFile() is given `info` as well; the decoder's profile returns
        // only if none is set afterwards. In the merge the values exiv2 read win, and the
        // decoder's fill the gaps.
        const QByteArray containerProfile = info.iccProfile;
        metadata = merged(ImageSourceExiv::readFile(path, format.metadata, &info), metadata);
        if (info.iccProfile.isEmpty())
            info.iccProfile = containerProfile;
        // What the file records, besides which RatingPercent tags it holds.
        const qsizetype recorded =
            metadata.size() - (metadata.contains(QLatin1String(ImageSource::ratingPercentTagsKey)) ? 1 : 0);
        // Only a raw file can be unreadable up to here. If its metadata is the RatingPercent key
        // alone, 1 - 1 leaves 0 and it stays unreadable; with {Exif} beside it, 2 - 1 leaves 1 and
        // the properties are answered without a developed image.
        readable = readable || info.isValid() || (format.decoder == Decoder::Raw && recorded > 0);
    } else if (format.metadata == Metadata::XmpPacket) {
        metadata = ImageSourceExiv::readBlocks({}, xmp);
    }
    if (!readable)
        return {};
    // The key is removed rather than set to 0, because 0 would say that the file is known to hold
    // no such tag.
    if (!readsRatingPercentTags(format.metadata))
        metadata.remove(QLatin1String(ImageSource::ratingPercentTagsKey));
    // Files with TIFF metadata that another decoder reads keep the colour model that decoder gave.
    if (format.metadata == Metadata::Tiff && format.decoder == Decoder::Qt) {
        const QString model = tiffColorModel(metadata);
        if (!model.isEmpty())
            info.colorModel = model;
    }
    QVariantMap properties = info.propertiesWith(metadata);
    // A GIF frame's delay, as the animated large view needs it.
    if (format.typeIdentifier == QLatin1String("com.compuserve.gif"))
        properties.insert(QStringLiteral("{GIF}"),
                          QVariantMap{{QStringLiteral("DelayTime"), ImageSourceQt::gifDelayTime(path, index)}});
    return properties;
}

namespace {

QImage decoded(const QString& path, const ImageSourceFormat& format, int index, int maxSize)
{
    if (!format.isValid() || index < 0 || maxSize < 0)
        return {};
    // Qt's readers decode some files whose header they cannot size; such a
    // file counts no image and so gives none.
    if ((index > 0 || format.decoder == Decoder::Qt) && index >= countOf(path, format))
        return {};
    // As above, the decoders called without an index are reached with index 0 only, since
    // countOf() answers 1 for them.
    switch (format.decoder) {
    case Decoder::Qt: return ImageSourceQt::image(path, format, index, maxSize);
    case Decoder::Psd: return ImageSourcePsd::image(path, maxSize);
    case Decoder::Jp2: return ImageSourceJp2::image(path, maxSize);
    case Decoder::Heif: return ImageSourceHeif::image(path, index, maxSize);
    case Decoder::Jxl: return ImageSourceJxl::image(path, maxSize);
    case Decoder::Raw: return ImageSourceRaw::image(path, maxSize);
    case Decoder::Eps: return ImageSourceEps::image(path, maxSize);
    case Decoder::Ai: return ImageSourceAi::image(path, maxSize);
    case Decoder::None: break;
    }
    return {};
}

} // namespace

// The decoder applies `maxSize` before the mirroring is undone. That keeps the bound even for the
// transposed orientations 5 and 7, which swap the sides: 400 x 300 becomes 300 x 400, with the
// longer side still 400.
QImage ImageReaderInProcess::image(const QString& path, int index, int maxSize)
{
    initialize();
    ImageSourceOpenFile file(path, ImageSourceOpenFile::Reads::Whole);
    const ImageSourceFormat format = ImageSourceFormat::detect(path);
    QImage image = decoded(path, format, index, maxSize);
    // What the catalogue's angle leaves out of the file's orientation. HEIF
    // pixels come upright and JPEG XL ones unmirrored from their decoders.
    if (!image.isNull() && isExiv2Kind(format.metadata))
        image = ImageOrientation::unmirrored(image, ImageSourceExiv::orientation(path, format.metadata));
    return image;
}

// The parsing and decoding calls run in the reader processes when they are
// on; the answers a thread's read-ahead holds come first.
QString ImageSource::typeIdentifier(const QString& path)
{
    if (QString readAhead; ImageSourceReadAhead::takeTypeIdentifier(path, &readAhead))
        return readAhead;
    return ImageReaderPool::handles(path) ? ImageReaderPool::typeIdentifier(path)
                                          : ImageReaderInProcess::typeIdentifier(path);
}

int ImageSource::imageCount(const QString& path)
{
    return ImageReaderPool::handles(path) ? ImageReaderPool::imageCount(path) : ImageReaderInProcess::imageCount(path);
}

QVariantMap ImageSource::properties(const QString& path, int index)
{
    // The index is tested first, because the read-ahead holds image 0 alone and must not answer
    // for another page or frame.
    if (QVariantMap readAhead; index == 0 && ImageSourceReadAhead::takeProperties(path, &readAhead))
        return readAhead;
    return ImageReaderPool::handles(path) ? ImageReaderPool::properties(path, index)
                                          : ImageReaderInProcess::properties(path, index);
}

QImage ImageSource::image(const QString& path, int index, int maxSize)
{
    return ImageReaderPool::handles(path) ? ImageReaderPool::image(path, index, maxSize)
                                          : ImageReaderInProcess::image(path, index, maxSize);
}

QStringList ImageSource::typeIdentifiers()
{
    return ImageSourceFormat::typeIdentifiers();
}

namespace {
// One count per thread needs no lock, and calls on other threads cannot disturb a comparison of
// the count before and after a call, as the reader's answerTo() makes for an image.
thread_local quint64 t_timedOutCalls = 0;
} // namespace

quint64 ImageSource::timedOutCallCount()
{
    return t_timedOutCalls;
}

// Has to run on the thread whose caller compares the counts; noted on a helper thread, the timeout
// would go unseen.
void ImageSource::noteTimedOutCall()
{
    ++t_timedOutCalls;
}

bool ImageSource::writeJpeg(const QImage& image, int quality, const QString& sourcePath, const QString& destinationPath)
{
    if (image.isNull())
        return false;
    // JPEG keeps no transparency: transparent parts become white.
    QImage opaque(image.size(), QImage::Format_RGB32);
    // QPainter copies the colour values without converting them, so the new image needs the
    // source's colour space for them to mean the same.
    opaque.setColorSpace(image.colorSpace());
    opaque.fill(Qt::white);
    {
        // The block ends the painter before the writer reads the image.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QImageWriter writer(destinationPath, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(opaque))
        return false;
    // Comes after the write because it changes the finished file. Its answer is dropped, so a
    // source without metadata still gives true.
    copyMetadata(sourcePath, destinationPath, QString::fromLatin1(TypeIdentifier::jpeg), image.size());
    return true;
}

bool ImageSource::copyMetadata(const QString& sourcePath, const QString& destinationPath,
                               const QString& destinationType, QSize size)
{
    Metadata destinationKind = Metadata::None;
    if (TypeIdentifier::conformsTo(destinationType, QString::fromLatin1(TypeIdentifier::jpeg)))
        destinationKind = Metadata::Jpeg;
    else if (TypeIdentifier::conformsTo(destinationType, QString::fromLatin1(TypeIdentifier::png)))
        destinationKind = Metadata::Png;
    else if (TypeIdentifier::conformsTo(destinationType, QString::fromLatin1(TypeIdentifier::tiff)))
        destinationKind = Metadata::Tiff;
    else if (TypeIdentifier::conformsTo(destinationType, QStringLiteral("org.webmproject.webp")))
        destinationKind = Metadata::WebP;
    if (destinationKind == Metadata::None)
        return false;
    const ImageSourceFormat format = ImageSourceFormat::detect(sourcePath);
    QByteArray exif;
    QByteArray xmp;
    if (format.metadata == Metadata::HeifBlocks)
        ImageSourceHeif::metadataBlocks(sourcePath, &exif, &xmp);
    else if (format.metadata == Metadata::JxlBoxes)
        ImageSourceJxl::metadataBlocks(sourcePath, &exif, &xmp);
    const bool blocks = format.metadata == Metadata::HeifBlocks || format.metadata == Metadata::JxlBoxes;
    // Sources of kind LibRaw, XmpPacket or None carry nothing over, even where properties() can
    // read metadata from them.
    if (!isExiv2Kind(format.metadata) && !blocks)
        return false;
    return ImageSourceExiv::copyMetadata(sourcePath, format.metadata, exif, xmp, destinationPath, destinationKind,
                                         size);
}

} // namespace platform
