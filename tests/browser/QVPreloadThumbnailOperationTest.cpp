// Thumbnail preloads: stored rows decoded ahead, handed back in order, and
// adopted on the main thread only by photos that still hold none.

#include "scan/QVThumbTestSupport.h"

#include "scan/QVBuildThumbOperation.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "model/QVImageFileItem.h"
#include "model/QVModelServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

using thumbtest::picture;

namespace {

// Four photos with ids 1 to 4 share the fixture's database, and photo 3 lacks a stored row. Tests
// decode on their own thread with main(), then let the event loop deliver the results into
// handedBack.
class PreloadThumbTest : public thumbtest::ThumbDbFixture {
protected:
    void SetUp() override
    {
        ThumbDbFixture::SetUp();
        for (qint64 fileId = 1; fileId <= 4; ++fileId) {
            // The ids start at 1 and are appended in order, so photo n sits at items[n - 1];
            // preload() relies on that.
            items.append(QVImageFileItem::imageFileItemWithId(fileId, 1, QStringLiteral("p.jpg"), 1, 0));
            // The width is ten times the id, so a decoded size tells which row it came from: 40 by
            // 8 is photo 4.
            if (fileId != 3) // photo 3 has no stored thumbnail
                db->insertThumbnailWithFileId(fileId, QVBuildThumbOperation::thumbnailData(picture(10 * int(fileId), 8)));
        }
        QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler(
            [this](const QVPreloadThumbnailObject::Ptr& object) { handedBack.append(object); });
    }
    void TearDown() override
    {
        // The installed handler captures this fixture, so it has to go before the fixture does.
        QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler(nullptr);
        QVModelServices::reset();
        ThumbDbFixture::TearDown();
    }
    std::shared_ptr<QVPreloadThumbnailOperation> preload(const QList<qint64>& fileIds)
    {
        QVPreloadThumbnailObjectArray objects;
        for (const qint64 fileId : fileIds)
            objects.append(QVPreloadThumbnailObject::preloadThumbnailObjectWithImageFileItem(items.at(fileId - 1)));
        return QVPreloadThumbnailOperation::preloadThumbOperationWithDictionary(
            {{QStringLiteral("PreloadThumbnailObjArray"), QVariant::fromValue(objects)},
             {QStringLiteral("Database"), QVariant::fromValue(db)},
             {QStringLiteral("ColorSpace"), QVariant::fromValue(QColorSpace(QColorSpace::SRgb))}});
    }
    void run(const std::shared_ptr<QVPreloadThumbnailOperation>& op)
    {
        // main() runs here on the calling thread; finished objects wait in the event queue, so
        // without processEvents() handedBack would stay empty.
        op->main();
        QCoreApplication::processEvents();
    }

    QList<QVImageFileItem::Ptr> items;
    QList<QVPreloadThumbnailObject::Ptr> handedBack;
};

TEST_F(PreloadThumbTest, DecodesStoredRowsAndHandsThemBackInOrder)
{
    items[1]->applyPreloadThumbnail(picture(5, 5), nullptr); // photo 2 holds one
    // Of 4, 3, 2, 1, photo 3 has no row and photo 2 already holds a thumbnail, which leaves 4 and
    // then 1.
    run(preload({4, 3, 2, 1}));
    ASSERT_EQ(handedBack.size(), 2);
    EXPECT_EQ(handedBack[0]->imageFileItem(), items[3]);
    EXPECT_EQ(handedBack[1]->imageFileItem(), items[0]);
    EXPECT_EQ(handedBack[0]->thumbnailRef().size(), QSize(40, 8));
    EXPECT_EQ(handedBack[0]->thumbnailRef().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(items[3]->thumbnailImage().isNull()) << "only the main-thread handler adopts";
}

TEST_F(PreloadThumbTest, NothingWhenAllHoldThumbnailsCancelledOrNoList)
{
    for (const auto& item : items)
        item->applyPreloadThumbnail(picture(5, 5), nullptr);
    run(preload({1, 2, 4}));
    // Emptied again so that the cancelled run below has photos it could decode, and cancelling
    // alone explains the empty result.
    for (auto& item : items)
        item->clearThumbnailRef();
    auto cancelled = preload({1, 2});
    cancelled->cancel();
    run(cancelled);
    run(QVPreloadThumbnailOperation::preloadThumbOperationWithDictionary({}));
    EXPECT_TRUE(handedBack.isEmpty());
}

TEST_F(PreloadThumbTest, DefaultHandBackAdoptsOnlyWhenThePhotoHoldsNone)
{
    // Null brings back the default hand-back in place of the recorder from SetUp().
    QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler(nullptr);
    QList<qint64> pushed;
    QVModelServices::setPushThumbnail(
        [&](const QVImageFileItem::Ptr& item, const QVImageBrowserIndex*) { pushed.append(item->fileId()); });

    auto op = preload({1, 2});
    op->main();
    // Drawing gives photo 2 its thumbnail before the hand-back arrives.
    const QImage drawn = picture(7, 7);
    items[1]->applyPreloadThumbnail(drawn, nullptr);
    QCoreApplication::processEvents();

    EXPECT_EQ(items[0]->thumbnailImage().size(), QSize(10, 8));
    EXPECT_EQ(items[1]->thumbnailImage().size(), drawn.size());
    // Photo 2 is pushed at once when drawn and photo 1 when its hand-back is adopted; the late
    // result for photo 2 adds no third push.
    EXPECT_EQ(pushed, (QList<qint64>{2, 1}));
}

} // namespace
