/*
 * Runs the check that compares the catalogued photos of a working tree with the files on disk, and
 * looks at what becomes of rows, thumbnails, tree and publications. Each test writes files,
 * catalogues them, groups them into the tree and then calls check(), which drains one operation on
 * the scan queue and lets its main-thread steps run. Photos that need a new place in the tree are
 * not moved by the check itself: it hands an attach operation to a hook, which the fixture
 * collects so that a test can drain it afterwards.
 */
#include "QVScanEditTestSupport.h"

#include "model/QVModelServices.h"
#include "platform/MainThread.h"
#include "scan/QVCheckFileItemExistAttachOperation.h"

#include <QFile>

using namespace edittest;

namespace {

class CheckFixture : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        QVModelServices::reset();
        // The hook captures the fixture, so TearDown has to clear it before the fixture goes away.
        QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation(
            [this](const std::shared_ptr<QVScanAttachOperation>& operation) {
                // onRequest runs before the operation is stored, so a test can look at the state
                // at the very moment of the request.
                requestedOnMainThread = platform::isMainThread();
                if (onRequest)
                    onRequest();
                requests << operation;
            });
    }
    void TearDown() override
    {
        QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation({});
        QVModelServices::reset();
        EditFixture::TearDown();
    }

    // Runs one check of the working tree in a drain on the scan queue, then
    // lets its main-thread steps run.
    void check(const QVariantMap& dictionary)
    {
        drain({QVCheckFileItemExistAttachOperation::checkFileItemExistAttachOperationWithDictionary(dictionary)});
        spin();
    }
    qint64 rowsWhere(const QString& condition)
    {
        return count(QStringLiteral("select count(*) from ImageFile where ") + condition);
    }

    QList<std::shared_ptr<QVScanAttachOperation>> requests;
    std::function<void()> onRequest;
    bool requestedOnMainThread = false;
};

} // namespace

TEST_F(CheckFixture, NothingChangedDoesNothing)
{
    writeJpeg("a.jpg");
    writeJpeg("b.jpg");
    // MD5_1 is a marker here: a refresh of a row sets it to null, so finding 7 in both rows
    // afterwards shows that neither was rewritten.
    group({addPhoto("a.jpg", {{"MD5_1", 7}}), addPhoto("b.jpg", {{"MD5_1", 7}})}, scanDictionary());
    Publications publications(work);
    check(scanDictionary());
    EXPECT_EQ(treeText(*work), "Photos(2)");
    EXPECT_EQ(publications.count(), 0);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(thumbnailRows(), 0);
    EXPECT_EQ(rowsWhere("MD5_1 = 7"), 2);
}

TEST_F(CheckFixture, RemovalsPublishAfterEveryHundredAndOnceAtTheEnd)
{
    // One publication covers 101 removals in the first folder, and also 100 there plus one in the
    // second. With 101 plus one there are two: one during the walk and one for the single removal
    // left at the end.
    const struct {
        int missingInFirst;
        bool secondLosesOne;
        qsizetype publications;
    } cases[] = {{101, false, 1}, {100, true, 1}, {101, true, 2}};
    int n = 0;
    for (const auto& c : cases) {
        const QString first = QStringLiteral("A%1").arg(n), second = QStringLiteral("B%1").arg(n++);
        // The first folder exists on disk but is empty, so its photos are missing one by one
        // instead of going with a folder that is gone.
        mkdir("vol/Photos/" + first);
        writeJpeg(second + "/kept.jpg");
        const qint64 firstFolder = addFolder(aliasId, first), secondFolder = addFolder(aliasId, second);
        work->clear();
        QList<Photo> photos;
        for (int i = 0; i < c.missingInFirst; ++i)
            photos << addPhoto(QStringLiteral("m%1.jpg").arg(i), {}, firstFolder);
        photos << addPhoto("kept.jpg", {}, secondFolder);
        if (c.secondLosesOne)
            photos << addPhoto("gone.jpg", {}, secondFolder);
        group(photos, scanDictionary());
        Publications publications(work);

        check(scanDictionary());
        EXPECT_EQ(publications.count(), c.publications) << c.missingInFirst;
        // A publication during the walk shows the groups not yet walked.
        if (c.publications == 2) {
            EXPECT_EQ(publications.trees.first(), second + "(2)");
        }
        EXPECT_EQ(publications.trees.last(), second + "(1)");
        EXPECT_EQ(rowsWhere(QStringLiteral("FolderId in (%1, %2)").arg(firstFolder).arg(secondFolder)), 1);
    }
    EXPECT_EQ(orphanRows(), 0);
}

TEST_F(CheckFixture, GoneFolderTakesAllItsRowsAndThumbnails)
{
    // "Gone" is catalogued but not on disk; its b.jpg is filtered out of view.
    const qint64 gone = addFolder(aliasId, "Gone");
    const qint64 shownId = addImage(gone, "a.jpg");
    const qint64 hiddenId = addImage(gone, "b.jpg");
    const QVariantMap shownRow{{"FileName", "a.jpg"}, {"FileFlag", 1}};
    QVariantMap d = scanDictionary();
    d.insert("Filter", QVariant::fromValue<quint64>(1));
    // Only a.jpg is pushed into the tree. b.jpg has a row but no place in the tree, so removing
    // just the photos found there would leave its row and thumbnail behind.
    QVGroupTreeBuilder::pushImageFileItem(QVScanSteps::photoItem(shownRow, shownId, gone, 10, 1.0), shownRow,
                                          photoPath("Gone"), QVScanContext::fromDictionary(d).pushStep(), *work);
    writeJpeg("k.jpg");
    const Photo kept = addPhoto("k.jpg", {{"FileFlag", 1}});
    group({kept}, d);
    for (const qint64 id : {shownId, hiddenId, kept.item->fileId()})
        ASSERT_TRUE(thumbDb->insertThumbnailWithFileId(id, "jpeg"));
    Publications publications(work);

    check(d);
    EXPECT_EQ(treeText(*work), "Photos(1)");
    EXPECT_EQ(publications.count(), 1);
    EXPECT_EQ(catalogueNames(), QStringList{"k.jpg"});
    EXPECT_EQ(rowsOf("Folder"), 1);
    EXPECT_EQ(orphanRows(), 0);
    // Of the three thumbnails inserted above only that of k.jpg is left.
    EXPECT_EQ(thumbnailRows(), 1);
}

