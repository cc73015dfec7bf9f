/*
 * Maps file-name extensions, MIME types and file contents to type identifiers, and identifiers
 * back to extensions, MIME types and localised descriptions, all from one fixed table. The table
 * is built on the first lookup, together with three hashes that hold row positions in it, and
 * nothing here changes them afterwards. A path is tried by its extension, then by its content,
 * whose MIME name goes through the same lookup as a direct MIME query. An extension without a row
 * becomes an identifier that carries the extension in its own text, so it can be recovered without
 * the table. Conformance follows parent names upwards from row to row.
 */
#include "platform/TypeIdentifier.h"

#include "platform/Localized.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace platform {

namespace {

// Written by preferredIdentifierForExtension() and cut off again by preferredExtension(); the two
// must agree for an unknown extension to survive the round trip.
const QString dynamicPrefix = QStringLiteral("dyn.ext.");

TypeIdentifier::Declaration decl(const char* identifier, QStringList conformsTo, QStringList extensions,
                                 const char* mimeType, const char* description)
{
    return {QString::fromLatin1(identifier), std::move(conformsTo), std::move(extensions),
            QString::fromLatin1(mimeType), QString::fromUtf8(description)};
}

// A row whose single direct parent is the camera raw type; it reaches "public.image" through that
// parent's own row.
TypeIdentifier::Declaration raw(const char* identifier, QStringList extensions, const char* mimeType,
                                const char* description)
{
    return decl(identifier, {QStringLiteral("public.camera-raw-image")}, std::move(extensions), mimeType,
                description);
}

// Row order is part of the result: the earlier of two rows listing an extension gets it, and
// declarations() and imageIdentifiers() keep this order. Extensions and MIME types must be lower
// case here, because the index stores them as written while lookups lower the text they are given.
// A parent needs a row of its own, or the conformance walk stops at its name.
QList<TypeIdentifier::Declaration> makeTable()
{
    const QStringList image{QStringLiteral("public.image")};
    return {
        // Abstract bases.
        decl("public.item", {}, {}, "", "Item"),
        decl("public.data", {QStringLiteral("public.item")}, {}, "", "Data"),
        decl("public.content", {}, {}, "", "Content"),
        decl("public.composite-content", {QStringLiteral("public.content")}, {}, "", "Document"),
        decl("public.image", {QStringLiteral("public.data"), QStringLiteral("public.content")}, {}, "",
             "Image"),
        decl("public.camera-raw-image", image, {}, "image/x-dcraw", "Camera raw image"),
        decl("public.heif-standard", image, {}, "", "HEIF image"),

        // Formats of the Qt image readers.
        decl("public.jpeg", image, {"jpg", "jpeg", "jpe", "jfif"}, "image/jpeg", "JPEG image"),
        decl("public.png", image, {"png"}, "image/png", "PNG image"),
        decl("com.compuserve.gif", image, {"gif"}, "image/gif", "GIF image"),
        decl("public.tiff", image, {"tiff", "tif"}, "image/tiff", "TIFF image"),
        decl("com.microsoft.bmp", image, {"bmp", "dib"}, "image/bmp", "Windows bitmap image"),
        decl("com.microsoft.ico", image, {"ico"}, "image/vnd.microsoft.icon", "Windows icon image"),
        decl("com.microsoft.cur", image, {"cur"}, "image/x-win-bitmap", "Windows cursor"),
        decl("com.apple.icns", image, {"icns"}, "image/x-icns", "Apple icon image"),
        decl("org.webmproject.webp", image, {"webp"}, "image/webp", "WebP image"),
        decl("com.truevision.tga-image", image, {"tga"}, "image/x-tga", "TGA image"),
        decl("public.pbm", image, {"pbm"}, "image/x-portable-bitmap", "Portable bitmap image"),
        decl("public.pgm", image, {"pgm"}, "image/x-portable-graymap", "Portable graymap image"),
        decl("public.ppm", image, {"ppm"}, "image/x-portable-pixmap", "Portable pixmap image"),
        decl("public.xbitmap-image", image, {"xbm"}, "image/x-xbitmap", "X bitmap image"),
        decl("public.xpixmap-image", image, {"xpm"}, "image/x-xpixmap", "X pixmap image"),
        decl("com.wap.wbmp-image", image, {"wbmp"}, "image/vnd.wap.wbmp", "Wireless bitmap image"),
        decl("org.libmng.mng", image, {"mng"}, "video/x-mng", "MNG animation"),
        decl("public.mpo-image", image, {"mpo"}, "image/x-mpo", "Multi-picture image"),
        decl("public.jpeg-2000", image, {"jp2", "j2k", "jpf", "jpx", "j2c", "jpc"}, "image/jp2",
             "JPEG 2000 image"),
        decl("public.jpeg-xl", image, {"jxl"}, "image/jxl", "JPEG XL image"),

        // HEIF family (libheif).
        decl("public.heic", {QStringLiteral("public.heif-standard")}, {"heic"}, "image/heic", "HEIC image"),
        decl("public.heics", {QStringLiteral("public.heif-standard")}, {"heics"}, "image/heic-sequence",
             "HEIC image sequence"),
        decl("public.heif", {QStringLiteral("public.heif-standard")}, {"heif", "hif"}, "image/heif",
             "HEIF image"),
        decl("public.avif", image, {"avif"}, "image/avif", "AVIF image"),

        // Documents with their own readers.
        decl("com.adobe.photoshop-image", image, {"psd"}, "image/vnd.adobe.photoshop", "Photoshop image"),
        decl("com.adobe.encapsulated-postscript", image, {"eps", "epsf", "epsi"}, "image/x-eps",
             "Encapsulated PostScript"),
        decl("com.adobe.illustrator.ai-image", image, {"ai"}, "application/illustrator",
             "Illustrator document"),
        decl("com.adobe.pdf", {QStringLiteral("public.data"), QStringLiteral("public.composite-content")},
             {"pdf"}, "application/pdf", "PDF document"),

        // Camera raws (libraw), one type per maker format.
        raw("com.canon.crw-raw-image", {"crw"}, "image/x-canon-crw", "Canon CRW raw image"),
        raw("com.canon.cr2-raw-image", {"cr2"}, "image/x-canon-cr2", "Canon CR2 raw image"),
        raw("com.canon.cr3-raw-image", {"cr3"}, "image/x-canon-cr3", "Canon CR3 raw image"),
        raw("com.nikon.raw-image", {"nef"}, "image/x-nikon-nef", "Nikon raw image"),
        raw("com.nikon.nrw-raw-image", {"nrw"}, "image/x-nikon-nrw", "Nikon NRW raw image"),
        raw("com.sony.arw-raw-image", {"arw"}, "image/x-sony-arw", "Sony ARW raw image"),
        raw("com.sony.raw-image", {"srf"}, "image/x-sony-srf", "Sony SRF raw image"),
        raw("com.sony.sr2-raw-image", {"sr2"}, "image/x-sony-sr2", "Sony SR2 raw image"),
        raw("com.adobe.raw-image", {"dng"}, "image/x-adobe-dng", "Digital negative raw image"),
        raw("com.fuji.raw-image", {"raf"}, "image/x-fuji-raf", "Fujifilm raw image"),
        raw("com.olympus.raw-image", {"orf"}, "image/x-olympus-orf", "Olympus raw image"),
        raw("com.olympus.or-raw-image", {"ori"}, "image/x-olympus-ori", "Olympus ORI raw image"),
        raw("com.panasonic.raw-image", {"raw"}, "image/x-panasonic-rw", "Panasonic raw image"),
        raw("com.panasonic.rw2-raw-image", {"rw2"}, "image/x-panasonic-rw2", "Panasonic RW2 raw image"),
        raw("com.leica.rwl-raw-image", {"rwl"}, "image/x-leica-rwl", "Leica raw image"),
        raw("com.pentax.raw-image", {"pef", "ptx"}, "image/x-pentax-pef", "Pentax raw image"),
        raw("com.samsung.raw-image", {"srw"}, "image/x-samsung-srw", "Samsung raw image"),
        raw("com.konicaminolta.raw-image", {"mrw", "mdc"}, "image/x-minolta-mrw", "Minolta raw image"),
        raw("com.kodak.raw-image", {"dcr", "dcs", "drf"}, "image/x-kodak-dcr", "Kodak raw image"),
        raw("com.kodak.kdc-raw-image", {"kdc"}, "image/x-kodak-kdc", "Kodak KDC raw image"),
        raw("com.kodak.k25-raw-image", {"k25"}, "image/x-kodak-k25", "Kodak K25 raw image"),
        raw("com.sigma.x3f-raw-image", {"x3f"}, "image/x-sigma-x3f", "Sigma raw image"),
        raw("com.epson.raw-image", {"erf"}, "image/x-epson-erf", "Epson raw image"),
        raw("com.hasselblad.3fr-raw-image", {"3fr"}, "image/x-hasselblad-3fr", "Hasselblad 3FR raw image"),
        raw("com.hasselblad.fff-raw-image", {"fff"}, "image/x-hasselblad-fff", "Hasselblad FFF raw image"),
        raw("com.phaseone.raw-image", {"iiq", "cap"}, "image/x-phaseone-iiq", "Phase One raw image"),
        raw("com.leafamerica.raw-image", {"mos"}, "image/x-leaf-mos", "Leaf raw image"),
        raw("com.mamiya.raw-image", {"mef"}, "image/x-mamiya-mef", "Mamiya raw image"),
        raw("com.arri.raw-image", {"ari"}, "image/x-arri-ari", "ARRI raw image"),
        raw("com.casio.raw-image", {"bay"}, "image/x-casio-bay", "Casio raw image"),
        raw("com.gopro.raw-image", {"gpr"}, "image/x-gopro-gpr", "GoPro raw image"),
        raw("com.logitech.raw-image", {"pxn"}, "image/x-logitech-pxn", "Logitech raw image"),
    };
}

struct Index {
    // Declared before the hashes and filled by its initialiser, so the constructor body already
    // finds every row. The hashes keep positions in this list, so it must not be reordered or
    // shortened once they are built.
    QList<TypeIdentifier::Declaration> table = makeTable();
    QHash<QString, qsizetype> byIdentifier; // lower-case identifier
    QHash<QString, qsizetype> byExtension;  // lower-case extension, first declaration wins
    QHash<QString, qsizetype> byMimeType;

