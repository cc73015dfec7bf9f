/*
 * Drives the small widgets with synthetic mouse and wheel events and checks what comes back:
 * rendered pixels, geometry, emitted signals and recorded calls. renderWidget() draws into a
 * transparent image, so a pixel the widget leaves alone keeps alpha 0. Timed behaviour runs on a
 * fake clock that stands still until a test advances it, which makes delays exact. The clock and
 * the pane interpolation handler are shared by the process; scope objects install them at the
 * start of a test and remove them at its end, declared ahead of the widgets so that they outlive
 * them.
 */
#include "controls/ControlsTestSupport.h"

#include "controls/QVAutoSizeLabel.h"
#include "controls/QVBackgroundBar.h"
#include "controls/QVBackgroundBarSeperator.h"
#include "controls/QVButton.h"
#include "controls/QVColorView.h"
#include "controls/QVContentBaseView.h"
#include "controls/QVImagePaneInterpolation.h"
#include "controls/QVMetaInfoBarView.h"
#include "controls/QVProgressIndicator.h"
#include "controls/QVSegmentedControl.h"
#include "controls/QVSliderCell.h"
#include "controls/QVSplitView.h"
#include "controls/QVStatusBarLabel.h"

#include <QLocale>
#include <QPropertyAnimation>
#include <QSplitterHandle>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

using namespace larkspin::test;

namespace {

int grey(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); }

// Records every call the large view's panes would get.
struct PaneRecorder {
    std::vector<std::pair<bool, bool>> calls; // (interpolation off, redraw)
    PaneRecorder()
    {
        QVImagePaneInterpolation::setHandler([this](bool none, bool redraw) { calls.emplace_back(none, redraw); });
    }
    ~PaneRecorder() { QVImagePaneInterpolation::setHandler(nullptr); }
};

} // namespace

TEST(BackgroundBar, EdgeLinesAndGradientArea)
{
    // Flag 1 is the top line, 2 the bottom, 4 and 8 the two sides. The gradient gives up a row for
    // each line above or below, but nothing for the sides: flag 3 leaves 12 - 2 = 10 rows from y =
    // 1, flag 12 keeps the full 40 by 12.
    const struct {
        quint32 flag;
        std::vector<std::pair<QPoint, int>> pixels; // point, grey level
        QRectF gradient;
    } cases[] = {
        {0, {{{5, 0}, 239}, {{5, 11}, 239}, {{0, 6}, 239}, {{39, 6}, 239}}, {0, 0, 40, 12}},
        {3, {{{5, 0}, 180}, {{5, 1}, 239}, {{5, 10}, 239}, {{5, 11}, 180}, {{0, 6}, 239}}, {0, 1, 40, 10}},
        {2, {{{5, 0}, 239}, {{5, 11}, 180}}, {0, 0, 40, 11}},
        {12, {{{0, 6}, 180}, {{39, 6}, 180}, {{5, 0}, 239}, {{20, 6}, 239}}, {0, 0, 40, 12}},
    };
    for (const auto& c : cases) {
        QVBackgroundBar bar;
        EXPECT_EQ(bar.seperatorLineFlag(), 3u);
        bar.setSeperatorLineFlag(c.flag);
        bar.resize(40, 12);
        const QImage image = renderWidget(bar);
        for (const auto& [at, level] : c.pixels)
            EXPECT_EQ(grey(image, at.x(), at.y()), level) << "flag " << c.flag << " at " << at.x() << "," << at.y();
        EXPECT_EQ(qAlpha(image.pixel(20, 6)), 255);
        EXPECT_EQ(QVBackgroundBar::gradientRect(bar.rect(), c.flag), c.gradient) << c.flag;
    }
}

TEST(BackgroundBar, SeparatorDrawsTwoStripes)
{
    QVBackgroundBarSeperator separator;
    // 21 rows put row 10 exactly halfway, and 4 columns leave some beyond the two stripes.
    separator.resize(4, 21);
    const QImage image = renderWidget(separator);
    // Halfway up: the left stripe is dark, the right one light.
    EXPECT_NEAR(grey(image, 0, 10), 132, 4);
    EXPECT_NEAR(grey(image, 1, 10), 236, 4);
    // Near the bottom they start from 182 and 200.
    EXPECT_NEAR(grey(image, 0, 20), 182, 6);
    EXPECT_NEAR(grey(image, 1, 20), 200, 6);
    EXPECT_EQ(qAlpha(image.pixel(3, 10)), 0);
}

