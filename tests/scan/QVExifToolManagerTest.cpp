/*
 * Tests the wrapper around the ExifTool command at three levels. The first group calls its static
 * functions and compares exact argument lists, batches, parsed outputs and outcomes without
 * starting a process. The second runs a shell script written by FakeTool, which records each
 * command it gets and gives canned answers, so that queueing, process reuse, timeouts and
 * cancelling can be observed. The last group uses the installed tool on real files and is skipped
 * where there is none. Batched writes call back on the queue's threads, so the tests wait for the
 * manager to finish before they read what Results collected.
 */
#include "scan/QVExifToolManager.h"

#include "core/QVStringExt.h"
#include "platform/Null.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>

using Manager = QVExifToolManager;

namespace {

// Reads the literal as UTF-8, so accented keywords and file names in the tables arrive as written.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The escape sequence is spelled out as the letters ESC, a space, a percent sign, a space and G.
// It holds no escape byte, which a test below checks.
const QString kCharset = QStringLiteral("-CodedCharacterSet=ESC % G");
const QString kOverwrite = QStringLiteral("-overwrite_original");

// True only when the file opened and every byte was accepted, so a short write counts as a
// failure.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A stand-in for the tool: records every run's arguments (NUL-separated, one
// file per run) and answers with canned output. The answer may differ by the
// first argument ("-listr", "-listwf", anything else). Started with
// "-stay_open True -@ -" it reads commands from its standard input as the
// tool does, each one a run of its own, and ends its outputs with the ready
// lines the command asked for.
class FakeTool {
public:
    // The tables fill this by position: output, error text, exit status, then seconds to sleep
    // before ending.
    struct Answer {
        QByteArray standardOutput;
        QByteArray standardError;
        int exitCode = 0;
        double sleepSeconds = 0;
    };

    // The runs folder has to exist before the script first runs, because mktemp does not create
    // missing folders.
    explicit FakeTool(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(runsFolder());
    }

    // A second answer for the same first argument replaces the earlier one. Answers reach the
    // script only through write(), so they have to be set before managerWith() is called.
    void answer(const QString& firstArgument, const Answer& answer) { m_answers.insert(firstArgument, answer); }

    // Writes the script and answers its path.
    QString write() const
    {
        // The paths are put between single quotes in the script, so the folder's own path must not
        // contain a single quote.
        const QByteArray runs = QFile::encodeName(runsFolder());
        const QByteArray folder = QFile::encodeName(m_folder);
        QByteArray script = "#!/bin/sh\n";
        // answer FIRST: prints the canned output, sets $status and $nap.
        script += "answer() {\n  status=0; nap=0\n  case \"$1\" in\n";
        // Named first arguments before the catch-all "*".
        QList<QString> keys = m_answers.keys();
        // The shell takes the first pattern that matches, so a "*" placed before "-listr" would
        // answer for it too. The partition is stable, so the named keys keep their sorted order.
        std::stable_partition(keys.begin(), keys.end(), [](const QString& k) { return k != QLatin1String("*"); });
        int n = 0;
        for (const QString& key : keys) {
            // In a const method QMap's operator[] returns a copy, which the const reference keeps
            // alive for this round of the loop.
            const Answer& a = m_answers[key];
            const QString base = m_folder + QStringLiteral("/answer") + QString::number(n++);
            // The canned texts go to files that the script prints with cat, so quotes, dollar
            // signs and line breaks in them need no escaping for the shell.
            writeFile(base + QStringLiteral(".out"), a.standardOutput);
            writeFile(base + QStringLiteral(".err"), a.standardError);
            // A named argument is quoted to match literally; the bare star stays a pattern that
            // matches anything.
            const QByteArray pattern = key == QLatin1String("*") ? QByteArray("*") : "'" + key.toUtf8() + "'";
            script += "  " + pattern + ") cat '" + QFile::encodeName(base) + ".out'; cat '" + QFile::encodeName(base)
                + ".err' >&2; status=" + QByteArray::number(a.exitCode)
                + "; nap=" + QByteArray::number(a.sleepSeconds) + ";;\n";
        }
        // No branch is added for arguments without an answer. These keep status 0 and nap 0 and
        // print nothing, so a tool with no answers set succeeds silently.
        script += "  esac\n}\n";
        // Kept-process mode reads one argument per line. They gather in a pending file that moves
        // into the runs folder when -execute arrives, before the answer and its sleep, so a test
        // that sees a run knows the command has started but not that it has ended. The line after
        // -echo4 is left out, which keeps the record equal to writeArguments(). The ready lines
        // carry the command's number, and on standard error its status as well. The line False
        // after -stay_open leaves a closed file and ends the script.
        script += "if [ \"$1\" = -stay_open ]; then\n"
                  "  cur=$(mktemp '" + folder + "/pending.XXXXXXXX'); first=; skip=; prev=\n"
                  "  while IFS= read -r line; do\n"
                  "    if [ \"$prev\" = -stay_open ] && [ \"$line\" = False ]; then\n"
                  "      mktemp '" + folder + "/closed.XXXXXXXX' > /dev/null; exit 0; fi\n"
                  "    prev=$line\n"
                  "    case \"$line\" in\n"
                  "    -execute*) n=${line#-execute}; mv \"$cur\" \"$(mktemp '" + runs + "/run.XXXXXXXX')\"\n"
                  "      answer \"$first\"\n"
                  // A sleeping answer sleeps in the group that a kill ends.
                  "      if [ \"$nap\" != 0 ]; then sleep \"$nap\"; fi\n"
                  "      printf '{ready%s}\\n' \"$n\"; printf '{ready%s %s}\\n' \"$n\" \"$status\" >&2\n"
                  "      cur=$(mktemp '" + folder + "/pending.XXXXXXXX'); first=;;\n"
                  "    -echo4) skip=1;;\n"
                  "    *) if [ -n \"$skip\" ]; then skip=; else printf '%s\\0' \"$line\" >> \"$cur\";"
                  " [ -n \"$first\" ] || first=$line; fi;;\n"
                  "    esac\n"
                  "  done\n"
                  "  exit 0\n"
                  "fi\n";
        // One-shot mode: the whole command line is one run. It too is recorded before the answer,
        // so a run that is killed later still counts.
        script += "f=$(mktemp '" + runs + "/run.XXXXXXXX')\n";
        // A NUL cannot occur in an argument, so spaces and line breaks in names survive the
        // record.
        script += "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f\"\n";
        script += "answer \"$1\"\n";
        // A sleeping answer becomes the sleep itself, so that killing the
        // run leaves nothing behind.
        script += "if [ \"$nap\" != 0 ]; then exec sleep \"$nap\"; fi\nexit $status\n";
        const QString path = m_folder + QStringLiteral("/exiftool");
        writeFile(path, script);
        // Without the execute permission createWithToolPath() would refuse the script.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // How many kept processes were asked to end and did.
    qsizetype closedCount() const
    {
        return QDir(m_folder).entryList({QStringLiteral("closed.*")}, QDir::Files).size();
    }

    // The argument lists of the runs so far, in no particular order.
    QList<QStringList> runs() const
    {
        QList<QStringList> result;
        const QDir dir(runsFolder());
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QStringList arguments;
            // Each argument ends with a NUL, so the split gives one part too many: two arguments
            // give three parts, the last one empty.
            for (const QByteArray& part : file.readAll().split('\0'))
                arguments.append(QString::fromUtf8(part));
            arguments.removeLast(); // after the last NUL
            result.append(arguments);
        }
        return result;
    }

private:
    QString runsFolder() const { return m_folder + QStringLiteral("/runs"); }

    QString m_folder;
    QMap<QString, Answer> m_answers;
};

class QVExifToolManagerTest : public ::testing::Test {
protected:
    // Without a valid temporary folder there is nowhere to put the script; the assertion in SetUp
    // keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Writes the script with the answers known at this moment; those added to the tool later are
    // not seen by this manager.
    std::shared_ptr<Manager> managerWith(FakeTool& tool)
    {
        auto manager = Manager::createWithToolPath(tool.write());
        EXPECT_TRUE(manager);
        return manager;
    }

    QTemporaryDir m_dir;
};

// Collects the callbacks of batched writes, which run on the queue's threads.
struct Results {
    // Guards the fields while callbacks run on several threads. The tests read them without the
    // lock, which holds only after waitUntilFinished() or when the callback ran on the test's own
    // thread.
    std::mutex mutex;
    int calls = 0;
    QStringList succeeded;
    QStringList failed;
    // Set when a callback came with no list of failures at all, which is different from an empty
    // list. It stays set once any callback did so.
    bool failedAbsent = false;
    QHash<QString, QString> reasons;
    QList<int> statuses;

