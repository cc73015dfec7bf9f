/*
 * Lays the photo browser's scroll area and two overlays over one another in a single pane, and
 * turns drags of local files into paths to open. The four Qt drag events are thin adapters: they
 * pick a drop action and then call the dragging and drop methods, which hold the logic. What links
 * these calls is m_supportURLArray, filled when a drag enters, tested while it moves and emptied
 * when it leaves or drops. An accepted drop opens its paths later, from the event loop, once the
 * drop event has been answered.
 */
#include "browser/QVImageBrowserContainerView.h"

#include "browser/QVImageBrowserDragTipView.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserStyle.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "core/QVAppDelegate.h"
#include "platform/UserDefaults.h"
#include "scan/QVImageImporterManager.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QResizeEvent>
#include <QTimer>

namespace UD = platform::UserDefaults;

namespace {

// The operation a drop takes: copy where the source offers it, else a
// link. A move is never taken: nothing is moved, and a source that was
// told so might remove its files.
Qt::DropAction dropActionOf(const QDropEvent* event)
{
    if (event->possibleActions() & Qt::CopyAction)
        return Qt::CopyAction;
    if (event->possibleActions() & Qt::LinkAction)
        return Qt::LinkAction;
    // Reached by a source that offers nothing but a move, for example; the enter, move and drop
    // handlers all refuse the drag on this value.
    return Qt::IgnoreAction;
}

} // namespace

QVImageBrowserContainerView::QVImageBrowserContainerView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserContainerView"));
    m_scrollView = new QVImageBrowserScrollArea(this);
    m_browser = new QVImageBrowserView;
    m_scrollView->setImageBrowserView(m_browser);
    m_tipView = new QVImageBrowserTipView(this);
    m_tipView->raise();
    // Made last, so it starts on top of its siblings: Qt stacks a new child above the earlier
    // ones.
    m_dragTipView = new QVImageBrowserDragTipView(this);
    setAcceptDrops(true);
}

QVImageBrowserContainerView::~QVImageBrowserContainerView() = default;

QVImageBrowserContainerView* QVImageBrowserContainerView::makeMainBrowser(QVGroupTreeDataSource* dataSource,
                                                                         QWidget* parent)
{
    auto* container = new QVImageBrowserContainerView(parent);
    // The source goes in before loadSettings, whose last step is a reload; in the other order that
    // reload would run without the source.
    container->imageBrowserView()->setGroupTreeDataSource(dataSource);
    QVImageBrowserView::setMainImageBrowserView(container->imageBrowserView());
    container->loadSettings();
    return container;
}

QVImageBrowserContainerView* QVImageBrowserContainerView::containerOf(const QVImageBrowserView* browser)
{
    QWidget* parent = browser ? browser->parentWidget() : nullptr;
    for (; parent; parent = parent->parentWidget())
        if (auto* container = qobject_cast<QVImageBrowserContainerView*>(parent))
            return container;
    return nullptr;
}

void QVImageBrowserContainerView::loadSettings()
{
    // The two badge bits are added to the local value alone. Neither the style nor its version is
    // written back, so the addition repeats at each load while the version reads 0.
    quint64 style = quint64(UD::integerValue(QStringLiteral("ImageBrowserViewStyle"), 15));
    if (UD::integerValue(QStringLiteral("ImageBrowserViewStyleVersion"), 0) == 0)
        style |= QVImageBrowserStyleFlag | QVImageBrowserStyleStar;
    m_browser->setStyle(style);
    m_browser->setMinThumbnailSize(64);
    m_browser->setMaxThumbnailSize(256);
    const double size = UD::doubleValue(QStringLiteral("ThumbnailSize"), 0);
    m_browser->setThumbnailSize(size == 0 ? 160 : size);
    const double scale = UD::doubleValue(QStringLiteral("ThumbSpaceScale"), 0);
    m_browser->setThumbnailSpaceScale(scale == 0 ? 1.0 : scale);
    m_browser->reloadData();
}

void QVImageBrowserContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // All three children fill the pane, so stacking order and visibility decide what the user
    // sees.
    m_scrollView->setGeometry(rect());
    m_tipView->setGeometry(rect());
    m_dragTipView->setGeometry(rect());
}

