// Path relations, list comparisons, volume types and access.

#include "core/QVUtilities.h"
#include "platform/Null.h"

#include "platform/VolumeInfoTestSupport.h"

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(QVUtilitiesAccessTest, ComparePathComparesComponentsExactly)
{
    // The relation tells where the first path stands to the second: Ancestor means that the first
    // is above the second. Whole components are compared, so "/Photos" is not above "/Photos2014",
    // while extra slashes change nothing. The empty path is the same only as another empty one and
    // is unrelated even to "/".
    const struct {
        const char* path;
        const char* other;
        int relation;
    } cases[] = {
        {"/Photos", "/Photos/2014/", QVPathRelationAncestor},
        {"/Photos/2014", "/Photos", QVPathRelationInside},
        {"/Photos/", "/Photos", QVPathRelationSame},
        {"//Photos//2014", "/Photos/2014/", QVPathRelationSame},
        {"/Photos", "/photos", QVPathRelationUnrelated}, // letter case counts
        {"/Photos", "/photos/2014", QVPathRelationUnrelated},
        {"/Photos", "/Photo", QVPathRelationUnrelated},
        {"/Photos", "/Photos2014", QVPathRelationUnrelated},
        {"", "/", QVPathRelationUnrelated},
        {"/", "", QVPathRelationUnrelated},
        {"", "", QVPathRelationSame},
        {"/", "/a", QVPathRelationAncestor},
        {"/", "/", QVPathRelationSame},
        {"a/b", "a", QVPathRelationInside},
        {"a", "/a", QVPathRelationUnrelated}, // relative and absolute
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUtilities::comparePath(u(c.path), u(c.other)), c.relation) << c.path << " | " << c.other;

    // Empty URLs follow the rule for empty paths: the same as each other, unrelated to a real
    // folder.
    EXPECT_EQ(QVUtilities::compareURL(QUrl(), QUrl()), QVPathRelationSame);
    EXPECT_EQ(QVUtilities::compareURL(QUrl(), QUrl::fromLocalFile(u("/a"))), QVPathRelationUnrelated);
    EXPECT_EQ(QVUtilities::compareURL(QUrl::fromLocalFile(u("/a")), QUrl::fromLocalFile(u("/a/b c"))),
              QVPathRelationAncestor);
}