TEST_F(CheckFixture, ReplacedFileIsRefreshedFirstAndRegroupedOnlyWhenItsPlaceChanged)
{
    // The new file moves to another size range under the first grouping, but stays in its folder
    // group under the second, which therefore asks for no attach. A null treeAfter leaves the tree
    // text unchecked.
    const struct {
        QVariantList grouping;
        bool regrouped;
        const char* treeAfter;
    } cases[] = {{{8}, true, "0 ~ 10K(1) 200 ~ 500K(1)"}, {{5}, false, "Photos(2)"}, {{65}, true, nullptr}};
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("r%1.jpg").arg(n), other = QStringLiteral("s%1.jpg").arg(n++);
        work->clear();
        requests.clear();
        writeJpeg(name);
        writeJpeg(other);
        const QVariantMap small{{"ImageWidth", 64}, {"ImageHeight", 48}, {"MD5_1", 5}};
        const Photo replaced = addPhoto(name, small);
        group({replaced, addPhoto(other, small)}, scanDictionary(c.grouping));
        writeJpeg(name, QSize(640, 480), Qt::darkRed);
        QSizeF sizeAtRequest;
        // The lambda refers to locals of this round, so each round sets it anew before a check can
        // call it.
        onRequest = [&] { sizeAtRequest = replaced.item->imageSize(); };
        Publications publications(work);
        const qint64 thumbnailsBefore = thumbnailRows();

        check(scanDictionary(c.grouping));
        EXPECT_EQ(replaced.item->imageSize(), QSizeF(640, 480));
        EXPECT_EQ(rowsWhere(QStringLiteral("ImageWidth = 640 and MD5_1 is null and Id = %1").arg(replaced.item->fileId())), 1);
        // Rows of earlier rounds stay in the database, so the count is taken relative to the start
        // of the round.
        EXPECT_EQ(thumbnailRows(), thumbnailsBefore + 1);
        // The check only asks for the regrouping; the publication comes when the requested
        // operation is drained below.
        EXPECT_EQ(publications.count(), 0);
        ASSERT_EQ(requests.size(), c.regrouped ? 1 : 0) << c.treeAfter;
        if (c.regrouped) {
            EXPECT_TRUE(requestedOnMainThread);
            EXPECT_EQ(sizeAtRequest, QSizeF(640, 480));
            EXPECT_TRUE(requests.first()->dictionary().value("UpdateScrollCapture").toBool());
            drain({requests.first()});
            EXPECT_EQ(publications.count(), 1);
            EXPECT_EQ(leafOf(*work, replaced.item)->imageFiles()->size(), 1);
        }
        if (c.treeAfter) {
            EXPECT_EQ(treeText(*work), QString::fromLatin1(c.treeAfter));
        }
    }
}

TEST_F(CheckFixture, ChangedFilesNoReaderTakesGoAndUnreadableOnesStay)
{
    // The replacement takes effect for the whole process; TearDown undoes it through
    // QVModelServices::reset().
    QVModelServices::setHasImageImporter([](const QString& path) { return !path.endsWith("/x.jpg"); });
    writeJpeg("x.jpg");
    // The catalogued size of 1 differs from the real file, which makes the photo count as changed.
    const Photo refused = addPhoto("x.jpg", {{"FileSize", 1}});
    QFile garbage(photoPath("bad.jpg"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image at all");
    garbage.close();
    const Photo unreadable = addPhoto("bad.jpg", {{"FileSize", 1}});
    group({refused, unreadable}, scanDictionary());
    ASSERT_TRUE(thumbDb->insertThumbnailWithFileId(refused.item->fileId(), "jpeg"));
    Publications publications(work);

    check(scanDictionary());
    EXPECT_EQ(catalogueNames(), QStringList{"bad.jpg"});
    EXPECT_EQ(thumbnailRows(), 0);
    // One publication, for the removal of x.jpg; bad.jpg is still counted in its group.
    EXPECT_EQ(publications.trees, QStringList{"Photos(1)"});
    // The unreadable file keeps its row and its place for a later try.
    EXPECT_EQ(rowsWhere("FileSize = 1"), 1);
    EXPECT_EQ(unreadable.item->fileSize(), 1u);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(CheckFixture, PhotosOfAnUnmountedRootKeepTheirRowsAndTheirPlace)
{
    writeJpeg("u.jpg");
    const Photo photo = addPhoto("u.jpg");
    group({photo}, scanDictionary());
    ASSERT_TRUE(thumbDb->insertThumbnailWithFileId(photo.item->fileId(), "jpeg"));
    unmountVolume();
    manager->volumDidUnmount({});
    // On disk the photo now looks as missing as one in a deleted folder. The alias must already
    // report the unmounted state, since that is what tells the two apart.
    ASSERT_FALSE(alias->isMounted());

    const QString before = grouptest::treeText(*work);
    check(scanDictionary());
    EXPECT_EQ(catalogueNames(), QStringList{"u.jpg"});
    EXPECT_EQ(rowsOf("Folder"), 1);
    EXPECT_EQ(thumbnailRows(), 1);
    EXPECT_EQ(grouptest::treeText(*work), before);
}
