/*
 * Checks the table that ties type identifiers to file extensions, MIME types, descriptions and
 * parent types. The first test examines the table itself, for unique entries and declared parents,
 * and the later lookups rest on that. The others go through it in both directions, from extension
 * or MIME type to identifier and back, and follow parent links to decide what counts as an image
 * or a camera raw. Path lookups add a step that reads file content when the extension settles
 * nothing. Most tests are lists of cases, so a new rule is usually one more row.
 */
#include "platform/TypeIdentifier.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::TypeIdentifier;

TEST(TypeIdentifierTest, TableIsConsistent)
{
    QSet<QString> identifiers;
    QSet<QString> extensions;
    for (const auto& d : TypeIdentifier::declarations()) {
        // Identifiers are compared in lower case because lookups ignore case; two entries
        // differing only in case would be the same type.
        EXPECT_FALSE(identifiers.contains(d.identifier.toLower())) << qPrintable(d.identifier);
        identifiers.insert(d.identifier.toLower());
        for (const QString& ext : d.extensions) {
            EXPECT_EQ(ext, ext.toLower()) << qPrintable(d.identifier);
            // The set spans the whole table, so an extension may belong to one type only.
            // Otherwise the lookup below could not return the right declaration for both.
            EXPECT_FALSE(extensions.contains(ext)) << qPrintable(ext) << " is listed twice";
            extensions.insert(ext);
            EXPECT_EQ(TypeIdentifier::preferredIdentifierForExtension(ext), d.identifier);
        }
        EXPECT_FALSE(d.description.isEmpty()) << qPrintable(d.identifier);
    }
    // A parent missing from the table would break the chain by which a type reaches general ones
    // such as public.image.
    for (const auto& d : TypeIdentifier::declarations())
        for (const QString& parent : d.conformsTo)
            EXPECT_TRUE(TypeIdentifier::isDeclared(parent)) << qPrintable(d.identifier) << " -> " << qPrintable(parent);
}

// Stored identifiers must never change: these are the ones the catalogue holds.
TEST(TypeIdentifierTest, ExtensionsGiveTheirStableIdentifiers)
{
    const struct {
        const char* extension;
        const char* identifier;
    } cases[] = {
        {"jpg", "public.jpeg"},
        {"JPEG", "public.jpeg"},
        {"jpe", "public.jpeg"},
        {"png", "public.png"},
        {"tif", "public.tiff"},
        {"TIFF", "public.tiff"},
        {"gif", "com.compuserve.gif"},
        {"bmp", "com.microsoft.bmp"},
        {"ico", "com.microsoft.ico"},
        {"webp", "org.webmproject.webp"},
        {"heic", "public.heic"},
        {"heif", "public.heif"},
        {"avif", "public.avif"},
        {"jp2", "public.jpeg-2000"},
        {"j2k", "public.jpeg-2000"},
        {"mpo", "public.mpo-image"},
        {"psd", "com.adobe.photoshop-image"},
        {"eps", "com.adobe.encapsulated-postscript"},
        {"ai", "com.adobe.illustrator.ai-image"},
        {"crw", "com.canon.crw-raw-image"},
        {"CR2", "com.canon.cr2-raw-image"},
        {"cr3", "com.canon.cr3-raw-image"},
        {"nef", "com.nikon.raw-image"},
        {"arw", "com.sony.arw-raw-image"},
        {"dng", "com.adobe.raw-image"},
        {"raf", "com.fuji.raw-image"},
        {"orf", "com.olympus.raw-image"},
        {"rw2", "com.panasonic.rw2-raw-image"},
        {"xyz", "dyn.ext.xyz"},
        {"XyZ", "dyn.ext.xyz"},
        {"", ""},
    };
    // An extension outside the table still gets an identifier, dyn.ext. followed by the extension
    // in lower case, so xyz and XyZ both give dyn.ext.xyz. An empty extension gives an empty
    // identifier, not the bare prefix.
    for (const auto& c : cases)
        EXPECT_EQ(TypeIdentifier::preferredIdentifierForExtension(QString::fromLatin1(c.extension)),
                  QString::fromLatin1(c.identifier))
            << c.extension;
}

