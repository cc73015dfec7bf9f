/*
 * Shows the photos of the group list as rows of file names, or a tip while there are no groups.
 * Signals of the data source and of its outline view's selection lead to reloadPhotoList, which
 * collects photos from the group tree, rebuilds the rows if the collection differs from m_shown,
 * and then passes the total count to the main window. A model reset goes through a zero timer, so
 * that a publication's own signal can do the work first. Selected rows are reported through the
 * app delegate's services.
 */
#include "mainwindow/QVMainWindowBrowserStandIn.h"

#include "core/QVAppDelegate.h"
#include "model/QVGroupTreeDataSource.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

namespace {

constexpr int kIconSize = 32;

// Goes depth first, a node's own files before those of its children, so the rows follow the order
// of the tree.
void appendPhotos(const QVGroupItem::Ptr& node, QVGroupItem::ImageList& photos)
{
    if (!node)
        return;
    if (const auto& files = node->imageFiles())
        photos.append(*files);
    if (const QVGroupItem::List* children = node->childList())
        for (const QVGroupItem::Ptr& child : *children)
            appendPhotos(child, photos);
}

// The thumbnail fitted into the icon square, so that every row is as high.
QIcon squareIcon(const QImage& thumbnail)
{
    QPixmap square(kIconSize, kIconSize);
    square.fill(Qt::transparent);
    // A thumbnail of 64 by 32 becomes 32 by 16 and is drawn at (0, 8), the rest staying
    // transparent.
    const QImage fitted = thumbnail.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((kIconSize - fitted.width()) / 2, (kIconSize - fitted.height()) / 2, fitted);
    painter.end();
    return QIcon(square);
}

} // namespace

QVMainWindowBrowserStandIn::QVMainWindowBrowserStandIn(QWidget* parent)
    : QStackedWidget(parent)
{
    // Focusable as the browser is; the focus goes on to the list while it
    // shows.
    setFocusPolicy(Qt::StrongFocus);
    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("PlaceholderView"));
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->setWordWrap(true);
    m_tip->setMargin(24);
    addWidget(m_tip);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("PhotoListView"));
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    addWidget(m_list);
    setCurrentWidget(m_tip);
    // A change of the selected rows is the browser's selection notice.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [] {
        QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
        if (delegate && delegate->services().selectDidChange)
            delegate->services().selectDidChange(*delegate);
    });

    m_resetReload.setSingleShot(true);
    m_resetReload.setInterval(0);
    connect(&m_resetReload, &QTimer::timeout, this, &QVMainWindowBrowserStandIn::reloadPhotoList);
}

QVMainWindowBrowserStandIn::~QVMainWindowBrowserStandIn()
{
    // Another browser may have been installed since, so the source is cleared only if it still
    // points here.
    if (m_dataSource && m_dataSource->browser() == this)
        m_dataSource->setBrowser(nullptr);
}

void QVMainWindowBrowserStandIn::setGroupTreeDataSource(QVGroupTreeDataSource* dataSource)
{
    // Dropping the old connections first keeps the slots from running twice when a source is set
    // again.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_dataSource && m_dataSource->browser() == this)
        m_dataSource->setBrowser(nullptr);
    m_dataSource = dataSource;
    if (dataSource) {
        dataSource->setBrowser(this);
        m_connections << connect(dataSource, &QVGroupTreeDataSource::groupItemArrayApplied, this,
                                 &QVMainWindowBrowserStandIn::reloadPhotoList);
        // A publication resets the list too, and ends with the signal above.
        m_connections << connect(dataSource, &QAbstractItemModel::modelReset, &m_resetReload,
                                 qOverload<>(&QTimer::start));
        if (QVOutlineView* view = dataSource->outlineView())
            m_connections << connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                     &QVMainWindowBrowserStandIn::reloadPhotoList);
    }
    reloadPhotoList();
}

void QVMainWindowBrowserStandIn::setTipText(const QString& text) { m_tip->setText(text); }