    Index()
    {
        for (qsizetype i = 0; i < table.size(); ++i) {
            const auto& d = table.at(i);
            // A repeated identifier would replace the earlier position, so the last row would win,
            // unlike extensions, where the first does.
            byIdentifier.insert(d.identifier.toLower(), i);
            for (const QString& ext : d.extensions)
                if (!byExtension.contains(ext))
                    byExtension.insert(ext, i);
            // Abstract rows without a MIME type are left out; otherwise they would all compete for
            // the empty key.
            if (!d.mimeType.isEmpty())
                byMimeType.insert(d.mimeType, i);
        }
    }
};

const Index& index()
{
    // Built once, on the first call, even when several threads arrive together, since C++ guards
    // the initialisation of a local static. Later calls just read it.
    static const Index instance;
    return instance;
}

// Depth-first search through the parents; both names must already be lower case. For "public.heic"
// against "public.content" it visits "public.heif-standard", "public.image", "public.data" and
// "public.item", finds no match there, returns to the second parent of "public.image" and
// succeeds.
bool conformsRecursive(const Index& idx, const QString& lowerIdentifier, const QString& lowerOther, int depth)
{
    // Compared before the row is looked up, so an undeclared identifier such as "dyn.ext.xyz"
    // still conforms to itself.
    if (lowerIdentifier == lowerOther)
        return true;
    // Ends the walk if rows ever name each other as parents in a circle. The deepest chain in the
    // table is far shorter: "public.heic" reaches "public.item" at depth 4.
    if (depth > 16)
        return false;
    const auto it = idx.byIdentifier.constFind(lowerIdentifier);
    if (it == idx.byIdentifier.constEnd())
        return false;
    for (const QString& parent : idx.table.at(*it).conformsTo)
        if (conformsRecursive(idx, parent.toLower(), lowerOther, depth + 1))
            return true;
    return false;
}

} // namespace

