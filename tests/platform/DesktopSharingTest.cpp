// The desktop picture per desktop and the sharing services, against fake
// desktop programs on PATH that record their arguments.
#include "platform/DesktopPicture.h"
#include "platform/SharingService.h"
#include "platform/FakeDesktopTestSupport.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using platform::DesktopPicture;
using platform::SharingService;
using Desktop = DesktopPicture::Desktop;
using larkspin::test::FakeDesktop;

// The path holds a space, both kinds of quote, a backslash and non-ASCII letters, so that each
// layer it passes through has something to escape: a GVariant literal, a script string, a URI.
const QString kPicture = QStringLiteral("/photos/it's a \"test\" \\ ünï.jpg");
// In the URI the apostrophe stays as it is, while the double quote becomes %22, the backslash %5C
// and ü the two UTF-8 bytes %C3%BC.
const QString kUri = QStringLiteral("file:///photos/it's%20a%20%22test%22%20%5C%20%C3%BCn%C3%AF.jpg");

// The name may be a colon-separated list, as in XDG_CURRENT_DESKTOP: "ubuntu:GNOME" is matched by
// its second entry. An unknown or empty name gives Other.
TEST(DesktopPictureTest, DesktopsByTheirNames)
{
    const std::pair<const char*, Desktop> cases[] = {
        {"GNOME", Desktop::Gnome},         {"ubuntu:GNOME", Desktop::Gnome}, {"Budgie:GNOME", Desktop::Gnome},
        {"X-Cinnamon", Desktop::Cinnamon}, {"KDE", Desktop::Plasma},         {"XFCE", Desktop::Xfce},
        {"sway", Desktop::Other},          {"", Desktop::Other},
    };
    for (const auto& [names, desktop] : cases)
        EXPECT_EQ(DesktopPicture::desktopNamed(QString::fromLatin1(names)), desktop) << names;
}

TEST(DesktopPictureTest, GsettingsDesktopsGetTheLightAndDarkPictureAsArguments)
{
    // With false, the user's own config and data folders stay as they are; the fake bin folder
    // still comes first on PATH, so its gsettings wins over an installed one.
    FakeDesktop programs(false);
    for (const auto& [desktop, schema] : {std::pair{Desktop::Gnome, "org.gnome.desktop.background"},
                                          std::pair{Desktop::Cinnamon, "org.cinnamon.desktop.background"}}) {
        programs.recorder(QStringLiteral("gsettings"));
        QString error;
        ASSERT_TRUE(DesktopPicture::setDesktopImage(kPicture, desktop, &error)) << error.toStdString();
        const QList<QStringList> runs = programs.records(QStringLiteral("gsettings"));
        // Both passes record into the same folder, which is not emptied between them. The second
        // pass therefore sees the first one's runs too, and the checks count from the end of the
        // list.
        ASSERT_GE(runs.size(), 2);
        // The URI as one GVariant string literal, its quote escaped.
        QString literal = kUri;
        // The apostrophe is the one character left in the URI that would end a single-quoted
        // literal, so "it's" becomes "it\'s" before the outer quotes are added.
        literal.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        literal = QLatin1Char('\'') + literal + QLatin1Char('\'');
        EXPECT_EQ(runs[runs.size() - 2],
                  (QStringList{"set", QString::fromLatin1(schema), "picture-uri", literal}));
        EXPECT_EQ(runs.last(), (QStringList{"set", QString::fromLatin1(schema), "picture-uri-dark", literal}));
    }
}

TEST(DesktopPictureTest, FailuresAndOtherDesktopsGiveATextForTheUser)
{
    FakeDesktop programs(false);
    QString error;
    // The picture refused: the reason is told and nothing more is run.
    programs.recorder(QStringLiteral("gsettings"), {}, 1);
    EXPECT_FALSE(DesktopPicture::setDesktopImage(kPicture, Desktop::Gnome, &error));
    EXPECT_TRUE(error.contains(QLatin1String("refused"))) << error.toStdString();
    // Two settings are written on success, so one record shows that the first failure ended the
    // sequence.
    EXPECT_EQ(programs.records(QStringLiteral("gsettings")).size(), 1);
    EXPECT_FALSE(DesktopPicture::setDesktopImage(kPicture, Desktop::Other, &error));
    EXPECT_FALSE(error.isEmpty());
    // This replaces PATH instead of extending it, so neither the fake nor an installed
    // xfconf-query can be found. Every setEnv saves the previous value and the destructor undoes
    // them in reverse, which brings back the original PATH.
    programs.setEnv("PATH", QStringLiteral("/nonexistent"));
    // Cleared so that the program name looked for below must come from the Xfce call.
    error.clear();
    EXPECT_FALSE(DesktopPicture::setDesktopImage(kPicture, Desktop::Xfce, &error));
    EXPECT_TRUE(error.contains(QLatin1String("xfconf-query"))) << error.toStdString();
}