namespace {

// Two panes in `size`, the first `firstPane` long, shown.
void fillSplit(QVSplitView& split, QSize size, int firstPane)
{
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(size);
    const int total = split.orientation() == Qt::Horizontal ? size.width() : size.height();
    // The divider's width is left out of the second pane so that the sizes add up to the total,
    // 200 + 299 + 1 = 500, and the splitter has nothing to redistribute.
    split.setSizes({firstPane, total - firstPane - split.handleWidth()});
    split.show();
}

} // namespace

TEST(SplitView, PositionOfTheFirstDivider)
{
    const struct {
        Qt::Orientation orientation;
        int firstPane;
    } cases[] = {{Qt::Horizontal, 200}, {Qt::Vertical, 150}};
    for (const auto& c : cases) {
        QVSplitView split(c.orientation);
        fillSplit(split, QSize(500, 400), c.firstPane);
        EXPECT_EQ(split.splitPosition(), c.firstPane);
        split.setSplitPosition(120);
        EXPECT_EQ(split.splitPosition(), 120);
        EXPECT_EQ(split.handleWidth(), 1);
    }
}

TEST(SplitView, TheSavedPositionIsTheOneBeforeTheDrag)
{
    QVSplitView split(Qt::Horizontal);
    fillSplit(split, QSize(500, 300), 200);
    std::vector<double> saved;
    // The position is read while the signal is being emitted, so 200 here means it fires before
    // the divider moves.
    QObject::connect(&split, &QVSplitView::splitViewSavePosition, [&](QVSplitView* s) {
        saved.push_back(s->splitPosition());
    });
    // Handle 0 of a QSplitter stays hidden; the divider between the first two panes is handle 1.
    QSplitterHandle* handle = split.handle(1);
    // The handle is wider than the drawn divider; grab it where it is drawn.
    const QPoint grab(200 - handle->x(), 100);
    sendMouse(*handle, QEvent::MouseButtonPress, grab);
    sendMouse(*handle, QEvent::MouseMove, grab + QPoint(60, 0));
    sendMouse(*handle, QEvent::MouseButtonRelease, grab + QPoint(60, 0));
    EXPECT_EQ(saved, std::vector<double>{200});
    EXPECT_NEAR(split.splitPosition(), 260, 3); // Qt measures the drag from the wider handle

    // Animating the position moves the divider through the property.
    QPropertyAnimation* animation = split.animateSplitPosition(100);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->propertyName(), "splitPosition");
    // Jumping to the end applies the final value at once, without running the event loop.
    animation->setCurrentTime(animation->duration());
    EXPECT_EQ(split.splitPosition(), 100);
    EXPECT_EQ(QVSplitView::defaultAnimationForKey(QStringLiteral("frame")), nullptr);
}

TEST(SplitView, DividerIsDrawnInTheSeparatorColour)
{
    QVSplitView split(Qt::Horizontal);
    fillSplit(split, QSize(100, 20), 50);
    const QImage image = split.grab().toImage();
    // The first pane covers columns 0 to 49, so the divider is column 50.
    EXPECT_EQ(grey(image, 50, 10), 180);
}

TEST(ContentBaseView, ASingleChildFillsItUnlessLayoutIsIgnored)
{
    QVContentBaseView base;
    auto* only = new QWidget(&base);
    only->setGeometry(5, 5, 10, 10);
    base.resize(300, 200);
    base.show();
    EXPECT_EQ(only->geometry(), QRect(0, 0, 300, 200));

    base.setIgnoreLayoutSubView(true);
    base.resize(320, 220);
    EXPECT_EQ(only->geometry(), QRect(0, 0, 300, 200));
    // Layout is switched back on so that the second child alone explains why neither is resized
    // below.
    base.setIgnoreLayoutSubView(false);

    auto* second = new QWidget(&base);
    second->setGeometry(1, 2, 30, 40);
    only->setGeometry(3, 4, 50, 60);
    base.resize(400, 300);
    EXPECT_EQ(only->geometry(), QRect(3, 4, 50, 60));
    EXPECT_EQ(second->geometry(), QRect(1, 2, 30, 40));
}

