/*
 * Plays the large view's strip as a full-screen show and gives the keyboard back to the window
 * afterwards. install() registers a provider that wraps the delegate's slideshow controller in an
 * adapter; view_SlideshowView() hands the photos and start index to that adapter, shows its view
 * and starts playing in a deferred call. The adapter is one instance for the whole program, held
 * by installed() until remove() drops it. When a show ends, the exit handler looks up the commands
 * object through the delegate and calls slideshowDidExit().
 */
#include "mainwindow/QVSlideShowCommands.h"

#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVMainWindowSlideShow.h"

#include "browser/QVImageBrowserView.h"
#include "core/QVAppDelegate.h"
#include "platform/DelayedCalls.h"
#include "viewer/QVSlideShowViewController.h"
#include "viewer/QVSlideshowContainerView.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

namespace {

// The hub's slideshow controller as the window sees it.
class SlideShow final : public QVMainWindowSlideShow {
public:
    explicit SlideShow(std::shared_ptr<QVSlideShowViewController> controller) : m_controller(std::move(controller)) {}

    void setFileItemArray(const QVGroupItem::ImageList& list) override { m_controller->setFileItemArray(list); }
    void setFileIndex(qint64 index) override { m_controller->setFileIndex(index); }
    QWidget* view() const override { return m_controller->view(); }
    void play() override { m_controller->play(); }

private:
    std::shared_ptr<QVSlideShowViewController> m_controller;
};

// Made with the delegate's controller on the first show.
std::unique_ptr<SlideShow>& installed()
{
    static std::unique_ptr<SlideShow> slideShow;
    return slideShow;
}

// The constructor makes the commands a direct child of the window controller, and this lookup
// relies on that. The exit handler can so do without a stored pointer to an object that may be
// gone when a show ends.
QVSlideShowCommands* commandsOf(QVAppDelegate* delegate)
{
    QVMainWindowController* controller = delegate ? delegate->mainWindowController() : nullptr;
    return controller ? controller->findChild<QVSlideShowCommands*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

QVSlideShowCommands::QVSlideShowCommands(QVMainWindowController& controller)
    : QObject(&controller)
    , m_controller(controller)
{
}

void QVSlideShowCommands::install(QVAppDelegate& delegate)
{
    // The provider and the exit handler can outlive the delegate; this pointer turns null when it
    // is destroyed.
    const QPointer<QVAppDelegate> self(&delegate);
    QVMainWindowSlideShow::setProvider([self]() -> QVMainWindowSlideShow* {
        if (!installed() && self) {
            const auto controller = self->slideShowViewController();
            // The adapter stays unset here, so the next request tries again.
            if (!controller)
                return nullptr;
            controller->setExitHandler([self](const QVImageFileItem::Ptr& lastShown) {
                if (QVSlideShowCommands* commands = commandsOf(self))
                    commands->slideshowDidExit(lastShown);
            });
            installed() = std::make_unique<SlideShow>(controller);
        }
        return installed().get();
    });
}

void QVSlideShowCommands::remove()
{
    // The provider goes first, so that no later request makes the adapter anew once it is reset.
    QVMainWindowSlideShow::setProvider({});
    installed().reset();
}

bool QVSlideShowCommands::canStart() const
{
    // One show at a time.
    if (const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate(); delegate && delegate->isSlideShowMode())
        return false;
    const QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller);
    return largeView && !largeView->fileItemArray1().isEmpty();
}

void QVSlideShowCommands::view_SlideshowView()
{
    QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller);
    QVMainWindowSlideShow* slideShow = QVMainWindowSlideShow::current();
    // canStart() also guarantees a strip with at least one photo, which the clamp below needs for
    // a valid upper bound.
    if (!largeView || !slideShow || !slideShow->view() || !canStart())
        return;
    largeView->view()->setFocus(Qt::OtherFocusReason);
    const QVGroupItem::ImageList photos = largeView->fileItemArray1();
    slideShow->setFileItemArray(photos);
    // A focus index outside the strip is moved to its nearer end: with 5 photos, -1 becomes 0 and
    // 7 becomes 4.
    slideShow->setFileIndex(std::clamp<qint64>(largeView->focusIndex(), 0, photos.size() - 1));
    // The mode is set before the menu items are validated, so that canStart() already answers no
    // by then.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->setIsSlideShowMode(true);
    m_controller.validateMenuItems();
    QWidget* view = slideShow->view();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        view->setScreen(screen);
        view->setGeometry(screen->geometry());
    }
    view->showFullScreen();
    view->raise();
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    // Playing is put off until the view has been shown. The show is asked for again instead of
    // being captured, as remove() may have dropped it meanwhile.
    platform::DelayedCalls::perform(this, QStringLiteral("play"), 0, [] {
        if (QVMainWindowSlideShow* show = QVMainWindowSlideShow::current())
            show->play();
    });
}

void QVSlideShowCommands::slideshowDidExit(const QVImageFileItem::Ptr&)
{
    // This method leaves the slideshow mode flag alone; canStart() refuses for as long as it is
    // set.
    m_controller.validateMenuItems();
    if (QMainWindow* window = m_controller.window()) {
        window->raise();
        window->activateWindow();
    }
    if (QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller))
        largeView->view()->setFocus(Qt::OtherFocusReason);
    else if (QVImageBrowserView* browser = m_controller.imageBrowserView())
        browser->setFocus(Qt::OtherFocusReason);
}
