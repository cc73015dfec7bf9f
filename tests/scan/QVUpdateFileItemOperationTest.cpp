/*
 * Tests how photos already in the group tree are regrouped after a command has changed them:
 * whether they move, stay out or stay put. Each test builds the tree with group(), changes the
 * items or their rows, then makes an operation from a dictionary of scan settings plus the chains
 * of the changed photos. It runs through drain() or directly, and the checks read the shared tree
 * `work`.
 */
#include "QVScanEditTestSupport.h"

#include "scan/QVUpdateFileItemOperation.h"

using namespace edittest;

namespace {

class UpdateFixture : public EditFixture {
protected:
    QVariantMap request(const QVGroupItemChainArray& chains, const QVariantList& grouping, qint32 sortType = 1)
    {
        QVariantMap d = scanDictionary(grouping, sortType);
        d.insert(QStringLiteral("UpdateFileItemArray"), QVariant::fromValue(chains));
        return d;
    }
    std::shared_ptr<QVScanAttachOperation> regroup(const QVariantMap& d)
    {
        return QVUpdateFileItemOperation::updateFileItemOperationWithDictionary(d);
    }
    // The leaf is looked up for the first photo only, so the list must not be empty and its photos
    // must share a leaf. Call it after group().
    QVGroupItem::Chain chainFor(const QList<QVImageFileItem::Ptr>& photos)
    {
        return chainOf(leafOf(*work, photos.first()), photos);
    }
};

} // namespace

TEST_F(UpdateFixture, UnflaggedPhotosMoveAndTwoEditsPublishOnce)
{
    const Photo a = addPhoto("a.jpg", {{"FileFlag", 1}});
    const Photo b = addPhoto("b.jpg", {{"FileFlag", 1}});
    const Photo c = addPhoto("c.jpg");
    group({a, b, c}, scanDictionary({11}));
    ASSERT_EQ(treeText(*work), "Flagged(2) Unflagged(1)");
    // Made after group(), so that only what the regroups publish is counted.
    Publications publications(work);

    // The command has unflagged both before it asks for the regroups.
    a.item->setFlagged(false);
    b.item->setFlagged(false);
    // Both chains are taken from the tree before drain() starts, while a and b still sit under
    // Flagged.
    drain({regroup(request({chainFor({a.item})}, {11})), regroup(request({chainFor({b.item})}, {11}))});
    EXPECT_EQ(treeText(*work), "Unflagged(3)");
    EXPECT_EQ(*work->first()->imageFiles(), (QVGroupItem::ImageList{a.item, b.item, c.item}));
    EXPECT_EQ(publications.count(), 1);
    EXPECT_EQ(publications.trees, QStringList{"Unflagged(3)"});
}

TEST_F(UpdateFixture, PhotosThatNoLongerMatchStayOut)
{
    // The first case drops the edited photo by name, as "edited0.jpg" lacks "keep"; the second by
    // its cleared flag, with no search text.
    const struct {
        const char* search;
        quint64 filter;
    } cases[] = {{"keep", 0}, {nullptr, 1}};
    for (const auto& c : cases) {
        work->clear();
        const QString suffix = QString::number(c.filter) + QStringLiteral(".jpg");
        const Photo kept = addPhoto("keep" + suffix, {{"FileFlag", 1}});
        const Photo edited = addPhoto("edited" + suffix, {{"FileFlag", 1}});
        group({kept, edited}, scanDictionary({5}));
        edited.item->setFlagged(false);
        QVariantMap d = request({chainFor({kept.item, edited.item})}, {5});
        d.insert(QStringLiteral("Filter"), QVariant::fromValue(c.filter));
        if (c.search)
            d.insert(QStringLiteral("SearchString"), QString::fromLatin1(c.search));
        drain({regroup(d)});
        ASSERT_EQ(work->size(), 1) << c.filter;
        EXPECT_EQ(*work->first()->imageFiles(), QVGroupItem::ImageList{kept.item}) << c.filter;
    }
}

TEST_F(UpdateFixture, ColumnsAreReadOnlyForTheLevelsAndSortThatNeedThem)
{
    // Level 1 alone needs no columns with sort 1 but does with sort 5, so the sort can decide;
    // level 6 needs them with that same sort 1, so a level can too.
    const struct {
        QVariantList grouping;
        qint32 sort;
        bool needed;
    } cases[] = {{{1}, 1, false}, {{1, 2, 11, 12}, 4, false}, {{5, 7, 8, 14}, 6, false}, {{1}, 5, true},
                 {{6}, 1, true},  {{9}, 0, true},           {{10}, 2, true},            {{1, 13}, 3, true}};
    for (const auto& c : cases)
        EXPECT_EQ(QVUpdateFileItemOperation::needsColumns(c.grouping, c.sort), c.needed) << c.grouping.size() << c.sort;

    // Sorting by kind without a kind level: the type column gives the key;
    // the tag level follows the keywords the command wrote.
    const Photo a = addPhoto("a.jpg", {{"UTIType", "public.jpeg"}});
    const Photo b = addPhoto("b.jpg", {{"UTIType", "public.jpeg"}});
    group({a, b}, scanDictionary({13}, 5));
    ASSERT_EQ(treeText(*work).count('('), 1);
    // Only the row changes, not the item in memory, so the new sort key and tag have to come from
    // the columns. The row holds the tag's id as text, the leaf its name.
    const qint64 sea = db->insertTag(QStringLiteral("sea"));
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("update ImageFile set UTIType = ?, Tag = ? where Id = ?"),
                                  {QStringLiteral("public.png"), QString::number(sea), a.item->fileId()}));
    drain({regroup(request({chainFor({a.item})}, {13}, 5))});
    EXPECT_EQ(a.item->sortData().toString(), QStringLiteral("png"));
    const QVGroupItem::Ptr leaf = leafOf(*work, a.item);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->data()->value().toString(), QStringLiteral("sea"));
    EXPECT_EQ(work->size(), 2);
}

TEST_F(UpdateFixture, CancelledOwnerRemovesNothingAndPublishesNothing)
{
    const Photo a = addPhoto("a.jpg", {{"FileFlag", 1}});
    group({a}, scanDictionary({11}));
    Publications publications(work);
    a.item->setFlagged(false);
    platform::Operation owner;
    owner.cancel();
    // The owner is cancelled before the run starts, so the photo must stay in its old leaf
    // although its flag no longer matches.
    regroup(request({chainFor({a.item})}, {11}))->runWithOwnerNSOperation(owner, true);
    EXPECT_EQ(treeText(*work), "Flagged(1)");
    EXPECT_EQ(publications.count(), 0);
}
