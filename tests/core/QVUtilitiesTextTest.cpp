/*
 * Checks the helpers of QVUtilities for place texts, file copies, type names, error alerts and
 * predicates. Tables of cases pair an input with its expected result, and many of them stream the
 * input into the failure message. Tests that touch files work in their own temporary folder and
 * read results back through Qt or system calls, not through the helper being tested. Extended
 * attributes depend on the file system, so those checks are left out where it refuses them. The
 * alert test relies on the event loop and waits for each dialog in turn.
 */
#include "core/QVUtilities.h"

#include "platform/Null.h"
#include "platform/Predicate.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the variant map that the address functions take. An empty list gives an empty map, which
// is not the same input as an invalid variant or the null marker.
QVariant address(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    // Opening for writing empties an existing file, and a short write counts as failure. The file
    // is closed on return, so the content is on hand for the next reader.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray attribute(const QString& path, const char* name)
{
    char buffer[256];
    // A value over 256 bytes makes the call fail and reads as absent. An empty value also compares
    // equal to an absent one, so a test that must tell them apart calls getxattr itself.
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, buffer, sizeof buffer);
    return size < 0 ? QByteArray() : QByteArray(buffer, size);
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    // With flags of 0 the attribute is created or replaced. The result is false where the file
    // system does not take it.
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), value.size(), 0) == 0;
}

} // namespace

TEST(QVUtilitiesTextTest, PlaceTexts)
{
    // Parts run from the smallest place to the country, and one that repeats another apart from
    // case is skipped: Paris, paris, France gives "Paris, France". Three parts are the limit, so
    // Marais, Paris, IDF leaves out France. Name helps where there is no city, as for the tower,
    // and is ignored for Lyon. The long text prefers the formatted lines and falls back to the
    // short text when their list is empty.
    const struct {
        QVariant address;
        QString shortText;
        QString longText;
    } cases[] = {
        {address({{"Country", u("France")}}), u("France"), u("France")},
        {address({{"City", u("Paris")}, {"State", u("paris")}, {"Country", u("France")}}), u("Paris, France"),
         u("Paris, France")},
        {address({{"SubLocality", u("Marais")}, {"City", u("Paris")}, {"State", u("IDF")}, {"Country", u("France")}}),
         u("Marais, Paris, IDF"), u("Marais, Paris, IDF")},
        {address({{"Name", u("Eiffel Tower")}, {"Country", u("France")}}), u("Eiffel Tower, France"),
         u("Eiffel Tower, France")},
        {address({{"Name", u("Ignored")}, {"City", u("Lyon")}, {"Country", u("LYON")}}), u("Lyon"), u("Lyon")},
        {address({{"City", u("Paris")}, {"FormattedAddressLines", QVariantList{u("1 Rue X"), u("75001 Paris")}}}),
         u("Paris"), u("1 Rue X, 75001 Paris")},
        {address({{"City", u("Paris")}, {"FormattedAddressLines", QVariantList{}}}), u("Paris"), u("Paris")},
        {address({}), QString(), QString()},
        {QVariant(), QString(), QString()},
        {platform::null(), QString(), QString()},
    };
    for (const auto& c : cases) {
        const QString shortText = QVUtilities::shortLocationStringForAddressDictionary(c.address);
        EXPECT_EQ(shortText, c.shortText);
        // A null and an empty QString compare equal, so the check for no text at all has to be
        // made separately.
        EXPECT_EQ(shortText.isNull(), c.shortText.isNull());
        EXPECT_EQ(QVUtilities::longLocationStringForAddressDictionary(c.address), c.longText);
    }
}