    // The block keeps a pointer to this object, so the Results must live until the last batch has
    // called back.
    Manager::ResultBlock block()
    {
        return [this](const QStringList& ok, const std::optional<QStringList>& bad, const Manager::WriteReport& report) {
            std::lock_guard lock(mutex);
            ++calls;
            reasons.insert(report.reasons);
            statuses.append(report.exitStatus);
            succeeded += ok;
            if (bad)
                failed += *bad;
            else
                failedAbsent = true;
        };
    }
};

} // namespace

// Argument lists ---------------------------------------------------------------

// The arguments that set RatingPercent where a file has it.
QStringList percent(int value)
{
    // Each argument copies the tag onto itself and replaces the value on the way, so a file
    // without the tag has nothing to copy and gains none. For 50 the second one reads
    // -EXIF:RatingPercent<${EXIF:RatingPercent;$_=50}.
    return {QStringLiteral("-XMP-microsoft:RatingPercent<${XMP-microsoft:RatingPercent;$_=%1}").arg(value),
            QStringLiteral("-EXIF:RatingPercent<${EXIF:RatingPercent;$_=%1}").arg(value)};
}

TEST(QVExifToolArgumentsTest, WriteArgumentsAreExact)
{
    const QStringList one{u("/p/a.jpg")};
    const QStringList tail{kOverwrite, u("/p/a.jpg")};
    // Ratings are cut to whole numbers from 0 to 5: 2.7 gives 2, 9 gives 5 and -4 gives 0. The
    // percent follows the stars as 0, 1, 25, 50, 75 and 99. Null writes an empty value, which
    // clears the tag, with a percent of 0. Keywords go to both the IPTC and the XMP tag, one
    // argument per word, and come before the rating.
    const struct {
        QVariantMap properties;
        QStringList paths;
        QStringList expected;
    } cases[] = {
        {{{u("Rating"), platform::null()}}, one, QStringList{u("-Rating=")} + percent(0) + tail},
        {{{u("Rating"), qint64(3)}}, one, QStringList{u("-Rating=3")} + percent(50) + tail},
        {{{u("Rating"), qint64(9)}}, one, QStringList{u("-Rating=5")} + percent(99) + tail},
        {{{u("Rating"), qint64(-4)}}, one, QStringList{u("-Rating=0")} + percent(0) + tail},
        {{{u("Rating"), 2.7}}, one, QStringList{u("-Rating=2")} + percent(25) + tail},
        {{{u("Rating"), qint64(1)}}, one, QStringList{u("-Rating=1")} + percent(1) + tail},
        {{{u("Rating"), qint64(4)}}, one, QStringList{u("-Rating=4")} + percent(75) + tail},
        {{{u("Keywords"), platform::null()}}, one, QStringList{u("-Keywords="), u("-XMP-dc:Subject="), kCharset} + tail},
        {{{u("Keywords"), QVariantList{}}}, one, QStringList{u("-Keywords="), u("-XMP-dc:Subject="), kCharset} + tail},
        {{{u("Keywords"), QVariantList{u("café"), u("two words")}}},
         {u("/p/a.jpg"), u("/p/b c.jpg")},
         {u("-Keywords=café"), u("-Keywords=two words"), u("-XMP-dc:Subject=café"), u("-XMP-dc:Subject=two words"),
          kCharset, kOverwrite, u("/p/a.jpg"), u("/p/b c.jpg")}},
        {{{u("Rating"), qint64(1)}, {u("Keywords"), QVariantList{u("k")}}},
         one,
         QStringList{u("-Keywords=k"), u("-XMP-dc:Subject=k"), kCharset, u("-Rating=1")} + percent(1) + tail},
        // A relative path that looks like an option is passed as a path.
        {{{u("Rating"), qint64(2)}},
         {u("-delete_original.jpg")},
         QStringList{u("-Rating=2")} + percent(25) + QStringList{kOverwrite, u("./-delete_original.jpg")}},
        // Files known to hold RatingPercent tags get plain values, the others none.
        {{{u("Rating"), qint64(3)}, {u("RatingPercentTags"), 0}}, one, QStringList{u("-Rating=3")} + tail},
        {{{u("Rating"), qint64(3)}, {u("RatingPercentTags"), 1}},
         one,
         QStringList{u("-Rating=3"), u("-XMP-microsoft:RatingPercent=50")} + tail},
        {{{u("Rating"), qint64(4)}, {u("RatingPercentTags"), 2}},
         one,
         QStringList{u("-Rating=4"), u("-EXIF:RatingPercent=75")} + tail},
        {{{u("Rating"), platform::null()}, {u("RatingPercentTags"), 3}},
         one,
         QStringList{u("-Rating="), u("-XMP-microsoft:RatingPercent=0"), u("-EXIF:RatingPercent=0")} + tail},
    };
    // RatingPercentTags works as a bit mask: 1 for the XMP tag, 2 for the EXIF tag, 3 for both and
    // 0 for neither. When the property is missing the copying form is used, as nothing is known
    // about the file.
    for (const auto& c : cases)
        EXPECT_EQ(Manager::writeArguments(c.properties, c.paths), c.expected) << c.expected.join(u(" ")).toStdString();

    // 19 characters for -CodedCharacterSet= and 7 for the value; a real escape byte in place of
    // the letters would make it shorter.
    EXPECT_EQ(kCharset.size(), 26);
    EXPECT_FALSE(kCharset.contains(QChar(0x1b)));
}

TEST(QVExifToolArgumentsTest, RatingBatchesGroupFilesByTheirPercentTags)
{
    const QStringList paths{u("/p/1.jpg"), u("/p/2.jpg"), u("/p/3.jpg"), u("/p/4.jpg"), u("/p/5.jpg"),
                            u("/p/6.jpg"), u("/p/7.jpg")};
    // 1, 4 and 7 are not in the map: they hold none.
    const Manager::RatingPercentTags tags{{u("/p/2.jpg"), 1}, {u("/p/3.jpg"), -1}, {u("/p/5.jpg"), 1},
                                          {u("/p/6.jpg"), -1}, {u("/p/9.jpg"), 2}};
    // With at most two paths per batch, files marked -1 (not known) come first, then those with no
    // tags, then those with tag 1. The three files without tags need two batches. /p/9.jpg is in
    // the map but not among the paths, so it gets no batch.
    const QList<Manager::Batch> batches = Manager::ratingBatches(2, paths, tags, 2);
    const struct {
        QStringList paths;
        QVariant tags; // none: not known
    } expected[] = {
        {{u("/p/3.jpg"), u("/p/6.jpg")}, {}},
        {{u("/p/1.jpg"), u("/p/4.jpg")}, 0},
        {{u("/p/7.jpg")}, 0},
        {{u("/p/2.jpg"), u("/p/5.jpg")}, 1},
    };
    // The loop indexes expected by the number of batches, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(batches.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches.at(i).paths, expected[i].paths) << i;
        // For the batch of unknown files the property is absent, and value() then gives the
        // invalid QVariant that the table holds.
        EXPECT_EQ(batches.at(i).properties.value(u("RatingPercentTags")), expected[i].tags) << i;
        EXPECT_EQ(batches.at(i).properties.value(u("Rating")).toInt(), 2) << i;
    }
    // A rating below 1 clears; no paths make no batch.
    EXPECT_TRUE(platform::isNull(Manager::ratingBatches(0, paths, tags, 3).first().properties.value(u("Rating"))));
    // The tag map alone makes no batch; the batches follow the paths.
    EXPECT_TRUE(Manager::ratingBatches(2, {}, tags, 3).isEmpty());
}

TEST(QVExifToolArgumentsTest, ReadArgumentsAreExact)
{
    EXPECT_EQ(Manager::readArguments(u("/p/a.eps"), {u("-Keywords"), u("-Rating"), u("-BoundingBox")}),
              (QStringList{u("-s"), u("-n"), u("-j"), u("-Keywords"), u("-Rating"), u("-BoundingBox"), u("/p/a.eps")}));
    EXPECT_EQ(Manager::readArguments(u("/p/a.gif"), {}), (QStringList{u("-s"), u("-n"), u("-j"), u("/p/a.gif")}));
    // A bare dash would tell the tool to read the file from its standard input, so it is turned
    // into a path.
    EXPECT_EQ(Manager::readArguments(u("-"), {}), (QStringList{u("-s"), u("-n"), u("-j"), u("./-")}));
}

