// Photos remembered as holding up or crashing their reader, on the started
// program with the real passes and the test reader: the scan and the
// thumbnails ask no reader about them, but opening one in the large view
// reads it once more. One that reads now is shown and forgotten; one that
// holds its reader up again keeps its frame, which says that it held up its
// reader before, and is not read again when opened again.
#include "QVAppDelegateTestSupport.h"
#include "QVScanRoadTestSupport.h"
#include "support/TestSupport.h"
#include "platform/ImageReaderProcessTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "core/QVDatabase.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "platform/ImageReaderLostFiles.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVUndecodedNote.h"

#include <QImage>

namespace {

using larkspin::test::waitUntil;
using platform::ImageReaderLostFiles;

class HeldUpPhotoRoadTest : public larkspin::test::HubFixture {
protected:
    QVMainWindowController* window() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return window()->imageBrowserView(); }
    QVImageView* pane() const { return delegate->imageViewController()->imageContainerView()->firstImageView(); }
    void writeImage(const QString& relative, QColor color) const
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(relative), "JPEG", 95));
    }
    // The photo `name`, alone selected, opened in the large view.
    void open(const QString& name) const
    {
        if (delegate->isLargeViewMode()) {
            window()->menuAction(QVMainMenu::View, 12)->trigger();
            ASSERT_TRUE(waitUntil([&] { return !delegate->isLargeViewMode(); }));
        }
        larkspin::test::selectShownPhotos(*browser(), {name});
        window()->menuAction(QVMainMenu::View, 13)->trigger();
        ASSERT_TRUE(waitUntil([&] {
            return delegate->isLargeViewMode() && pane() && pane()->imageFileItem()
                && pane()->imageFileItem()->fileName() == name;
        }));
    }
    // The colour in the middle of the pane as drawn now.
    QColor middle() const
    {
        const QImage drawn = pane()->grab().toImage();
        return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    }
};

TEST_F(HeldUpPhotoRoadTest, OpeningAPhotoThatHeldUpItsReaderReadsItOnceMoreAndItsFrameSaysSo)
{
    const larkspin::test::ReaderModeGuard guard(true);
    const larkspin::test::HoldingReader reader;
    ASSERT_TRUE(reader.isValid());
    platform::ImageReaderPool::setMetadataTimeoutMs(500);
    platform::ImageReaderPool::setImageTimeoutMs(500);
    mkdir(QStringLiteral("vol/A"));
    writeImage(QStringLiteral("vol/A/a.jpg"), Qt::red);
    writeImage(QStringLiteral("vol/A/fine.jpg"), Qt::blue);
    writeImage(QStringLiteral("vol/A/stuck.jpg"), Qt::green);
    // Both crashed a reader at an earlier start; only stuck.jpg still holds
    // its reader up.
    ImageReaderLostFiles::setStorePath(QVDatabase::databasePathWithFileName(QStringLiteral("unreadable-files")));
    ImageReaderLostFiles::noteCrashed(path(QStringLiteral("vol/A/fine.jpg")));
    ImageReaderLostFiles::noteCrashed(path(QStringLiteral("vol/A/stuck.jpg")));
    reader.hold(QStringLiteral("stuck.jpg"));

    addStoredRoot(QStringLiteral("vol/A"));
    platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
    start(withFixedSourceList(QVAppComposition::services()));
    window()->showWindow();
    fixedSourceList->select({path(QStringLiteral("vol/A"))});
    delegate->scan(false);
    ASSERT_TRUE(waitUntil([&] { return browser()->itemCount(false) == 3; }, 20000));
    EXPECT_EQ(reader.askedCount(QStringLiteral("fine.jpg")), 0);
    EXPECT_EQ(reader.askedCount(QStringLiteral("stuck.jpg")), 0);

    // Read once more, it shows, and is read as any photo from then on.
    open(QStringLiteral("fine.jpg"));
    ASSERT_TRUE(waitUntil([&] { return middle().blue() > 200 && middle().red() < 60; }, 20000))
        << middle().name().toStdString();
    EXPECT_FALSE(pane()->drewUndecodedNote());
    EXPECT_GE(reader.askedCount(QStringLiteral("fine.jpg")), 1);
    EXPECT_FALSE(ImageReaderLostFiles::isLost(path(QStringLiteral("vol/A/fine.jpg"))));

    // Held up again: its frame says that it held up its reader before.
    open(QStringLiteral("stuck.jpg"));
    ASSERT_TRUE(waitUntil([&] { return reader.askedCount(QStringLiteral("stuck.jpg")) == 1; }, 20000));
    ASSERT_TRUE(waitUntil([&] {
        middle();
        return pane()->drewHeldUpNote();
    }, 20000));
    EXPECT_TRUE(pane()->drewUndecodedNote());
    EXPECT_NE(QVUndecodedNote::text(true), QVUndecodedNote::text(false));
    EXPECT_TRUE(ImageReaderLostFiles::isLost(path(QStringLiteral("vol/A/stuck.jpg"))));
    // Opened again in this run, it is not read again.
    open(QStringLiteral("a.jpg"));
    open(QStringLiteral("stuck.jpg"));
    ASSERT_TRUE(waitUntil([&] {
        middle();
        return pane()->drewHeldUpNote();
    }, 20000));
    EXPECT_EQ(reader.askedCount(QStringLiteral("stuck.jpg")), 1);
}

} // namespace
