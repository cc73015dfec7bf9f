/*
 * Checks the text helpers of QVStringExt: size texts, blanks, path tests, type identifiers, EXIF
 * dates, keywords, truncation, search matching and file icons. Most tests run a table of inputs
 * and expected results through one helper and print the input on failure, so a new case is usually
 * one more row. Expected values that depend on the machine, such as the data folder or the width
 * of a font's letters, are computed at run time. The tests share no state, only small functions
 * that build strings and look for broken surrogate pairs.
 */
#include "core/QVStringExt.h"

#include "platform/Localized.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// `count` is the number of units, not of bytes or QChars: 20 emoji of four UTF-8 bytes are 80
// bytes and 40 QChars.
QString repeated(const char* unit, int count)
{
    return u(unit).repeated(count);
}

// Walks the UTF-16 units. A high surrogate must be followed by a low one, and the extra step then
// passes over the pair, so a low surrogate met by the loop itself has no partner. A high one at
// the very end counts as lone; an empty text gives false.
bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(QVStringExtTest, FileSizeTextsUseTheRightFormatAndArgument)
{
    // The unit is chosen from the whole byte count, but the shown number is divided in single
    // precision. 1073741823 is below 1073741824 and so stays in MB, yet as a float it becomes
    // 1073741824, and divided by 1048576 that gives 1024.0. 1048575 still fits a float exactly.
    // Byte counts are passed as an integer, the larger units as a double.
    const struct {
        quint64 bytes;
        const char* key;
        QVariant argument;
    } cases[] = {
        {0, "FileSize_Bytes", qint64(0)},
        {1023, "FileSize_Bytes", qint64(1023)},
        {1024, "FileSize_KB", 1.0},
        {1536, "FileSize_KB", 1.5},
        {1048575, "FileSize_KB", double(float(1048575)) / 1024},
        {1048576, "FileSize_MB", 1.0},
        {1073741823, "FileSize_MB", 1024.0}, // single precision rounds the count up
        {1073741824, "FileSize_GB", 1.0},
        {5ull * 1073741824, "FileSize_GB", 5.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::stringWithFileSize(c.bytes),
                  platform::formatString(platform::localized(c.key), {c.argument}))
            << c.bytes;
    // The table takes its expected texts from the same localized formats, so it would not notice a
    // changed format. These literals fix the wording and the decimals: none for bytes, one for KB,
    // two for GB.
    EXPECT_EQ(QVStringExt::stringWithFileSize(1023), QStringLiteral("1023 bytes"));
    EXPECT_EQ(QVStringExt::stringWithFileSize(1024), QStringLiteral("1.0 KB"));
    EXPECT_EQ(QVStringExt::stringWithFileSize(1073741824), QStringLiteral("1.00 GB"));
}

TEST(QVStringExtTest, LineBreaksAndBlanks)
{
    // Each line break character becomes one space, so "\r\n" gives two and the length stays the
    // same. A tab is not a line break and is kept.
    EXPECT_EQ(QVStringExt::removeNewline(u("a\r\nb")), u("a  b"));
    EXPECT_EQ(QVStringExt::removeNewline(u("a\nb\rc\u2028d\u2029e\u0085f\vg\fh")), u("a b c d e f g h"));
    EXPECT_EQ(QVStringExt::removeNewline(u("a\tb")), u("a\tb"));

    // Blank covers Unicode spaces too, here the no-break space and the line separator. An empty
    // text counts as blank.
    const struct {
        const char* text;
        bool blank;
    } cases[] = {{"", true}, {" ", true}, {" \t\r\n ", true}, {"\u00a0\u2028", true}, {" a ", false}, {".", false}};
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::isEmptyOrWhitespace(u(c.text)), c.blank) << c.text;
}