TEST(QVExifToolArgumentsTest, BatchesJoinKeywordsForSomeTypesAndComeFirst)
{
    const QVariantList two{u("a"), u("b")};
    const QVariantMap twoKeywords{{u("Keywords"), two}};
    // For the joined types Keywords becomes a list with the single entry a,b, while XMP-dc:Subject
    // keeps the separate words under a key of its own.
    const QVariantMap joined{{u("Keywords"), QVariantList{u("a,b")}}, {u("XMP-dc:Subject"), two}};
    const QVariantMap oneKeyword{{u("Keywords"), QVariantList{u("a")}}};
    const QVariantMap rating{{u("Rating"), qint64(3)}};
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.append(QStringLiteral("/p/%1.jpg").arg(i));

    using Batches = QList<Manager::Batch>;
    // Seven paths in threes give 3, 3 and 1. In the mixed case y.GIF, z.crw and w.ai need the
    // joined form, whatever the case of the extension, and fill batches of two ahead of the plain
    // x.jpg. With a single keyword or a null there is nothing to join, so the gif stays with the
    // others.
    const struct {
        const char* name;
        Batches batches;
        Batches expected;
    } cases[] = {
        {"seven paths in threes",
         Manager::writeBatches(rating, seven, 3),
         {{rating, seven.mid(0, 3)}, {rating, seven.mid(3, 3)}, {rating, seven.mid(6)}}},
        {"a unit below 1 counts as 1",
         Manager::writeBatches(rating, seven.mid(0, 2), 0),
         {{rating, seven.mid(0, 1)}, {rating, seven.mid(1, 1)}}},
        {"gif joined and queued first",
         Manager::writeBatches(twoKeywords, {u("/p/x.jpg"), u("/p/y.GIF"), u("/p/z.crw"), u("/p/w.ai")}, 2),
         {{joined, {u("/p/y.GIF"), u("/p/z.crw")}}, {joined, {u("/p/w.ai")}}, {twoKeywords, {u("/p/x.jpg")}}}},
        {"a single keyword is never joined",
         Manager::writeBatches(oneKeyword, {u("/p/x.jpg"), u("/p/y.gif")}, 3),
         {{oneKeyword, {u("/p/x.jpg"), u("/p/y.gif")}}}},
        {"clearing keywords is never joined",
         Manager::writeBatches({{u("Keywords"), platform::null()}}, {u("/p/y.gif")}, 3),
         {{{{u("Keywords"), platform::null()}}, {u("/p/y.gif")}}}},
        {"no paths", Manager::writeBatches(rating, {}, 3), {}},
        {"no properties", Manager::writeBatches({}, seven, 3), {}},
    };
    for (const auto& c : cases) {
        // Asserted before the loop, which reads expected at the same index.
        ASSERT_EQ(c.batches.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < c.batches.size(); ++i) {
            EXPECT_EQ(c.batches.at(i).properties, c.expected.at(i).properties) << c.name << " #" << i;
            EXPECT_EQ(c.batches.at(i).paths, c.expected.at(i).paths) << c.name << " #" << i;
        }
    }
    // The joined batch carries one keyword argument holding both keywords,
    // and its XMP Subject the list.
    EXPECT_EQ(Manager::writeArguments(joined, {u("/p/y.gif")}),
              (QStringList{u("-Keywords=a,b"), u("-XMP-dc:Subject=a"), u("-XMP-dc:Subject=b"), kCharset, kOverwrite,
                           u("/p/y.gif")}));
}

// Parsing ---------------------------------------------------------------------

TEST(QVExifToolArgumentsTest, ReadOutputs)
{
    // The first object in the array wins and other elements are skipped; a bare object is taken as
    // well. Output without an object, cut off or empty gives an invalid QVariant. The title that
    // contains the text Keywords":1 makes sure that keeping the literal digits is not set off by
    // text inside a string.
    const struct {
        const char* output;
        QVariant expected;
    } cases[] = {
        {R"([{"SourceFile":"a.jpg","Rating":3}])", QVariantMap{{u("SourceFile"), u("a.jpg")}, {u("Rating"), 3}}},
        {R"([1, "x", {"Rating":2}, {"Rating":4}])", QVariantMap{{u("Rating"), 2}}},
        {R"({"Rating":1})", QVariantMap{{u("Rating"), 1}}},
        {R"([1, 2])", QVariant()},
        {R"([])", QVariant()},
        {R"("text")", QVariant()},
        {"", QVariant()},
        {"garbage", QVariant()},
        {R"([{"Rating":)", QVariant()},
        // Numbers given as keywords keep their literal text; other numbers stay numbers.
        {R"([{"Keywords":[1e5,0.50,"caf\u00e9",-2],"Rating":3,"Version":0.50}])",
         QVariantMap{{u("Keywords"), QVariantList{u("1e5"), u("0.50"), u("café"), u("-2")}},
                     {u("Rating"), 3},
                     {u("Version"), 0.5}}},
        {R"([{"Keywords":0.50}])", QVariantMap{{u("Keywords"), u("0.50")}}},
        {R"([{"Title":"Keywords\":1","Keywords":"x","N":[1]}])",
         QVariantMap{{u("Title"), u("Keywords\":1")}, {u("Keywords"), u("x")}, {u("N"), QVariantList{1}}}},
    };
    for (const auto& c : cases) {
        const QVariant result = Manager::parseReadOutput(QByteArray(c.output));
        EXPECT_EQ(result.isValid(), c.expected.isValid()) << c.output;
        if (c.expected.isValid()) {
            // Compared as compact JSON, so a number held as a qint64 on one side and an int or
            // double on the other still counts as equal.
            EXPECT_EQ(QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact),
                      QJsonDocument::fromVariant(c.expected).toJson(QJsonDocument::Compact))
                << c.output;
        }
    }
}

