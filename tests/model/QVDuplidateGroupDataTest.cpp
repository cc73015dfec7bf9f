// Duplicate detection: digests of whole files, kept in the catalogue, and the
// duplicates level of the group tree built from them.

#include "QVImageFileItemTestSupport.h"

#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupItem.h"
#include "platform/Null.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using modeltest::ModelFixture;

namespace {

QByteArray bytes(qsizetype count, char seed)
{
    QByteArray data(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        data[i] = char(seed + i * 7);
    return data;
}

std::pair<quint64, quint64> halvesOf(const QByteArray& contents)
{
    const QByteArray digest = QCryptographicHash::hash(contents, QCryptographicHash::Md5);
    quint64 first = 0;
    quint64 second = 0;
    for (int i = 7; i >= 0; --i) {
        first = (first << 8) | quint8(digest.at(i));
        second = (second << 8) | quint8(digest.at(8 + i));
    }
    return {first, second};
}

class DuplicatesFixture : public ModelFixture {
protected:
    QVImageFileItem::Ptr addFile(const QString& name, const QByteArray& contents)
    {
        writeFile(name, contents);
        return addPhoto(rootFolderId, name, {}, quint64(contents.size()));
    }

    // Inserts a photo at the duplicates level, as the scan's insertion does.
    void insert(const QVImageFileItem::Ptr& photo)
    {
        const QVariantMap context{{"isDuplicateGroup", true},
                                  {"imageFileItem", QVImageFileItem::toVariant(photo)},
                                  {"PushDatabase", QVDuplidateGroupData::databaseVariant(db.get())}};
        const auto candidate = QVGroupItem::groupItemWithParent(
            nullptr, 65, QVDuplidateGroupData::toVariant(QVDuplidateGroupData::duplidateGroupData()));
        QVSortAddGroup::sortAddGroup(tree, candidate, context, false, false)->sortAddImageFileItem(photo, 1, false);
    }

    QList<QStringList> groups() const
    {
        QList<QStringList> names;
        for (const auto& group : tree) {
            QStringList members;
            for (const auto& photo : *group->imageFiles())
                members.append(photo->fileName());
            names.append(members);
        }
        return names;
    }

    QVariantList storedDigest(const QVImageFileItem::Ptr& photo) const
    {
        return db->imageFileDataWithIdAndFields(photo->fileId(), {"MD5_1", "MD5_2"}).toList();
    }

    QList<QVGroupItem::Ptr> tree;
};

} // namespace

TEST(QVDuplidateGroupDataTest, DigestsOfWholeFilesAsLittleEndianHalves)
{
    QTemporaryDir dir;
    // Around the chunk size: one read, two reads (the second empty), more.
    for (const qsizetype size : {0, 1, 10239, 10240, 10241, 30000}) {
        SCOPED_TRACE(size);
        const QByteArray contents = bytes(size, 'a');
        const QString path = dir.filePath(QString::number(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        quint64 first = 1;
        quint64 second = 1;
        ASSERT_TRUE(QVDuplidateGroupData::digestOfFile(path, &first, &second));
        EXPECT_EQ(std::make_pair(first, second), halvesOf(contents));
    }
    quint64 untouched = 5;
    EXPECT_FALSE(QVDuplidateGroupData::digestOfFile(dir.filePath("missing"), &untouched, &untouched));
    // A folder opens but cannot be read: no digest rather than one of nothing.
    EXPECT_FALSE(QVDuplidateGroupData::digestOfFile(dir.path(), &untouched, &untouched));
    EXPECT_EQ(untouched, 5u);

    QVDuplidateGroupData data;
    quint64 a = 9, b = 9;
    EXPECT_FALSE(data.getMD5(&a, &b));
    EXPECT_EQ(a, 0u);
    data.setMD5(~quint64(0), 2);
    EXPECT_TRUE(data.getMD5(&a, &b));
    EXPECT_EQ(a, ~quint64(0));
    EXPECT_EQ(data.flag(), 4u);
}

TEST_F(DuplicatesFixture, IdenticalFilesShareAGroupAndDigestsAreKept)
{
    const QByteArray same = bytes(20000, 'x');
    QByteArray other = same;
    other[15000] = '!';
    const auto a1 = addFile("a1.jpg", same);
    const auto lone = addFile("small.jpg", bytes(10, 'y'));
    const auto b = addFile("b.jpg", other);
    const auto a2 = addFile("a2.jpg", same);
    for (const auto& photo : {a1, lone, b, a2})
        insert(photo);

    ASSERT_EQ(tree.size(), 3);
    EXPECT_TRUE(groups().contains(QStringList({"a1.jpg", "a2.jpg"})));
    EXPECT_TRUE(groups().contains(QStringList{"b.jpg"}));
    EXPECT_EQ(groups().first(), QStringList{"small.jpg"}); // smaller size first
    // Digests were computed only for photos that share a size, and kept with
    // all 64 bits.
    const auto [first, second] = halvesOf(same);
    EXPECT_EQ(storedDigest(a1), (QVariantList{qint64(first), qint64(second)}));
    EXPECT_EQ(storedDigest(a2), storedDigest(a1));
    EXPECT_NE(storedDigest(b), storedDigest(a1));
    EXPECT_TRUE(platform::isNull(storedDigest(lone).at(0)));
    // The two same-size groups are ordered by their digests.
    const auto key = [](const QVGroupItem::Ptr& g) {
        return QVDuplidateGroupData::fromVariant(g->data()->value());
    };
    EXPECT_LT(key(tree.at(1))->md5_1(), key(tree.at(2))->md5_1());
}

TEST_F(DuplicatesFixture, StoredDigestsAreTrustedOnlyWhenComplete)
{
    const auto a = addFile("a.jpg", bytes(100, 'a'));
    const auto b = addFile("b.jpg", bytes(100, 'b'));
    const auto c = addFile("c.jpg", bytes(100, 'c'));
    // a and b claim one digest: not read from disk, they form one group.
    for (const auto& photo : {a, b})
        ASSERT_TRUE(db->updateImageFileWithId(photo->fileId(), QVariantMap{{"MD5_1", 7}, {"MD5_2", 8}}));
    // c has half a digest: computed again, and both halves rewritten.
    ASSERT_TRUE(db->updateImageFileWithId(c->fileId(), QVariantMap{{"MD5_1", 7}}));
    for (const auto& photo : {a, b, c})
        insert(photo);
    EXPECT_EQ(groups().size(), 2);
    EXPECT_TRUE(groups().contains(QStringList({"a.jpg", "b.jpg"})));
    const auto [first, second] = halvesOf(bytes(100, 'c'));
    EXPECT_EQ(storedDigest(c), (QVariantList{qint64(first), qint64(second)}));
}

TEST_F(DuplicatesFixture, UnreadableFilesFoundGroupsOfTheirOwn)
{
    const auto a = addFile("a.jpg", bytes(50, 'a'));
    const auto gone1 = addPhoto(rootFolderId, "gone1.jpg", {}, 50);
    const auto gone2 = addPhoto(rootFolderId, "gone2.jpg", {}, 50);
    for (const auto& photo : {gone1, a, gone2})
        insert(photo);
    EXPECT_EQ(groups().size(), 3);

    // The answers: -1 without the group's digest, 1 without only the new one's.
    const QVariantMap context{{"selfImageFileItem", QVImageFileItem::toVariant(gone1)},
                              {"imageFileItem", QVImageFileItem::toVariant(a)},
                              {"PushDatabase", QVDuplidateGroupData::databaseVariant(db.get())}};
    QVDuplidateGroupData existing, incoming;
    EXPECT_EQ(existing.compare(incoming, context), -1);
    QVariantMap swapped = context;
    swapped.insert("selfImageFileItem", QVImageFileItem::toVariant(a));
    swapped.insert("imageFileItem", QVImageFileItem::toVariant(gone2));
    QVDuplidateGroupData known, unknown;
    EXPECT_EQ(known.compare(unknown, swapped), 1);
}

// A file whose contents changed (its size kept) leaves the set once its kept
// digest is forgotten, as a scan does when it re-reads a changed file.
TEST_F(DuplicatesFixture, AChangedFileIsNotKeptInADuplicateSet)
{
    const QByteArray same = bytes(4000, 's');
    const auto a = addFile("a.jpg", same);
    const auto b = addFile("b.jpg", same);
    insert(a);
    insert(b);
    ASSERT_EQ(groups(), (QList<QStringList>{{"a.jpg", "b.jpg"}}));

    QByteArray changed = same;
    changed[0] = '#';
    writeFile("b.jpg", changed);
    ASSERT_TRUE(QVDuplidateGroupData::forgetStoredDigest(db.get(), b->fileId()));
    tree.clear();
    insert(a);
    insert(b);
    EXPECT_EQ(groups().size(), 2);
    EXPECT_EQ(storedDigest(b).at(0).toLongLong(), qint64(halvesOf(changed).first));
}