TEST(ColorView, FillsWithItsColourOrItsComponents)
{
    QVColorView view;
    view.resize(10, 10);
    // renderWidget() omits the window background, so a zero pixel means the view painted nothing
    // visible.
    EXPECT_EQ(renderWidget(view).pixel(5, 5), 0u) << "transparent black without colour";
    view.setProperty("red", 1.0);
    view.setProperty("alpha", 1.0);
    EXPECT_EQ(renderWidget(view).pixel(5, 5), qRgba(255, 0, 0, 255));
    view.setColor(QColor(0, 0, 255));
    EXPECT_EQ(renderWidget(view).pixel(5, 5), qRgba(0, 0, 255, 255));
}

TEST(MetaInfoBarView, TheChildTaggedHundredIsCentred)
{
    QVMetaInfoBarView bar;
    auto* tagged = new QWidget(&bar);
    tagged->setProperty("tag", QVMetaInfoBarView::kCentredSubviewTag);
    tagged->setGeometry(0, 3, 100, 10);
    auto* other = new QWidget(&bar);
    other->setGeometry(2, 3, 20, 10);
    // Centring changes x alone: (301 - 100) / 2 = 100.5 here and (400 - 100) / 2 = 150 below,
    // while y stays 3.
    bar.resize(301, 20);
    bar.show();
    EXPECT_EQ(tagged->geometry(), QRect(100, 3, 100, 10)); // rint(100.5) rounds to even
    bar.resize(400, 20);
    EXPECT_EQ(tagged->x(), 150);
    EXPECT_EQ(other->x(), 2);
}

namespace {

// Counts paint events, so that a test can tell a repaint from a call that changed nothing.
class CountingLabel : public QVStatusBarLabel {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        ++paints;
        QVStatusBarLabel::paintEvent(e);
    }
};

} // namespace

TEST(StatusBarLabel, TextRedisplayAndSize)
{
    CountingLabel label;
    label.resize(200, 16);
    label.setText(QStringLiteral("12 photos"));
    label.show();
    // The first showing paints too; those events are flushed and the count cleared so that later
    // paints come from setText().
    QCoreApplication::processEvents();
    label.paints = 0;
    label.setText(QStringLiteral("12 photos"));
    QCoreApplication::processEvents();
    EXPECT_EQ(label.paints, 0);
    label.setText(QStringLiteral("13 photos"));
    QCoreApplication::processEvents();
    EXPECT_GT(label.paints, 0);

    const QFontMetricsF fm(QVStatusBarLabel::labelFont());
    EXPECT_DOUBLE_EQ(label.size().width(), fm.horizontalAdvance(QStringLiteral("13 photos")) + 8);
    EXPECT_DOUBLE_EQ(label.size().height(), fm.height());

    // Black text over a white shadow one point below.
    const QImage image = renderWidget(label);
    // A dark, nearly opaque pixel can come from the text alone, since the white shadow fails the
    // limit on red.
    bool dark = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 60; ++x)
            dark = dark || (qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60);
    EXPECT_TRUE(dark);
}

TEST(StatusBarLabel, HumanStringOfCountGroupsThousands)
{
    // A default-constructed QLocale is the current default; it is kept to be restored at the end,
    // as later tests share the setting.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QVStatusBarLabel::humanStringOfCount(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(QVStatusBarLabel::humanStringOfCount(-1234567890), QStringLiteral("-1,234,567,890"));
    EXPECT_EQ(QVStatusBarLabel::humanStringOfCount(999), QStringLiteral("999"));
    // The C locale leaves out group separators by default, so the commas here have to come from
    // humanStringOfCount() itself.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(QVStatusBarLabel::humanStringOfCount(1234567), QStringLiteral("1,234,567"));
    QLocale::setDefault(saved);
}

TEST(AutoSizeLabel, SizesItselfToItsTextAndKeepsItsOrigin)
{
    QVAutoSizeLabel label;
    label.move(7, 9);
    auto text = std::make_shared<QTextDocument>();
    // QTextDocument has a margin of its own by default; zero leaves the bare text size, to which
    // the label adds 2 each way.
    text->setDocumentMargin(0);
    text->setPlainText(QStringLiteral("of the following are true"));
    label.setText(text);
    const QSizeF s = text->size();
    EXPECT_EQ(label.size(), QSize(int(std::rint(s.width())) + 2, int(std::rint(s.height())) + 2));
    EXPECT_EQ(label.pos(), QPoint(7, 9));
    // The same document again does not resize.
    label.resize(5, 5);
    label.setText(text);
    EXPECT_EQ(label.size(), QSize(5, 5));
}

