/*
 * Answers the questions of menu and toolbar validation by reading the window controller, the
 * application delegate and the shown large view at the moment of the call. Where one of these is
 * absent, the answer falls back to false, zero, empty or null, except that the navigator then
 * counts as hidden. The selection's count and photo list work differently: from the outermost
 * beginPass() to its endPass() they are kept in m_answers and reused, so a selection change within
 * a pass may go unnoticed. Const methods fill that cache, which is why it is mutable.
 */
#include "mainwindow/QVMainWindowValidationState.h"

#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVFileCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainSplitView.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVPathHistory.h"
#include "mainwindow/QVSourceOutlineView.h"
#include "core/QVAppDelegateSourceList.h"

#include <QApplication>
#include <QClipboard>

namespace {

// The toolbar's commands by the menu command that says whether they are
// connected ("" for a toolbar command of its own not connected yet).
QString menuCommandOfToolbarCommand(const QString& command)
{
    // One menu command can stand for a whole toolbar button: "rotate" is looked up as
    // "rotateLeft", so the button counts as connected once that single command is bound.
    static const QHash<QString, QString> proxies = {
        {QStringLiteral("back"), QStringLiteral("goBack")},
        {QStringLiteral("ratingMenuClicked"), QStringLiteral("rating0")},
        {QStringLiteral("rotate"), QStringLiteral("rotateLeft")},
        {QStringLiteral("image_rotateClicked"), QStringLiteral("rotateLeft")},
        {QStringLiteral("image_zoomClicked"), QStringLiteral("view_zoomIn")},
        {QStringLiteral("shareClicked"), QStringLiteral("shareService")},
    };
    const auto proxy = proxies.constFind(command);
    // A command without an entry is looked up under its own name: "back" becomes "goBack", while
    // "rotateLeft" passes through unchanged.
    return proxy == proxies.constEnd() ? command : *proxy;
}

} // namespace

QVAppDelegate* QVMainWindowValidationState::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVMainWindowValidationState::browser() const { return m_controller.imageBrowserView(); }

QVMainWindowLargeView* QVMainWindowValidationState::largeView() const
{
    return QVDisplayCommands::shownLargeView(m_controller);
}

QVMainWindowLargeView::Pane* QVMainWindowValidationState::focusPane() const
{
    const QVMainWindowLargeView* shown = largeView();
    // The result is null when no large view is shown and also when the view has no focus pane, so
    // callers need to test only the pane.
    return shown ? shown->focusImageView() : nullptr;
}

bool QVMainWindowValidationState::isCommandBound(const QString& command) const
{
    const QVMainMenu* menu = m_controller.mainMenu();
    const QString proxy = menuCommandOfToolbarCommand(command);
    return menu && !proxy.isEmpty() && menu->isCommandBound(proxy);
}

// ---- Mode and settings ------------------------------------------------------------------

bool QVMainWindowValidationState::isLargeViewMode() const
{
    const QVAppDelegate* d = delegate();
    // Either source is enough. The window's large view is asked also when there is no delegate or
    // the delegate says no.
    return (d && d->isLargeViewMode()) || largeView();
}

bool QVMainWindowValidationState::isSlideShowMode() const
{
    const QVAppDelegate* d = delegate();
    return d && d->isSlideShowMode();
}

bool QVMainWindowValidationState::recurseSubFolder() const { return delegate() && delegate()->recurseSubFolder(); }

qint32 QVMainWindowValidationState::sortType() const { return delegate() ? delegate()->sortType() : 0; }

bool QVMainWindowValidationState::descendingSort() const { return delegate() && delegate()->descendingSort(); }

quint64 QVMainWindowValidationState::filter() const { return delegate() ? delegate()->filter() : 0; }

bool QVMainWindowValidationState::hasSelectedSmartFilter() const
{
    return delegate() && delegate()->selectedSmartFilter().isValid();
}

// ---- Browser ------------------------------------------------------------------------------

void QVMainWindowValidationState::endPass()
{
    // A call without an open pass leaves the depth at 0 instead of making it negative. With two
    // nested passes the depth goes 2, 1, 0 and the answers are dropped only at the last step, so
    // an inner pass does not cost the outer one its cache.
    if (m_passDepth > 0 && --m_passDepth == 0)
        m_answers = SelectionAnswers();
}

bool QVMainWindowValidationState::hasSelect(bool includeCollapse) const
{
    // Inside a pass this goes through the kept count, so asking for the selection and for its size
    // reads the browser once. Outside a pass the browser's own test is used.
    if (m_passDepth > 0)
        return selectCount(includeCollapse) > 0;
    return browser() && browser()->hasSelect(includeCollapse);
}

