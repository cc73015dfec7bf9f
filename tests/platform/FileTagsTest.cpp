/*
 * Checks how a file's tag names are kept in one extended attribute, as UTF-8 text joined by
 * commas. The fixture gives each of its tests a fresh file, and the tests go through FileTags one
 * way and through the raw attribute calls the other, so that a mistake made alike in writing and
 * reading still shows. Failed reads must stay distinct from files without tags. The last test
 * needs no file: it checks the conversion between names and value alone.
 */
#include "platform/FileTags.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

using platform::FileTags;

namespace {

class FileTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.filePath(QStringLiteral("photo.jpg"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not much");
        file.close();
        // Setting a throwaway attribute is the only sure way to learn whether the temporary
        // folder's file system takes them. A skip here also keeps the test body from running. The
        // probe is removed again so that tests start without it.
        if (::setxattr(native(), "user.larkspin-probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the file system of " << m_dir.path().toStdString() << " keeps no user attributes";
        ::removexattr(native(), "user.larkspin-probe");
    }
    QByteArray native() const { return QFile::encodeName(m_path); }
    // The attribute as stored; none when absent.
    std::optional<QByteArray> stored() const
    {
        // A value over 256 bytes makes getxattr fail with ERANGE, which would look like an absent
        // attribute here, so tags checked through this must stay short.
        char value[256];
        const ssize_t size = ::getxattr(native().constData(), FileTags::attributeName, value, sizeof value);
        if (size < 0)
            return std::nullopt;
        return QByteArray(value, int(size));
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(FileTagsTest, TagsRoundTripInOrderWithAccentsAndAnEmptyListRemovesTheAttribute)
{
    // No attribute: no tags, and readable.
    FileTags::Read read = FileTags::tagNames(m_path);
    ASSERT_TRUE(read.isReadable());
    EXPECT_TRUE(read.names->isEmpty());
    EXPECT_EQ(read.error, 0);

    const QStringList names{QStringLiteral("Zürich"), QStringLiteral("été"), QStringLiteral("red")};
    ASSERT_EQ(FileTags::setTagNames(m_path, names), 0);
    EXPECT_EQ(stored(), QByteArray("Z\xc3\xbcrich,\xc3\xa9t\xc3\xa9,red"));
    read = FileTags::tagNames(m_path);
    ASSERT_TRUE(read.isReadable());
    EXPECT_EQ(*read.names, names);

    ASSERT_EQ(FileTags::setTagNames(m_path, {}), 0);
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(FileTags::tagNames(m_path).names->isEmpty());
    // Removing what is not there is no failure.
    EXPECT_EQ(FileTags::setTagNames(m_path, {QString()}), 0);
}

TEST_F(FileTagsTest, AnAttributeWrittenByAnotherProgramIsRead)
{
    // White space around names, empty parts and a closing NUL, as other
    // writers may leave them.
    const QByteArray value(" holiday ,,Crème brûlée,\0", 26);
    ASSERT_EQ(::setxattr(native().constData(), FileTags::attributeName, value.constData(), size_t(value.size()), 0), 0);
    const FileTags::Read read = FileTags::tagNames(m_path);
    ASSERT_TRUE(read.isReadable());
    EXPECT_EQ(*read.names, QStringList({QStringLiteral("holiday"), QStringLiteral("Crème brûlée")}));
}

TEST_F(FileTagsTest, TagsThatCannotBeReadAreNotNoTags)
{
    // A file system without user attributes.
    FileTags::Read read = FileTags::tagNames(QStringLiteral("/proc/self/status"));
    // Unreadable has to differ from an empty list, or a caller could take a failure for a file
    // without tags.
    EXPECT_FALSE(read.isReadable());
    EXPECT_NE(read.error, 0);
    EXPECT_NE(FileTags::setTagNames(QStringLiteral("/proc/self/status"), {QStringLiteral("x")}), 0);

    // A missing file.
    read = FileTags::tagNames(m_dir.filePath(QStringLiteral("gone.jpg")));
    EXPECT_FALSE(read.isReadable());
    EXPECT_EQ(read.error, ENOENT);

    // A file the user may not read.
    ASSERT_EQ(FileTags::setTagNames(m_path, {QStringLiteral("kept")}), 0);
    // Mode 0 denies the owner too, and reading a user attribute needs read permission.
    ASSERT_EQ(::chmod(native().constData(), 0), 0);
    {
        const larkspin::test::WithoutFileAccessOverride asUser;
        read = FileTags::tagNames(m_path);
        EXPECT_FALSE(read.isReadable());
        EXPECT_EQ(read.error, EACCES);
    }
    ::chmod(native().constData(), 0644);
    // The mode has to be back before this read, as names is dereferenced unchecked.
    EXPECT_EQ(*FileTags::tagNames(m_path).names, QStringList({QStringLiteral("kept")}));
}

TEST(FileTagsValue, NamesAndValues)
{
    // Names are trimmed and empty ones dropped, but inner spaces and duplicates stay: " a ", ""
    // and "b c" give "a,b c".
    const struct {
        QStringList names;
        QByteArray value;
    } writes[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{" a ", "", "b c"}, "a,b c"},
        {{"a", "a"}, "a,a"},
    };
    for (const auto& w : writes)
        EXPECT_EQ(FileTags::attributeValue(w.names), w.value) << w.value.constData();

    // " a , b ," splits into three parts, the last empty, leaving a and b. The NUL case passes its
    // length, since a plain literal would end before the NUL.
    const struct {
        QByteArray value;
        QStringList names;
    } reads[] = {
        {"", {}},
        {",", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {" a , b ,", {"a", "b"}},
        {QByteArray("a\0", 2), {"a"}},
    };
    for (const auto& r : reads)
        EXPECT_EQ(FileTags::namesOfAttributeValue(r.value), r.names) << r.value.constData();
}

} // namespace
