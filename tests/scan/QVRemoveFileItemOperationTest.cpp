/*
 * Checks how photos are taken out of a grouped tree in memory, first through the plain removal
 * function and then through operations built from a dictionary. The tests push photos into one
 * shared tree, name those to remove by chains that run from a top group down to the leaf holding
 * them, and compare the tree's text afterwards. Operations edit that tree in place and publish it
 * as a separate step, so the tests of publishing set up their recorder before an edit runs and
 * look at both results.
 */
#include "QVScanEditTestSupport.h"

#include "model/QVDuplidateGroupData.h"
#include "scan/QVRemoveFileItemOperation.h"

using namespace edittest;

namespace {

// Photos in memory grouped by folder (5) and rating (12), or by folder only.
class RemoveFixture : public ::testing::Test {
protected:
    // One counter supplies both id and file name, so photos stay distinct even with equal folder
    // and rating, as b1 and b1x do when they share a leaf.
    QVImageFileItem::Ptr push(const QString& folder, qint64 stars, const QVariantList& grouping = {5, 12})
    {
        QVGroupTreeDataSource::PushArgs args;
        const qint64 id = ++nextId;
        args.imageFileItem = QVImageFileItem::imageFileItemWithId(id, 1, QStringLiteral("p%1.jpg").arg(id), 1, 1);
        args.workGroupItemArray = work.get();
        args.groupTypeArray = grouping;
        // Data must match the grouping position by position: {5, 12} takes folder and stars, while
        // {5} takes the folder alone and ignores stars.
        args.groupDataArray = grouping.size() == 2 ? QVariantList{folder, stars} : QVariantList{folder};
        args.sortType = 1;
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
        return args.imageFileItem;
    }
    // Only the first photo is used to find the leaf, so the list must not be empty and its photos
    // must share one leaf.
    QVGroupItem::Chain chainFor(const QList<QVImageFileItem::Ptr>& photos)
    {
        return chainOf(leafOf(*work, photos.first()), photos);
    }
    QVariantMap request(const QVGroupItemChainArray& chains, const QVariantList& grouping = {5, 12}) const
    {
        // The map carries the shared pointer, not a copy of the tree, so what an operation removes
        // can be read back from work.
        return {{"WorkGroupItemArray", QVariant::fromValue(work)},
                {"GroupItemArray", QVariant::fromValue(chains)},
                {"GroupTypeArray", grouping},
                {"UpdateSelect", true}};
    }

    qint64 nextId = 0;
    QVWorkGroupItemArray work = std::make_shared<QVWorkGroupItemArray::element_type>();
};

} // namespace

TEST_F(RemoveFixture, ChainsFollowTheirGroupsAndEmptiedTopGroupsLeave)
{
    const auto a1 = push("/a", 1);
    const auto a2 = push("/a", 2);
    const auto b1 = push("/b", 1);
    const auto b1x = push("/b", 1);
    ASSERT_EQ(treeText(*work), "a(2){2-Star(1) 1-Star(1)} b(2){1-Star(2)}");

    // A chain whose head is no group of the tree changes nothing; nor does
    // an empty chain.
    QVGroupItem::Chain stranger = chainFor({a1});
    // The new head has the same type and folder as the real group "a", which shows that equal
    // values are not enough: the head must be the tree's own group.
    stranger.first() = QVGroupItem::groupItemWithParent(nullptr, 5, QStringLiteral("/a"));
    QVRemoveFileItemOperation::removeFileItemInGroupArray(*work, {stranger, {}});
    EXPECT_EQ(treeText(*work), "a(2){2-Star(1) 1-Star(1)} b(2){1-Star(2)}");

    // Emptied groups leave at every level; "a" keeps its other rating.
    QVRemoveFileItemOperation::removeFileItemInGroupArray(*work, {chainFor({a1}), chainFor({b1, b1x})});
    // Taking a1 empties the 1-Star group, so "a" drops from 2 photos to 1. Taking b1 and b1x
    // empties the rating and with it "b".
    EXPECT_EQ(treeText(*work), "a(1){2-Star(1)}");
    EXPECT_EQ(*leafOf(*work, a2)->imageFiles(), QVGroupItem::ImageList{a2});
}

