// The desktop's applications: which ones open a type and which is its
// default, by the weight of the lists and folders; command lines read and
// expanded without a shell; files handed to a started program exactly as
// they are named.

#include "platform/DesktopApplications.h"
#include "platform/DesktopExec.h"
#include "platform/DesktopKeyFile.h"

#include "FakeDesktopTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using larkspin::test::FakeDesktop;
using platform::DesktopApplication;
using platform::DesktopApplications;
using platform::DesktopExec;

const QString kJpeg = QStringLiteral("image/jpeg");
const QString kPng = QStringLiteral("image/png");

// Keeps the order of the applications, because the tests check the ranking as well as the members.
QStringList ids(const QList<DesktopApplication>& applications)
{
    QStringList list;
    for (const DesktopApplication& application : applications)
        list.append(application.id());
    return list;
}

// Builds a new DesktopApplications for every call, so a list file written just before is taken
// into account. No default gives a null string.
QString defaultId(const QString& type)
{
    const auto application = DesktopApplications().defaultApplicationForMimeType(type);
    return application ? application->id() : QString();
}

// The data folders weigh in the order data, sys0, sys1. The viewers are written in the opposite
// order, so a listing of mine, gallery, viewer can only come from the weight of the folders.
class DesktopApplicationsTest : public ::testing::Test {
protected:
    // Three viewers of JPEG images, one in each data folder, and an editor
    // of PNG images.
    void SetUp() override
    {
        desktop.entry("sys1", QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), kJpeg + ";", QStringLiteral("viewer %F"));
        desktop.entry("sys0", QStringLiteral("gallery.desktop"), QStringLiteral("Gallery"), kJpeg + ";image/gif;",
                      QStringLiteral("gallery %U"));
        desktop.entry("data", QStringLiteral("mine.desktop"), QStringLiteral("Mine"), kJpeg + ";", QStringLiteral("mine %f"));
        desktop.entry("sys1", QStringLiteral("paint.desktop"), QStringLiteral("Paint"), kPng + ";", QStringLiteral("paint %F"));
    }

    FakeDesktop desktop;
};

TEST_F(DesktopApplicationsTest, EntriesOfEarlierDataFoldersComeFirstAndHideLaterOnes)
{
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)),
              (QStringList{"mine.desktop", "gallery.desktop", "viewer.desktop"}));
    EXPECT_EQ(defaultId(kJpeg), QStringLiteral("mine.desktop"));

    // The user's own copy of the viewer no longer opens JPEG images: the
    // system's entry of that id does not count.
    desktop.entry("data", QStringLiteral("viewer.desktop"), QStringLiteral("My Viewer"), kPng + ";", QStringLiteral("viewer %F"));
    // An id belongs to the first folder that has it, even if that entry does not claim the type
    // asked for. So the viewer drops out for JPEG, and for PNG it comes before paint because its
    // entry now lies in "data".
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)), (QStringList{"mine.desktop", "gallery.desktop"}));
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kPng)), (QStringList{"viewer.desktop", "paint.desktop"}));
    EXPECT_EQ(DesktopApplications().applicationForId(QStringLiteral("viewer.desktop")).value().name(), QStringLiteral("My Viewer"));

    // An entry in a subfolder has the folder in its id.
    desktop.entry("sys1", QStringLiteral("suite/photo.desktop"), QStringLiteral("Suite"), kJpeg + ";", QStringLiteral("suite %F"));
    // The slash of the subfolder becomes a dash: suite/photo.desktop has the id
    // suite-photo.desktop.
    EXPECT_TRUE(ids(DesktopApplications().applicationsForMimeType(kJpeg)).contains(QStringLiteral("suite-photo.desktop")));
}

