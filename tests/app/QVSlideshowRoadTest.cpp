// The slideshow of the started hub over photos scanned by the real passes
// and decoded by the reader processes: in the browser there is none; in the
// large view View > Slideshow plays its strip from the focus photo full
// screen, Space pauses, the right arrow steps, Escape comes back to the
// large view at the photo last shown.
#include "QVAppDelegateTestSupport.h"
#include "support/TestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVSlideShowViewController.h"
#include "viewer/QVSlideshowContainerView.h"
#include "viewer/QVSlideshowImageView.h"
#include "viewer/QVSlideshowView.h"
#include "viewer/QVThumbnailView.h"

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

    void writeJpeg(const QString& relative, QColor color) const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(relative), "JPEG", 95));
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
    writeJpeg("vol/A/a.jpg", red);
    writeJpeg("vol/A/b.jpg", green);
    writeJpeg("vol/A/c.jpg", blue);
    addStoredRoot("vol/A");
    UD::setObject("GroupTypeArray", QVariantList{5});
    UD::setObject("SlideshowInterval", 5.0);
    start(withFixedSourceList(QVAppComposition::services()));
    fixedSourceList->select({path("vol/A")});
    delegate->scan(false);
    ASSERT_TRUE(waitUntil([&] { return browser()->itemCount(false) == 3; }, 20000));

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

} // namespace