// A file read again after a write: every place that holds a rating or
// keywords must say what was written; what it says instead is named, and
// the values are those readers take (XMP's rating, IPTC's keywords first).
TEST(QVExifToolArgumentsTest, AFileReadAgainSaysWhereItHoldsOtherwise)
{
    // The names have the form the tool prints with -G0:1, the general group before the specific
    // one. The messages drop the general group where there are two, so XMP:XMP-xmp:Rating is
    // reported as XMP-xmp:Rating.
    const QString xmpRating = u("XMP:XMP-xmp:Rating");
    const QString exifRating = u("EXIF:IFD0:Rating");
    const QString iptc = u("IPTC:Keywords");
    const QString subject = u("XMP:XMP-dc:Subject");
    const QVariantList ab{u("a"), u("b")};
    // In the first case 2 was written but XMP still holds 4: the difference is named, and the
    // value is 4 because XMP's rating goes first. A rating of 0 left after clearing is no
    // difference. Tags missing from the file are no difference either, unless none of them is
    // there and something other than a clear was written.
    const struct {
        const char* name;
        QVariantMap written;
        QVariantMap read;
        QStringList otherwise;
        QVariantMap values;
    } cases[] = {
        {"an XMP rating left beside the EXIF one written",
         {{u("Rating"), qint64(2)}},
         {{xmpRating, 4}, {exifRating, 2}},
         {u("XMP-xmp:Rating holds 4")},
         {{u("Rating"), qint64(4)}}},
        {"both written", {{u("Rating"), qint64(2)}}, {{xmpRating, 2}, {exifRating, 2}}, {}, {{u("Rating"), qint64(2)}}},
        {"cleared", {{u("Rating"), platform::null()}}, {{exifRating, 0}}, {}, {{u("Rating"), qint64(0)}}},
        {"no rating anywhere", {{u("Rating"), qint64(3)}}, {}, {u("none of its tags holds a rating")},
         {{u("Rating"), qint64(0)}}},
        {"an XMP subject left as it was",
         {{u("Keywords"), ab}},
         {{iptc, QVariantList{u("a"), u("b")}}, {subject, u("Old")}},
         {u("XMP-dc:Subject holds “Old”")},
         {{u("Keywords"), QStringList{u("a"), u("b")}}}},
        {"joined for a type without IPTC",
         {{u("Keywords"), QVariantList{u("a,b")}}, {u("XMP-dc:Subject"), ab}},
         {{subject, ab}},
         {},
         {{u("Keywords"), QStringList{u("a"), u("b")}}}},
        {"cleared, an IPTC keyword left", {{u("Keywords"), platform::null()}}, {{iptc, u("x")}},
         {u("IPTC:Keywords holds “x”")}, {{u("Keywords"), QStringList{u("x")}}}},
        {"keywords nowhere", {{u("Keywords"), ab}}, {}, {u("none of its tags holds the keywords")},
         {{u("Keywords"), QStringList{}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // values tells what readers of the file will now see, so it is filled from the read and
        // not from what was written.
        const Manager::ReadBack readBack = Manager::compareReadBack(c.written, c.read);
        EXPECT_EQ(readBack.otherwise, c.otherwise);
        EXPECT_EQ(readBack.values, c.values);
    }

    // What the read asks for, and its output by path: a name that begins
    // with "-" is given as a relative path, and keywords that look like
    // numbers keep their text.
    const QStringList paths{u("-odd.jpg"), u("/p/gone.jpg")};
    // -n asks for plain numbers and -a for duplicate tags too, so a second tag that disagrees is
    // not hidden. The path that starts with a dash gets ./ in front.
    EXPECT_EQ(Manager::readBackArguments({{u("Keywords"), ab}}, paths),
              (QStringList{u("-j"), u("-n"), u("-a"), u("-G0:1"), u("-XMP:Subject"), u("-IPTC:Keywords"),
                           u("./-odd.jpg"), u("/p/gone.jpg")}));
    // The tool answers with ./-odd.jpg, the form it was given, and the result has to be filed
    // under the caller's -odd.jpg. 1984 and 0.50 are keywords and keep their text, while the
    // rating stays a number.
    const QHash<QString, QVariantMap> reads = Manager::parseReadBack(
        R"([{"SourceFile":"./-odd.jpg","IPTC:Keywords":[1984,0.50],"XMP:XMP-dc:Subject":0.50,"EXIF:IFD0:Rating":3}])",
        paths);
    // The second path has no entry in the output and must not get an empty one.
    ASSERT_EQ(reads.keys(), QStringList{u("-odd.jpg")});
    EXPECT_EQ(reads.value(u("-odd.jpg")),
              (QVariantMap{{iptc, QVariantList{u("1984"), u("0.50")}}, {subject, u("0.50")}, {exifRating, 3}}));
}

TEST(QVExifToolArgumentsTest, ToolDictionariesBecomeImageProperties)
{
    auto iptc = [](const QVariantMap& entries) { return QVariantMap{{u("{IPTC}"), entries}}; };
    // Keywords become a list of texts even when the tool gives one number or one string. An empty
    // list is left out, as are a rating given as text and properties other than these two. When
    // nothing remains, the result is an empty map without the {IPTC} key.
    const struct {
        QVariantMap tool;
        QVariantMap expected;
    } cases[] = {
        {{{u("Keywords"), QVariantList{u("a"), 5, u("b")}}, {u("Rating"), 3}},
         iptc({{u("Keywords"), QVariantList{u("a"), u("5"), u("b")}}, {u("StarRating"), 3}})},
        {{{u("Keywords"), 5}}, iptc({{u("Keywords"), QVariantList{u("5")}}})},
        {{{u("Keywords"), u("solo")}}, iptc({{u("Keywords"), QVariantList{u("solo")}}})},
        {{{u("Keywords"), QVariantList{}}, {u("Rating"), 2.0}}, iptc({{u("StarRating"), 2.0}})},
        {{{u("Rating"), u("3")}}, {}},
        {{{u("Keywords"), QVariantList{}}}, {}},
        {{{u("BoundingBox"), u("0 0 10 10")}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Manager::exifToolPropDictToImageIOPropDict(c.tool), c.expected);
    // An invalid QVariant is what a failed read gives, so this is the path taken after a timeout.
    EXPECT_TRUE(Manager::exifToolPropDictToImageIOPropDict(QVariant()).isEmpty());
}

TEST(QVExifToolArgumentsTest, ExtensionListsSkipTheFirstLine)
{
    // The first line is the tool's heading and is dropped unread, which is why a lone line of
    // extensions gives none in the next check. Blank lines and repeated spaces add no empty
    // entries.
    EXPECT_EQ(Manager::parseExtensionList("Recognized file extensions:\n  JPG GIF  \n  PNG\n\n"),
              (QStringList{u("JPG"), u("GIF"), u("PNG")}));
    EXPECT_EQ(Manager::parseExtensionList("JPG GIF\n"), QStringList());
    EXPECT_EQ(Manager::parseExtensionList(""), QStringList());
}

TEST(QVExifToolArgumentsTest, WriteOutcomes)
{
    const QStringList paths{u("/p/a.jpg"), u("/p/b.jpg"), u("/p/c.jpg")};
    // Builds the result of a run by hand, so outcomes can be checked without starting a process.
    auto run = [](bool started, bool timedOut, int exitCode, const char* out, const char* err) {
        Manager::RunResult r;
        r.started = started;
        r.timedOut = timedOut;
        r.exitCode = exitCode;
        r.standardOutput = out;
        r.standardError = err;
        return r;
    };
    // Files count as failed one by one only when the named errors account for the tool's own
    // count. With one named error and a count of 1, the other two succeeded. With a count of 2 and
    // one name, the second culprit is unknown, so all three fail. Warnings fail nothing, even when
    // they name a file.
    const struct {
        const char* name;
        Manager::RunResult run;
        QStringList succeeded;
        QStringList failed;
    } cases[] = {
        {"not started", run(false, false, -1, "", ""), {}, paths},
        {"killed", run(true, true, -1, "", ""), {}, paths},
        {"success", run(true, false, 0, "    3 image files updated\n", ""), paths, {}},
        {"success with warnings", run(true, false, 0, "", "Warning: odd - /p/a.jpg\n"), paths, {}},
        {"one named error",
         run(true, false, 1, "    2 image files updated\n    1 files weren't updated due to errors\n",
             "Error: Not a valid JPG - /p/b.jpg\n"),
         {u("/p/a.jpg"), u("/p/c.jpg")},
         {u("/p/b.jpg")}},
        {"more errors counted than named",
         run(true, false, 1, "    2 files weren't updated due to errors\n", "Error: File not found - /p/b.jpg\n"),
         {},
         paths},
        {"error status without names", run(true, false, 1, "", "Error: something\n"), {}, paths},
        {"an error naming the file as its last word",
         run(true, false, 1, "    1 files weren't updated due to errors\n",
             "Warning: No writable tags set from /p/a.jpg\nError renaming temporary file to /p/b.jpg\n"),
         {u("/p/a.jpg"), u("/p/c.jpg")},
         {u("/p/b.jpg")}},
    };
    for (const auto& c : cases) {
        const Manager::WriteResult outcome = Manager::writeOutcome(c.run, paths);
        EXPECT_EQ(outcome.succeeded, c.succeeded) << c.name;
        EXPECT_EQ(outcome.failed, c.failed) << c.name;
    }
}

TEST(QVExifToolArgumentsTest, EachFailedPathHasTheReasonTheToolGaveForIt)
{
    const QStringList paths{u("/p/a.jpg"), u("/p/b.jpg")};
    // Leaves the standard output empty, so the reasons come from the error lines, the exit status
    // and the two flags alone.
    auto run = [](bool started, bool timedOut, int exitCode, const char* err) {
        Manager::RunResult r;
        r.started = started;
        r.timedOut = timedOut;
        r.exitCode = exitCode;
        r.standardError = err;
        return r;
    };
    // A reason is the error line without its Error prefix and the path after the dash, beginning
    // with a capital. A file that no line names gets the first error that belongs to no listed
    // file: disk full, not later, and not the one about b.jpg. If there is none, the exit status
    // is given. A killed run reports the timeout even when a line names the file.
    const struct {
        const char* name;
        Manager::RunResult run;
        QString reasonA;
        QString reasonB;
    } cases[] = {
        {"named", run(true, false, 1, "Error: Not a valid JPG - /p/b.jpg\nError: File not found - /p/a.jpg\n"),
         u("File not found"), u("Not a valid JPG")},
        {"named as the last word", run(true, false, 1, "Error renaming temporary file to /p/b.jpg\n"),
         u("ExifTool ended with status 1."), u("Renaming temporary file to /p/b.jpg")},
        {"unattributed: the first error line of no file",
         run(true, false, 1, "Warning: w\nError: bad - /p/b.jpg\nError: disk full\nError: later\n"), u("Disk full"),
         u("Bad")},
        {"no line at all", run(true, false, 2, ""), u("ExifTool ended with status 2."), u("ExifTool ended with status 2.")},
        {"killed", run(true, true, -1, "Error: x - /p/a.jpg\n"), u("ExifTool did not finish in time."),
         u("ExifTool did not finish in time.")},
        {"not started", run(false, false, -1, ""), u("ExifTool could not be started."),
         u("ExifTool could not be started.")},
    };
    for (const auto& c : cases) {
        const Manager::WriteResult outcome = Manager::writeOutcome(c.run, paths);
        // The test picks the error lines itself, so the list in the report can be compared with
        // one found independently.
        const QStringList lines = QString::fromUtf8(c.run.standardError).split(QLatin1Char('\n'));
        QStringList errorLines;
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("Error")))
                errorLines << line;
        EXPECT_EQ(Manager::failureReason(c.run, errorLines, paths.at(0), paths), c.reasonA) << c.name;
        EXPECT_EQ(Manager::failureReason(c.run, errorLines, paths.at(1), paths), c.reasonB) << c.name;
        EXPECT_EQ(outcome.report.errorLines, errorLines) << c.name;
        // The report is checked for failed paths only; failureReason() above was asked about both,
        // whichever way they ended.
        for (const QString& failed : outcome.failed)
            EXPECT_EQ(outcome.report.reasons.value(failed), failed == paths.at(0) ? c.reasonA : c.reasonB) << c.name;
    }
}

// Runs of a stand-in tool -----------------------------------------------------

TEST_F(QVExifToolManagerTest, NoToolNoManager)
{
    EXPECT_FALSE(Manager::createWithToolPath(QString()));
    EXPECT_FALSE(Manager::createWithToolPath(m_dir.filePath(u("missing"))));
    // Has the content of a script but no execute permission, since writeFile() sets none.
    const QString notExecutable = m_dir.filePath(u("plain"));
    ASSERT_TRUE(writeFile(notExecutable, "#!/bin/sh\n"));
    EXPECT_FALSE(Manager::createWithToolPath(notExecutable));
    // A folder usually does have the execute permission, so testing that bit alone would let it
    // through.
    EXPECT_FALSE(Manager::createWithToolPath(m_dir.path()));
}

TEST_F(QVExifToolManagerTest, ArgumentsReachTheToolUntouchedWithoutAShell)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    // A shell would split the first name at its space and run the touch command in the second,
    // leaving a file x in the current folder. The last check looks for that file.
    const QStringList paths{m_dir.filePath(u("a b.jpg")), m_dir.filePath(u("$(touch x);'\".jpg"))};
    const QVariantMap properties{{u("Keywords"), QVariantList{u("é à"), u("$HOME"), u("a;b|c")}}};
    const Manager::WriteResult result = manager->writeProperty(properties, paths);
    EXPECT_EQ(result.succeeded, paths);
    EXPECT_TRUE(result.failed.isEmpty());
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 1);
    // The script keeps the framing of the kept process out of its record, so the run can be
    // compared with the plain argument list.
    EXPECT_EQ(runs.at(0), Manager::writeArguments(properties, paths));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(u("x"))));
}