quint64 QVMainWindowValidationState::selectCount(bool includeCollapse) const
{
    if (!browser())
        return 0;
    if (m_passDepth == 0)
        return browser()->selectCount(includeCollapse);
    // Slot 1 is for includeCollapse true, slot 0 for false; the two answers are never mixed. An
    // unset optional means not asked yet, so a count of 0 is kept too and not read again.
    std::optional<quint64>& count = m_answers.count[includeCollapse ? 1 : 0];
    if (!count) {
        // If the photo list for the same flag was already read, its size serves as the count: a
        // list of three photos gives 3 without asking the browser again. This relies on the
        // browser's selectCount() and selectedFileArray() agreeing for the same flag. It does not
        // work the other way round, as a known count cannot supply the list.
        const auto& photos = m_answers.photos[includeCollapse ? 1 : 0];
        count = photos ? quint64(photos->size()) : browser()->selectCount(includeCollapse);
    }
    return *count;
}

QVGroupItem::ImageList QVMainWindowValidationState::selectedFileArray(bool includeCollapse) const
{
    if (!browser())
        return {};
    if (m_passDepth == 0)
        return browser()->selectedFileArray(includeCollapse);
    // An empty selection is kept as well, since the test is whether the optional is set and not
    // whether the list has photos.
    std::optional<QVGroupItem::ImageList>& photos = m_answers.photos[includeCollapse ? 1 : 0];
    if (!photos)
        photos = browser()->selectedFileArray(includeCollapse);
    return *photos;
}

QVImageFileItem::Ptr QVMainWindowValidationState::firstSelectedFileItem() const
{
    QVImageBrowserView* view = browser();
    if (!view)
        return nullptr;
    // This is read from the browser each time, even within a pass. A negative group or item is
    // taken as no selection and gives null instead of a lookup.
    const QVImageBrowserIndex index = view->firstSelectItem(false);
    return index.group >= 0 && index.item >= 0 ? view->imageFileAtIndex(index) : nullptr;
}

quint64 QVMainWindowValidationState::browserStyle() const { return browser() ? browser()->style() : 0; }

double QVMainWindowValidationState::thumbnailSize() const { return browser() ? browser()->thumbnailSize() : 0; }

bool QVMainWindowValidationState::hasBrowserTarget(int target) const
{
    QVImageBrowserView* view = browser();
    if (!view)
        return false;
    // Targets 0 to 3 are the previous, next, first and last photo, in the same order as the
    // strip's canGo(); 4 to 7 are the moves by group and within one. The browser is asked where
    // the move would land, and the target exists only if that index is valid. Any other number
    // gives false.
    QVImageBrowserIndex index;
    switch (target) {
    case 0: index = view->prevIndex(); break;
    case 1: index = view->nextIndex(); break;
    case 2: index = view->firstIndex(); break;
    case 3: index = view->lastIndex(); break;
    case 4: index = view->previousGroup(); break;
    case 5: index = view->nextGroup(); break;
    case 6: index = view->firstIndexInGroup(); break;
    case 7: index = view->lastIndexInGroup(); break;
    default: return false;
    }
    return QVImageBrowserView::isValidIndex(index);
}

QVMenuValidationState::FirstResponder QVMainWindowValidationState::firstResponder() const
{
    // With no focused widget in the application this is null, and then neither test below can
    // match. A widget counts as focused when it holds the focus itself or contains the widget that
    // does.
    QWidget* focus = QApplication::focusWidget();
    auto focused = [focus](const QWidget* widget) {
        return widget && focus && (focus == widget || widget->isAncestorOf(focus));
    };
    // The scroll area is tested along with the view, so focus on another widget inside that area
    // still counts as the browser. The browser is asked before the source list.
    if (QVImageBrowserView* view = browser(); view && (focused(view) || focused(view->scrollView())))
        return FirstResponder::Browser;
    if (focused(m_controller.sourceOutlineView()))
        return FirstResponder::SourceList;
    return FirstResponder::Other;
}

// ---- Source list and clipboard ------------------------------------------------------------------

qint64 QVMainWindowValidationState::sourceSelectionCount() const
{
    const QVAppDelegate* d = delegate();
    const QVAppDelegateSourceList* source = d ? d->sourceTreeDataSource() : nullptr;
    return source ? source->selectedItemArray().size() : 0;
}

QString QVMainWindowValidationState::singleSourceFolderPath() const
{
    const QVAppDelegate* d = delegate();
    const QVAppDelegateSourceList* source = d ? d->sourceTreeDataSource() : nullptr;
    const auto selected = source ? source->selectedItemArray() : QList<QVAppDelegateSourceList::ItemPtr>();
    // Only a selection of exactly one non-null item gives a path. With none or with two selected,
    // the string is empty.
    return selected.size() == 1 && selected.first() ? selected.first()->folderPath() : QString();
}