const QList<TypeIdentifier::Declaration>& TypeIdentifier::declarations()
{
    return index().table;
}

// The pointer leads into the static table, so the caller neither owns it nor frees it. An empty
// identifier has no row and gives nullptr.
const TypeIdentifier::Declaration* TypeIdentifier::declaration(const QString& identifier)
{
    const Index& idx = index();
    const auto it = idx.byIdentifier.constFind(identifier.toLower());
    return it == idx.byIdentifier.constEnd() ? nullptr : &idx.table.at(*it);
}

QString TypeIdentifier::preferredIdentifierForExtension(const QString& extension)
{
    // Without this check an empty extension would yield the bare dynamic prefix as an identifier.
    if (extension.isEmpty())
        return QString();
    const QString lower = extension.toLower();
    const Index& idx = index();
    const auto it = idx.byExtension.constFind(lower);
    // "JPG" gives "public.jpeg", and "XYZ" gives "dyn.ext.xyz". A leading dot is not removed, so
    // ".jpg" would miss its row and become a dynamic identifier.
    return it == idx.byExtension.constEnd() ? dynamicPrefix + lower : idx.table.at(*it).identifier;
}

QString TypeIdentifier::identifierForPath(const QString& path)
{
    // Cutting the path to its last part first keeps a dot in a folder name, as in "/a.b/photo",
    // from being taken for the start of an extension.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Rejects both no dot (-1) and a dot in front (0), so a hidden file named ".png" is not judged
    // by its name.
    if (dot > 0) {
        const QString identifier = preferredIdentifierForExtension(name.mid(dot + 1));
        // A dynamic identifier is not accepted here, so an unknown extension falls through to the
        // content check. A declared one returns without touching the disk, so the file need not
        // exist.
        if (isDeclared(identifier))
            return identifier;
    }
    if (!QFileInfo(path).isFile())
        return QString();
    static const QMimeDatabase database;
    // Matches on content alone, as the name has already failed to help. A recognised type that has
    // no row, such as plain text, ends as "".
    return identifierForMimeType(database.mimeTypeForFile(path, QMimeDatabase::MatchContent).name());
}