TEST(TypeIdentifierTest, EveryCameraRawConformsToRawAndImage)
{
    const char* raws[] = {"crw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "dng", "raf", "orf", "ori",
                          "raw", "rw2", "rwl", "pef", "srw", "mrw", "dcr", "kdc", "k25", "x3f", "erf", "3fr",
                          "fff", "iiq", "mos", "mef", "ari", "bay", "gpr", "pxn"};
    QSet<QString> makers;
    for (const char* ext : raws) {
        const QString id = TypeIdentifier::preferredIdentifierForExtension(QString::fromLatin1(ext));
        // A non-empty identifier proves little, since unknown extensions get a dyn.ext one; the
        // type must be declared.
        EXPECT_TRUE(TypeIdentifier::isDeclared(id)) << ext;
        EXPECT_TRUE(TypeIdentifier::conformsTo(id, QStringLiteral("public.camera-raw-image"))) << ext;
        EXPECT_TRUE(TypeIdentifier::conformsTo(id, QStringLiteral("public.image"))) << ext;
        // Several raw formats are built on TIFF, yet none may count as TIFF, or code that asks for
        // TIFF images would take in raws too.
        EXPECT_FALSE(TypeIdentifier::conformsTo(id, QStringLiteral("public.tiff"))) << ext;
        makers.insert(id);
    }
    // Some extensions may share a type, but not many: the 32 listed here must give at least 25
    // different identifiers.
    EXPECT_GE(makers.size(), 25);
}

TEST(TypeIdentifierTest, Conformance)
{
    const struct {
        const char* identifier;
        const char* other;
        bool conforms;
    } cases[] = {
        {"public.jpeg", "public.image", true},
        {"PUBLIC.JPEG", "public.Image", true},
        {"public.jpeg", "public.jpeg", true},
        {"public.jpeg", "public.data", true},
        {"public.jpeg", "public.item", true},
        {"public.image", "public.jpeg", false},
        {"public.jpeg", "public.camera-raw-image", false},
        {"public.heic", "public.heif-standard", true},
        {"public.heic", "public.image", true},
        {"com.adobe.encapsulated-postscript", "public.image", true},
        {"com.adobe.illustrator.ai-image", "public.image", true},
        {"com.adobe.illustrator.ai-image", "com.adobe.pdf", false},
        {"com.microsoft.ico", "public.image", true},
        {"com.adobe.pdf", "public.image", false},
        {"com.adobe.pdf", "public.data", true},
        {"dyn.ext.xyz", "public.image", false},
        {"dyn.ext.xyz", "dyn.ext.xyz", true},
        {"com.example.unknown", "public.image", false},
        {"", "", false},
    };
    // Conformance ignores case, holds for a type and itself, and passes through parents, so
    // public.jpeg is also public.data. It runs one way only: public.image is not public.jpeg. An
    // undeclared dyn.ext.xyz conforms to itself but not to public.image, and the empty identifier
    // does not even conform to itself.
    for (const auto& c : cases)
        EXPECT_EQ(TypeIdentifier::conformsTo(QString::fromLatin1(c.identifier), QString::fromLatin1(c.other)),
                  c.conforms)
            << c.identifier << " / " << c.other;
}

