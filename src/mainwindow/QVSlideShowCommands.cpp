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

QVSlideShowCommands* commandsOf(QVAppDelegate* delegate)
{
    QVMainWindowController* controller = delegate ? delegate->mainWindowController() : nullptr;
    return controller ? controller->findChild<QVSlideShowCommands*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// What the browser stands in with: the photos and the index to start at.
struct BrowserShow {
    QVGroupItem::ImageList photos;
    qint64 index = 0;
};

BrowserShow browserShow(const QVImageBrowserView& browser)
{
    BrowserShow show;
    const QVGroupItem::ImageList selected = browser.selectedFileArray(false);
    QVImageFileItem::Ptr first;
    if (const QVImageBrowserIndex at = browser.firstSelectItem(false); at.isValid())
        first = browser.imageFileAtIndex(at);
    if (selected.size() >= 2) {
        show.photos = selected;
    } else if (const QVGroupItem::Ptr group = first ? browser.groupItemOfImageFileItem(first) : nullptr;
               group && group->imageFiles() && !group->imageFiles()->isEmpty()) {
        show.photos = *group->imageFiles();
    } else {
        browser.enumerateFileItemUsingBlock(
            [&show](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) { show.photos.append(photo); });
    }
    show.index = first ? std::max<qint64>(0, show.photos.indexOf(first)) : 0;
    return show;
}

} // namespace

QVSlideShowCommands::QVSlideShowCommands(QVMainWindowController& controller)
    : QObject(&controller)
    , m_controller(controller)
{
    // The browser standing in for the large view can start a show once it
    // shows photos.
    if (QVImageBrowserView* browser = controller.imageBrowserView())
        connect(browser, &QVImageBrowserView::itemCountDidChange, this, [this] { updateMenuItem(); });
}

void QVSlideShowCommands::updateMenuItem() const
{
    if (QAction* item = m_controller.menuAction(QVMainMenu::View, 14))
        item->setEnabled(canStart());
}

void QVSlideShowCommands::install(QVAppDelegate& delegate)
{
    const QPointer<QVAppDelegate> self(&delegate);
    QVMainWindowSlideShow::setProvider([self]() -> QVMainWindowSlideShow* {
        if (!installed() && self) {
            const auto controller = self->slideShowViewController();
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
    QVMainWindowSlideShow::setProvider({});
    installed().reset();
}

bool QVSlideShowCommands::canStart() const
{
    // One show at a time.
    if (const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate(); delegate && delegate->isSlideShowMode())
        return false;
    if (QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller))
        return !largeView->fileItemArray1().isEmpty();
    const QVImageBrowserView* browser = m_controller.imageBrowserView();
    return !QVMainWindowLargeView::current() && browser && browser->itemCount(false) > 0;
}

void QVSlideShowCommands::view_SlideshowView()
{
    QVMainWindowSlideShow* slideShow = QVMainWindowSlideShow::current();
    if (!slideShow || !slideShow->view() || !canStart())
        return;
    QVGroupItem::ImageList photos;
    qint64 index = 0;
    if (QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller)) {
        largeView->view()->setFocus(Qt::OtherFocusReason);
        photos = largeView->fileItemArray1();
        index = largeView->focusIndex();
    } else if (const QVImageBrowserView* browser = m_controller.imageBrowserView()) {
        const BrowserShow show = browserShow(*browser);
        photos = show.photos;
        index = show.index;
    }
    if (photos.isEmpty())
        return;
    slideShow->setFileItemArray(photos);
    slideShow->setFileIndex(std::clamp<qint64>(index, 0, photos.size() - 1));
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->setIsSlideShowMode(true);
    updateMenuItem();
    QWidget* view = slideShow->view();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        view->setScreen(screen);
        view->setGeometry(screen->geometry());
    }
    view->showFullScreen();
    view->raise();
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    platform::DelayedCalls::perform(this, QStringLiteral("play"), 0, [] {
        if (QVMainWindowSlideShow* show = QVMainWindowSlideShow::current())
            show->play();
    });
}

void QVSlideShowCommands::slideshowDidExit(const QVImageFileItem::Ptr& lastShown)
{
    updateMenuItem();
    if (QMainWindow* window = m_controller.window()) {
        window->raise();
        window->activateWindow();
    }
    if (QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller)) {
        largeView->view()->setFocus(Qt::OtherFocusReason);
        return;
    }
    QVImageBrowserView* browser = m_controller.imageBrowserView();
    if (!browser)
        return;
    if (lastShown) {
        const QVImageBrowserIndex at = browser->indexForImageFile(lastShown);
        if (at.isValid()) {
            browser->selectAll(false, true);
            browser->selectFrom(at, at, true, false);
            browser->scrollIndexToVisible(at);
            browser->selectDidChange();
            browser->update();
        }
    }
    browser->setFocus(Qt::OtherFocusReason);
}
