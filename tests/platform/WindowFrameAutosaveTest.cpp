// The window frame kept under a name: where a saved frame goes on the
// screens there are now, and the round trip through a real window.
#include "platform/UserDefaults.h"
#include "platform/WindowFrameAutosave.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using platform::WindowFrameAutosave;

// The four cases differ in whether the saved rectangle fits and whether the named screen exists;
// the size survives in all but the last, where it is cut to the available area.
TEST(WindowFrameAutosave, SavedFrameIsPlacedOnAScreenThatIsThere)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QString here = screen->name();
    struct Case {
        const char* what;
        QRect saved;
        QString screen;
        QRect placed;
    };
    // QRect::right() is x + width - 1, hence the + 1 in the second case. With an area 800 wide at
    // x 0, right() is 799: the frame saved at 1299 must land at 500 and cover 500 to 799.
    const QList<Case> cases{
        {"inside its screen: as it was", QRect(area.x() + 10, area.y() + 20, 300, 200), here,
         QRect(area.x() + 10, area.y() + 20, 300, 200)},
        {"its screen is gone: onto the primary, same size", QRect(area.right() + 500, area.y() + 20, 300, 200),
         QStringLiteral("gone-screen"), QRect(area.right() + 1 - 300, area.y() + 20, 300, 200)},
        {"partly off the top left: moved in", QRect(area.x() - 50, area.y() - 40, 300, 200), here,
         QRect(area.x(), area.y(), 300, 200)},
        {"larger than the screen: cut to it", QRect(area.x(), area.y(), area.width() + 400, area.height() + 300), here,
         area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowFrameAutosave::placedGeometry(c.saved, c.screen), c.placed);
    }
}

TEST(WindowFrameAutosave, FrameComesBackInANewWindowOfTheSameName)
{
    const QString name = QStringLiteral("TestWindow");
    // The defaults outlive the widgets, so an entry left by an earlier run would make the first
    // restore() succeed. The key is removed again at the end.
    platform::UserDefaults::remove(WindowFrameAutosave::key(name));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect left(area.x() + 30, area.y() + 40, 420, 310);
    {
        QWidget window;
        auto* autosave = new WindowFrameAutosave(&window, name);
        EXPECT_FALSE(autosave->restore()) << "nothing saved yet";
        window.setGeometry(area.x(), area.y(), 200, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(left);
        // Lets the move and resize events arrive before the window closes.
        QCoreApplication::processEvents();
        window.close(); // saved at once, not after the pause
    }
    // The first window is destroyed by now, so this value can come only from the store.
    EXPECT_EQ(WindowFrameAutosave::savedFrame(name).geometry, left);
    QWidget window;
    auto* autosave = new WindowFrameAutosave(&window, name);
    EXPECT_TRUE(autosave->restore());
    EXPECT_EQ(window.geometry(), left);

    // A maximised window keeps the frame it goes back to.
    window.show();
    window.showMaximized();
    QCoreApplication::processEvents();
    // Saving while maximised must record the flag but not the screen-filling rectangle.
    autosave->save();
    const WindowFrameAutosave::Frame frame = WindowFrameAutosave::savedFrame(name);
    EXPECT_TRUE(frame.maximized);
    EXPECT_EQ(frame.geometry, left);
    platform::UserDefaults::remove(WindowFrameAutosave::key(name));
}

} // namespace
