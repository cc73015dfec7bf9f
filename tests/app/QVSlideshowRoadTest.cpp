// The slideshow of the started hub over photos scanned by the real passes
// and decoded by the reader processes: in the browser there is none; in the
// large view View > Slideshow plays its strip from the focus photo full
// screen, Space pauses, the right arrow steps, Escape comes back to the
// large view at the photo last shown. A photo whose pixels cannot be
// decoded shows its name and a note, in the pane and on its slide, and the
// show goes on from it at its interval.
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVSlideShowViewController.h"
#include "viewer/QVSlideshowContainerView.h"
#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowView.h"
#include "viewer/QVThumbnailView.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>

namespace {

using larkspin::test::waitUntil;
namespace UD = platform::UserDefaults;

class SlideshowRoadTest : public larkspin::test::HubFixture {
protected:
    void TearDown() override
    {
        UD::remove(QStringLiteral("SlideshowInterval"));
        HubFixture::TearDown();
    }
    QVMainWindowController* window() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return window()->imageBrowserView(); }

    void writeImage(const QString& relative, QColor color, const char* format = "JPEG") const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(relative), format, 95));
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
    // Starts on the root "vol/A", ungrouped, with the slideshow interval
    // given, and waits until the browser shows its three photos.
    void showThreePhotosOfA(double slideshowInterval)
    {
        addStoredRoot("vol/A");
        UD::setObject("GroupTypeArray", QVariantList{5});
        UD::setObject("SlideshowInterval", slideshowInterval);
        start(withFixedSourceList(QVAppComposition::services()));
        fixedSourceList->select({path("vol/A")});
        delegate->scan(false);
        ASSERT_TRUE(waitUntil([&] { return browser()->itemCount(false) == 3; }, 20000));
    }
    void startInLargeViewOnTheBrokenPhoto()
    {
        writeImage("vol/A/a.png", Qt::red, "PNG");
        writeBrokenPng("vol/A/bad.png");
        writeImage("vol/A/c.png", Qt::blue, "PNG");
        ASSERT_NO_FATAL_FAILURE(showThreePhotosOfA(1.0));
        const QVImageBrowserIndex bad =
            browser()->indexForImageFile(browser()->leafGroupItemArray().at(0)->imageFiles()->at(1));
        browser()->selectFrom(bad, bad, true, false);
        browser()->selectDidChange();
        window()->menuAction(QVMainMenu::View, 13)->trigger();
        ASSERT_TRUE(waitUntil([&] { return delegate->isLargeViewMode(); }));
    }
    QStringList selected() const
    {
        QStringList names;
        for (const QVImageFileItem::Ptr& photo : browser()->selectedFileArray(true))
            names << photo->fileName();
        return names;
    }
    // The colour in the middle of the slide on the stage, once no
    // transition runs.
    QColor shownColor(const QVSlideShowViewController& show) const
    {
        const QVSlideshowImageView* slide = show.slideshowView()->currentImageView();
        if (!slide || slide->image().isNull() || show.slideshowView()->isTransitionRunning())
            return {};
        const QImage image = slide->image();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    static bool near(QColor a, QColor b)
    {
        return a.isValid() && std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
            && std::abs(a.blue() - b.blue()) < 24;
    }
};

TEST_F(SlideshowRoadTest, PlaysPausesStepsAndComesBack)
{
    const QColor red(220, 30, 30), green(30, 200, 30), blue(30, 60, 220);
    writeImage("vol/A/a.jpg", red);
    writeImage("vol/A/b.jpg", green);
    writeImage("vol/A/c.jpg", blue);
    ASSERT_NO_FATAL_FAILURE(showThreePhotosOfA(5.0));

    QAction* slideshow = window()->menuAction(QVMainMenu::View, 14);
    EXPECT_FALSE(slideshow->isEnabled());
    browser()->selectAll(false, true);
    const QVImageBrowserIndex b = browser()->indexForImageFile(browser()->leafGroupItemArray().at(0)->imageFiles()->at(1));
    browser()->selectFrom(b, b, true, false);
    browser()->selectDidChange();
    window()->menuAction(QVMainMenu::View, 13)->trigger();
    ASSERT_TRUE(waitUntil([&] { return delegate->isLargeViewMode() && slideshow->isEnabled(); }));
    slideshow->trigger();

    const auto show = delegate->slideShowViewController();
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(delegate->isSlideShowMode());
    EXPECT_TRUE(show->view()->isVisible());
    EXPECT_FALSE(slideshow->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return near(shownColor(*show), green); }, 20000));
    EXPECT_EQ(show->fileIndex(), 1);

    QTest::keyClick(show->view(), Qt::Key_Space);
    EXPECT_TRUE(show->isPause());
    QTest::keyClick(show->view(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return near(shownColor(*show), blue); }, 20000));

    QTest::keyClick(show->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !show->view()->isVisible(); }));
    EXPECT_FALSE(delegate->isSlideShowMode());
    EXPECT_TRUE(delegate->isLargeViewMode());
    const auto largeView = delegate->imageViewController();
    ASSERT_TRUE(largeView->thumbnailView()->focusImageFileItem());
    EXPECT_EQ(largeView->thumbnailView()->focusImageFileItem()->fileName(), "c.jpg");
    EXPECT_EQ(selected(), QStringList{"c.jpg"});
    EXPECT_TRUE(show->fileItemArray().isEmpty());
    EXPECT_TRUE(slideshow->isEnabled());
}

TEST_F(SlideshowRoadTest, AnUndecodablePhotoShowsTheNoteInThePaneAndOnItsSlideAndTheShowGoesOn)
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