TEST(DesktopPictureTest, XfceSetsEveryMainScreenBackdrop)
{
    FakeDesktop programs(false);
    // Of the four listed properties two qualify: image-style is not a picture, and screen1 is not
    // the main screen.
    programs.recorder(QStringLiteral("xfconf-query"), "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                                                 "/backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
                                                 "/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n"
                                                 "/backdrop/screen1/monitor0/workspace0/last-image\n");
    QString error;
    ASSERT_TRUE(DesktopPicture::setDesktopImage(kPicture, Desktop::Xfce, &error)) << error.toStdString();
    const QList<QStringList> runs = programs.records(QStringLiteral("xfconf-query"));
    // One run to list the properties and one for each of the two that qualify.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0], (QStringList{"-c", "xfce4-desktop", "-l"}));
    EXPECT_EQ(runs[1], (QStringList{"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorHDMI-1/workspace0/last-image",
                                    "-s", kPicture}));
    // Index 3 is the property path, after "-c", the channel and "-p".
    EXPECT_EQ(runs[2][3], QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace1/last-image"));
    // With none listed, the first monitor's is made.
    EXPECT_EQ(DesktopPicture::xfceCommands(kPicture, {}).value(0).arguments,
              (QStringList{"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image", "-n", "-t",
                           "string", "-s", kPicture}));
}

TEST(DesktopPictureTest, ThePlasmaScriptCarriesTheUriAsOneStringLiteral)
{
    const QString script = DesktopPicture::plasmaScript(kPicture);
    // The quote and backslash are already percent-encoded in kUri, so the replace finds nothing
    // and the expected literal is the plain URI in double quotes. A copy is used because replace
    // works in place and kUri is const.
    EXPECT_TRUE(script.startsWith(QStringLiteral("var uri = \"") + QString(kUri).replace(QLatin1Char('"'), QStringLiteral("\\\""))
                                  + QStringLiteral("\";\n")))
        << script.toStdString();
    EXPECT_TRUE(script.contains(QLatin1String("d.writeConfig(\"Image\", uri);")));
}

TEST(SharingServiceTest, EmailAttachesEveryFileAsItsOwnArgument)
{
    EXPECT_EQ(SharingService::sharingServicesForItems({}).size(), 0);
    {
        FakeDesktop programs(false);
        // The bin folder is empty here, and as the whole of PATH it hides any xdg-email the
        // machine has. The inner block ends this object first, so the next one extends the
        // restored PATH.
        programs.setEnv("PATH", programs.path("bin")); // no xdg-email
        QStringList names;
        for (const auto& service : SharingService::sharingServicesForItems({QStringLiteral("/a.jpg")}))
            names << service->name();
        EXPECT_EQ(names, (QStringList{"clipboard", "filemanager"}));
    }
    FakeDesktop withMail(false);
    withMail.recorder(QStringLiteral("xdg-email"));
    const auto services = SharingService::sharingServicesForItems({QStringLiteral("/a.jpg")});
    ASSERT_EQ(services.size(), 3);
    EXPECT_EQ(services[0]->name(), QStringLiteral("email"));
    EXPECT_EQ(services[0]->title(), QStringLiteral("Email…"));

    // The second name has a semicolon, spaces and a tilde, which a shell would act on. It arrives
    // unchanged if it is passed as an argument and not as part of a command line.
    const QStringList files{QStringLiteral("/p/one.jpg"), QStringLiteral("/p/--two; rm -rf ~.jpg")};
    QStringList shared;
    // The first callback takes the shared paths, the second the failure; either may be left empty.
    services[0]->performWithItems(files, {[&](const QStringList& paths) { shared = paths; }, {}});
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !shared.isEmpty(); }));
    EXPECT_EQ(shared, files);
    // A single run carries both files, each behind an --attach of its own.
    EXPECT_EQ(withMail.records(QStringLiteral("xdg-email")),
              (QList<QStringList>{{"--attach", files[0], "--attach", files[1]}}));

    // A mail program that refuses fails the share with its reason.
    withMail.recorder(QStringLiteral("xdg-email"), {}, 3);
    QString failure;
    services[0]->performWithItems(files, {{}, [&](const QStringList&, const QString& error) { failure = error; }});
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return !failure.isEmpty(); }));
    EXPECT_TRUE(failure.contains(QLatin1String("refused"))) << failure.toStdString();
}

TEST(SharingServiceTest, TheClipboardSharesUntilSomethingElseTakesItsPlace)
{
    const auto service = SharingService::sharingServiceNamed(QStringLiteral("clipboard"));
    ASSERT_TRUE(service);
    const QStringList files{QStringLiteral("/p/one.jpg"), QStringLiteral("/p/two two.jpg")};
    // Counted, not just flagged, so that a second report for the same share would show.
    int shares = 0;
    service->performWithItems(files, {[&](const QStringList& paths) {
                                          EXPECT_EQ(paths, files);
                                          ++shares;
                                      },
                                      {}});
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The contents are read straight after the call, with no event loop in between, so the service
    // must have set them before returning.
    const QMimeData* data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])}));
    // The first line names the operation and the URIs follow, one per line, with no newline after
    // the last; the space in the second name is %20.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\nfile:///p/one.jpg\nfile:///p/two%20two.jpg"));
    // Pending events are delivered first, so that a report queued too early would be counted by
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(shares, 0);
    clipboard->setText(QStringLiteral("something else"));
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return shares == 1; }));
    // By now the clipboard holds foreign text, so a further change has nothing to do with the
    // share and must leave the count at 1.
    clipboard->setText(QStringLiteral("and more"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shares, 1);
}

} // namespace