TEST_F(DesktopApplicationsTest, DefaultsByTheWeightOfTheirLists)
{
    // The steps run from the lightest list to the heaviest, and their order matters: each one has
    // to beat all the lists written before it.
    const struct {
        const char* file;
        QByteArray contents;
        const char* expected;
    } steps[] = {
        // The system's list names the viewer.
        {"sys1/applications/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\n", "viewer.desktop"},
        // An earlier data folder's list weighs more; a missing entry is passed over.
        {"sys0/applications/mimeapps.list", "[Default Applications]\nimage/jpeg=gone.desktop;gallery.desktop;\n",
         "gallery.desktop"},
        // The system's config folder weighs more than every data folder.
        {"sysconfig/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\n", "viewer.desktop"},
        // Then the user's list.
        {"config/mimeapps.list", "[Default Applications]\nimage/jpeg=mine.desktop\n", "mine.desktop"},
        // And the user's list for the current desktop before it.
        {"config/testde-mimeapps.list", "[Default Applications]\nimage/jpeg=gallery.desktop\n", "gallery.desktop"},
    };
    for (const auto& step : steps) {
        // Files of earlier steps stay in place. In the second step gone.desktop is not installed,
        // so the next id in the same list, the gallery, is taken instead of falling back to the
        // list in sys1.
        desktop.write(QString::fromLatin1(step.file), step.contents);
        EXPECT_EQ(defaultId(kJpeg), QString::fromLatin1(step.expected)) << step.file;
    }
    // A default is listed first among the applications of its type.
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)).value(0), QStringLiteral("gallery.desktop"));
    // Another desktop's list counts for nothing.
    desktop.setEnv("XDG_CURRENT_DESKTOP", QStringLiteral("Other"));
    // For a desktop named Other, testde-mimeapps.list no longer applies, and the user's general
    // list with mine.desktop is the heaviest one left.
    EXPECT_EQ(defaultId(kJpeg), QStringLiteral("mine.desktop"));
}

TEST_F(DesktopApplicationsTest, AddedAndRemovedAssociations)
{
    // The user adds the painter for JPEG images and takes the gallery away;
    // a lower list cannot bring the gallery back.
    desktop.write(QStringLiteral("config/mimeapps.list"),
                  "[Added Associations]\nimage/jpeg=paint.desktop;\n[Removed Associations]\nimage/jpeg=gallery.desktop;\n");
    // This list lies in the lightest data folder, below the user's list that removes the gallery.
    // The removal also overrules the gallery entry's own MimeType line.
    desktop.write(QStringLiteral("sys1/applications/mimeapps.list"), "[Added Associations]\nimage/jpeg=gallery.desktop;\n");
    // The painter claims only PNG in its entry and gets in through the added association, which
    // ranks ahead of entries that claim the type themselves. The other two follow in the order of
    // their folders.
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)),
              (QStringList{"paint.desktop", "mine.desktop", "viewer.desktop"}));
    // Without an explicit default, the first associated application is it.
    EXPECT_EQ(defaultId(kJpeg), QStringLiteral("paint.desktop"));
    // The file's own type decides for a file.
    const QString photo = desktop.write(QStringLiteral("photo.JPG"), "x");
    // The content is a single letter, so the JPEG type can only come from the file name, and the
    // suffix has to match in capitals too.
    EXPECT_EQ(DesktopApplications().defaultApplicationForFile(photo).value().id(), QStringLiteral("paint.desktop"));
}

TEST_F(DesktopApplicationsTest, TheTypeCacheOfAFolderStandsForItsEntries)
{
    // sys0's cache names the gallery for PNG images (and not for JPEG), and
    // a cached id that is not installed is passed over.
    desktop.write(QStringLiteral("sys0/applications/mimeinfo.cache"),
                  "[MIME Cache]\nimage/png=gallery.desktop;gone.desktop;\n");
    // The gallery's entry claims JPEG and GIF but not PNG, so its place here comes from the cache
    // alone. It precedes paint because sys0 weighs more than sys1.
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kPng)), (QStringList{"gallery.desktop", "paint.desktop"}));
    // The cache has no JPEG line, and the gallery's MimeType is not consulted to make up for it.
    // The folders without a cache still count by their entries.
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)), (QStringList{"mine.desktop", "viewer.desktop"}));
}