TEST_F(QVExifToolManagerTest, RatingAndTagWrappers)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    const QStringList path{u("/p/a.jpg")};
    // A null block is accepted when the caller does not want an answer. The wrapper turns a rating
    // of 0 into a clear, while writeArguments() given the number -4 writes 0.
    manager->rating(0, path, 3, nullptr);
    manager->waitUntilFinished();
    manager->rating(3, path, 3, nullptr);
    manager->waitUntilFinished();
    manager->rating(9, path, 3, nullptr);
    manager->waitUntilFinished();
    manager->tag({}, path, 3, nullptr);
    manager->waitUntilFinished();
    const QStringList tail{kOverwrite, u("/p/a.jpg")};
    const QList<QStringList> expected{
        QStringList{u("-Rating=")} + percent(0) + tail,
        QStringList{u("-Rating=3")} + percent(50) + tail,
        QStringList{u("-Rating=5")} + percent(99) + tail,
        QStringList{u("-Keywords="), u("-XMP-dc:Subject="), kCharset} + tail,
    };
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), expected.size());
    // The runs are read back in no fixed order, so each expected list is searched for instead of
    // compared by position.
    for (const QStringList& e : expected)
        EXPECT_TRUE(runs.contains(e)) << e.join(u(" ")).toStdString();
}

TEST_F(QVExifToolManagerTest, BatchesRunOnTheQueueWithOneCallbackEach)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    QStringList paths;
    for (int i = 1; i <= 7; ++i)
        paths.append(QStringLiteral("/p/%1.jpg").arg(i));
    Results results;
    // Seven paths with three to a batch make batches of 3, 3 and 1, hence three callbacks and
    // three runs.
    manager->rating(4, paths, 3, results.block());
    manager->waitUntilFinished();
    EXPECT_TRUE(manager->isFinished());
    EXPECT_EQ(results.calls, 3);
    QStringList succeeded = results.succeeded;
    // Batches may end in any order; single-digit names sort back into the order in which the paths
    // were made.
    succeeded.sort();
    EXPECT_EQ(succeeded, paths);
    EXPECT_TRUE(results.failed.isEmpty());
    EXPECT_FALSE(results.failedAbsent);
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 3);
    QList<qsizetype> sizes;
    for (const QStringList& run : runs)
        sizes.append(run.size() - 4); // minus the rating, the two percent and the overwrite arguments
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<qsizetype>{1, 3, 3}));
}

TEST_F(QVExifToolManagerTest, EmptyPathsCallBackAtOnceWithoutARun)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    Results results;
    // With no paths there is no batch to report, yet the caller still gets its one callback, with
    // no list of failures.
    manager->rating(3, {}, 3, results.block());
    EXPECT_EQ(results.calls, 1); // before returning, on this thread
    EXPECT_TRUE(results.succeeded.isEmpty());
    EXPECT_TRUE(results.failedAbsent);
    // Nothing to write counts as success for the given paths, again without starting the tool.
    manager->writeProperty({}, {u("/p/a.jpg")}, 3, results.block());
    EXPECT_EQ(results.calls, 2);
    EXPECT_EQ(results.succeeded, QStringList{u("/p/a.jpg")});
    EXPECT_TRUE(manager->isFinished());
    EXPECT_TRUE(tool.runs().isEmpty());
}

TEST_F(QVExifToolManagerTest, FailedFilesAreReported)
{
    FakeTool tool(m_dir.path());
    // The count of one error matches the one file named, so only b.jpg fails although the exit
    // status covers the whole run.
    tool.answer(u("*"), {"    1 image files updated\n    1 files weren't updated due to errors\n",
                         "Error: Not a valid JPG - /p/b.jpg\n", 1, 0});
    auto manager = managerWith(tool);
    Results results;
    manager->rating(2, {u("/p/a.jpg"), u("/p/b.jpg")}, 3, results.block());
    manager->waitUntilFinished();
    EXPECT_EQ(results.succeeded, QStringList{u("/p/a.jpg")});
    EXPECT_EQ(results.failed, QStringList{u("/p/b.jpg")});
    // The batch's own status and the tool's reason reach the callback.
    EXPECT_EQ(results.statuses, QList<int>{1});
    EXPECT_EQ(results.reasons, (QHash<QString, QString>{{u("/p/b.jpg"), u("Not a valid JPG")}}));
}

TEST_F(QVExifToolManagerTest, BatchesShareFewToolProcessesStartedOnce)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    // Allows two batches at a time and so at most two kept processes, which the upper bound below
    // relies on.
    manager->setConcurrentWrites(2);
    QStringList paths;
    for (int i = 1; i <= 30; ++i)
        paths.append(QStringLiteral("/p/%1.jpg").arg(i));
    Results results;
    manager->rating(4, paths, 3, results.block());
    manager->waitUntilFinished();
    manager->rating(5, paths, 3, results.block());
    manager->waitUntilFinished();
    // Thirty paths in threes are 10 batches, and the second call adds 10 more: 20 callbacks for 60
    // files. The first call's processes serve the second, so the count of started processes stays
    // at two or fewer.
    EXPECT_EQ(results.calls, 20);
    EXPECT_EQ(results.succeeded.size(), 60);
    EXPECT_EQ(tool.runs().size(), 20); // one command each
    EXPECT_GE(manager->startedWriteProcessCount(), 1);
    EXPECT_LE(manager->startedWriteProcessCount(), 2);
    EXPECT_EQ(manager->concurrentWrites(), 2);
    // The setting belongs to one manager; a new one for the same tool starts from the default.
    EXPECT_EQ(Manager::createWithToolPath(tool.write())->concurrentWrites(), Manager::defaultConcurrentWrites());
}

TEST_F(QVExifToolManagerTest, AnIdleToolProcessIsClosedAndTheNextBatchStartsAnother)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    manager->setConcurrentWrites(1);
    EXPECT_EQ(manager->idleRetireInterval(), Manager::defaultIdleRetireMs);
    // Short enough to wait for, yet long enough that the second batch follows the first before the
    // process retires.
    manager->setIdleRetireInterval(1000);
    Results results;
    manager->rating(2, {u("/p/1.jpg"), u("/p/2.jpg")}, 1, results.block());
    manager->waitUntilFinished();
    // Back to back, both batches used the one process.
    EXPECT_EQ(manager->startedWriteProcessCount(), 1);
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return manager->retiredWriteProcessCount() == 1; }, 5000));
    EXPECT_EQ(manager->idleWriteProcessCount(), 0);
    // The closed file is written only when the script reads the request to end, so it would be
    // missing had the process been killed.
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return tool.closedCount() == 1; }, 2000)); // it ended by itself

    manager->rating(3, {u("/p/3.jpg")}, 1, results.block());
    manager->waitUntilFinished();
    EXPECT_EQ(results.calls, 3);
    // The first two batches may end in either order.
    QStringList succeeded = results.succeeded;
    succeeded.sort();
    EXPECT_EQ(succeeded, (QStringList{u("/p/1.jpg"), u("/p/2.jpg"), u("/p/3.jpg")}));
    // The retired process is not revived: the third batch needed a second one.
    EXPECT_EQ(manager->startedWriteProcessCount(), 2);
    EXPECT_EQ(tool.runs().size(), 3);
}

