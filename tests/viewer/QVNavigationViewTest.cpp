// The navigator: its transform (fitted, a small photo at its own size,
// turned as the pane turns it), the frame clamped inside its edges, the
// 12 x 12 hit rectangle, the drag mapping onto the focus pane (all panes in
// compare mode), its picture dimmed around the bright frame, the panel.
#include "ViewerTestSupport.h"

#include "viewer/QVNavigationImageView.h"

#include <QTest>

using namespace viewertest;

namespace {

QVNavigationImageView& navigatorOf(LargeView& view) { return *view.controller.navigationView()->imageView(); }

QPointF direction(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : d;
}

void mouse(QWidget& widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(NavigatorTransform, FittedCentredAndTurnedAsThePane)
{
    EnvironmentScope environment;
    LargeView view({photo(100, 50), photo(4000, 3000)}, QVImageGridOne, QSize(1000, 800));
    QVNavigationImageView& navigator = navigatorOf(view);
    ASSERT_EQ(navigator.size(), QSize(184, 122));

    // A photo smaller than the navigator keeps its size, centred.
    double scale = 0;
    QTransform t = navigator.drawTransformWithImageSize(QSizeF(100, 50), 0, &scale);
    EXPECT_DOUBLE_EQ(scale, 1.0);
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(42, 36));
    // A large one is fitted about the centre.
    t = navigator.drawTransformWithImageSize(QSizeF(4000, 3000), 0, &scale);
    EXPECT_NEAR(scale, 122.0 / 3000, 1e-12);
    EXPECT_NEAR(t.map(QPointF(2000, 1500)).x(), 92, 1e-9);
    EXPECT_NEAR(t.map(QPointF(2000, 1500)).y(), 61, 1e-9);

    // Turned: the photo's edges run the same way on screen as in the pane.
    QVImageView& pane = view.pane();
    for (const double angle : {90.0, -90.0, 180.0}) {
        SCOPED_TRACE(angle);
        pane.setAngle(angle);
        pane.fitInWithAnimation(false);
        t = navigator.drawTransformWithImageSize(pane.imageSize(), pane.angle(), &scale);
        const QSizeF size = pane.imageSize();
        for (const QPointF& corner : {QPointF(size.width(), 0), QPointF(0, size.height())}) {
            const QPointF inPane = direction(pane.pointFromImage(QPointF(0, 0)), pane.pointFromImage(corner));
            const QPointF inNavigator = direction(t.map(QPointF(0, 0)), t.map(corner));
            EXPECT_NEAR(inPane.x(), inNavigator.x(), 1e-9);
            EXPECT_NEAR(inPane.y(), inNavigator.y(), 1e-9);
        }
        pane.reset();
    }
}

// Showing the whole photo, the frame is the picture's outline held one
// point inside the navigator's edges.
TEST(NavigatorTransform, TheFrameIsClampedInside)
{
    EnvironmentScope environment;
    LargeView view({photo(4000, 3000)}, QVImageGridOne, QSize(1000, 800));
    QVImageView& pane = view.pane();
    pane.fitInWithAnimation(false);
    QVNavigationImageView::Geometry g;
    ASSERT_TRUE(navigatorOf(view).geometry(&g));
    const QRectF outline = g.outline.boundingRect();
    EXPECT_NEAR(outline.top(), 0, 1e-9);
    EXPECT_NEAR(outline.bottom(), 122, 1e-9);
    EXPECT_EQ(g.clampBox.top(), 1);
    EXPECT_EQ(g.clampBox.bottom(), 121);
    EXPECT_NEAR(g.clampBox.left(), outline.left(), 1e-9);
    const QRectF frame = g.frame.boundingRect();
    EXPECT_NEAR(frame.top(), 1, 1e-9);
    EXPECT_NEAR(frame.bottom(), 121, 1e-9);
    EXPECT_NEAR(frame.left(), outline.left(), 1e-6);
    EXPECT_NEAR(frame.right(), outline.right(), 1e-6);

    // Without a photo there is nothing to lay out.
    LargeView empty({}, QVImageGridOne);
    EXPECT_FALSE(navigatorOf(empty).geometry(&g));
}

TEST(NavigatorDrag, HitRectangleAndMapping)
{
    EXPECT_EQ(QVNavigationImageView::hitRect(QRectF(10, 10, 4, 6)), QRectF(6, 7, 12, 12));
    EXPECT_EQ(QVNavigationImageView::hitRect(QRectF(10, 10, 40, 30)), QRectF(10, 10, 40, 30));

    EnvironmentScope environment;
    LargeView view({photo(40000, 30000)}, QVImageGridOne, QSize(1000, 800));
    QVImageView& pane = view.pane();
    pane.setScale(1.0);
    pane.centerAnchor();
    QVNavigationImageView& navigator = navigatorOf(view);
    QVNavigationImageView::Geometry g;
    ASSERT_TRUE(navigator.geometry(&g));
    const QRectF frame = g.frame.boundingRect();
    ASSERT_LT(frame.width(), 12) << "a frame smaller than the hit square";

    // A press beside the small frame but within 12 x 12 about its centre
    // starts a drag; the pane moves the other way, k / s pane points per
    // navigator point.
    const QPointF centre = frame.center();
    const QPointF down = centre + QPointF(0, 5.5);
    const QPointF anchor = pane.drawAnchor();
    mouse(navigator, QEvent::MouseButtonPress, down);
    ASSERT_TRUE(navigator.isDragging());
    mouse(navigator, QEvent::MouseMove, down + QPointF(2, -1));
    EXPECT_TRUE(pane.interpolationNone());
    const QPointF expected = QVImageView::roundPoint(anchor - QPointF(2, -1) * (1.0 / g.scale));
    EXPECT_EQ(pane.drawAnchor(), expected);
    mouse(navigator, QEvent::MouseButtonRelease, down + QPointF(2, -1));
    EXPECT_FALSE(navigator.isDragging());
    EXPECT_FALSE(pane.interpolationNone());

    // A press outside the frame starts nothing; a following drag moves
    // nothing.
    const QPointF moved = pane.drawAnchor();
    mouse(navigator, QEvent::MouseButtonPress, QPointF(2, 2));
    EXPECT_FALSE(navigator.isDragging());
    mouse(navigator, QEvent::MouseMove, QPointF(30, 30));
    EXPECT_EQ(pane.drawAnchor(), moved);
    mouse(navigator, QEvent::MouseButtonRelease, QPointF(30, 30));
}

TEST(NavigatorDrag, CompareModeMovesEveryVisiblePane)
{
    EnvironmentScope environment;
    LargeView view({photo(4000, 3000), photo(4000, 3000)}, QVImageGridVTwo, QSize(500, 400));
    view.controller.setCompareMode(1);
    for (qint64 i = 0; i < 2; ++i) {
        view.pane(i).setScale(1.0);
        view.pane(i).centerAnchor();
    }
    QVNavigationImageView& navigator = navigatorOf(view);
    QVNavigationImageView::Geometry g;
    ASSERT_TRUE(navigator.geometry(&g));
    const QPointF centre = g.frame.boundingRect().center();
    const QPointF before = view.pane(1).drawAnchor();
    mouse(navigator, QEvent::MouseButtonPress, centre);
    mouse(navigator, QEvent::MouseMove, centre + QPointF(3, 2));
    const QPointF expected = QVImageView::roundPoint(before - QPointF(3, 2) * (1.0 / g.scale));
    EXPECT_EQ(view.pane(0).drawAnchor(), expected);
    EXPECT_EQ(view.pane(1).drawAnchor(), expected);
    mouse(navigator, QEvent::MouseButtonRelease, centre + QPointF(3, 2));
    EXPECT_FALSE(view.pane(0).interpolationNone());
    EXPECT_FALSE(view.pane(1).interpolationNone());
    view.controller.setCompareMode(0);
}

// The whole photo dimmed, the part the pane shows bright inside a white
// frame; nothing without a picture to draw.
TEST(NavigatorDrawing, DimmedPictureAndBrightFrame)
{
    EnvironmentScope environment;
    const auto item = photo(4000, 3000);
    QImage thumbnail(400, 300, QImage::Format_RGB32);
    thumbnail.fill(QColor(250, 250, 0));
    item->applyPreloadThumbnail(thumbnail, nullptr);
    LargeView view({item, photo(4000, 3000)}, QVImageGridOne, QSize(1000, 800));
    QWidget* window = view.controller.view();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QVImageView& pane = view.pane();
    pane.setScale(1.0);
    pane.setImageAnchor(QPointF(2000, 1500));
    pane.setDrawAnchor(QPointF(pane.width() / 2, pane.height() / 2));
    QWidget* panel = view.controller.navigationView();
    panel->show();
    QVNavigationImageView& navigator = navigatorOf(view);
    QVNavigationImageView::Geometry g;
    ASSERT_TRUE(navigator.geometry(&g));
    const QImage drawn = navigator.grab().toImage();
    const QRectF frame = g.frame.boundingRect();
    const QColor inside = drawn.pixelColor(frame.center().toPoint());
    const QColor outside = drawn.pixelColor(QPointF(g.outline.boundingRect().left() + 3, 5).toPoint());
    EXPECT_GT(inside.red(), 235);
    EXPECT_GT(inside.green(), 235);
    EXPECT_LT(outside.red(), 140) << "dimmed by half";
    EXPECT_GT(outside.red(), 110);
    bool white = false;
    for (int x = int(frame.left()) - 1; x <= int(frame.left()) + 1; ++x)
        white = white || drawn.pixelColor(x, int(frame.center().y())).blue() > 200;
    EXPECT_TRUE(white) << "the white frame";

    // The second photo has neither a thumbnail nor a decoded image.
    view.controller.thumbnailView()->setFileItemArray1(
        std::make_shared<QList<QVImageFileItem::Ptr>>(QList<QVImageFileItem::Ptr>{photo(4000, 3000)}));
    const QImage empty = navigator.grab().toImage();
    EXPECT_EQ(empty.pixelColor(frame.center().toPoint()).alpha(), 0);
    window->hide();
}

TEST(NavigatorPanel, RoundedUpperCorners)
{
    const QPainterPath path = QVNavigationBackgroundView::outlinePath(QRectF(0, 0, 200, 150));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_FALSE(path.contains(QPointF(199, 1)));
    EXPECT_TRUE(path.contains(QPointF(1, 149)));
    EXPECT_TRUE(path.contains(QPointF(199, 149)));
    EXPECT_TRUE(path.contains(QPointF(100, 1)));
}