TEST_F(DesktopApplicationsTest, EntriesThatCannotRunAreNotApplications)
{
    // Each entry has one reason to be left out: it is hidden, its TryExec program is not found, it
    // has no command, or its command holds characters a shell would act on.
    const struct {
        const char* file;
        QByteArray extra;
        const char* exec;
    } broken[] = {
        {"hidden.desktop", "Hidden=true\n", "hidden %F"},
        {"tryexec.desktop", "TryExec=no-such-program-here\n", "tryexec %F"},
        {"noexec.desktop", "", ""},
        {"hostile.desktop", "", "viewer %f; touch pwned"},
        {"subst.desktop", "", "viewer $(touch pwned) %f"},
        {"backtick.desktop", "", "viewer `touch pwned` %f"},
    };
    // All of them claim JPEG in a folder that outranks the viewer's, so only their defect can keep
    // them out of the list.
    for (const auto& entry : broken)
        desktop.entry("sys0", QString::fromLatin1(entry.file), QStringLiteral("Broken"), kJpeg + ";",
                      QString::fromLatin1(entry.exec), entry.extra);
    // A link entry may name a MIME type as well, but its Type is not Application.
    desktop.write(QStringLiteral("sys0/applications/link.desktop"),
                  "[Desktop Entry]\nType=Link\nName=Link\nMimeType=image/jpeg;\nURL=https://example.com\n");
    EXPECT_EQ(ids(DesktopApplications().applicationsForMimeType(kJpeg)),
              (QStringList{"mine.desktop", "gallery.desktop", "viewer.desktop"}));
    // Named as the default, they are still passed over.
    desktop.write(QStringLiteral("config/mimeapps.list"), "[Default Applications]\nimage/jpeg=hostile.desktop;\n");
    // The default list has no usable id left, so the choice falls to the first associated
    // application.
    EXPECT_EQ(defaultId(kJpeg), QStringLiteral("mine.desktop"));
}

TEST_F(DesktopApplicationsTest, TheEntryReadsItsLocalisedNameAndEscapes)
{
    const QString file = desktop.entry("sys0", QStringLiteral("local.desktop"), QStringLiteral("Photos"), kJpeg + ";",
                                       QStringLiteral("local %F"),
                                       "Name[de]=Fotos\nName[de_AT]=Fotos AT\nIcon=/no/such/icon.png\nComment=a\\sb\n");
    // The encoding after the dot is dropped and the most exact name wins. For de_CH there is no
    // name of its own, so Name[de] is used, and French falls back to the plain Name.
    EXPECT_EQ(DesktopApplication::fromDesktopFile(file, {}, QStringLiteral("de_AT.UTF-8")).value().name(), QStringLiteral("Fotos AT"));
    EXPECT_EQ(DesktopApplication::fromDesktopFile(file, {}, QStringLiteral("de_CH")).value().name(), QStringLiteral("Fotos"));
    EXPECT_EQ(DesktopApplication::fromDesktopFile(file, {}, QStringLiteral("fr_FR")).value().name(), QStringLiteral("Photos"));
    // An icon path without a file behind it gives a null icon and does not spoil the entry.
    EXPECT_TRUE(DesktopApplication::fromDesktopFile(file).value().icon().isNull());
    const platform::DesktopKeyFile keys = platform::DesktopKeyFile::load(file);
    // The file holds a\sb, in which \s is the key file escape for a space.
    EXPECT_EQ(keys.stringValue(QStringLiteral("Desktop Entry"), QStringLiteral("Comment")), QStringLiteral("a b"));
    // The text is a\;b;c\\;;d once C++ has read it. An escaped semicolon stays inside its item, a
    // doubled backslash becomes one and leaves the next semicolon as a separator, and the empty
    // item between two separators is dropped.
    EXPECT_EQ(platform::DesktopKeyFile::splitList(QStringLiteral("a\\;b;c\\\\;;d")), (QStringList{"a;b", "c\\", "d"}));
}

// ---- Command lines ----------------------------------------------------------------------------------