TEST_F(QVExifToolManagerTest, ABatchTheArgumentFileCannotCarryRunsOnItsOwn)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    // A kept process takes one argument per line, so a line break or a return inside an argument
    // would split it. Such batches use a process of their own, which is not counted as a kept one.
    // The plain batch comes last because the number of started processes only grows: the zeros
    // before it show that none of the others used a kept process.
    const struct {
        const char* name;
        QStringList paths;
        QVariantMap properties;
        int processes; // tool processes started after the case
    } cases[] = {
        {"a path with a line break", {u("/p/line\nbreak.jpg"), u("/p/b.jpg")}, {{u("Rating"), qint64(2)}}, 0},
        {"a path with a return", {u("/p/return\r.jpg")}, {{u("Rating"), qint64(2)}}, 0},
        {"a keyword with a line break", {u("/p/b.jpg")}, {{u("Keywords"), QVariantList{u("two\nlines")}}}, 0},
        {"plain paths", {u("/p/a.jpg"), u("/p/b.jpg")}, {{u("Rating"), qint64(2)}}, 1},
    };
    qsizetype runs = 0;
    for (const auto& c : cases) {
        const Manager::WriteResult result = manager->writeProperty(c.properties, c.paths);
        EXPECT_EQ(result.succeeded, c.paths) << c.name;
        const auto all = tool.runs();
        // runs counts over all cases, as the script's folder keeps the runs of the earlier ones.
        ASSERT_EQ(all.size(), ++runs) << c.name;
        EXPECT_TRUE(all.contains(Manager::writeArguments(c.properties, c.paths))) << c.name;
        EXPECT_EQ(manager->startedWriteProcessCount(), c.processes) << c.name;
    }
}

TEST_F(QVExifToolManagerTest, TheWorkBesideABatchDoesNotHoldTheToolFromTheNext)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    manager->setConcurrentWrites(1);
    std::mutex mutex;
    QList<qint64> callbackEnds;
    QElapsedTimer clock;
    clock.start();
    // A slow look at each batch's files once the tool is done with them.
    manager->rating(2, {u("/p/1.jpg"), u("/p/2.jpg"), u("/p/3.jpg")}, 1,
                    [&](const QStringList&, const std::optional<QStringList>&, const Manager::WriteReport&) {
                        // Holds each callback for 400 ms. If the one tool process stayed reserved
                        // during that time, the second run could not appear until the first
                        // callback had noted its end, and the check for an empty list below would
                        // fail.
                        QThread::msleep(400);
                        const std::lock_guard lock(mutex);
                        callbackEnds.append(clock.elapsed());
                    });
    // The second batch reached the one tool process before the first
    // batch's look ended.
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return tool.runs().size() >= 2; }, 5000));
    {
        // The callbacks append on the queue's threads, so the list is read under the same lock.
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(callbackEnds.isEmpty());
    }
    // The callback refers to locals of this test, so all batches must have ended before they go
    // out of scope.
    manager->waitUntilFinished();
    EXPECT_EQ(callbackEnds.size(), 3);
    EXPECT_EQ(manager->startedWriteProcessCount(), 1);
}

TEST_F(QVExifToolManagerTest, CancelDropsWaitingBatchesOnly)
{
    FakeTool tool(m_dir.path());
    // The one-second sleep keeps the first two batches busy while the test cancels the other
    // three.
    tool.answer(u("*"), {"", "", 0, 1.0});
    auto manager = managerWith(tool);
    manager->setConcurrentWrites(2);
    Results results;
    manager->rating(1, {u("/p/1.jpg"), u("/p/2.jpg"), u("/p/3.jpg"), u("/p/4.jpg"), u("/p/5.jpg")}, 1, results.block());
    // A run is recorded before its sleep, so two runs mean that both places are taken and three
    // batches still wait.
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return tool.runs().size() == 2; }, 5000));
    manager->cancel();
    manager->waitUntilFinished();
    EXPECT_EQ(results.calls, 2); // the two running ones still end with their callbacks
    EXPECT_EQ(results.succeeded.size(), 2);
    // The three dropped batches never reached the tool; they gave no callback either.
    EXPECT_EQ(tool.runs().size(), 2);
}

TEST_F(QVExifToolManagerTest, ReadsParseTheToolsJson)
{
    FakeTool tool(m_dir.path());
    // -s is the first argument of a read, which makes it the key for this answer.
    tool.answer(u("-s"), {R"([{"SourceFile":"/p/a.gif","Keywords":["x",1e5],"Rating":3}])", "", 0, 0});
    auto manager = managerWith(tool);
    const QVariant properties = manager->propertyWithFilePath(u("/p/a.gif"), {u("-Keywords"), u("-Rating")});
    const QVariantMap map = properties.toMap();
    // 1e5 arrives as a bare number in the JSON and has to come out as the text of the keyword, not
    // as 100000.
    EXPECT_EQ(map.value(u("Keywords")).toList(), (QVariantList{u("x"), u("1e5")}));
    EXPECT_EQ(map.value(u("Rating")).toInt(), 3);
    ASSERT_EQ(tool.runs().size(), 1);
    EXPECT_EQ(tool.runs().at(0),
              (QStringList{u("-s"), u("-n"), u("-j"), u("-Keywords"), u("-Rating"), u("/p/a.gif")}));

    // The queued form calls back on the queue's thread.
    std::mutex mutex;
    QVariant queued;
    manager->propertyWithFilePath(u("/p/a.gif"), {u("-Rating")}, [&](const QVariant& result) {
        std::lock_guard lock(mutex);
        queued = result;
    });
    manager->waitUntilFinished();
    // Takes the lock that the callback used before its result is read.
    std::lock_guard lock(mutex);
    EXPECT_EQ(queued.toMap().value(u("Rating")).toInt(), 3);
}

TEST_F(QVExifToolManagerTest, ExtensionListsAreRunOnceAndIgnoreCase)
{
    FakeTool tool(m_dir.path());
    tool.answer(u("-listr"), {"Recognized file extensions:\n  CRW GIF JPG\n  PNG EPS\n", "", 0, 0});
    tool.answer(u("-listwf"), {"Writable file extensions:\n  GIF JPG\n", "", 0, 0});
    auto manager = managerWith(tool);
    // The list has CRW, GIF and JPG in capitals; the queries in other cases must match all the
    // same. An empty extension is simply not found.
    EXPECT_TRUE(manager->isReadableFileExt(u("gif")));
    EXPECT_TRUE(manager->isReadableFileExt(u("Png")));
    EXPECT_FALSE(manager->isReadableFileExt(u("ai")));
    EXPECT_FALSE(manager->isReadableFileExt(QString()));
    EXPECT_TRUE(manager->isWritableFileExt(u("jpg")));
    EXPECT_FALSE(manager->isWritableFileExt(u("png")));
    EXPECT_EQ(manager->readExtArray(), (QStringList{u("CRW"), u("GIF"), u("JPG"), u("PNG"), u("EPS")}));
    // Many queries, but one run for the readable list and one for the writable list, so the
    // answers are kept after the first use.
    EXPECT_EQ(tool.runs().size(), 2);
    EXPECT_TRUE(tool.runs().contains(QStringList{u("-listr")}));
    EXPECT_TRUE(tool.runs().contains(QStringList{u("-listwf")}));

    // Reading through ExifTool applies to the listed types of the fixed list only.
    Manager::setSharedManager(manager);
    const struct {
        const char* extension;
        bool reads;
    } cases[] = {{"crw", true}, {"GIF", true}, {"png", true}, {"eps", true}, {"ai", false}, {"jpg", false}};
    // ai is false because the tool does not list it. jpg is listed by the tool and still false, so
    // a place in the tool's list is not enough.
    for (const auto& c : cases)
        EXPECT_EQ(QVExifToolManager::canReadIPTC_but_ImageIO(u(c.extension)), c.reads) << c.extension;
    // The shared manager outlives the test unless it is taken back, and its script goes away with
    // the folder. Without a manager the answer is false, even for gif.
    Manager::setSharedManager(nullptr);
    EXPECT_FALSE(QVExifToolManager::canReadIPTC_but_ImageIO(u("gif")));
}

