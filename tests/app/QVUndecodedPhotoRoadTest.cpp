// A photo that is catalogued but whose pixels cannot be decoded, in the
// started hub with the real readers: the large view's pane and a running
// slideshow show its name and the note over its placeholder, and the
// slideshow goes on from it at its interval.
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVSlideShowViewController.h"
#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowView.h"
#include "viewer/QVThumbnailView.h"

#include "core/QVImages.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

using larkspin::test::waitUntil;
namespace UD = platform::UserDefaults;

class UndecodedPhotoRoadTest : public larkspin::test::HubFixture {
protected:
    void TearDown() override
    {
        UD::remove(QStringLiteral("SlideshowInterval"));
        HubFixture::TearDown();
    }
    QVMainWindowController* window() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return window()->imageBrowserView(); }

    void writeImage(const QString& relative, QColor color) const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(relative), "PNG"));
    }
    // A PNG whose header is sound (it is catalogued with its size) and
    // whose pixel data is garbage.
    void writeBrokenPng(const QString& relative) const
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        const qsizetype data = bytes.indexOf("IDAT") + 4;
        ASSERT_GT(data, 4);
        for (qsizetype i = data; i < std::min(bytes.size() - 12, data + 64); ++i)
            bytes[i] = char(0xA5);
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Starts over a.png, bad.png, c.png with bad.png selected and shown in
    // the large view.
    void startInLargeViewOnTheBrokenPhoto()
    {
        writeImage("vol/A/a.png", Qt::red);
        writeBrokenPng("vol/A/bad.png");
        writeImage("vol/A/c.png", Qt::blue);
        addStoredRoot("vol/A");
        UD::setObject("GroupTypeArray", QVariantList{5});
        UD::setObject("SlideshowInterval", 1.0);
        start(withFixedSourceList(QVAppComposition::services()));
        fixedSourceList->select({path("vol/A")});
        delegate->scan(false);
        ASSERT_TRUE(waitUntil([&] { return browser()->itemCount(false) == 3; }, 20000));
        const QVImageBrowserIndex bad =
            browser()->indexForImageFile(browser()->leafGroupItemArray().at(0)->imageFiles()->at(1));
        browser()->selectFrom(bad, bad, true, false);
        browser()->selectDidChange();
        window()->menuAction(QVMainMenu::View, 13)->trigger();
        ASSERT_TRUE(waitUntil([&] { return delegate->isLargeViewMode(); }));
    }
};

TEST_F(UndecodedPhotoRoadTest, ThePaneAndARunningSlideshowShowTheNoteAndTheShowGoesOn)
{
    startInLargeViewOnTheBrokenPhoto();
    const auto largeView = delegate->imageViewController();
    QVImageView* pane = largeView->imageContainerView()->firstImageView();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->imageFileItem());
    EXPECT_EQ(pane->imageFileItem()->fileName(), "bad.png");
    QImage drawn;
    ASSERT_TRUE(waitUntil([&] {
        drawn = pane->grab().toImage();
        return pane->drewUndecodedNote();
    }, 20000));
    // The note is drawn: the pane's middle is not the plain background.
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    const QColor corner = drawn.pixelColor(2, 2);
    EXPECT_NE(middle, corner);

    // The slideshow starts on the broken photo, names it, and moves on.
    QAction* slideshow = window()->menuAction(QVMainMenu::View, 14);
    ASSERT_TRUE(waitUntil([&] { return slideshow->isEnabled(); }));
    slideshow->trigger();
    const auto show = delegate->slideShowViewController();
    ASSERT_NE(show, nullptr);
    const auto slideName = [&] {
        const QVSlideshowImageView* slide = show->slideshowView()->currentImageView();
        return slide ? slide->undecodedName() : QStringLiteral("-");
    };
    ASSERT_TRUE(waitUntil([&] { return slideName() == QLatin1String("bad.png"); }, 20000));
    EXPECT_EQ(show->fileIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return show->fileIndex() == 2; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return slideName().isEmpty(); }, 10000));
}

} // namespace