// ---- Drop in --------------------------------------------------------------------------

bool QVImageBrowserContainerView::isAcceptableURL(const QUrl& url)
{
    // Only local files can be opened; anything else has no reader.
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return false;
    // Folders are accepted before the importers are asked, since those judge image files.
    if (QFileInfo(path).isDir())
        return true;
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    // The delegate's importers come first; the shared manager stands in when there is no delegate
    // or it has none to give.
    std::shared_ptr<QVImageImporterManager> registry = delegate ? delegate->imageImporterManager() : nullptr;
    if (!registry)
        registry = QVImageImporterManager::sharedManager();
    return registry && registry->imageImporterForImageURL(path) != nullptr;
}

QStringList QVImageBrowserContainerView::acceptablePaths(const QMimeData* data)
{
    // A mixed drag is filtered, not refused: a folder, a web link and a file without an importer
    // leave one path, the folder's.
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (isAcceptableURL(url))
                paths.append(url.toLocalFile());
    return paths;
}

Qt::DropAction QVImageBrowserContainerView::draggingEntered(const QMimeData* data, const QObject* source)
{
    // Cleared before the tests, so that a refused drag cannot inherit the paths of an earlier one;
    // dragMoveEvent judges by this list.
    m_supportURLArray.clear();
    // The browser's own drag comes back: nothing to open.
    if (source && qobject_cast<const QVImageBrowserView*>(source))
        return Qt::IgnoreAction;
    m_supportURLArray = acceptablePaths(data);
    if (m_supportURLArray.isEmpty())
        return Qt::IgnoreAction;
    m_dragTipView->setGeometry(rect());
    m_dragTipView->raise();
    m_dragTipView->show();
    // Copy means no more than "accepted" to dragEnterEvent, which takes the real action from
    // dropActionOf and may answer with a link.
    return Qt::CopyAction;
}

void QVImageBrowserContainerView::draggingExited()
{
    m_dragTipView->hide();
    m_supportURLArray.clear();
}

bool QVImageBrowserContainerView::prepareForDragOperation()
{
    // The paths stay, because performDragOperation still needs them.
    m_dragTipView->hide();
    return true;
}

bool QVImageBrowserContainerView::performDragOperation()
{
    if (!m_supportURLArray.isEmpty()) {
        // The closure needs its own copy: the member is cleared below, before the timer can fire.
        const QStringList paths = m_supportURLArray;
        // A zero timer lets the drop event return first, so the drag's source does not wait for
        // the opening. With this pane as context, Qt drops the call if the pane is destroyed in
        // between.
        QTimer::singleShot(0, this, [this, paths] { doOpenDragURLArray(paths); });
    }
    m_supportURLArray.clear();
    return true;
}

void QVImageBrowserContainerView::doOpenDragURLArray(const QStringList& paths)
{
    if (m_openHandler) {
        m_openHandler(paths);
        return;
    }
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->application(nullptr, paths, true, false);
}

void QVImageBrowserContainerView::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action = dropActionOf(event);
    if (action == Qt::IgnoreAction || draggingEntered(event->mimeData(), event->source()) == Qt::IgnoreAction) {
        // When the action test fails, draggingEntered has not run; this call clears what an
        // earlier drag may have left.
        draggingExited();
        event->ignore();
        return;
    }
    // The action is set explicitly and then accepted with accept(). acceptProposedAction() would
    // bring back the source's proposal, which may be a move.
    event->setDropAction(action);
    event->accept();
}

void QVImageBrowserContainerView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = dropActionOf(event);
    // The verdict from the enter event holds for the whole drag, so the URLs are not examined
    // again at each move.
    if (m_supportURLArray.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void QVImageBrowserContainerView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void QVImageBrowserContainerView::dropEvent(QDropEvent* event)
{
    const Qt::DropAction action = dropActionOf(event);
    // Comes before the test so that the frame also goes away on a refused drop; Qt sends no leave
    // event after a drop.
    prepareForDragOperation();
    if (m_supportURLArray.isEmpty() || action == Qt::IgnoreAction) {
        m_supportURLArray.clear();
        event->ignore();
        return;
    }
    performDragOperation();
    event->setDropAction(action);
    event->accept();
}