TEST(QVStringExtTest, TrashedPaths)
{
    // Looked up at run time because the environment can move the data folder; its Trash must be
    // recognised wherever it lies.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Whole components decide, not prefixes: ".Trash-1000" counts, but ".Trash-me", ".Trashcan"
    // and "Trashy" do not. A plain "Trash" folder counts below .local/share or the data folder,
    // not directly in /Users/a.
    const struct {
        QString path;
        bool trashed;
    } cases[] = {
        {u("/Users/a/.Trash/x.jpg"), true},
        {u("/Volumes/B/.trashes/501/x.jpg"), true},
        {u("/Users/a/Trash/x.jpg"), false},
        {u("/media/me/Disk/.Trash-1000/files/x.jpg"), true},
        {u("/media/me/Disk/.Trash/1000/files/x.jpg"), true},
        {u("/media/me/Disk/.Trash-me/x.jpg"), false},
        {u("/media/me/Disk/.Trashcan/x.jpg"), false},
        {u("/home/bob/.local/share/Trash/files/x.jpg"), true},
        {u("/home/bob/.local/share/Trashy/x.jpg"), false},
        {dataHome + u("/Trash/files/x.jpg"), true},
        {dataHome + u("/Trash"), true},
        {dataHome + u("/Photos/x.jpg"), false},
        {u(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::isTrashed(c.path), c.trashed) << qPrintable(c.path);
}

TEST(QVStringExtTest, AncestorPathsAreComparedExactly)
{
    // The relation is strict: a path is not its own parent, even with a trailing slash. Doubled
    // and trailing slashes are ignored, and whole components are compared, so "/a/bc" is not above
    // "/a/b/c". The empty path counts as above "/a" but not above another empty path, and a
    // relative path is never matched with an absolute one here.
    const struct {
        const char* path;
        const char* other;
        bool parent;
    } cases[] = {
        {"/a/b", "/a/b/c", true},
        {"/a/b/", "/a/b/c", true},
        {"/a//b", "/a/b/c/d", true},
        {"/A/b", "/a/B/c", false}, // letter case counts on Linux
        {"/a/b", "/a/b", false},
        {"/a/b", "/a/b/", false},
        {"/a/bc", "/a/b/c", false},
        {"/a/b/c", "/a/b", false},
        {"/", "/a", true},
        {"", "/a", true},
        {"", "", false},
        {"a", "/a/b", false},
        {"a", "a/b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::isParentOfPath(u(c.path), u(c.other)), c.parent) << c.path << " / " << c.other;
}

TEST(QVStringExtTest, TypeIdentifierConversions)
{
    // The extension is looked up without regard to letter case, and the way back gives the
    // lower-case form. A general type such as public.image has no extension of its own and gives a
    // null string.
    EXPECT_EQ(QVStringExt::extentionToUTI(u("JPG")), u("public.jpeg"));
    EXPECT_EQ(QVStringExt::utiToExtention(u("public.jpeg")), u("jpg"));
    EXPECT_TRUE(QVStringExt::utiToExtention(u("public.image")).isNull());
    // One match in the list is enough, and a broader type matches too: public.jpeg conforms to
    // public.image but not to public.png. An empty list matches nothing.
    EXPECT_TRUE(QVStringExt::conformsToUTIArray(u("public.jpeg"), {u("public.png"), u("public.image")}));
    EXPECT_FALSE(QVStringExt::conformsToUTIArray(u("public.jpeg"), {u("public.png")}));
    EXPECT_FALSE(QVStringExt::conformsToUTIArray(u("public.jpeg"), {}));

    // Only the last dot of the last component counts, and the letter case is kept. A dot in a
    // folder's name, a leading dot or a final dot gives no extension.
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {{"/a/b.JPG", "JPG"}, {"/a/b.c.gif", "gif"}, {"/a.d/b", ""}, {"/a/.hidden", ""}, {"x.", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::pathExtension(u(c.path)), u(c.extension)) << c.path;
}

TEST(QVStringExtTest, ExifDates)
{
    const QDateTime date = QVStringExt::exifDate(u("2014:05:01 10:30:15"));
    ASSERT_TRUE(date.isValid());
    EXPECT_EQ(date.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(date.date(), QDate(2014, 5, 1));
    EXPECT_EQ(date.time(), QTime(10, 30, 15));
    for (const char* bad : {"", "2014-05-01 10:30:15", "2014:13:01 10:30:15", "0000:00:00 00:00:00", "garbage"})
        EXPECT_FALSE(QVStringExt::exifDate(u(bad)).isValid()) << bad;
    // Whichever way a text is read, the answer is the general parser's.
    for (const char* text : {"2016:02:29 23:59:59", "2015:02:29 12:00:00", "2014:05:01 24:00:00", "2014:05:01 10:60:00",
                             "2014:05:01 10:30:15 ", " 2014:05:01 10:30:1", "2014:05:01T10:30:15", "+014:05:01 10:30:15",
                             "9999:12:31 23:59:59", "1900:01:01 00:00:00",
                             // Skipped by the clocks of central Europe (a test run with TZ set).
                             "2014:03:30 02:30:00"}) {
        const QDateTime parsed = QDateTime::fromString(u(text), u("yyyy:MM:dd HH:mm:ss"));
        const QDateTime read = QVStringExt::exifDate(u(text));
        EXPECT_EQ(read.isValid(), parsed.isValid()) << text;
        // Validity must agree in each case; the values are compared only when the general parser
        // accepted the text.
        if (parsed.isValid()) {
            EXPECT_EQ(read, parsed) << text;
        }
    }
    // The year is written in Arabic-Indic digits for 2014. Unicode counts them as digits too, so a
    // reader that handles only ASCII digits could differ from the general parser.
    EXPECT_EQ(QVStringExt::exifDate(QStringLiteral("\u0662\u0660\u0661\u0664:05:01 10:30:15")),
              QDateTime::fromString(QStringLiteral("\u0662\u0660\u0661\u0664:05:01 10:30:15"), u("yyyy:MM:dd HH:mm:ss")));
}

TEST(QVStringExtTest, KeywordWriteListIgnoresCase)
{
    // `joined` is true for an extension on the list, in either letter case; an empty extension is
    // not on it.
    const struct {
        const char* extension;
        bool joined;
    } cases[] = {{"crw", true}, {"GIF", true}, {"ai", true}, {"png", false}, {"jpg", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::canWriteKeywords_but_IPTC(u(c.extension)), c.joined) << c.extension;
}

TEST(QVStringExtTest, KeywordsAreCutToSixtyFourBytesAtCharacterBoundaries)
{
    // The limit counts UTF-8 bytes, not characters. An "a" and 15 emoji make 1 + 60 = 61 bytes,
    // and one more emoji would make 65. "abc" and 20 euro signs make 3 + 60 = 63, and the next
    // sign would reach 66, so it is dropped together with the x behind it.
    const struct {
        QString keyword;
        QString expected;
    } cases[] = {
        {repeated("a", 20), repeated("a", 20)},
        {repeated("a", 64), repeated("a", 64)},
        {repeated("a", 65), repeated("a", 64)},
        {repeated("€", 16), repeated("€", 16)},        // 48 bytes, 16 units
        {repeated("€", 30), repeated("€", 21)},        // 90 bytes -> 63
        {repeated("é", 40), repeated("é", 32)},        // 80 bytes -> 64
        {repeated("😀", 20), repeated("😀", 16)},      // 80 bytes -> 64, 32 units
        {u("a") + repeated("😀", 20), u("a") + repeated("😀", 15)}, // never half an emoji
        {u("abc") + repeated("€", 21) + u("x"), u("abc") + repeated("€", 20)},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        const QString cut = QVStringExt::keywordString(c.keyword);
        EXPECT_EQ(cut, c.expected) << c.keyword.toStdString();
        EXPECT_LE(cut.toUtf8().size(), 64);
        EXPECT_FALSE(hasLoneSurrogate(cut)) << c.keyword.toStdString();
    }
}

TEST(QVStringExtTest, TruncationToAWidth)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    // The limits below are measured with the same font that the helper gets, so the test does not
    // depend on which fonts are installed.
    auto width = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
    const QString text = u("abcdefgh");

    // A text that just fits comes back whole, without an ellipsis.
    EXPECT_EQ(QVStringExt::stringByTruncatingToWidth(text, width(text), font), text);
    // The first candidate is the text without its last two characters.
    EXPECT_EQ(QVStringExt::stringByTruncatingToWidth(text, width(text) - 0.01, font).chopped(1), u("abcdef"));
    EXPECT_EQ(QVStringExt::stringByTruncatingToWidth(text, width(u("abc…")), font), u("abc…"));
    // When not even one character and the ellipsis fit, the result is empty, not a lone ellipsis.
    EXPECT_EQ(QVStringExt::stringByTruncatingToWidth(text, width(u("a…")) - 0.01, font), QString());
    // Cutting starts by dropping two characters, which leaves nothing of "ab", so the result is
    // empty although the text is too wide by only a hundredth.
    EXPECT_EQ(QVStringExt::stringByTruncatingToWidth(u("ab"), width(u("ab")) - 0.01, font), QString());
    // The same cut as above, with font and width in the other order.
    EXPECT_EQ(QVStringExt::truncateStringWithFont(text, font, width(u("abc…"))), u("abc…"));

    // A cut never falls inside a surrogate pair.
    const QString emoji = u("a😀😀😀");
    // The width has room for one emoji and the ellipsis. Each emoji is two QChars, so a cut
    // counted in single QChars could leave half of the second one behind.
    const QString cut = QVStringExt::stringByTruncatingToWidth(emoji, width(u("a😀…")) + 0.01, font);
    EXPECT_FALSE(hasLoneSurrogate(cut));
    EXPECT_EQ(cut, u("a😀…"));
}

TEST(QVStringExtTest, SearchMatching)
{
    // The search text is split at commas and one part found in the text is enough, whatever the
    // letter case. Spaces stay in the parts, so "cat, dog" looks for "cat" and " dog". Empty parts
    // match nothing, and the comma itself is never looked for, so "," does not match "a,b".
    const struct {
        const char* text;
        const char* search;
        bool matches;
    } cases[] = {
        {"hot dog", "cat, dog", true}, // through " dog"
        {"hotdog", "cat, dog", false}, // parts are not trimmed
        {"dog", "cat,,dog", true},
        {"Cat picture", "cAT", true},
        {"x", "", false},
        {"x", ",", false},
        {"a,b", ",", false},
        {"IMG_0001.JPG", "img_0001", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVStringExt::isMatchedForSearchString(u(c.text), u(c.search)), c.matches)
            << c.text << " / " << c.search;
}

TEST(QVStringExtTest, IconOfAFile)
{
    // The temporary folder is used because it is a path that can be expected to exist.
    EXPECT_FALSE(QVStringExt::icon(QDir::tempPath()).isNull());
}