TEST(DesktopExecTest, FieldCodesExpandIntoWholeArguments)
{
    // The name is full of characters that a shell, the quoting rules or the field codes could act
    // on. Each expansion must still carry it as one argument, and its percent sign must not be
    // read as a code again.
    const QString odd = QStringLiteral("/photos/a b/it's \"q\" 100% $(x) `y`;.jpg");
    const QString plain = QStringLiteral("/photos/two.jpg");
    const QString oddUrl = QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded);
    // The icon, the name and the entry's path fill in %i, %c and %k; %i expands to two arguments,
    // --icon and the icon's name.
    const DesktopExec::Context context{QStringLiteral("viewer-icon"), QStringLiteral("Viewer"),
                                       QStringLiteral("/apps/viewer.desktop")};
    const struct {
        const char* exec;
        // The paths may be empty, and then a file code simply vanishes: "viewer 100%% %d %m %f"
        // leaves viewer and 100%, with %% read as a percent sign and %d and %m dropped.
        QStringList paths;
        // A list of command lines, because %f and %u take one file each: two paths give two lines,
        // where %F gives one line with both. Without a file code there is one line and the path is
        // not added. In quotes, %f stays literal text and "" stays an empty argument.
        QList<QStringList> expected;
    } cases[] = {
        {"viewer %F", {odd, plain}, {{"viewer", odd, plain}}},
        {"viewer %f", {odd, plain}, {{"viewer", odd}, {"viewer", plain}}},
        {"viewer --open=%f", {odd}, {{"viewer", "--open=" + odd}}},
        {"viewer %U", {odd}, {{"viewer", oddUrl}}},
        {"viewer %u", {odd, plain}, {{"viewer", oddUrl}, {"viewer", QUrl::fromLocalFile(plain).toString()}}},
        {"viewer %i --title %c %k", {}, {{"viewer", "--icon", "viewer-icon", "--title", "Viewer", "/apps/viewer.desktop"}}},
        {"viewer 100%% %d %m %f", {}, {{"viewer", "100%"}}},
        {"viewer", {odd}, {{"viewer"}}},
        {"\"/opt/my app/viewer\" \"--x=a \\\"b\\\" \\$c \\\\ \\`d\\`\" \"%f\" \"\" %F", {odd},
         {{"/opt/my app/viewer", "--x=a \"b\" $c \\ `d`", "%f", "", odd}}},
        {"  viewer\t--a   --b  ", {}, {{"viewer", "--a", "--b"}}},
    };
    for (const auto& c : cases) {
        const std::optional<DesktopExec> line = DesktopExec::parse(QString::fromUtf8(c.exec));
        // The next check dereferences the line, so the test has to stop here when parsing fails.
        ASSERT_TRUE(line.has_value()) << c.exec;
        EXPECT_EQ(line->commandLines(c.paths, context), c.expected) << c.exec;
    }
}

TEST(DesktopExecTest, LinesAShellWouldReadOtherwiseAreRefused)
{
    // Three kinds of lines are refused as a whole, not repaired. Some have reserved characters
    // outside quotes, or unescaped ones, an unknown escape or a missing end inside them. Others
    // misuse codes: a file code as the program, two file codes, %F within a longer argument where
    // --open=%f would do, an unknown code or a lone percent sign. The last are blank lines.
    for (const char* exec : {"viewer %f; rm -rf ~", "viewer $(touch pwned)", "viewer `touch pwned`",
                             "viewer \"$(touch pwned)\"", "viewer \"`id`\"", "viewer | tee log", "viewer > out",
                             "viewer 'a b'", "viewer a\\ b", "viewer ~/x", "viewer *.jpg", "viewer \"open",
                             "viewer \"\\n\"", "%f", "%F viewer", "viewer %F %U", "viewer %f %f", "viewer --x=%F",
                             "viewer %z", "viewer 100%", "", "   "}) {
        EXPECT_FALSE(DesktopExec::parse(QString::fromUtf8(exec)).has_value()) << exec;
    }
}

// ---- Starting programs ------------------------------------------------------------------------------