QString TypeIdentifier::identifierForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return QString();
    const Index& idx = index();
    // The table's own spelling is tried first, which spares the MIME database for names it lists
    // directly.
    auto it = idx.byMimeType.constFind(mimeType.toLower());
    if (it != idx.byMimeType.constEnd())
        return idx.table.at(*it).identifier;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid())
        return QString();
    // The table may list a type under another name than the database does, so the canonical name
    // is tried first and then each alias. Parent types are not tried: a type that merely inherits
    // from a listed one gives "".
    QStringList names = type.aliases();
    names.prepend(type.name());
    for (const QString& name : names) {
        it = idx.byMimeType.constFind(name.toLower());
        if (it != idx.byMimeType.constEnd())
            return idx.table.at(*it).identifier;
    }
    return QString();
}

QString TypeIdentifier::preferredExtension(const QString& identifier)
{
    // value(0) gives an empty string for an abstract type with no extensions, where indexing the
    // list would be out of range.
    if (const Declaration* d = declaration(identifier))
        return d->extensions.value(0);
    // Here "DYN.EXT.XYZ" gives "xyz": the prefix matches in either case and the rest is lowered.
    // Other undeclared identifiers give "".
    if (identifier.startsWith(dynamicPrefix, Qt::CaseInsensitive))
        return identifier.mid(dynamicPrefix.size()).toLower();
    return QString();
}

QStringList TypeIdentifier::extensions(const QString& identifier)
{
    if (const Declaration* d = declaration(identifier))
        return d->extensions;
    // Without a row, only a dynamic identifier can yield an extension; the empty check keeps
    // others from returning a list holding one empty string.
    const QString ext = preferredExtension(identifier);
    return ext.isEmpty() ? QStringList() : QStringList{ext};
}

QString TypeIdentifier::mimeType(const QString& identifier)
{
    // An empty result has two meanings: the identifier is undeclared, or its row has no MIME type.
    const Declaration* d = declaration(identifier);
    return d ? d->mimeType : QString();
}

bool TypeIdentifier::conformsTo(const QString& identifier, const QString& other)
{
    // Two empty strings would otherwise compare equal in the walk and count as conforming.
    if (identifier.isEmpty() || other.isEmpty())
        return false;
    return conformsRecursive(index(), identifier.toLower(), other.toLower(), 0);
}

QString TypeIdentifier::description(const QString& identifier)
{
    if (const Declaration* d = declaration(identifier))
        return localized(d->description);
    // For "dyn.ext.xyz" the extension comes back as "xyz" and "XYZ" is put into the localised
    // pattern. An undeclared identifier without the dynamic prefix gets no description.
    const QString ext = preferredExtension(identifier);
    if (ext.isEmpty())
        return QString();
    return formatString(localized("TypeDescription_File"), {ext.toUpper()});
}

QStringList TypeIdentifier::imageIdentifiers()
{
    QStringList result;
    // The extension test drops abstract rows such as "public.image" itself, which conforms but
    // names no file format. PDF passes that test yet is left out, because its parents lead to data
    // and content and not to "public.image".
    for (const Declaration& d : declarations())
        if (!d.extensions.isEmpty() && conformsTo(d.identifier, QString::fromLatin1(image)))
            result.append(d.identifier);
    return result;
}

} // namespace platform