TEST(Button, HeldButtonsDrawPanesFastAndRestoreOnce)
{
    FakeClockScope clock;
    PaneRecorder panes;
    QVButton button(QStringLiteral("Next"));
    button.resize(60, 24);
    button.show();

    click(button, QPoint(5, 5));
    EXPECT_TRUE(panes.calls.empty()) << "without the flag nothing happens";

    button.setAffectImageViewInterpolation(true);
    // Each press turns interpolation off without a redraw and restarts the wait. The second comes
    // at 0.2 s, so at 0.49 s nothing has been restored, though 0.49 s have passed since the first;
    // at 0.51 s, 0.31 s after the second, a single restore with redraw arrives.
    click(button, QPoint(5, 5));
    clock->advance(0.2);
    click(button, QPoint(5, 5));
    using Calls = std::vector<std::pair<bool, bool>>;
    EXPECT_EQ(panes.calls, (Calls{{true, false}, {true, false}}));
    clock->advance(0.29);
    EXPECT_EQ(panes.calls.size(), 2u);
    clock->advance(0.02);
    EXPECT_EQ(panes.calls, (Calls{{true, false}, {true, false}, {false, true}}));
    clock->advance(1.0);
    EXPECT_EQ(panes.calls.size(), 3u);

    button.setEnabled(false);
    click(button, QPoint(5, 5));
    clock->advance(1.0);
    EXPECT_EQ(panes.calls.size(), 3u) << "a disabled button ignores presses";
}

TEST(Button, SwallowsWheelEvents)
{
    QWidget parent;
    QVButton* button = new QVButton(QStringLiteral("B"), &parent);
    QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A new event counts as accepted, so it is ignored first; the acceptance checked below then
    // has to come from its delivery.
    wheel.ignore();
    QApplication::sendEvent(button, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
}

TEST(SliderCell, TrackingTurnsInterpolationOffAndBackOn)
{
    PaneRecorder panes;
    QVSliderCell slider(Qt::Horizontal);
    slider.resize(120, 20);
    slider.show();
    sendMouse(slider, QEvent::MouseButtonPress, QPoint(60, 10));
    // Unlike the button, the slider asks for a redraw when it turns interpolation off, not just
    // when it turns it back on.
    EXPECT_EQ(panes.calls, (std::vector<std::pair<bool, bool>>{{true, true}}));
    sendMouse(slider, QEvent::MouseButtonRelease, QPoint(60, 10));
    EXPECT_EQ(panes.calls, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
}

TEST(ProgressIndicator, OnlyTheProgramStartsAndStopsIt)
{
    FakeClockScope clock;
    QWidget window;
    auto* spinner = new QVProgressIndicator(&window);
    // A child hidden explicitly stays hidden when its parent is shown, so the later visibility
    // comes from the spinner.
    spinner->hide();
    window.show();
    // The plain start and stop calls are without effect; the qv-prefixed pair does the work and
    // also shows and hides the spinner.
    spinner->startAnimation();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isVisible());

    spinner->qvstartAnimation();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
    const int phase = spinner->phase();
    clock->advance(0.25);
    EXPECT_NE(spinner->phase(), phase);

    spinner->stopAnimation();
    EXPECT_TRUE(spinner->isAnimating());
    spinner->qvstopAnimation();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isVisible());
    // A stopped spinner must leave no timer behind on the shared clock.
    EXPECT_EQ(clock->timerCount(), 0);
}

TEST(SegmentedControl, TrackingModes)
{
    QVSegmentedControl control;
    control.setSegmentCount(3);
    std::vector<int> clicks;
    QObject::connect(&control, &QVSegmentedControl::segmentClicked, [&](int s) { clicks.push_back(s); });
    // Selecting from code emits no click: the recorded list ends as 2, 0, without the 1.
    control.setSelectedSegment(1);
    EXPECT_EQ(control.selectedSegment(), 1);
    control.segmentButton(2)->click();
    EXPECT_EQ(control.selectedSegment(), 2);
    EXPECT_FALSE(control.isSelected(1));

    // In momentary mode a click leaves nothing selected, and the earlier selection of segment 2
    // goes as well.
    control.setTrackingMode(QVSegmentedControl::TrackingMode::Momentary);
    control.segmentButton(0)->click();
    EXPECT_EQ(control.selectedSegment(), -1);
    EXPECT_EQ(clicks, (std::vector<int>{2, 0}));
}