TEST_F(RemoveFixture, ChainOfOneTopLevelLeafAndCancel)
{
    const auto a1 = push("/a", 0, {5});
    const auto a2 = push("/a", 0, {5});
    push("/b", 0, {5});
    const QVGroupItem::Chain chain = chainFor({a1});
    // With one grouping level the top group is also the leaf, so the same group is both head and
    // end of the chain.
    ASSERT_EQ(chain.size(), 1);

    // Cancelled before the first chain: nothing moves.
    QVRemoveFileItemOperation::removeFileItemInGroupArray(*work, {chain}, [] { return true; });
    EXPECT_EQ(treeText(*work), "a(2) b(1)");
    // Cancelled while the second chain looks for its group.
    int asked = 0;
    // The callback says no twice and yes from the third call on. By then a1 is gone, and it stays
    // gone: cancelling stops further removals but does not undo earlier ones.
    QVRemoveFileItemOperation::removeFileItemInGroupArray(*work, {chain, chainFor({a2})}, [&] { return ++asked > 2; });
    EXPECT_EQ(treeText(*work), "a(1) b(1)");
    EXPECT_EQ(*work->first()->imageFiles(), QVGroupItem::ImageList{a2});
}

TEST_F(RemoveFixture, OnlyTheBatchsLastEditPublishes)
{
    const auto a1 = push("/a", 1);
    const auto a2 = push("/a", 2);
    const auto b1 = push("/b", 1);
    Publications publications(work);
    auto list = std::make_shared<QVAppDelegateAttachList>();
    // Both chains are built from the full tree, before either edit runs.
    enqueue(list, QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(request({chainFor({a1})})));
    enqueue(list, QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(request({chainFor({b1})})));
    platform::Operation owner;
    QVScanSteps::drainAttachQueue(list, owner);
    // The drain runs two edits but marks only the second as last, so the single published tree
    // already lacks both a1 and b1.
    EXPECT_EQ(publications.count(), 1);
    EXPECT_EQ(publications.trees, QStringList{"a(1){2-Star(1)}"});
    EXPECT_EQ(*leafOf(publications.source.groupItemArray(), a2)->imageFiles(), QVGroupItem::ImageList{a2});

    // Not the last of its batch: the tree changes, nothing is published.
    QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(request({chainFor({a2})}))
        ->runWithOwnerNSOperation(owner, false);
    // a2 was the last photo left, so its rating and then its folder leave too.
    EXPECT_TRUE(work->isEmpty());
    EXPECT_EQ(publications.count(), 1);
}

TEST_F(RemoveFixture, DuplicatesPublicationLeavesOutGroupsOfOnePhoto)
{
    QVGroupItem::ImageList photos;
    for (int group = 0; group < 2; ++group) {
        // Duplicate groups are built by hand at the top level, two photos in each, because push
        // only knows folders and ratings.
        const QVGroupItem::Ptr node = QVGroupItem::groupItemWithParent(
            nullptr, 65, QVDuplidateGroupData::toVariant(QVDuplidateGroupData::duplidateGroupData()));
        for (int i = 0; i < 2; ++i) {
            const qint64 id = ++nextId;
            photos << QVImageFileItem::imageFileItemWithId(id, 1, QStringLiteral("d%1.jpg").arg(id), 1, 1);
            node->sortAddImageFileItem(photos.last(), 0, false);
        }
        work->append(node);
    }
    Publications publications(work);
    platform::Operation owner;
    QVRemoveFileItemOperation::removeFileItemOperationWithDictionary(request({chainFor({photos.at(0)})}, {65}))
        ->runWithOwnerNSOperation(owner, true);
    EXPECT_EQ(work->size(), 2); // the group of one stays in the working tree
    ASSERT_EQ(publications.count(), 1);
    ASSERT_EQ(publications.source.groupItemArray().size(), 1);
    // The first group fell from two photos to one and is left out, so the one published must carry
    // the data of the second.
    EXPECT_EQ(publications.source.groupItemArray().first()->data(), work->last()->data());
}