QVGroupItem::ImageList QVMainWindowBrowserStandIn::photosToShow() const
{
    QVGroupItem::ImageList photos;
    if (!m_dataSource)
        return photos;
    // A selected group wins even without photos: the result is then empty, not the photos of the
    // other groups.
    if (const std::shared_ptr<QVGroupItemData> selected = m_dataSource->selectedItem()) {
        appendPhotos(selected->groupItem(), photos);
        return photos;
    }
    for (const QVGroupItem::Ptr& node : m_dataSource->groupItemArray())
        appendPhotos(node, photos);
    return photos;
}

void QVMainWindowBrowserStandIn::reloadPhotoList()
{
    // This reload reads the current state, so one still waiting on the timer is no longer needed.
    m_resetReload.stop();
    const bool anyGroup = m_dataSource && !m_dataSource->groupItemArray().isEmpty();
    QVGroupItem::ImageList photos = anyGroup ? photosToShow() : QVGroupItem::ImageList();
    // Equal lists leave the rows alone, and with them the selection the user made in the list.
    if (photos != m_shown) {
        m_shown = std::move(photos);
        fillRows();
    }
    setCurrentWidget(anyGroup ? static_cast<QWidget*>(m_list) : m_tip);
    // While the list shows, focus given to this widget goes to it; otherwise the widget keeps the
    // focus itself.
    setFocusProxy(anyGroup ? m_list : nullptr);

    // Counts over the leaf groups whatever is selected, so the number can be higher than that of
    // the rows.
    qint64 count = 0;
    if (m_dataSource)
        for (const QVGroupItem::Ptr& leaf : m_dataSource->leafGroupItemArray())
            if (const auto& files = leaf->imageFiles())
                count += files->size();
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        if (QVAppDelegateMainWindow* mainWindow = delegate->mainWindow())
            mainWindow->setItemCount(count);
}

QWidget* QVMainWindowBrowserStandIn::keyView() const { return const_cast<QVMainWindowBrowserStandIn*>(this); }

// The list has no collapsed groups, so the flag makes no difference here.
qint64 QVMainWindowBrowserStandIn::selectCount(bool) const { return m_list->selectionModel()->selectedRows().size(); }

qint64 QVMainWindowBrowserStandIn::pageItemCount() const
{
    // A page of the tallest list the screen allows, so that the buffer
    // keeps what a full-screen list shows.
    const QScreen* screen = this->screen();
    const int height = screen ? screen->availableGeometry().height() : 1000;
    // An available height of 1080 with rows of 36 gives 30; the lower bound keeps the result at 1
    // or more.
    return std::max<qint64>(1, height / std::max(1, kIconSize + 4));
}

void QVMainWindowBrowserStandIn::setNeedsDisplayGroupCell(bool display)
{
    if (display)
        update();
}

void QVMainWindowBrowserStandIn::fillRows()
{
    // Clearing also drops the list's selection.
    m_list->clear();
    const QIcon fallback = QIcon::fromTheme(QStringLiteral("image-x-generic"), QWidget::style()->standardIcon(QStyle::SP_FileIcon));
    for (const QVImageFileItem::Ptr& photo : std::as_const(m_shown)) {
        auto* row = new QListWidgetItem(photo->fileName());
        const QImage thumbnail = photo->thumbnailImage();
        row->setIcon(thumbnail.isNull() ? fallback : squareIcon(thumbnail));
        m_list->addItem(row);
    }
}

void QVMainWindowBrowserStandIn::updateImageBrowserViewData(const QVGroupItem::List&) { reloadPhotoList(); }

void QVMainWindowBrowserStandIn::syncSelectForGroupOutlineView()
{
    // An existing selection is left as it is, and an empty group list has nothing to select.
    if (!m_dataSource || m_dataSource->selectedItem() || m_dataSource->groupItemArray().isEmpty())
        return;
    const QVGroupItem::Ptr first = m_dataSource->groupItemArray().first()->firstLeafGroupItem();
    if (!first)
        return;
    // The earlier value is put back instead of false, so a caller that already ignores selection
    // changes goes on doing so.
    const bool old = m_dataSource->ignoreSelectionChanged();
    m_dataSource->setIgnoreSelectionChanged(true);
    m_dataSource->selectAndVisibleWithGroupItem(first);
    m_dataSource->setIgnoreSelectionChanged(old);
}

void QVMainWindowBrowserStandIn::reloadData()
{
    // Changed photos keep their identity: only their rows are rewritten.
    fillRows();
}
