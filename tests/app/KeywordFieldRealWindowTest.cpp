// The keyword field of the info pane in the program's real window, typed
// into as a user types: every keyword ended by Return (or a press outside
// the open completion list) is one of its own in the photo's file, in its
// XMP subject and its IPTC keywords alike, whether the list of known
// keywords was open or not, and whatever it offered.
#include "RealWindowSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using larkspin::test::waitUntil;

// The keywords of the file at `path`: its XMP subject, then its IPTC
// keywords, as the tool reads them ("|" between keywords).
QString fileKeywords(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-G1"),
                                            QStringLiteral("-XMP-dc:Subject"), QStringLiteral("-IPTC:Keywords"), path});
    if (!tool.waitForFinished(20000))
        return QStringLiteral("(no answer)");
    const QJsonObject read = QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
    QStringList places;
    for (const char* tag : {"XMP-dc:Subject", "IPTC:Keywords"}) {
        const QJsonValue value = read.value(QLatin1String(tag));
        QStringList keywords;
        for (const QJsonValue& keyword : value.isArray() ? value.toArray() : QJsonArray{value})
            if (!keyword.isUndefined())
                keywords << keyword.toVariant().toString();
        places << QStringLiteral("%1 %2").arg(QLatin1String(tag), keywords.join(QLatin1Char('|')));
    }
    return places.join(QStringLiteral("; "));
}

QString bothPlaces(const QString& keywords)
{
    return QStringLiteral("XMP-dc:Subject %1; IPTC:Keywords %1").arg(keywords);
}

// Where the screen shows the tokens of a keyword field: the pixels of
// their fill.
QRect tokensOnScreen(const QImage& screen)
{
    const QRgb fill = qRgb(214, 228, 250);
    QRect found;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) == fill)
                found |= QRect(x, y, 1, 1);
    return found;
}

class KeywordFieldRealWindow : public larkspin::test::RealWindowFixture {};

// One photo knows "Gamma" and "Zeta"; in the other's field: "Gamma" (the
// list offers the known one) and Return, "Eta" (the list offers "Zeta")
// and Return, "Delta" and Return, then "Ze" with the offer highlighted and
// a click on the photo: each is a keyword of its own, none joined to
// another.
TEST_F(KeywordFieldRealWindow, EachKeywordEndedIsOneOfItsOwnInTheFile)
{
    const QString walk = pictures + QStringLiteral("/Walk");
    ASSERT_TRUE(QDir().mkpath(walk));
    for (const auto& [name, colour] : {std::pair{"a.jpg", Qt::darkYellow}, std::pair{"b.jpg", Qt::darkCyan}}) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(walk + QLatin1Char('/') + QLatin1String(name), "JPEG"));
    }
    const QString known = walk + QStringLiteral("/a.jpg");
    const QString other = walk + QStringLiteral("/b.jpg");
    ASSERT_EQ(QProcess::execute(QStringLiteral("exiftool"),
                                {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                 QStringLiteral("-Keywords=Gamma"), QStringLiteral("-Keywords=Zeta"),
                                 QStringLiteral("-XMP-dc:Subject=Gamma"), QStringLiteral("-XMP-dc:Subject=Zeta"), known}),
              0);

    start({walk});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForTitle(largeView(1, 2, QStringLiteral("a.jpg")))) << keepScreen("shown");
    // The known photo's tokens show where the field is; the other photo's
    // field is there too, empty.
    QRect tokens;
    ASSERT_TRUE(waitUntil([&] { return (tokens = tokensOnScreen(screen("known"))).width() > 40; }, 20000))
        << keepScreen("no-tokens");
    const QPoint inField(tokens.right() + 40, tokens.center().y());
    ASSERT_TRUE(press({QStringLiteral("Right")}));
    ASSERT_TRUE(waitForTitle(largeView(2, 2, QStringLiteral("b.jpg")))) << keepScreen("other");
    ASSERT_TRUE(click(inField));

    const struct {
        const char* typed;
        QStringList keys; // what ends it
        const char* written;
    } steps[] = {
        {"Gamma", {QStringLiteral("Return")}, "Gamma"},
        {"Eta", {QStringLiteral("Return")}, "Gamma|Eta"},
        {"Delta", {QStringLiteral("Return")}, "Gamma|Eta|Delta"},
        {"Ze", {QStringLiteral("Down")}, "Gamma|Eta|Delta|Zeta"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        ASSERT_TRUE(type(QLatin1String(step.typed)));
        ASSERT_TRUE(press(step.keys));
        if (step.keys == QStringList{QStringLiteral("Down")}) {
            screen("offer-highlighted");
            // A press on the photo, outside the list.
            ASSERT_TRUE(click(QPoint(300, 300)));
        }
        const QString wanted = bothPlaces(QLatin1String(step.written));
        EXPECT_TRUE(waitUntil([&] { return fileKeywords(other) == wanted; }, 20000))
            << fileKeywords(other).toStdString() << keepScreen(std::string("after-") + step.typed);
    }
    EXPECT_EQ(fileKeywords(known), bothPlaces(QStringLiteral("Gamma|Zeta")));
}

} // namespace