bool QVMainWindowValidationState::pasteboardHasImageFiles() const
{
    const QVAppDelegate* d = delegate();
    // The clipboard is examined anew on each call, with nothing kept for the pass. The delegate is
    // required because its importer manager is handed to the path search.
    return d && !QVFileCommands::pasteboardImagePaths(QGuiApplication::clipboard()->mimeData(),
                                                      d->imageImporterManager().get())
                     .isEmpty();
}

bool QVMainWindowValidationState::canBack() const
{
    const QVAppDelegate* d = delegate();
    return d && d->pathHistory() && d->pathHistory()->canBack();
}

bool QVMainWindowValidationState::canForward() const
{
    const QVAppDelegate* d = delegate();
    return d && d->pathHistory() && d->pathHistory()->canForward();
}

// ---- Window frame ----------------------------------------------------------------------------------

bool QVMainWindowValidationState::isToolbarVisible() const
{
    return m_controller.mainToolbar() && m_controller.mainToolbar()->isToolbarVisible();
}

bool QVMainWindowValidationState::isSidebarShown() const
{
    // Subview 0 is the sidebar. A missing split view counts as not shown.
    return m_controller.baseSplitView() && !m_controller.baseSplitView()->isSubviewCollapsed(0);
}

bool QVMainWindowValidationState::isFolderShown() const
{
    // The group split view holds the folder part as subview 0 and the group part as subview 1, so
    // the order of its subviews must match these numbers.
    return m_controller.groupSplitView() && !m_controller.groupSplitView()->isSubviewCollapsed(0);
}

bool QVMainWindowValidationState::isGroupShown() const
{
    return m_controller.groupSplitView() && !m_controller.groupSplitView()->isSubviewCollapsed(1);
}

bool QVMainWindowValidationState::isInfoShown() const
{
    // While the large view is shown, its own info area decides, and the state of the thumbnail
    // split view is not looked at.
    if (const QVMainWindowLargeView* shown = largeView())
        return shown->isInfoViewShown();
    return m_controller.thumbnailSplitView() && !m_controller.thumbnailSplitView()->isSubviewCollapsed(1);
}

bool QVMainWindowValidationState::hideStatusBar() const { return m_controller.hideStatusBar(); }

// ---- Large view ---------------------------------------------------------------------------------------

qint64 QVMainWindowValidationState::stripCount() const
{
    const QVMainWindowLargeView* shown = largeView();
    return shown ? shown->fileItemArray1().size() : 0;
}

bool QVMainWindowValidationState::stripCanGo(int target) const
{
    const QVMainWindowLargeView* shown = largeView();
    // A large view that does not override canGo() answers false for every target, the base class's
    // default.
    return shown && shown->canGo(target);
}

QVImageFileItem::Ptr QVMainWindowValidationState::focusImageFileItem() const
{
    const QVMainWindowLargeView* shown = largeView();
    return shown ? shown->focusImageFileItem() : nullptr;
}

bool QVMainWindowValidationState::focusCanZoomIn() const
{
    const QVMainWindowLargeView::Pane* pane = focusPane();
    // No pane means no zooming, but a pane that does not override canZoomIn() answers true. The
    // same holds for zooming out.
    return pane && pane->canZoomIn();
}

bool QVMainWindowValidationState::focusCanZoomOut() const
{
    const QVMainWindowLargeView::Pane* pane = focusPane();
    return pane && pane->canZoomOut();
}

bool QVMainWindowValidationState::focusShouldShowNavigation() const
{
    const QVMainWindowLargeView::Pane* pane = focusPane();
    return pane && pane->shouldShowNavigation();
}

bool QVMainWindowValidationState::isNavigationHidden() const
{
    const QVMainWindowLargeView* shown = largeView();
    // The fallback is true here because the question is about being hidden: without a large view
    // there is no navigator on show.
    return !shown || shown->isNavigationViewHidden();
}

bool QVMainWindowValidationState::isPhotoBinShown() const
{
    const QVMainWindowLargeView* shown = largeView();
    return shown && shown->isPhotoBinShown();
}

qint32 QVMainWindowValidationState::gridType() const
{
    const QVMainWindowLargeView* shown = largeView();
    // The fallback 0 is also the value for a single pane, so this answer alone does not tell
    // whether a large view is shown.
    return shown ? shown->gridType() : 0;
}

quint64 QVMainWindowValidationState::compareMode() const
{
    const QVMainWindowLargeView* shown = largeView();
    // As with the grid type, 0 is returned both without a large view and for one outside compare
    // mode.
    return shown ? shown->compareMode() : 0;
}

quint64 QVMainWindowValidationState::largeViewStyle() const
{
    const QVMainWindowLargeView* shown = largeView();
    return shown ? shown->style() : 0;
}