TEST_F(DesktopApplicationsTest, AStartedProgramGetsThePathsAsTheyAre)
{
    desktop.recorder(QStringLiteral("record"));
    const QString odd = desktop.write(QStringLiteral("photos/a b/it's \"q\" 100% $(touch pwned) `touch pwned`;.jpg"), "x");
    const QString plain = desktop.write(QStringLiteral("photos/two.jpg"), "x");
    // Path makes photos the working folder of the started program, so a command substitution run
    // by a shell would leave its file "pwned" there.
    const QString many = desktop.entry("sys0", QStringLiteral("many.desktop"), QStringLiteral("Many"), kJpeg + ";",
                                       QStringLiteral("record --many %F"), "Path=" + desktop.path("photos").toUtf8() + "\n");
    // This entry sets no Path, which is why the test's own working folder is checked for "pwned"
    // as well.
    const QString one = desktop.entry("sys0", QStringLiteral("one.desktop"), QStringLiteral("One"), kJpeg + ";",
                                      QStringLiteral("record --one %f"));

    QString error;
    ASSERT_TRUE(DesktopApplication::fromDesktopFile(many).value().open({odd, plain}, &error)) << error.toStdString();
    // The program runs on its own after open() returns, so its record has to be waited for. %F
    // makes one start with both paths.
    EXPECT_EQ(desktop.waitForRecords(QStringLiteral("record"), 1), (QList<QStringList>{{"--many", odd, plain}}));
    ASSERT_TRUE(DesktopApplication::fromDesktopFile(one).value().open({odd, plain}, &error)) << error.toStdString();
    // The count includes the earlier start: one record of many.desktop and two of one.desktop,
    // which starts once for each path because of %f.
    QList<QStringList> records = desktop.waitForRecords(QStringLiteral("record"), 3);
    // The two starts of one.desktop run side by side and may record in either order.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (QList<QStringList>{{"--many", odd, plain}, {"--one", odd}, {"--one", plain}}));
    // Nothing was run but the program.
    EXPECT_FALSE(QFileInfo::exists(desktop.path("photos/pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));

    // An executable is handed the paths; a missing program is a failure.
    const auto executable = DesktopApplication::atPath(desktop.path("bin/record"));
    ASSERT_TRUE(executable.has_value());
    EXPECT_EQ(executable->name(), QStringLiteral("record"));
    // An executable has no Exec line to expand: its full path comes first and the files follow as
    // arguments.
    EXPECT_EQ(executable->commandLines({odd}), (QList<QStringList>{{desktop.path("bin/record"), odd}}));
    const QString missing = desktop.entry("sys0", QStringLiteral("missing.desktop"), QStringLiteral("Missing"),
                                          kJpeg + ";", QStringLiteral("no-such-program-here %F"));
    // The entry loads although its program does not exist, because it has no TryExec line. The
    // failure comes only from open(), and its message names the program.
    EXPECT_FALSE(DesktopApplication::fromDesktopFile(missing).value().open({plain}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-program-here"))) << error.toStdString();
    EXPECT_FALSE(DesktopApplication::atPath(plain).has_value()); // not executable
}

TEST_F(DesktopApplicationsTest, ThisProgramIsKnownByItsEntryAndItsExecutable)
{
    // This entry is recognised by its id alone, as its command does not name the running test
    // program.
    const QString own = desktop.entry("sys0", QString::fromLatin1(DesktopApplications::ownDesktopId),
                                      QStringLiteral("Larkspin"), kJpeg + ";", QStringLiteral("larkspin %F"));
    // Here the id says nothing and the command decides, since it starts the running executable.
    // The quotes keep a path with spaces in one piece.
    const QString self = desktop.entry("sys1", QStringLiteral("self.desktop"), QStringLiteral("Self"), kJpeg + ";",
                                       QLatin1Char('"') + QCoreApplication::applicationFilePath() + QStringLiteral("\" %F"));
    const DesktopApplications applications;
    EXPECT_TRUE(DesktopApplications::isThisProgram(applications.applicationAtPath(own).value()));
    EXPECT_TRUE(DesktopApplications::isThisProgram(applications.applicationAtPath(self).value()));
    EXPECT_TRUE(DesktopApplications::isThisProgram(applications.applicationAtPath(QCoreApplication::applicationFilePath()).value()));
    EXPECT_FALSE(DesktopApplications::isThisProgram(applications.applicationForId(QStringLiteral("viewer.desktop")).value()));
    // otherApplicationAtPath() answers like applicationAtPath() but leaves this program out,
    // whether it is given by its entry or by its executable. Another application still comes
    // through, with the id that its place below the applications folder gives it.
    EXPECT_FALSE(applications.otherApplicationAtPath(own).has_value());
    EXPECT_FALSE(applications.otherApplicationAtPath(QCoreApplication::applicationFilePath()).has_value());
    EXPECT_EQ(applications.otherApplicationAtPath(desktop.path("sys1/applications/viewer.desktop")).value().id(),
              QStringLiteral("viewer.desktop"));
}

} // namespace