TEST(QVUtilitiesAccessTest, AncestorOfPathKeepsTheCommonLeadingComponents)
{
    // The answer can be one of the two paths itself, without its trailing slash: "/a/b/" and
    // "/a/b/c" give "/a/b". Relative paths keep a relative answer, but when nothing is shared the
    // result is "/", even for "x" and "y".
    const struct {
        const char* path;
        const char* other;
        const char* ancestor;
    } cases[] = {
        {"/a/b/c", "/a/b/d", "/a/b"},
        {"/a/b/c", "/a/B/d", "/a"},
        {"/a/b/", "/a/b/c", "/a/b"},
        {"/x", "/y", "/"},
        {"x/y", "x/z", "x"},
        {"x", "y", "/"},
        {"", "/a", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUtilities::ancestorOfPath(u(c.path), u(c.other)), u(c.ancestor)) << c.path << " | " << c.other;
}

TEST(QVUtilitiesAccessTest, PathAndUrlListsAreEqualInAnyOrder)
{
    const QStringList ab{u("/a"), u("/b")};
    // The order does not matter, but the number of repeats does: a, a, b and a, b, b have the same
    // length and the same distinct entries, yet they are not equal.
    const struct {
        QStringList one;
        QStringList other;
        bool equal;
    } cases[] = {
        {ab, ab, true},
        {ab, {u("/b"), u("/a")}, true},
        {{}, {}, true},
        {ab, {u("/a")}, false},
        {ab, {u("/a"), u("/B")}, false}, // exact
        {{u("/a"), u("/a"), u("/b")}, {u("/a"), u("/b"), u("/b")}, false}, // repeats count
        {{}, {u("/a")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVUtilities::isEqualPathArray(c.one, c.other), c.equal) << c.one.join(u(",")).toStdString();
        // The same lists are compared again as file URLs and must give the same answer as the
        // paths.
        QList<QUrl> urls, otherUrls;
        for (const QString& p : c.one)
            urls << QUrl::fromLocalFile(p);
        for (const QString& p : c.other)
            otherUrls << QUrl::fromLocalFile(p);
        EXPECT_EQ(QVUtilities::isEqualURLArray(urls, otherUrls), c.equal) << c.one.join(u(",")).toStdString();
    }
}

TEST(QVUtilitiesAccessTest, ValueListsGroupTypesAndTags)
{
    EXPECT_TRUE(QVUtilities::isEqualArray({}, {}));
    EXPECT_FALSE(QVUtilities::isEqualArray({}, {1}));
    // Unlike the path lists above, repeats do not count here: 1, 2, 2 equals 2, 1.
    EXPECT_TRUE(QVUtilities::isEqualArray({1, 2, 2}, {2, 1}));
    EXPECT_FALSE(QVUtilities::isEqualArray({1, 2}, {1, 3}));

    EXPECT_TRUE(QVUtilities::isEqualGroupTypeArray({}, {}));
    // Numbers are compared by value across types, so an int 1 equals the double 1.0. Here the
    // order counts, as the next line shows.
    EXPECT_TRUE(QVUtilities::isEqualGroupTypeArray({1, qint64(5)}, {1.0, 5}));
    EXPECT_FALSE(QVUtilities::isEqualGroupTypeArray({1, 5}, {5, 1}));
    EXPECT_FALSE(QVUtilities::isEqualGroupTypeArray({1}, {1, 2}));

    // Tags are compared as comma-separated lists without regard to order or letter case, but
    // repeats count: "1,2" differs from "1,2,2". An invalid QVariant and the platform's null both
    // mean no tags and are equal, while an empty text differs from null.
    const struct {
        QVariant tags;
        QVariant other;
        bool equal;
    } tags[] = {
        {u("b,A"), u("a,B"), true},
        {u("1,2,3"), u("3,1,2"), true},
        {u("1,2"), u("1,2,2"), false},
        {u(""), platform::null(), false}, // an empty text is not none
        {QVariant(), platform::null(), true},
        {QVariant(), QVariant(), true},
        {u("1"), QVariant(), false},
    };
    for (const auto& c : tags)
        EXPECT_EQ(QVUtilities::isEqualTags(c.tags, c.other), c.equal)
            << c.tags.toString().toStdString() << " | " << c.other.toString().toStdString();
}

TEST(QVUtilitiesAccessTest, AccessIsAlwaysThere)
{
    const QUrl url = QUrl::fromLocalFile(u("/nowhere"));
    // Access is granted even for a path that nothing here creates, so callers can keep their start
    // and stop calls in pairs.
    EXPECT_TRUE(QVUtilities::startAccessingSecurityScopedResource(url));
    QVUtilities::stopAccessingSecurityScopedResource(url);
}

TEST(QVUtilitiesAccessTest, AliasTypeOfAFolderIsItsVolumesKind)
{
    larkspin::test::FakeVolumeTable table;
    QTemporaryDir dir;
    // The canonical path is used for both the mounts and the questions, so a temporary folder
    // reached through a link cannot make their spellings differ.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    for (const char* name : {"nas/Pics", "stick/DCIM", "disk/Photos"})
        ASSERT_TRUE(QDir().mkpath(base + u("/") + u(name)));
    // The questions below are about folders inside these mounts, so the type has to come from the
    // mount that encloses the folder.
    table.mount({base + u("/nas"), u("nfs4"), u("nas:/export")});
    table.mount({base + u("/stick"), u("vfat"), u("/dev/fakestick")});
    table.mount({base + u("/disk"), u("ext4"), u("/dev/fakedisk")});
    // The removable mark goes by the device's bare name, without the /dev/ of the mount entry.
    table.setRemovable(u("fakestick"));

    // The nfs4 mount gives 1, the removable stick 2 and the fixed ext4 disk 0.
    EXPECT_EQ(QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(base + u("/nas/Pics"))), 1u);
    EXPECT_EQ(QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(base + u("/stick/DCIM"))), 2u);
    EXPECT_EQ(QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(base + u("/disk/Photos"))), 0u);
    // This folder was never made and lies under none of the three mounts; the answer falls back to
    // 0.
    EXPECT_EQ(QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(base + u("/missing"))), 0u);
}

} // namespace
