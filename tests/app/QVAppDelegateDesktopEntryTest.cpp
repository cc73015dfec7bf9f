// The desktop entry through which a file manager's "Open With" reaches the
// program: it offers Larkspin for folders and every type the readers open.
#include "platform/TypeIdentifier.h"
#include "scan/QVImageImporterManager.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The macro must expand to a string literal, since it is joined to "/resources/" at compile time;
// the files are read from the source tree, not from an installed copy.
QString resource(const QString& relative) { return QStringLiteral(LARKSPIN_SOURCE_DIR "/resources/") + relative; }

// A file that cannot be opened fails the expectation here and yields an empty map, so the caller's
// checks then fail too.
QMap<QString, QString> desktopEntry()
{
    QMap<QString, QString> entry;
    QFile file(resource(QStringLiteral("larkspin.desktop")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Each group header switches collecting on or off, so an Exec in a later group cannot
        // replace the main one. Values are cut at the first "=" only: "A=b=c" gives "A" and "b=c".
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')))
            entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return entry;
}

} // namespace

TEST(DesktopEntry, OffersEveryReadableTypeAndFolders)
{
    const QMap<QString, QString> entry = desktopEntry();
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("larkspin %F"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QStringLiteral("larkspin"));
    EXPECT_TRUE(QFileInfo::exists(resource(QStringLiteral("icons/larkspin.svg"))));

    // The list may end in ";", which would otherwise add an empty entry.
    const QStringList listed = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(listed.contains(QStringLiteral("inode/directory")));
    QVImageImporterManager registry;
    QStringList missing;
    for (const QString& type : registry.supportImageTypes()) {
        const QString mime = platform::TypeIdentifier::mimeType(type);
        // Types without a MIME name cannot be listed and are passed over; types sharing one are
        // reported once.
        if (!mime.isEmpty() && !listed.contains(mime) && !missing.contains(mime))
            missing.append(mime);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
}
