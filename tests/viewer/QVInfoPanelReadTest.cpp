// The information panels' background reads of a large selection: what a
// panel shows while its read runs, a newer selection winning over an older
// read, and a cancelled read leaving nothing behind. Both panels go
// through each case.

#include "InfoPanelTestSupport.h"

#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVInfoPanelReader.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVMoreInfoView.h"
#include "viewer/QVStarRatingCell.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using infotest::InfoPanelFixture;
using infotest::InScrollView;

class InfoPanelReadTest : public InfoPanelFixture {
protected:
    void SetUp() override
    {
        InfoPanelFixture::SetUp();
        // Two photos or more are read in the background, on a queue the
        // test runs.
        QVInfoPanelReader::setSynchronousLimit(1);
        QVInfoPanelReader::setQueue(queue);
        container->resize(260, 400);
        container->show();
        a = {photo("a1.jpg", 3, 0.01), photo("a2.jpg", 3, 0.01)};
        b = {photo("b1.tif", 5, 0.01), photo("b2.tif", 5, 0.02)};
    }
    void TearDown() override
    {
        container.reset();
        queue->waitUntilAllOperationsAreFinished();
        QApplication::processEvents();
        QVInfoPanelReader::setQueue({});
        QVInfoPanelReader::setSynchronousLimit(-1);
        platform::UserDefaults::remove("selectInfoType");
        InfoPanelFixture::TearDown();
    }

    QVImageFileItem::Ptr photo(const QString& name, int stars, double exposure)
    {
        const QVImageFileItem::Ptr item =
            addPhoto(rootFolderId, name, {{"FileStars", stars}, {"UTIType", name.endsWith("tif") ? "public.tiff" : "public.jpeg"}});
        EXPECT_TRUE(db->insertExifWithImageFileId(item->fileId(), {{"ExposureTime", exposure}}));
        EXPECT_TRUE(db->insertTiffWithImageFileId(item->fileId(), {{"Make", name.left(1)}}));
        return item;
    }
    void refresh(const QList<QVImageFileItem::Ptr>& photos)
    {
        select(photos);
        general->updateInfos();
        container->updateInfos();
    }
    // The reads run to their end; their results are posted, not yet taken.
    void runReads() { queue->waitUntilAllOperationsAreFinished(); }
    void deliver() { QApplication::processEvents(); }

    // Both panels show exactly the merge of `photos`.
    void expectShowing(const QList<QVImageFileItem::Ptr>& photos, const char* what)
    {
        const auto generalMerge = QVGeneralInfoView::mergedInfos(photos, db.get());
        const auto moreMerge = QVMoreInfoContainerView::mergedInfos(photos, db.get());
        EXPECT_FALSE(general->isReading()) << what;
        EXPECT_FALSE(container->isReading()) << what;
        EXPECT_EQ(general->selectedCount(), photos.size()) << what;
        EXPECT_EQ(general->infoDict(), generalMerge->infoDict) << what;
        EXPECT_EQ(container->moreInfoDict(), moreMerge->moreInfoDict) << what;
    }

    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::create(1);
    QVGeneralInfoView* general = new QVGeneralInfoView;
    InScrollView<QVGeneralInfoView> generalPane{general};
    std::unique_ptr<QVMoreInfoContainerView> container = std::make_unique<QVMoreInfoContainerView>();
    QList<QVImageFileItem::Ptr> a, b;
};

TEST_F(InfoPanelReadTest, ShowsTheCountWhileReadingThenTheValues)
{
    refresh(b);
    EXPECT_TRUE(general->isReading());
    EXPECT_TRUE(container->isReading());
    EXPECT_EQ(general->selectedCount(), 2);
    EXPECT_TRUE(general->infoDict().isEmpty());
    EXPECT_TRUE(general->ratingIndicator()->isHidden());
    EXPECT_TRUE(container->presentInfoTypes().isEmpty());
    EXPECT_TRUE(container->infoView()->isReading()); // no "No Metadata" meanwhile
    runReads();
    deliver();
    expectShowing(b, "after the read");
    // The values themselves: a shared one, a multivalue.
    EXPECT_EQ(general->infoDict().value("FileStars").toInt(), 5);
    EXPECT_TRUE(platform::isNull(general->infoDict().value("FileName")));
    const QVariantMap exif = container->moreInfoDict().value(QVMoreInfoContainerView::exifDictionary()).toMap();
    EXPECT_TRUE(platform::isNull(exif.value("ExposureTime")));
    EXPECT_FALSE(general->ratingIndicator()->isHidden());
    EXPECT_FALSE(container->infoView()->isReading());
}

// Selection a's read is overtaken by selection b in each of its stages:
// b's values are shown, never a's nor a mix.
TEST_F(InfoPanelReadTest, ANewerSelectionWinsOverAnOlderReadInEachStage)
{
    struct Case {
        const char* what;
        bool olderReadRan; // a's result was posted before b came
        bool newerIsSmall; // b is merged at once
    };
    const Case cases[] = {
        {"a's read waiting, b read too", false, false},
        {"a's result posted, b read too", true, false},
        {"a's result posted, b merged at once", true, true},
    };
    for (const Case& c : cases) {
        const QList<QVImageFileItem::Ptr> newer = c.newerIsSmall ? QList<QVImageFileItem::Ptr>{b.first()} : b;
        queue->setSuspended(!c.olderReadRan);
        refresh(a);
        if (c.olderReadRan)
            runReads();
        refresh(newer);
        queue->setSuspended(false);
        runReads();
        deliver();
        expectShowing(newer, c.what);
        EXPECT_EQ(general->infoDict().value("FileStars").toInt(), 5) << c.what;
    }
}

TEST_F(InfoPanelReadTest, ACancelledReadLeavesNothingBehind)
{
    refresh(a);
    runReads();
    refresh({});
    deliver();
    EXPECT_EQ(general->selectedCount(), 0);
    EXPECT_TRUE(general->infoDict().isEmpty());
    EXPECT_TRUE(container->moreInfoDict().isEmpty());
    EXPECT_TRUE(container->messageField()->isVisible());
    EXPECT_FALSE(general->isReading());
    EXPECT_FALSE(container->isReading());
    EXPECT_EQ(queue->operationCount(), 0);

    // A waiting read is dropped from its queue; a panel that goes while its
    // result is on the way takes the result with it.
    queue->setSuspended(true);
    refresh(a);
    refresh({});
    EXPECT_EQ(queue->operationCount(), 0);
    queue->setSuspended(false);
    refresh(b);
    runReads();
    delete general;
    general = nullptr;
    container.reset();
    deliver();
}

} // namespace