TEST_F(QVExifToolManagerTest, AHungToolIsKilledAndCountsAsFailed)
{
    FakeTool tool(m_dir.path());
    // The script prints valid JSON before it sleeps for 30 seconds, so a read that used the output
    // of a killed run would wrongly give a rating.
    tool.answer(u("*"), {"[{\"Rating\":1}]", "", 0, 30});
    auto manager = managerWith(tool);
    // In milliseconds. Reads and writes have separate limits, and both kinds are run below.
    manager->setReadTimeout(300);
    manager->setWriteTimeout(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(manager->propertyWithFilePath(u("/p/a.jpg"), {u("-Rating")}).isValid());
    EXPECT_TRUE(manager->readExtArray().isEmpty()); // and stays so
    Results results;
    manager->rating(3, {u("/p/a.jpg"), u("/p/b.jpg")}, 3, results.block());
    manager->waitUntilFinished();
    // Far below the 30 seconds of a single sleep, so this fails if any of the three runs was
    // waited for to its end.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(results.calls, 1);
    EXPECT_TRUE(results.succeeded.isEmpty());
    // A run that was killed says nothing reliable about single files, so the whole batch is
    // reported as failed.
    EXPECT_EQ(results.failed, (QStringList{u("/p/a.jpg"), u("/p/b.jpg")}));
}

TEST_F(QVExifToolManagerTest, AToolThatCannotStartGivesNothing)
{
    FakeTool tool(m_dir.path());
    auto manager = managerWith(tool);
    // The tool passes the check made at creation and disappears afterwards, so the failure shows
    // up only when a process is started.
    ASSERT_TRUE(QFile::remove(manager->exiftoolPath()));
    EXPECT_FALSE(manager->propertyWithFilePath(u("/p/a.jpg"), {}).isValid());
    EXPECT_TRUE(manager->writeExtArray().isEmpty());
    const Manager::WriteResult result = manager->writeProperty({{u("Rating"), qint64(1)}}, {u("/p/a.jpg")});
    EXPECT_EQ(result.failed, QStringList{u("/p/a.jpg")});
}

// Runs of the real tool ---------------------------------------------------------

class QVExifToolRealTest : public QVExifToolManagerTest {
protected:
    void SetUp() override
    {
        QVExifToolManagerTest::SetUp();
        // A skip in SetUp keeps the test body from running, so the tests may use m_manager without
        // a null check.
        if (!QFileInfo(u(Manager::systemToolPath)).isExecutable())
            GTEST_SKIP() << "no exiftool";
        m_manager = Manager::create();
        ASSERT_TRUE(m_manager);
    }

    // A small real picture, since the tool has to recognise the file before it will write tags to
    // it.
    QString makeJpeg(const QString& name)
    {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    }

    // Reads through the tool and converts as for any image, then returns the inner {IPTC} map. It
    // is empty when the file holds neither keywords nor a rating.
    QVariantMap readIptc(const QString& path)
    {
        const QVariant tool = m_manager->propertyWithFilePath(path, {u("-Keywords"), u("-Rating")});
        return Manager::exifToolPropDictToImageIOPropDict(tool).value(u("{IPTC}")).toMap();
    }

    std::shared_ptr<Manager> m_manager;
};

TEST_F(QVExifToolRealTest, FindsTheSystemTool)
{
    EXPECT_EQ(m_manager->exiftoolPath(), u(Manager::systemToolPath));
    EXPECT_TRUE(m_manager->isReadableFileExt(u("jpg")));
    EXPECT_TRUE(m_manager->isReadableFileExt(u("CRW")));
    EXPECT_TRUE(m_manager->isWritableFileExt(u("gif")));
}

TEST_F(QVExifToolRealTest, RatingAndKeywordsRoundTrip)
{
    const QString path = makeJpeg(u("été photo.jpg"));
    Results results;
    // One write at a time: two runs on one file at once would race.
    m_manager->rating(3, {path}, 3, results.block());
    m_manager->waitUntilFinished();
    // 0.50 looks like a number to the tool's JSON output; finding it unchanged below shows that
    // its text survives the way back.
    m_manager->tag({u("café"), u("été"), u("0.50")}, {path}, 3, results.block());
    m_manager->waitUntilFinished();
    EXPECT_EQ(results.succeeded, (QStringList{path, path}));
    EXPECT_TRUE(results.failed.isEmpty());

    const QVariantMap iptc = readIptc(path);
    EXPECT_EQ(iptc.value(u("Keywords")).toList(), (QVariantList{u("café"), u("été"), u("0.50")}));
    EXPECT_EQ(iptc.value(u("StarRating")).toInt(), 3);

    m_manager->rating(0, {path}, 3, nullptr);
    m_manager->waitUntilFinished();
    m_manager->tag({}, {path}, 3, nullptr);
    m_manager->waitUntilFinished();
    // Rating 0 and an empty keyword list both remove their tags. Empty values left in the file
    // would show up here as entries.
    EXPECT_TRUE(readIptc(path).isEmpty());
}

TEST_F(QVExifToolRealTest, TaggedFileKeepsItsTagsThroughARatingWrite)
{
    const QString path = makeJpeg(u("tagged.jpg"));
    const QByteArray native = QFile::encodeName(path);
    // 8 is the length of the text without its final NUL. A file system without user attributes
    // makes the call fail, and the test is then skipped.
    if (::setxattr(native.constData(), "user.xdg.tags", "red,blue", 8, 0) != 0)
        GTEST_SKIP() << "the temporary file system keeps no user attributes";
    // A second attribute, unrelated to tags, shows that the attributes are carried over in general
    // and not just the one.
    ASSERT_EQ(::setxattr(native.constData(), "user.other", "1", 1, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);

    Results results;
    m_manager->rating(5, {path}, 3, results.block());
    m_manager->waitUntilFinished();
    ASSERT_EQ(results.succeeded, QStringList{path});

    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // the tool did replace the file
    char buffer[64] = {};
    // getxattr() returns the length of the value, so the 8 checks that nothing was cut off or
    // added.
    ASSERT_EQ(::getxattr(native.constData(), "user.xdg.tags", buffer, sizeof buffer), 8);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("red,blue"));
    ASSERT_EQ(::getxattr(native.constData(), "user.other", buffer, sizeof buffer), 1);
    EXPECT_EQ(readIptc(path).value(u("StarRating")).toInt(), 5);
}

// What the real tool reads of `path`, by tag, with the group names given.
QVariantMap readTags(const QString& path, const QStringList& tags)
{
    // -G1 puts the specific group before each name, such as XMP-dc:Subject, which is the key the
    // callers look up.
    QStringList arguments{u("-j"), u("-n"), u("-G1")};
    for (const QString& tag : tags)
        arguments.append(QLatin1Char('-') + tag);
    arguments.append(path);
    const Manager::RunResult run = Manager::runTool(u(Manager::systemToolPath), arguments, 20000);
    // When the run gives no JSON, at(0) is an undefined value and the result is an empty map; the
    // caller's comparison then fails instead of the program.
    return QJsonDocument::fromJson(run.standardOutput).array().at(0).toObject().toVariantMap();
}

QStringList listOf(const QVariant& value)
{
    // The tool gives several keywords as a list but a single one as a plain value, and leaves the
    // tag out when there is none. All three become a list: of many, of one, or empty.
    QStringList list;
    if (value.metaType().id() == QMetaType::QVariantList)
        for (const QVariant& element : value.toList())
            list.append(element.toString());
    else if (value.isValid())
        list.append(value.toString());
    return list;
}

TEST_F(QVExifToolRealTest, KeywordsReachIptcAndXmpSubjectAlike)
{
    const QStringList tags{u("IPTC:Keywords"), u("XMP-dc:Subject")};
    const QString plain = makeJpeg(u("plain.jpg"));
    // A file whose XMP already names other keywords, as other programs write it.
    const QString withXmp = makeJpeg(u("with xmp.jpg"));
    // Prepares the file with the tool directly, so its starting state does not depend on the
    // manager under test.
    ASSERT_EQ(Manager::runTool(u(Manager::systemToolPath),
                               {u("-q"), u("-overwrite_original"), u("-XMP-dc:Subject=old"), u("-XMP-dc:Subject=gone"),
                                u("-IPTC:Keywords=old"), withXmp},
                               20000)
                  .exitCode,
              0);
    const QByteArray native = QFile::encodeName(withXmp);
    // Remembered instead of skipping the test, as the keywords can be checked without attribute
    // support.
    const bool tagged = ::setxattr(native.constData(), "user.xdg.tags", "red", 3, 0) == 0;

    const struct {
        const char* name;
        QStringList keywords;
    } steps[] = {
        {"new keywords", {u("café"), u("two words"), u("a,b")}},
        {"one keyword", {u("solo")}},
        {"no keywords", {}},
    };
    // The steps work on the same two files in turn, so each must replace what the step before it
    // wrote. In the first step a,b stays one keyword with a comma, because jpg is not among the
    // joined types.
    for (const auto& step : steps) {
        Results results;
        m_manager->tag(step.keywords, {plain, withXmp}, 3, results.block());
        m_manager->waitUntilFinished();
        ASSERT_EQ(results.succeeded.size(), 2) << step.name;
        for (const QString& path : {plain, withXmp}) {
            const QVariantMap read = readTags(path, tags);
            EXPECT_EQ(listOf(read.value(u("IPTC:Keywords"))), step.keywords) << step.name << " " << path.toStdString();
            EXPECT_EQ(listOf(read.value(u("XMP-dc:Subject"))), step.keywords) << step.name << " " << path.toStdString();
        }
    }
    if (tagged) {
        char buffer[8] = {};
        // 3 is the length of red: the attribute has survived all three writes.
        EXPECT_EQ(::getxattr(native.constData(), "user.xdg.tags", buffer, sizeof buffer), 3);
    }
}

TEST_F(QVExifToolRealTest, RatingPercentFollowsTheRatingWhereTheFileHasIt)
{
    const QStringList tags{u("XMP-xmp:Rating"), u("XMP-microsoft:RatingPercent"), u("IFD0:RatingPercent")};
    const QString plain = makeJpeg(u("plain.jpg"));
    const QString withPercent = makeJpeg(u("percent.jpg"));
    // Starts both percent tags at 20, a value that no case expects, so finding the expected number
    // proves that it was written.
    ASSERT_EQ(Manager::runTool(u(Manager::systemToolPath),
                               {u("-q"), u("-overwrite_original"), u("-XMP-microsoft:RatingPercent=20"),
                                u("-EXIF:RatingPercent=20"), withPercent},
                               20000)
                  .exitCode,
              0);
    const struct {
        qint64 rating;
        int stars; // what the file then holds; -1 none
        int percent;
    } cases[] = {{1, 1, 1}, {2, 2, 25}, {3, 3, 50}, {4, 4, 75}, {5, 5, 99}, {0, -1, 0}};
    // Both files go through one call. The plain one must not gain a percent tag, while the other
    // follows in both places. For a rating of 0 the stars are removed, which reads back as -1, but
    // the percent stays as a tag with the value 0.
    for (const auto& c : cases) {
        Results results;
        m_manager->rating(c.rating, {plain, withPercent}, 3, results.block());
        m_manager->waitUntilFinished();
        ASSERT_EQ(results.succeeded.size(), 2) << c.rating;
        const QVariantMap without = readTags(plain, tags);
        EXPECT_EQ(without.value(u("XMP-xmp:Rating"), -1).toInt(), c.stars) << c.rating;
        EXPECT_FALSE(without.contains(u("XMP-microsoft:RatingPercent"))) << c.rating;
        EXPECT_FALSE(without.contains(u("IFD0:RatingPercent"))) << c.rating;
        const QVariantMap with = readTags(withPercent, tags);
        EXPECT_EQ(with.value(u("XMP-xmp:Rating"), -1).toInt(), c.stars) << c.rating;
        EXPECT_EQ(with.value(u("XMP-microsoft:RatingPercent"), -1).toInt(), c.percent) << c.rating;
        EXPECT_EQ(with.value(u("IFD0:RatingPercent"), -1).toInt(), c.percent) << c.rating;
    }
}

// Every tag of each of `paths` as the tool reads it, by group and name,
// without the file system's own (names, dates, permissions).
QList<QVariantMap> allTags(const QStringList& paths)
{
    // The two -x options leave out what belongs to the file system and to the tool itself.
    // Together with the removal of SourceFile this lets two copies under different names compare
    // as equal.
    const Manager::RunResult run = Manager::runTool(
        u(Manager::systemToolPath),
        QStringList{u("-j"), u("-a"), u("-n"), u("-G1"), u("-x"), u("System:all"), u("-x"), u("ExifTool:all")} + paths,
        20000);
    QList<QVariantMap> files;
    for (const QJsonValue& file : QJsonDocument::fromJson(run.standardOutput).array()) {
        files.append(file.toObject().toVariantMap());
        files.last().remove(u("SourceFile"));
    }
    return files;
}

// A rating written with the RatingPercent tags each file is known to hold
// leaves the file as the copy of the tags onto themselves did, tag for tag,
// for real files with either tag, both and neither.
TEST_F(QVExifToolRealTest, KnownPercentTagsWriteTheSameFilesAsCopiedOnes)
{
    LARKSPIN_REQUIRE_CORPUS();
    // A camera's file with XMP-microsoft's tag, another without, and both
    // with the EXIF tag added.
    const QString withXmp = larkspin::test::corpusPath(u("cameras/exif-py/jpg/gps/DSCN0029.jpg"));
    const QString without = larkspin::test::corpusPath(u("formats/exiftool/images/Canon.jpg"));
    const QString withBoth = m_dir.filePath(u("both.jpg"));
    const QString withExif = m_dir.filePath(u("exif.jpg"));
    // The tags are added to copies, so the corpus files stay as they are.
    ASSERT_TRUE(QFile::copy(withXmp, withBoth) && QFile::copy(without, withExif));
    ASSERT_EQ(Manager::runTool(u(Manager::systemToolPath),
                               {u("-q"), u("-overwrite_original"), u("-EXIF:RatingPercent=20"), withBoth, withExif},
                               20000)
                  .exitCode,
              0);
    // The numbers are the bit mask used for RatingPercentTags: 1 for XMP, 2 for EXIF, 3 for both,
    // 0 for neither.
    const struct {
        const char* name;
        QString source;
        int tags;
    } files[] = {{"xmp", withXmp, 1}, {"exif", withExif, 2}, {"both", withBoth, 3}, {"neither", without, 0}};
    for (const qint64 rating : {qint64(2), qint64(5), qint64(0)}) {
        QStringList copied;
        QStringList plain;
        Manager::RatingPercentTags tags;
        for (const auto& file : files) {
            // Each source is copied twice per rating, one copy for each way of writing. Both lists
            // are filled in the same order, so equal indexes mean the same source.
            for (QStringList* list : {&copied, &plain}) {
                list->append(m_dir.filePath(QStringLiteral("%1-%2-%3.jpg").arg(u(file.name)).arg(rating).arg(list == &plain)));
                ASSERT_TRUE(QFile::copy(file.source, list->last()));
                // A copy takes over the permissions of its source, and a read-only one could not
                // be rewritten.
                QFile::setPermissions(list->last(), QFile::ReadOwner | QFile::WriteOwner);
            }
            tags.insert(plain.last(), file.tags);
        }
        Results results;
        // The first call knows nothing about the tags and copies them onto themselves; the second
        // passes the map. They may overlap on the queue because they touch different files.
        m_manager->rating(rating, copied, 3, results.block());
        m_manager->rating(rating, plain, tags, 3, results.block());
        m_manager->waitUntilFinished();
        // Four sources in two copies make eight files. The check comes first because a failed
        // write would leave its file unchanged and make the comparison below misleading.
        ASSERT_EQ(results.succeeded.size(), 2 * qsizetype(std::size(files))) << rating;
        const QList<QVariantMap> before = allTags(copied);
        const QList<QVariantMap> after = allTags(plain);
        ASSERT_EQ(before.size(), copied.size());
        ASSERT_EQ(after.size(), plain.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after.at(i), before.at(i)) << files[i].name << " " << rating;
            // Each holds the tags it held, at the new rating's percent, and no other.
            EXPECT_EQ(after.at(i).contains(u("XMP-microsoft:RatingPercent")), bool(files[i].tags & 1)) << files[i].name;
            EXPECT_EQ(after.at(i).contains(u("IFD0:RatingPercent")), bool(files[i].tags & 2)) << files[i].name;
            // Rating 0 removes the tag, so its absence, read as -1, is what is expected there.
            EXPECT_EQ(after.at(i).value(u("XMP-xmp:Rating"), -1).toInt(), rating > 0 ? rating : -1) << files[i].name;
        }
    }
}

TEST_F(QVExifToolRealTest, BrokenAndMissingFilesFailTheOthersSucceed)
{
    const QString good = makeJpeg(u("good.jpg"));
    const QString bad = m_dir.filePath(u("bad.jpg"));
    // The name says jpg but the content does not, so the tool reports an error for it, as it does
    // for the file that does not exist.
    ASSERT_TRUE(writeFile(bad, "not a picture"));
    const QString missing = m_dir.filePath(u("missing.jpg"));
    const Manager::WriteResult result = m_manager->writeProperty({{u("Rating"), qint64(2)}}, {good, bad, missing});
    EXPECT_EQ(result.succeeded, QStringList{good});
    // One run handles all three files; the failed ones come back in the order in which they were
    // passed.
    EXPECT_EQ(result.failed, (QStringList{bad, missing}));
}
