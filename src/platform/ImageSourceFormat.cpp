/*
 * Sorts a file into one of the image kinds the layer reads. Control runs in two steps: the leading
 * bytes are matched against known signatures to give a magic, then one table turns that magic, and
 * for some rows the file's extension, into an identifier, a decoder and a metadata reader. Content
 * comes first, so an extension can refine a recognised magic but cannot make an unrecognised file
 * readable. Everything here is constant data and functions without shared state; failures come
 * back as a default, invalid format.
 */
#include "platform/ImageSourceFormat.h"

#include "platform/ImageSourceOpenFile.h"

#include <QFile>

#include <array>
#include <cstring>

namespace platform {

namespace {

// What the first bytes of a file say it is.
enum class Magic {
    // No signature matched; detect() then answers an invalid format without looking at the table.
    None,
    Jpeg,
    Png,
    Gif,
    Tiff,
    Cr2, // TIFF with the CR2 signature
    Orf,
    Rw2,
    WebP,
    Bmp,
    Ico,
    Cur,
    Icns,
    Psd,
    Jp2,
    Heic,
    Heif,
    Avif,
    Jxl,
    Cr3,
    Crw,
    Raf,
    Mrw,
    Epsf,       // PostScript whose first line declares EPSF, or a DOS EPS binary
    PostScript, // other PostScript
    Pdf,
};

using D = ImageSourceFormat::Decoder;
using M = ImageSourceFormat::Metadata;

// The one table of what the layer reads. For each magic the first row is the
// kind of a file with that content; a row marked byExtension is taken instead
// only when the file's extension is among its extensions. A magic with only
// byExtension rows is read only under those extensions.
struct Row {
    // Becomes typeIdentifier. Several rows may carry the same one, when a kind can sit behind more
    // than one magic, as the Illustrator rows do.
    const char* identifier;
    Magic magic;
    bool byExtension;
    D decoder;
    M metadata;
    // Set in the rows decoded by Qt, null in the others.
    const char* qtFormat;
    // Consulted just for byExtension rows. In the other rows the list has no influence on
    // detection, so a JPEG named "x.png" is still public.jpeg.
    const char* extensions; // space-separated, lower case
};

// Row order matters in two ways: the first row of a magic without byExtension is its fallback, and
// typeIdentifiers() lists identifiers in this order. The array's length is deduced, so a new row
// needs no count changed.
constexpr std::array kRows{
    Row{"public.jpeg", Magic::Jpeg, false, D::Qt, M::Jpeg, "jpeg", "jpg jpeg jpe jfif"},
    Row{"public.mpo-image", Magic::Jpeg, true, D::Qt, M::Jpeg, "jpeg", "mpo"},
    Row{"public.png", Magic::Png, false, D::Qt, M::Png, "png", "png"},
    Row{"com.compuserve.gif", Magic::Gif, false, D::Qt, M::None, "gif", "gif"},
    Row{"public.tiff", Magic::Tiff, false, D::Qt, M::Tiff, "tiff", "tif tiff"},
    Row{"org.webmproject.webp", Magic::WebP, false, D::Qt, M::WebP, "webp", "webp"},
    Row{"com.microsoft.bmp", Magic::Bmp, false, D::Qt, M::None, "bmp", "bmp dib"},
    Row{"com.microsoft.ico", Magic::Ico, false, D::Qt, M::None, "ico", "ico"},
    Row{"com.microsoft.cur", Magic::Cur, false, D::Qt, M::None, "cur", "cur"},
    Row{"com.apple.icns", Magic::Icns, false, D::Qt, M::None, "icns", "icns"},
    Row{"com.adobe.photoshop-image", Magic::Psd, false, D::Psd, M::Psd, nullptr, "psd"},
    Row{"public.jpeg-2000", Magic::Jp2, false, D::Jp2, M::Jp2, nullptr, "jp2 j2k jpf jpx j2c"},
    Row{"public.heic", Magic::Heic, false, D::Heif, M::HeifBlocks, nullptr, "heic heics"},
    Row{"public.heif", Magic::Heif, false, D::Heif, M::HeifBlocks, nullptr, "heif heifs hif"},
    Row{"public.avif", Magic::Avif, false, D::Heif, M::HeifBlocks, nullptr, "avif"},
    Row{"public.jpeg-xl", Magic::Jxl, false, D::Jxl, M::JxlBoxes, nullptr, "jxl"},
    // Camera raw files.
    Row{"com.canon.cr2-raw-image", Magic::Cr2, false, D::Raw, M::Cr2, nullptr, "cr2"},
    Row{"com.canon.cr3-raw-image", Magic::Cr3, false, D::Raw, M::LibRaw, nullptr, "cr3"},
    Row{"com.canon.crw-raw-image", Magic::Crw, false, D::Raw, M::Crw, nullptr, "crw"},
    Row{"com.nikon.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "nef"},
    Row{"com.nikon.nrw-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "nrw"},
    Row{"com.sony.arw-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "arw"},
    Row{"com.sony.sr2-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "sr2"},
    Row{"com.sony.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "srf"},
    Row{"com.adobe.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "dng"},
    Row{"com.pentax.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "pef"},
    Row{"com.samsung.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "srw"},
    Row{"com.hasselblad.3fr-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "3fr"},
    Row{"com.hasselblad.fff-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "fff"},
    Row{"com.epson.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "erf"},
    Row{"com.mamiya.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "mef"},
    Row{"com.leafamerica.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "mos"},
    Row{"com.kodak.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "dcr dcs drf"},
    Row{"com.kodak.kdc-raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "kdc"},
    Row{"com.phaseone.raw-image", Magic::Tiff, true, D::Raw, M::Tiff, nullptr, "iiq"},
    Row{"com.olympus.raw-image", Magic::Orf, false, D::Raw, M::Orf, nullptr, "orf"},
    Row{"com.panasonic.rw2-raw-image", Magic::Rw2, false, D::Raw, M::Rw2, nullptr, "rw2"},
    Row{"com.panasonic.raw-image", Magic::Rw2, true, D::Raw, M::Rw2, nullptr, "raw"},
    Row{"com.leica.rwl-raw-image", Magic::Rw2, true, D::Raw, M::Rw2, nullptr, "rwl"},
    Row{"com.fuji.raw-image", Magic::Raf, false, D::Raw, M::Raf, nullptr, "raf"},
    Row{"com.konicaminolta.raw-image", Magic::Mrw, false, D::Raw, M::Mrw, nullptr, "mrw"},
    // Drawings.
    Row{"com.adobe.encapsulated-postscript", Magic::Epsf, false, D::Eps, M::XmpPacket, nullptr, "eps epsf epsi"},
    Row{"com.adobe.illustrator.ai-image", Magic::Epsf, true, D::Eps, M::XmpPacket, nullptr, "ai"},
    Row{"com.adobe.encapsulated-postscript", Magic::PostScript, true, D::Eps, M::XmpPacket, nullptr, "eps epsf epsi"},
    Row{"com.adobe.illustrator.ai-image", Magic::PostScript, true, D::Eps, M::XmpPacket, nullptr, "ai"},
    Row{"com.adobe.illustrator.ai-image", Magic::Pdf, true, D::Ai, M::XmpPacket, nullptr, "ai"},
};

// The length is passed explicitly because many signatures hold zero bytes, at which a C string
// comparison would stop. A head too short for the text gives false: "WEBP" at offset 8 needs at
// least 12 bytes.
bool startsWith(const QByteArray& head, int offset, const char* text, int length)
{
    return head.size() >= offset + length && std::memcmp(head.constData() + offset, text, size_t(length)) == 0;
}

// Does no bounds check: the caller must make sure that four bytes exist at `offset`. The bytes 00
// 00 00 18 give 24.
quint32 bigEndian32(const QByteArray& head, int offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + offset);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The kind of an ISO base media file from its 'ftyp' box: the major brand
// decides, and for the generic image brands the compatible ones.
Magic isoMediaMagic(const QByteArray& head)
{
    // Sixteen bytes cover the box size, "ftyp", the major brand and the four-byte minor version;
    // the reads below rely on them being there.
    if (!startsWith(head, 4, "ftyp", 4) || head.size() < 16)
        return Magic::None;
    // The minimum is taken unsigned, before the conversion to int, so a huge stated size is cut to
    // the head instead of turning negative.
    const int boxSize = int(qMin<quint32>(bigEndian32(head, 0), quint32(head.size())));
    const QByteArray major = head.mid(8, 4);
    QList<QByteArray> brands{major};
    // Compatible brands start after the minor version at bytes 12 to 15. A box of 24 bytes gives
    // two of them, at 16 and 20; a brand cut off by the end of the head is not read.
    for (int offset = 16; offset + 4 <= boxSize; offset += 4)
        brands.append(head.mid(offset, 4));
    // The major brand is in the list too, so this test covers both it and the compatible ones.
    auto has = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (brands.contains(QByteArray(name)))
                return true;
        return false;
    };
    static const QList<QByteArray> heicBrands{"heic", "heix", "heim", "heis", "hevc", "hevx"};
    if (major == "crx ")
        return Magic::Cr3;
    if (heicBrands.contains(major))
        return Magic::Heic;
    if (major == "avif" || major == "avis")
        return Magic::Avif;
    // A generic image brand says nothing about the coding, so the other brands are asked. AVIF is
    // asked before HEIC and wins when both are listed; with neither, the file is plain HEIF.
    if (major == "mif1" || major == "msf1" || major == "miaf" || has({"mif1", "msf1"})) {
        if (has({"avif", "avis"}))
            return Magic::Avif;
        if (has({"heic", "heix", "heim", "heis", "hevc", "hevx"}))
            return Magic::Heic;
        return Magic::Heif;
    }
    // Other ISO media, such as a video whose brands include none of the above, is no image for
    // this layer.
    return Magic::None;
}

// Tests run from top to bottom and the first match wins. A signature that is a special case of
// another, or that is short and could match by chance, depends on this order and on its extra
// conditions.
Magic magicOf(const QByteArray& head)
{
    // Reads past the end give 0 instead of failing, so a test that accepts zero bytes also has to
    // check the size of the head.
    const auto byte = [&](int i) { return i < head.size() ? quint8(head.at(i)) : 0u; };
    if (byte(0) == 0xFF && byte(1) == 0xD8 && byte(2) == 0xFF)
        return Magic::Jpeg;
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return Magic::Png;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return Magic::Gif;
    // CR2 is an ordinary TIFF with its own mark right after the eight-byte TIFF header, so it has
    // to be told apart here, before plain TIFF is answered.
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        return startsWith(head, 8, "CR\x02", 3) ? Magic::Cr2 : Magic::Tiff;
    // BigTIFF, which has version 43 ('+') where classic TIFF has 42 ('*'). It shares the TIFF rows
    // of the table.
    if (startsWith(head, 0, "II+\0", 4) || startsWith(head, 0, "MM\0+", 4))
        return Magic::Tiff;
    if (startsWith(head, 0, "IIRO", 4) || startsWith(head, 0, "IIRS", 4) || startsWith(head, 0, "MMOR", 4))
        return Magic::Orf;
    if (startsWith(head, 0, "IIU\0", 4))
        return Magic::Rw2;
    // The byte order mark alone would also fit TIFF and its relatives, so the longer text at
    // offset 6 decides.
    if ((startsWith(head, 0, "II", 2) || startsWith(head, 0, "MM", 2)) && startsWith(head, 6, "HEAPCCDR", 8))
        return Magic::Crw;
    if (startsWith(head, 0, "FUJIFILMCCD-RAW", 15))
        return Magic::Raf;
    if (startsWith(head, 0, "\0MRM", 4))
        return Magic::Mrw;
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return Magic::WebP;
    // Two letters are a weak signature, so the head must also have room for the 14-byte file
    // header and the smallest, 12-byte, bitmap header.
    if (startsWith(head, 0, "BM", 2) && head.size() >= 26)
        return Magic::Bmp;
    // Icons have no text signature: two zero bytes, a type of 1 (icon) or 2 (cursor), and an image
    // count that must not be zero. The 22 bytes are the 6-byte header and one 16-byte directory
    // entry.
    if (byte(0) == 0 && byte(1) == 0 && (byte(2) == 1 || byte(2) == 2) && byte(3) == 0
        && (byte(4) | byte(5)) != 0 && head.size() >= 22)
        return byte(2) == 1 ? Magic::Ico : Magic::Cur;
    if (startsWith(head, 0, "icns", 4))
        return Magic::Icns;
    if (startsWith(head, 0, "8BPS\0\x01", 6))
        return Magic::Psd;
    // Either the JP2 box container or a bare codestream, which starts with its SOC and SIZ
    // markers.
    if (startsWith(head, 0, "\0\0\0\x0cjP  \r\n\x87\n", 12) || startsWith(head, 0, "\xff\x4f\xff\x51", 4))
        return Magic::Jp2;
    // A JPEG XL codestream, or its box container.
    if (startsWith(head, 0, "\xff\x0a", 2) || startsWith(head, 0, "\0\0\0\x0cJXL \r\n\x87\n", 12))
        return Magic::Jxl;
    if (const Magic iso = isoMediaMagic(head); iso != Magic::None)
        return iso;
    // The DOS binary wrapper counts as EPSF by its signature alone; the PostScript inside it is
    // not examined.
    if (startsWith(head, 0, "\xc5\xd0\xd3\xc6", 4))
        return Magic::Epsf;
    if (startsWith(head, 0, "%!PS", 4)) {
        // The first line ends at whichever of CR and LF comes first, since PostScript files use
        // either or both. In "%!PS-Adobe-3.0 EPSF-3.0\r\n" the CR at 23 is taken, not the LF at
        // 24. Without any line end the whole head is searched.
        int end = head.indexOf('\n');
        if (const int cr = head.indexOf('\r'); cr >= 0 && (end < 0 || cr < end))
            end = cr;
        const QByteArray firstLine = head.left(end < 0 ? head.size() : end);
        return firstLine.contains("EPSF") ? Magic::Epsf : Magic::PostScript;
    }
    if (startsWith(head, 0, "%PDF-", 5))
        return Magic::Pdf;
    return Magic::None;
}

// Compares whole words, ignoring the case of `suffix`: "NEF" matches "nef", while "cr" does not
// match "cr2".
bool hasExtension(const Row& row, const QString& suffix)
{
    if (suffix.isEmpty())
        return false;
    const QByteArray wanted = suffix.toLower().toLatin1();
    for (const QByteArray& ext : QByteArray(row.extensions).split(' '))
        if (ext == wanted)
            return true;
    return false;
}

// The qtFormat pointer is passed on as it is; it points at a string literal of the table and so
// stays valid while the program runs.
ImageSourceFormat formatOf(const Row& row)
{
    ImageSourceFormat format;
    format.typeIdentifier = QString::fromLatin1(row.identifier);
    format.decoder = row.decoder;
    format.metadata = row.metadata;
    format.qtFormat = row.qtFormat;
    return format;
}

} // namespace

ImageSourceFormat ImageSourceFormat::detect(const QString& path)
{
    ImageSourceOpenFile file(path, ImageSourceOpenFile::Reads::Parts);
    if (!file.isOpen())
        return {};
    // A dot counts only after the last slash, so "/photos.old/scan" has no extension rather than
    // "old/scan".
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString suffix = dot > slash ? path.mid(dot + 1) : QString();
    return detect(file.head(headSize), suffix);
}

// A byExtension row that fits is returned at once, wherever it stands among the rows of its magic;
// the fallback is used only after all rows were seen. TIFF content named "nef" gives the Nikon
// kind, named "xyz" it gives public.tiff. PDF content has no fallback row, so under any extension
// but "ai" the answer is invalid.
ImageSourceFormat ImageSourceFormat::detect(const QByteArray& head, const QString& suffix)
{
    const Magic magic = magicOf(head);
    if (magic == Magic::None)
        return {};
    const Row* fallback = nullptr;
    for (const Row& row : kRows) {
        if (row.magic != magic)
            continue;
        if (row.byExtension) {
            if (hasExtension(row, suffix))
                return formatOf(row);
        } else if (!fallback) {
            fallback = &row;
        }
    }
    return fallback ? formatOf(*fallback) : ImageSourceFormat{};
}

QStringList ImageSourceFormat::typeIdentifiers()
{
    QStringList identifiers;
    for (const Row& row : kRows) {
        const QString identifier = QString::fromLatin1(row.identifier);
        // Identifiers that appear in several rows are listed once, at the place of their first
        // row.
        if (!identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    return identifiers;
}

} // namespace platform
