/*
 * Checks how commands reach a long-lived exiftool process and how its answers are told apart. An
 * argument is first judged by whether one line of an argument file can carry it; a command is then
 * text whose last lines make the tool print a numbered ready line on each output stream, and
 * takeCommandOutput cuts the streams at those lines. These steps are tested on plain strings,
 * without a tool. The last test sends two commands through one real process and is skipped when no
 * tool is found.
 */
#include "scan/QVExifToolProcess.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Process = QVExifToolProcess;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(QVExifToolProcessTest, OnlyArgumentsALineCarriesAsTheyAreGoThroughTheArgumentFile)
{
    // An argument file holds one argument per line, so a line break would split an argument in
    // two, and exiftool drops leading white space, empty lines and lines starting with #. No shell
    // reads the file, so quotes and $( ) pass as they are, and a # further in is plain text.
    const struct {
        const char* argument;
        bool safe;
    } cases[] = {
        {"/p/a b.jpg", true},          {"-Keywords=café", true}, {"/p/$(x);'\".jpg", true},
        {"/p/ends in space ", true},   {"-XMP-dc:Subject=#tag", true},
        {"", false},                   {"/p/line\nbreak.jpg", false}, {"/p/return\r.jpg", false},
        {" leading space", false},     {"\tleading tab", false},      {"#comment", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Process::isLineSafe(u(c.argument)), c.safe) << c.argument;
}

TEST(QVExifToolProcessTest, ACommandEndsAtItsOwnReadyLines)
{
    EXPECT_EQ(Process::commandText({u("-Rating=3"), u("/p/a.jpg")}, 7),
              "-Rating=3\n/p/a.jpg\n-echo4\n{ready7 ${status}}\n-execute7\n");

    // With ${status} left unfilled the error text decides: an Error line gives 1, a Warning alone
    // gives 0. Number 71 guards against matching 7 as a mere prefix. Incomplete cases carry null
    // texts, which the loop never reads.
    const struct {
        const char* name;
        const char* output;
        const char* error;
        bool complete;
        const char* ownOutput;
        const char* ownError;
        int status;
    } cases[] = {
        {"both ready", "    1 image files updated\n{ready7}\n", "{ready7 0}\n", true, "    1 image files updated\n", "", 0},
        {"errors before the ready line", "{ready7}\n", "Error: Not a valid JPG - /p/a.jpg\n{ready7 1}\n", true, "",
         "Error: Not a valid JPG - /p/a.jpg\n", 1},
        {"a tool that fills in no status, with an error", "{ready7}\n", "Error: x - /p/a.jpg\n{ready7 ${status}}\n",
         true, "", "Error: x - /p/a.jpg\n", 1},
        {"a tool that fills in no status, without one", "{ready7}\n", "Warning: y - /p/a.jpg\n{ready7 ${status}}\n",
         true, "", "Warning: y - /p/a.jpg\n", 0},
        {"the extra line break of some versions", "{ready7}\n\n", "{ready7 0}\n\n", true, "", "", 0},
        {"standard output still missing", "    1 image files updated\n", "{ready7 0}\n", false, nullptr, nullptr, 0},
        {"error output still missing", "{ready7}\n", "", false, nullptr, nullptr, 0},
        {"another command's number", "{ready71}\n", "{ready71 0}\n", false, nullptr, nullptr, 0},
        {"a ready text inside a line", "Error: - /p/{ready7}\n", "x{ready7 0}\n", false, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        QByteArray output(c.output);
        QByteArray error(c.error);
        // No case expects -1, so a status that was never set fails the comparison.
        int status = -1;
        ASSERT_EQ(Process::takeCommandOutput(7, output, error, &status), c.complete) << c.name;
        // Nothing is cut until both streams have their ready line; the text so far must stay for a
        // later call.
        if (!c.complete) {
            EXPECT_EQ(output, QByteArray(c.output)) << c.name; // untouched
            continue;
        }
        EXPECT_EQ(output, QByteArray(c.ownOutput)) << c.name;
        EXPECT_EQ(error, QByteArray(c.ownError)) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
}

TEST(QVExifToolProcessTest, TheRealToolAnswersEachCommandWithItsOwnStatusAndErrors)
{
    const QString tool = QVExifToolManager::findToolPath();
    if (tool.isEmpty())
        GTEST_SKIP() << "no exiftool";
    QTemporaryDir dir;
    const QString good = dir.filePath(u("good.jpg"));
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(good, "JPEG"));
    const QString missing = dir.filePath(u("missing.jpg"));

    auto process = Process::start(tool);
    ASSERT_TRUE(process);
    const QStringList write{u("-Rating=2"), u("-overwrite_original")};
    // One command, two files: the good one is still written, while the missing one sets the exit
    // code of the whole command to 1.
    const auto failing = process->run(write + QStringList{good, missing}, 20000);
    ASSERT_TRUE(failing.completed());
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_EQ(failing.standardError, "Error: File not found - " + missing.toUtf8() + '\n');
    EXPECT_TRUE(failing.standardOutput.contains("1 image files updated"));
    // The next command on the same process reports only its own.
    const auto fine = process->run(write + QStringList{good}, 20000);
    ASSERT_TRUE(fine.completed());
    EXPECT_EQ(fine.exitCode, 0);
    EXPECT_TRUE(fine.standardError.isEmpty()) << fine.standardError.constData();
    EXPECT_FALSE(fine.standardOutput.contains("weren't updated"));
    // A command that ends with an error does not cost the process its use.
    EXPECT_TRUE(process->isUsable());
}