TEST(TypeIdentifierTest, PreferredExtensionMimeAndDescription)
{
    const struct {
        const char* identifier;
        const char* extension;
        const char* mime;
        const char* description;
    } cases[] = {
        {"public.jpeg", "jpg", "image/jpeg", "JPEG image"},
        {"PUBLIC.TIFF", "tiff", "image/tiff", "TIFF image"},
        {"com.canon.cr2-raw-image", "cr2", "image/x-canon-cr2", "Canon CR2 raw image"},
        {"public.image", "", "", "Image"},
        {"dyn.ext.xyz", "xyz", "", "XYZ file"},
        {"com.example.unknown", "", "", ""},
    };
    // A general type such as public.image has a description but no extension or MIME type. For
    // dyn.ext.xyz the extension is taken back out of the identifier and gives the description XYZ
    // file, while an unknown identifier of another form gives empty strings.
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.identifier);
        EXPECT_EQ(TypeIdentifier::preferredExtension(id), QString::fromLatin1(c.extension)) << c.identifier;
        EXPECT_EQ(TypeIdentifier::mimeType(id), QString::fromLatin1(c.mime)) << c.identifier;
        EXPECT_EQ(TypeIdentifier::description(id), QString::fromLatin1(c.description)) << c.identifier;
    }
    // The order counts: jpg comes first and is also the preferred extension checked above.
    EXPECT_EQ(TypeIdentifier::extensions(QStringLiteral("public.jpeg")),
              (QStringList{"jpg", "jpeg", "jpe", "jfif"}));
}

TEST(TypeIdentifierTest, MimeTypesAndAliases)
{
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QStringLiteral("image/jpeg")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QStringLiteral("IMAGE/PNG")), QStringLiteral("public.png"));
    // An alias leads to the same identifier as the main MIME type, though the way back gives
    // image/jpeg.
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QStringLiteral("image/pjpeg")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QStringLiteral("image/x-icon")),
              QStringLiteral("com.microsoft.ico"));
    // Unlike an unknown extension, an unknown MIME type gets no made-up identifier; the result is
    // empty, as it is for a null string.
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QStringLiteral("text/plain")), QString());
    EXPECT_EQ(TypeIdentifier::identifierForMimeType(QString()), QString());
}

TEST(TypeIdentifierTest, PathsByExtensionThenByContent)
{
    QTemporaryDir dir;
    const QString noExtension = dir.filePath(QStringLiteral("picture"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The format is named outright because the file name has no extension from which Qt could
    // choose one.
    ASSERT_TRUE(image.save(noExtension, "PNG"));
    EXPECT_EQ(TypeIdentifier::identifierForPath(noExtension), QStringLiteral("public.png"));

    // The extension decides without reading the file.
    EXPECT_EQ(TypeIdentifier::identifierForPath(dir.filePath(QStringLiteral("absent.JPG"))),
              QStringLiteral("public.jpeg"));
    // With neither an extension nor a file to read, the result is empty and not an error.
    EXPECT_EQ(TypeIdentifier::identifierForPath(dir.filePath(QStringLiteral("absent"))), QString());
    // A hidden name is no extension; an unknown extension falls back to content.
    const QString hiddenPng = dir.filePath(QStringLiteral(".png"));
    ASSERT_TRUE(image.save(hiddenPng, "PNG"));
    EXPECT_EQ(TypeIdentifier::identifierForPath(hiddenPng), QStringLiteral("public.png"));
    const QString oddPng = dir.filePath(QStringLiteral("shot.data1"));
    ASSERT_TRUE(image.save(oddPng, "PNG"));
    // By extension alone this would be dyn.ext.data1. Content that can be recognised goes before
    // that made-up identifier.
    EXPECT_EQ(TypeIdentifier::identifierForPath(oddPng), QStringLiteral("public.png"));
}

TEST(TypeIdentifierTest, ImageIdentifiersAreConcreteImageTypes)
{
    // The list holds types a file can really have. General parents such as public.image and
    // public.heif-standard stay out although images conform to them, and PDF stays out because it
    // does not conform to public.image.
    const QStringList images = TypeIdentifier::imageIdentifiers();
    for (const char* id : {"public.jpeg", "public.heic", "public.avif", "com.adobe.encapsulated-postscript",
                           "com.adobe.illustrator.ai-image", "com.adobe.photoshop-image", "com.nikon.raw-image"})
        EXPECT_TRUE(images.contains(QString::fromLatin1(id))) << id;
    for (const char* id : {"public.image", "public.camera-raw-image", "com.adobe.pdf", "public.heif-standard"})
        EXPECT_FALSE(images.contains(QString::fromLatin1(id))) << id;
}