TEST(QVUtilitiesTextTest, AddressComparisonByKey)
{
    const QVariant paris = address({{"City", u("Paris")}, {"Country", u("France")}});
    const QVariant noCity = address({{"Country", u("France")}});
    const QVariant none;
    const QVariant null = platform::null();
    // Real values come first, then the null marker, then the invalid variant; a map without the
    // key also goes after one that has it. Digits compare as numbers, so "Area 9" precedes "Area
    // 10". ShortLocation and LongLocation are not looked up but worked out from the address, which
    // is how a formatted line "Paris, France" equals the city and country pair.
    const struct {
        QVariant a;
        QVariant b;
        const char* key;
        int result;
    } cases[] = {
        {none, none, "City", 0},
        {null, null, "City", 0},
        {none, paris, "City", 1},
        {paris, none, "City", -1},
        {null, paris, "City", 1},
        {paris, null, "City", -1},
        {none, null, "City", 1},
        {null, none, "City", -1},
        {noCity, paris, "City", 1},
        {paris, noCity, "City", -1},
        {noCity, noCity, "City", 0},
        {address({{"City", u("Area 9")}}), address({{"City", u("Area 10")}}), "City", -1},
        {address({{"City", u("paris")}}), address({{"City", u("PARIS")}}), "City", 0},
        {address({{"City", u("b")}}), address({{"City", u("a")}}), "ShortLocation", 1},
        {paris, address({{"FormattedAddressLines", QVariantList{u("Paris, France")}}}), "LongLocation", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUtilities::compareAddressDictionary(c.a, c.b, QString::fromLatin1(c.key)), c.result)
            << c.key << " expected " << c.result;
}

TEST(QVUtilitiesTextTest, PlaceGroupsOrderByCountryFirstAndMissingLast)
{
    const QVariant berlin = address({{"City", u("Berlin")}, {"Country", u("Germany")}});
    const QVariant vienna = address({{"City", u("Vienna")}, {"Country", u("Austria")}});
    const QVariant graz = address({{"City", u("Graz")}, {"Country", u("Austria")}});
    QList<QVariant> groups{QVariant(), berlin, platform::null(), vienna, graz};
    // Without a key the comparison goes by country and then by city, so Graz and Vienna precede
    // Berlin. Testing for less than 0 gives the strict order that the sort requires; equal groups
    // must not count as smaller.
    std::stable_sort(groups.begin(), groups.end(), [](const QVariant& a, const QVariant& b) {
        return QVUtilities::compareAddressDictionary(a, b) < 0;
    });
    EXPECT_EQ(groups.at(0), graz);
    EXPECT_EQ(groups.at(1), vienna);
    EXPECT_EQ(groups.at(2), berlin);
    // The last two places hold the invalid variant and the null marker. Both convert to an empty
    // map, so the check leaves their order open.
    EXPECT_FALSE(groups.at(3).toMap().contains(u("City")));
    EXPECT_FALSE(groups.at(4).toMap().contains(u("City")));

    EXPECT_EQ(QVUtilities::compareAddressDictionary(berlin, address({{"City", u("BERLIN")}, {"Country", u("germany")}})), 0);
    EXPECT_TRUE(QVUtilities::isEqualAddressDictionary(berlin, address({{"City", u("berlin")}, {"Country", u("Germany")}})));
    EXPECT_FALSE(QVUtilities::isEqualAddressDictionary(berlin, vienna));
    EXPECT_FALSE(QVUtilities::isEqualAddressDictionary(berlin, QVariant()));
    EXPECT_TRUE(QVUtilities::isEqualAddressDictionary(platform::null(), platform::null()));
}

TEST(QVUtilitiesTextTest, CopyNames)
{
    QTemporaryDir dir;
    // An ending " copy", alone or with one digit, is taken off without regard to case before "
    // copy" is added, and then numbers are tried from 1 until a name is free. Thus "IMG copy 3"
    // gives "IMG copy", but the two digits of "IMG copy 12" are treated as part of the name. The
    // extension starts at the last dot, and a leading dot does not start one.
    const struct {
        const char* existing; // files already in the folder, "|"-separated
        const char* source;
        const char* copy;
    } cases[] = {
        {"", "IMG.jpg", "IMG copy.jpg"},
        {"IMG copy.jpg", "IMG.jpg", "IMG copy 1.jpg"},
        {"IMG copy.jpg|IMG copy 1.jpg", "IMG.jpg", "IMG copy 2.jpg"},
        {"IMG copy.jpg", "IMG copy.jpg", "IMG copy 1.jpg"},
        {"", "IMG copy 3.jpg", "IMG copy.jpg"},
        {"", "IMG COPY.jpg", "IMG copy.jpg"},
        {"", "IMG copy 12.jpg", "IMG copy 12 copy.jpg"},
        {"", "a.b.jpg", "a.b copy.jpg"},
        {"", "noext", "noext copy"},
        {"", ".hidden", ".hidden copy"},
        {"", "copy.png", "copy copy.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own folder, so files of one cannot occupy names in another.
        const QString folder = dir.filePath(QString::number(n++));
        QDir().mkpath(folder);
        for (const QString& name : u(c.existing).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + name, "x"));
        // Just the `existing` files were written, so the name is worked out without the source
        // being there.
        EXPECT_EQ(QVUtilities::duplicateItemPath(folder + QLatin1Char('/') + u(c.source)),
                  folder + QLatin1Char('/') + u(c.copy))
            << c.source;
    }
    EXPECT_EQ(QVUtilities::duplicateItemPath(QString()), QString());
}

TEST(QVUtilitiesTextTest, DuplicateCopiesContentDateAndAttributes)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u("IMG.jpg"));
    ASSERT_TRUE(writeFile(source, "picture bytes"));
    // The first entry is the access time and the second the modification time. Its half second
    // shows whether the copy keeps fractions and not just whole seconds.
    const timespec times[2] = {{1400000000, 0}, {1400000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
    // The result is kept, not asserted, so that the rest of the test still runs where user
    // attributes are refused.
    const bool xattrs = setAttribute(source, "user.xdg.tags", "red,blue");

    QString error;
    QString copyPath;
    ASSERT_TRUE(QVUtilities::duplicateItemWithFileManager(source, &error, &copyPath)) << qPrintable(error);
    EXPECT_EQ(copyPath, dir.filePath(u("IMG copy.jpg")));
    QFile copy(copyPath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("picture bytes"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copyPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    if (xattrs) {
        EXPECT_EQ(attribute(copyPath, "user.xdg.tags"), QByteArray("red,blue"));
    }

    // The path of the copy is optional. The first copy still exists, so this one is numbered 1.
    ASSERT_TRUE(QVUtilities::duplicateItemWithFileManager(source, &error));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u("IMG copy 1.jpg"))));

    // Cleared so that the text checked below can come from the failing call alone.
    error.clear();
    EXPECT_FALSE(QVUtilities::duplicateItemWithFileManager(dir.filePath(u("missing.jpg")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(QVUtilitiesTextTest, ExtendedAttributesRestoreOnlyWhatIsMissing)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(u("from"));
    const QString to = dir.filePath(u("to"));
    ASSERT_TRUE(writeFile(from, "a"));
    ASSERT_TRUE(writeFile(to, "b"));
    if (!setAttribute(from, "user.one", "1"))
        GTEST_SKIP() << "the temporary file system keeps no user attributes";
    // The value contains a zero byte, so its length is given; as a plain C string it would end
    // after "2".
    ASSERT_TRUE(setAttribute(from, "user.two", QByteArray("2\0x", 3)));
    ASSERT_TRUE(setAttribute(from, "user.empty", QByteArray()));
    // The target has a value of its own under this name, and restoring must leave it alone.
    ASSERT_TRUE(setAttribute(to, "user.two", "kept"));

    const auto attributes = QVUtilities::userExtendedAttributes(from);
    EXPECT_EQ(attributes.size(), 3);
    EXPECT_TRUE(QVUtilities::restoreMissingExtendedAttributes(to, attributes));
    EXPECT_EQ(attribute(to, "user.one"), QByteArray("1"));
    EXPECT_EQ(attribute(to, "user.two"), QByteArray("kept"));
    // With no buffer, getxattr reports the length: 0 for an attribute that exists and is empty, -1
    // for one that is missing.
    EXPECT_EQ(::getxattr(QFile::encodeName(to).constData(), "user.empty", nullptr, 0), 0);
    EXPECT_TRUE(QVUtilities::userExtendedAttributes(dir.filePath(u("missing"))).isEmpty());
}

TEST(QVUtilitiesTextTest, TypeNamesAndMetadataTypes)
{
    EXPECT_EQ(QVUtilities::imageIOLocalizedString(u("public.jpeg")), u("JPEG"));
    // An unknown identifier comes back unchanged, so a caller always has something to show.
    EXPECT_EQ(QVUtilities::imageIOLocalizedString(u("com.example.none")), u("com.example.none"));
    const struct {
        const char* identifier;
        bool metadata;
    } cases[] = {{"public.jpeg", true},  {"PUBLIC.TIFF", true},        {"public.png", true},
                 {"com.adobe.photoshop-image", true}, {"com.compuserve.gif", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(QVUtilities::isUTISupportMetadata(u(c.identifier)), c.metadata) << c.identifier;
    EXPECT_EQ(QVUtilities::appName(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(QVUtilities::appName().isEmpty());
}

TEST(QVUtilitiesTextTest, ErrorAlertsFollowOneAnother)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    // Alerts go on appearing after the call has returned, so the list is shared and each message
    // is taken out of it.
    auto errors = std::make_shared<QStringList>(QStringList{u("first"), u("second"), u("third")});
    QVUtilities::showAlertWithErrorArray(errors, &window);

    auto visibleAlert = [&window]() -> QMessageBox* {
        // A closed box may remain a child of the window for a while, so being visible decides
        // which one is current.
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    for (const char* expected : {"first", "second", "third"}) {
        ASSERT_TRUE(larkspin::test::waitUntil([&] { return visibleAlert() != nullptr; }, 2000)) << expected;
        QMessageBox* alert = visibleAlert();
        EXPECT_EQ(alert->text(), u(expected));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        // Pressing OK closes this alert and lets the next one open.
        alert->button(QMessageBox::Ok)->click();
        // Waits until the old box is gone, or the next round could find it again and compare the
        // wrong text.
        EXPECT_TRUE(larkspin::test::waitUntil([&] { return visibleAlert() != alert; }, 2000));
    }
    EXPECT_TRUE(errors->isEmpty());
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return visibleAlert() == nullptr; }, 500));

    QVUtilities::showAlertWithErrorArray(std::make_shared<QStringList>(), &window);
    // Gives an alert that was merely queued the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(), nullptr);
}

TEST(QVUtilitiesTextTest, PredicateInspection)
{
    // A key is found at any depth, inside OR, AND and NOT, but must match in case. The prefix
    // "QV?-" is not part of the key, so FileName is found and the prefixed spelling is not. An
    // empty key list or a predicate without a comparison gives false.
    const struct {
        const char* format;
        QStringList keys;
        bool tests;
    } cases[] = {
        {"FileStars >= 3", {u("FileStars")}, true},
        {"FileStars >= 3", {u("FileFlag")}, false},
        {"filestars >= 3", {u("FileStars")}, false}, // keys are exact
        {"QV?-FileName isNotContain: \"x\"", {u("FileName")}, true},
        {"QV?-FileName isNotContain: \"x\"", {u("QV?-FileName")}, false},
        {"FileName BEGINSWITH \"IMG\" OR (FileStars > 1 AND FileFlag == YES)", {u("FileFlag")}, true},
        {"NOT (Tag == nil)", {u("Tag")}, true},
        {"TRUEPREDICATE", {u("FileStars")}, false},
        {"FileStars >= 3", {}, false},
    };
    for (const auto& c : cases) {
        const platform::PredicatePtr predicate = platform::Predicate::predicateWithFormat(u(c.format));
        // A format that failed to parse would give a null predicate, for which isPredicate answers
        // false, and the cases expecting false would then pass for the wrong reason.
        ASSERT_TRUE(predicate) << c.format;
        EXPECT_EQ(QVUtilities::isPredicate(predicate, c.keys), c.tests) << c.format;
    }
    EXPECT_FALSE(QVUtilities::isPredicate(nullptr, {u("FileStars")}));
}
