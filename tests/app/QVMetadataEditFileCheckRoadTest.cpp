// Ratings and keywords written into files that the tool cannot rewrite as
// asked, through the started program and the real tool: what the alert
// says, what the catalogue shows and what the file says agree. A file the
// tool leaves saying the old value (an XMP packet whose namespace URI the
// tool "fixes" and then will not write, with or without an EXIF rating
// beside it), one it may not replace, one it rewrites though it is
// read-only: the catalogue shows the value the file gives other programs,
// and only where that is not the value asked for does an alert name the
// photo, with what the file says and the tool's words.
#include "QVMetadataEditRoadTestSupport.h"

#include "platform/Localized.h"

#include <cstdio>

#include <sys/stat.h>

using namespace larkspin::test;

namespace {

// An XMP packet as a desktop photo program writes it: its rating and
// rating percent in descriptions of their own, the percent twice under
// two spellings of the namespace's URI (the tool takes the second for the
// first and then refuses to rewrite the packet), and the Dublin Core
// properties `dublinCore` in a description of their own.
QByteArray xmpWithAWrongNamespaceUri(const QByteArray& dublinCore = {})
{
    const QByteArray about = "rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\"";
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description " + about + " xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\">"
           "<MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>"
           "<rdf:Description " + about + " xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\">"
           "<MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>"
           "<rdf:Description " + about + " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
           "<xmp:Rating>4</xmp:Rating></rdf:Description>"
        + (dublinCore.isEmpty() ? QByteArray()
                                : "<rdf:Description " + about + " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                 + dublinCore + "</rdf:Description>")
        + "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
}

// The packet put into the JPEG at `file` as its first segment.
void insertXmp(const QString& file, const QByteArray& packet)
{
    QByteArray bytes = fileBytes(file);
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8"));
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
    const qsizetype length = payload.size() + 2;
    ASSERT_LT(length, 0x10000);
    bytes.insert(2, QByteArray("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + payload);
    ASSERT_TRUE(writeBytes(file, bytes));
}

class MetadataEditFileCheckRoadTest : public MetadataEditRoadFixture {
protected:
    // The keywords the catalogue holds for the photo, in order.
    QStringList catalogueKeywords(const QString& name) const
    {
        QStringList names;
        for (const QString& id : column(name, "Tag").toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << db().tagWithTagId(id.toLongLong());
        return names;
    }
    // The tool's read of `tag` ("-IPTC:Keywords") in the file, as a list of
    // texts.
    QStringList fileTexts(const QString& name, const char* tag) const
    {
        const QString key = QString::fromLatin1(tag).section(QLatin1Char(':'), -1);
        const QVariant value =
            delegate->exifToolManager()->propertyWithFilePath(file(name), {QString::fromLatin1(tag)}).toMap().value(key);
        QStringList texts;
        for (const QVariant& text : value.metaType().id() == QMetaType::QVariantList ? value.toList()
                                                                                     : QVariantList{value})
            if (text.isValid())
                texts << text.toString();
        return texts;
    }
};

} // namespace

// Ctrl+2 on each photo in turn: where the file says 2 afterwards, no alert
// and the catalogue says 2; elsewhere one alert names the photo, what the
// file holds and the tool's words, and the catalogue says what the file
// says as the tool's own "-Rating" reads it.
TEST_F(MetadataEditFileCheckRoadTest, ARatingIsToldAsWrittenOnlyWhereTheFileSaysItAndTheCatalogueShowsWhatItSays)
{
    const QString uriWarning = QStringLiteral("Fixed incorrect URI for xmlns:MicrosoftPhoto");
    const struct Case {
        const char* name;
        const char* why;
        // What the tool's "-Rating" reads after the edit, and the words the
        // alert holds ("" for no alert).
        int fileSays;
        QStringList told;
    } cases[] = {
        {"xmp.jpg", "an XMP packet the tool leaves as it was", 4, {uriWarning, QStringLiteral("XMP-xmp:Rating holds 4")}},
        {"exif-and-xmp.jpg", "an EXIF rating beside that XMP: the EXIF one is rewritten, the XMP one stays", 4,
         {uriWarning, QStringLiteral("XMP-xmp:Rating holds 4")}},
        {"read-only.jpg", "a read-only file, which the tool replaces", 2, {}},
        {"immutable.jpg", "a file that cannot be replaced, rated 5 since the scan", 5,
         {QStringLiteral("Renaming temporary file")}},
    };
    ignoreDiskEvents = true;
    QStringList names;
    for (const Case& c : cases)
        names << QString::fromLatin1(c.name);
    startWithPhotos(names, {5}, [&](const QString& photo) {
        if (photo.endsWith(QLatin1String("exif-and-xmp.jpg"))) {
            ASSERT_TRUE(exifTool(photo, {QStringLiteral("-EXIF:Rating=4"), QStringLiteral("-EXIF:RatingPercent=63")}));
        }
        if (photo.endsWith(QLatin1String("xmp.jpg")))
            insertXmp(photo, xmpWithAWrongNamespaceUri());
        if (photo.endsWith(QLatin1String("read-only.jpg")))
            ::chmod(QFile::encodeName(photo).constData(), 0444);
    });
    // Rated 5 by another program while the program runs.
    ASSERT_TRUE(exifTool(file(QStringLiteral("immutable.jpg")), {QStringLiteral("-Rating=5")}));
    const ImmutableFile immutable(file(QStringLiteral("immutable.jpg")));

    AlertAnswerer alerts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.why);
        const QString name = QString::fromLatin1(c.name);
        if (name == QLatin1String("immutable.jpg") && !immutable.isSet()) {
            std::printf("(no immutable file here: %s left out)\n", c.name);
            continue;
        }
        const qsizetype alertsBefore = alerts.texts.size();
        select({name});
        trigger(12);
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 30000));
        EXPECT_EQ(fileValue(file(name), "-Rating").toInt(), c.fileSays);
        EXPECT_EQ(column(name, "FileStars").toInt(), c.fileSays);
        EXPECT_EQ(iptc(name, "StarRating").toInt(), c.fileSays);
        EXPECT_EQ(photo(name)->star(), quint64(c.fileSays));
        if (c.told.isEmpty()) {
            EXPECT_EQ(alerts.texts.size(), alertsBefore) << alerts.informativeTexts.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(alerts.texts.size(), alertsBefore + 1);
        EXPECT_EQ(alerts.texts.last(), platform::localizedFormat(QStringLiteral("FailedWriteRatingOne"), file(name)));
        for (const QString& words : c.told)
            EXPECT_TRUE(alerts.informativeTexts.last().contains(words))
                << alerts.informativeTexts.last().toStdString() << "\nlacks: " << words.toStdString();
    }
}

// Keywords into a file whose XMP the tool will not rewrite: its IPTC
// keywords take them, its XMP subject keeps the old one; the alert says so
// and the catalogue shows the keywords the file's IPTC holds, which are the
// ones read first. A file that takes them is told as written.
TEST_F(MetadataEditFileCheckRoadTest, KeywordsAreToldAsWrittenOnlyWhereBothPlacesOfTheFileSayThem)
{
    startWithPhotos({"plain.jpg", "xmp.jpg"}, {5}, [&](const QString& photo) {
        if (photo.endsWith(QLatin1String("xmp.jpg")))
            insertXmp(photo,
                      xmpWithAWrongNamespaceUri("<dc:subject><rdf:Bag><rdf:li>Old</rdf:li></rdf:Bag></dc:subject>"));
    });
    AlertAnswerer alerts;
    const QStringList keywords{QStringLiteral("Gamma"), QStringLiteral("Delta")};

    select({"plain.jpg"});
    controller()->tagChanged(keywords);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 30000));
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.informativeTexts.join('\n').toStdString();
    EXPECT_EQ(fileTexts(QStringLiteral("plain.jpg"), "-IPTC:Keywords"), keywords);
    EXPECT_EQ(fileTexts(QStringLiteral("plain.jpg"), "-XMP:Subject"), keywords);
    EXPECT_EQ(catalogueKeywords(QStringLiteral("plain.jpg")), keywords);

    select({"xmp.jpg"});
    controller()->tagChanged(keywords);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 30000));
    EXPECT_EQ(fileTexts(QStringLiteral("xmp.jpg"), "-IPTC:Keywords"), keywords);
    EXPECT_EQ(fileTexts(QStringLiteral("xmp.jpg"), "-XMP:Subject"), QStringList{QStringLiteral("Old")});
    EXPECT_EQ(catalogueKeywords(QStringLiteral("xmp.jpg")), keywords);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts.last(), platform::localizedFormat(QStringLiteral("FailedWriteTagOne"), file("xmp.jpg")));
    EXPECT_TRUE(alerts.informativeTexts.last().contains(QStringLiteral("XMP-dc:Subject holds “Old”")))
        << alerts.informativeTexts.last().toStdString();
}
