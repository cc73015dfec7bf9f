#include "core/QVAppDelegateFileSystemEvents.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVLastSelectFolder.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

using Flag = platform::FileSystemEventStream::Flag;
using SourceList = QVAppDelegateSourceList;

constexpr quint32 kItemChanged = Flag::ItemCreated | Flag::ItemRemoved | Flag::ItemRenamed;

// The delegate's child of type T named `name`, made the first time (T is
// made from the delegate).
template <class T>
T& delegateChild(QVAppDelegate& delegate, const QString& name, T* (*make)(QVAppDelegate&))
{
    if (auto* found = dynamic_cast<T*>(delegate.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
        return *found;
    T* made = make(delegate);
    made->setObjectName(name);
    return *made;
}

// The requests to update the watched list, counted so that a list read
// for an older request never replaces a newer one. A child of the
// delegate; the background reads hold only a weak reference to `alive`.
class WatchUpdates : public QObject {
public:
    static WatchUpdates& of(QVAppDelegate& delegate)
    {
        return delegateChild<WatchUpdates>(delegate, QStringLiteral("QVAppDelegateFileSystemEvents.WatchUpdates"),
                                           [](QVAppDelegate& d) { return new WatchUpdates(d); });
    }

    quint64 nextTicket() { return ++m_requested; }
    std::weak_ptr<int> alive() const { return m_alive; }

    // Watches `paths` unless a newer request was applied already.
    void apply(quint64 ticket, const QStringList& paths)
    {
        if (ticket < m_applied)
            return;
        m_applied = ticket;
        platform::FileSystemEventStream* watcher = m_delegate.fileSystemWatcher();
        if (!watcher)
            return;
        watcher->setWatchLimitHandler([self = QPointer<QVAppDelegate>(&m_delegate)] {
            if (self)
                QVAppDelegateFileSystemEvents::watchLimitReached(*self);
        });
        watcher->setUnwatchedFoldersHandler([self = QPointer<QVAppDelegate>(&m_delegate)](const QStringList& folders) {
            if (self)
                QVAppDelegateFileSystemEvents::foldersUnwatched(*self, folders);
        });
        watcher->updatePaths(paths, &QVUtilities::isEqualPathArray);
    }

    // The folders the stream cannot follow, looked at again on the timer
    // and whenever the program comes to the front; whether this run has
    // said so.
    QStringList unwatched;
    bool toldUnwatched = false;
    QTimer rescanTimer;

private:
    explicit WatchUpdates(QVAppDelegate& delegate)
        : QObject(&delegate)
        , m_delegate(delegate)
    {
        connect(&rescanTimer, &QTimer::timeout, this,
                [this] { QVAppDelegateFileSystemEvents::rescanUnwatched(m_delegate); });
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    QVAppDelegateFileSystemEvents::rescanUnwatched(m_delegate);
            });
    }

    QVAppDelegate& m_delegate;
    quint64 m_requested = 0;
    quint64 m_applied = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

int g_changeQuietMs = QVAppDelegateFileSystemEvents::defaultChangeQuietMs;

// What the watcher saw change and has not had settled yet: the folders it
// touched and the folders moved whole, handed over as one change once the
// disk has been quiet a moment (or a while has passed since the change
// began, so that a long run of changes shows as it goes). A child of the
// delegate; main thread.
class PendingChange : public QObject {
public:
    static PendingChange& of(QVAppDelegate& delegate)
    {
        return delegateChild<PendingChange>(delegate, QStringLiteral("QVAppDelegateFileSystemEvents.PendingChange"),
                                            [](QVAppDelegate& d) { return new PendingChange(d); });
    }

    void touch(const QString& folder, bool withFoldersBelow)
    {
        if (folder.isEmpty())
            return;
        for (QVariant& entry : m_folders) {
            const QVariantList pair = entry.toList();
            if (QVUtilities::comparePath(pair.value(0).toString(), folder) != QVPathRelationSame)
                continue;
            if (withFoldersBelow)
                entry = QVariant(QVariantList{pair.value(0), true});
            quiet();
            return;
        }
        m_folders.append(QVariant(QVariantList{folder, withFoldersBelow}));
        quiet();
    }
    void moveFolder(const QString& from, const QString& to)
    {
        m_folderMoves.append(QVariant(QVariantList{from, to}));
        quiet();
    }
    // Hands what was gathered over now.
    void settle()
    {
        m_timer.stop();
        m_since.invalidate();
        if (m_folders.isEmpty() && m_folderMoves.isEmpty())
            return;
        const QVariantList folders = std::exchange(m_folders, {});
        const QVariantList moves = std::exchange(m_folderMoves, {});
        m_delegate.settleChange(folders, moves);
    }

private:
    explicit PendingChange(QVAppDelegate& delegate)
        : QObject(&delegate)
        , m_delegate(delegate)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { settle(); });
    }

    // (Re)starts the quiet wait, never past the longest wait since the
    // change began.
    void quiet()
    {
        if (!m_since.isValid())
            m_since.start();
        const qint64 left = qint64(g_changeQuietMs) * kLongestWaits - m_since.elapsed();
        m_timer.start(int(std::clamp<qint64>(left, 0, g_changeQuietMs)));
    }

    static constexpr int kLongestWaits = 5;
    QVAppDelegate& m_delegate;
    QVariantList m_folders;
    QVariantList m_folderMoves;
    QTimer m_timer;
    QElapsedTimer m_since;
};

void callHook(QVAppDelegate& delegate, QVAppDelegateServices::Action QVAppDelegateServices::*hook)
{
    const QVAppDelegateServices::Action& action = delegate.services().*hook;
    if (action)
        action(delegate);
}

bool isSameOrAncestor(const QString& path, const QString& otherPath)
{
    const QVPathRelation r = QVUtilities::comparePath(path, otherPath);
    return r == QVPathRelationSame || r == QVPathRelationAncestor;
}

bool anyIsSameOrAncestor(const QStringList& paths, const QString& path)
{
    return std::any_of(paths.cbegin(), paths.cend(), [&](const QString& s) { return isSameOrAncestor(s, path); });
}

// The path without its last component ("/" for a folder at the top).
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Lists the source list's folders at `folderPath` again; YES when a list
// changed.
bool refreshFolders(QVAppDelegate& delegate, const QString& folderPath, bool recursive)
{
    QVAppDelegateSourceList* list = delegate.sourceTreeDataSource();
    return list && list->refreshChilden(folderPath, recursive);
}

// Sets one of the source list's flags for the duration of `fn`.
template <typename Fn>
void withFlag(SourceList& list, bool (SourceList::*get)() const, void (SourceList::*set)(bool), Fn fn)
{
    const bool saved = (list.*get)();
    (list.*set)(true);
    fn();
    (list.*set)(saved);
}

// Whether the root row above the item belongs to a mounted root.
bool isInMountedRoot(const QVAliasManager& manager, const QVAppDelegateSourceList::ItemPtr& item)
{
    QVAppDelegateSourceList::ItemPtr top = item;
    while (top && top->parentItem())
        top = top->parentItem();
    const QString path = top ? top->folderPath() : QString();
    if (path.isEmpty())
        return false;
    QString relativePath;
    const QVAliasObjectPtr root = manager.appropriateAliasObjectForPath(path, &relativePath, false);
    return root && root->isMounted();
}

// What the stream tells of a folder whose changes at and below it went
// unseen.
platform::FileSystemEvent changedUnseen(const QString& folder)
{
    platform::FileSystemEvent event;
    event.date = QDateTime::currentDateTime();
    event.path = folder;
    event.flags = Flag::MustScanSubDirs | Flag::ItemIsDir;
    return event;
}

// The shown folders of a volume that went away, shown again when it comes
// back (a card taken out and put in again: what is on it now is scanned),
// unless another folder was chosen meanwhile. Main thread only.
struct LeftAtUnmount {
    const QVAppDelegate* delegate = nullptr;
    // The selection left, and the folders it lost.
    QStringList kept;
    QStringList dropped;
};
LeftAtUnmount& leftAtUnmount()
{
    static LeftAtUnmount left;
    return left;
}

// `shown`: the folders shown before (their rows name no path once their
// volume is gone); `kept`: those still shown.
void rememberUnmounted(const QVAppDelegate& delegate, const QStringList& shown, const QStringList& kept)
{
    QStringList dropped;
    for (const QString& path : shown)
        if (!path.isEmpty() && !kept.contains(path))
            dropped.append(path);
    if (!dropped.isEmpty())
        leftAtUnmount() = {&delegate, kept, dropped};
}

// The rows of the folders lost at an unmount whose volume is back, while the
// selection is still what the unmount left (`kept`); not in `rows` already.
QList<int> rowsBackFromUnmount(const QVAppDelegate& delegate, SourceList& list, const QVAliasManager& manager,
                               const QStringList& kept, const QList<int>& rows)
{
    LeftAtUnmount& left = leftAtUnmount();
    if (left.delegate != &delegate || left.kept != kept)
        return {};
    QList<int> back;
    QStringList stillAway;
    for (const QString& path : std::as_const(left.dropped)) {
        QString relativePath;
        const QVAliasObjectPtr root = manager.appropriateAliasObjectForPath(path, &relativePath, false);
        const auto item = root && root->isMounted() && QFileInfo::exists(path)
            ? list.folderItemWithAliasObject(root, relativePath, true)
            : nullptr;
        if (!item) {
            stillAway.append(path);
            continue;
        }
        for (auto parent = item->parentItem(); parent; parent = parent->parentItem())
            list.expandItem(parent);
        if (const int row = list.rowForItem(item); row >= 0 && !rows.contains(row) && !back.contains(row))
            back.append(row);
    }
    left.dropped = stillAway;
    if (stillAway.isEmpty())
        left.delegate = nullptr;
    return back;
}

// The paths of the items, and their rows.
QStringList pathsOf(const SourceList& list, const QList<SourceList::ItemPtr>& items, QList<int>* rows = nullptr)
{
    QStringList paths;
    for (const auto& item : items) {
        paths.append(item->folderPath());
        if (const int row = list.rowForItem(item); rows && row >= 0)
            rows->append(row);
    }
    return paths;
}

} // namespace

void QVAppDelegateFileSystemEvents::install(QVAppDelegateServices& services)
{
    services.fileSystemEventsOccurred = &fileSystemEventsOccurred;
    services.updateStartAccessURLs = &updateStartAccessURLs;
    services.updateWatchPathsInBackground = &updateWatchPathsInBackground;
    services.volumesDidMount = &volumesDidMount;
    services.volumesDidUnmount = &volumesDidUnmount;
}

// ---- Watch list and folder access -------------------------------------------

void QVAppDelegateFileSystemEvents::updateWatchPathsInBackground(QVAppDelegate& delegate)
{
    const auto manager = delegate.aliasManager();
    if (!manager)
        return;
    WatchUpdates& updates = WatchUpdates::of(delegate);
    const quint64 ticket = updates.nextTicket();
    // The stream is restarted on the main thread, where the delegate owns
    // it; starting never waits for the folders to be watched.
    platform::OperationQueue::globalDefault()->addOperation(
        platform::Operation::withBlock([manager, ticket, alive = updates.alive(), target = &updates] {
            const QStringList paths = manager->getMonitorPathArray();
            platform::performOnMainThread([alive, target, ticket, paths] {
                if (alive.lock())
                    target->apply(ticket, paths);
            });
        }));
}

void QVAppDelegateFileSystemEvents::updateWatchPaths(QVAppDelegate& delegate)
{
    const auto manager = delegate.aliasManager();
    if (!manager)
        return;
    WatchUpdates& updates = WatchUpdates::of(delegate);
    updates.apply(updates.nextTicket(), manager->getMonitorPathArray());
}

void QVAppDelegateFileSystemEvents::watchLimitReached(QVAppDelegate& delegate)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    if (QMainWindow* window = mainWindow ? mainWindow->window() : nullptr)
        window->statusBar()->showMessage(platform::localized("WatchLimitReached"));
}

namespace {
int g_unwatchedRescanIntervalMs = QVAppDelegateFileSystemEvents::defaultUnwatchedRescanIntervalMs;
} // namespace

void QVAppDelegateFileSystemEvents::setUnwatchedRescanIntervalMs(int intervalMs)
{
    g_unwatchedRescanIntervalMs = std::max(intervalMs, 1);
}

void QVAppDelegateFileSystemEvents::foldersUnwatched(QVAppDelegate& delegate, const QStringList& folders)
{
    WatchUpdates& updates = WatchUpdates::of(delegate);
    updates.unwatched = folders;
    if (folders.isEmpty()) {
        updates.rescanTimer.stop();
        return;
    }
    updates.rescanTimer.start(g_unwatchedRescanIntervalMs);
    if (std::exchange(updates.toldUnwatched, true))
        return;
    constexpr qsizetype kNamed = 5;
    QStringList named;
    for (const QString& folder : folders.mid(0, kNamed))
        named << platform::localizedFormat(QStringLiteral("FoldersNotFollowedFolder"), folder);
    if (folders.size() > kNamed)
        named << platform::localizedFormat(QStringLiteral("FoldersNotFollowedMore"), qint64(folders.size() - kNamed));
    const qint64 seconds = std::max(1, g_unwatchedRescanIntervalMs / 1000);
    qWarning("%lld folder(s) cannot be watched for changes; they are looked at again every %lld s. Raise the "
             "limit with: sysctl fs.inotify.max_user_watches",
             qint64(folders.size()), seconds);
    const auto& alert = delegate.services().showAlert;
    if (alert)
        alert(delegate, platform::localized("FoldersNotFollowed"),
              platform::localizedFormat(QStringLiteral("FoldersNotFollowedInfo"), qint64(folders.size()), seconds,
                                        named.join(QLatin1Char('\n'))));
}

void QVAppDelegateFileSystemEvents::rescanUnwatched(QVAppDelegate& delegate)
{
    const QStringList folders = WatchUpdates::of(delegate).unwatched;
    if (folders.isEmpty())
        return;
    // As for changes that went unseen: the selected folders there are
    // scanned again.
    QList<platform::FileSystemEvent> events;
    for (const QString& folder : folders)
        events.append(changedUnseen(folder));
    fileSystemEventsOccurred(delegate, events);
}

void QVAppDelegateFileSystemEvents::updateStartAccessURLs(QVAppDelegate& delegate)
{
    const auto manager = delegate.aliasManager();
    const QList<QUrl> urls = manager ? manager->getShouldStartAccessURLArray() : QList<QUrl>();
    const QList<QUrl> previous = delegate.startAccessURLArray();
    if (QVUtilities::isEqualURLArray(urls, previous))
        return;
    for (const QUrl& url : urls)
        if (!previous.contains(url))
            QVUtilities::startAccessingSecurityScopedResource(url);
    for (const QUrl& url : previous)
        if (!urls.contains(url))
            QVUtilities::stopAccessingSecurityScopedResource(url);
    delegate.setStartAccessURLArray(urls);
}

// ---- Event deliveries -----------------------------------------------------------

void QVAppDelegateFileSystemEvents::fileSystemEventsOccurred(QVAppDelegate& delegate,
                                                             const QList<platform::FileSystemEvent>& events)
{
    const QStringList selected = delegate.selectedFolderPathArray();
    const auto manager = delegate.aliasManager();
    PendingChange& change = PendingChange::of(delegate);
    bool rootsChanged = false;
    bool sourceListChanged = false;

    // A root at the path re-resolved, and the folder lists around it.
    auto reresolve = [&](const QString& path, const QString& parent, bool recursive) {
        if (manager && !manager->aliasPathChanged(path).isEmpty())
            rootsChanged = sourceListChanged = true;
        if (refreshFolders(delegate, parent, recursive))
            sourceListChanged = true;
    };
    // Whether a folder's files are shown, and whether a shown folder lies
    // at or below it.
    const auto shows = [&](const QString& folder) { return anyIsSameOrAncestor(selected, folder); };
    const auto holdsShown = [&](const QString& folder) {
        return std::any_of(selected.cbegin(), selected.cend(),
                           [&](const QString& shown) { return isSameOrAncestor(folder, shown); });
    };

    for (const platform::FileSystemEvent& event : events) {
        const QString& path = event.path;
        const quint32 flags = event.flags;
        const QString parent = parentPath(path);
        const bool mustScan = flags & Flag::MustScanSubDirs;
        const bool renamedFrom = (flags & Flag::ItemRenamed) && !event.movedFrom.isEmpty();
        if (renamedFrom && (flags & Flag::ItemIsDir))
            QVLastSelectFolder::followRename(event.movedFrom, path);

        if (flags & Flag::RootChanged) {
            reresolve(path, parent, mustScan);
            continue;
        }
        if (mustScan && !(flags & kItemChanged)) {
            // Changes at and below the path went unseen (the kernel's queue
            // overflowed, or folders were left unwatched at the watch
            // limit): the selected folders there are settled again whole.
            if (refreshFolders(delegate, path, true))
                sourceListChanged = true;
            for (const QString& folder : selected) {
                const QVPathRelation r = QVUtilities::comparePath(folder, path);
                if (r == QVPathRelationSame || r == QVPathRelationInside)
                    change.touch(folder, true);
                else if (r == QVPathRelationAncestor)
                    change.touch(path, true);
            }
            continue;
        }
        if (flags & Flag::ItemIsDir) {
            if (!(flags & kItemChanged))
                continue;
            reresolve(path, parent, mustScan);
            const bool fromShown = renamedFrom && shows(parentPath(event.movedFrom));
            if (!shows(parent) && !holdsShown(path) && !fromShown)
                continue;
            // A folder renamed inside the roots takes its rows along; one
            // removed, or moved in or out, is looked at whole.
            if (renamedFrom) {
                change.moveFolder(event.movedFrom, path);
                change.touch(parentPath(event.movedFrom), false);
            }
            if (flags & (Flag::ItemRenamed | Flag::ItemRemoved)) {
                change.touch(parent, false);
                change.touch(path, true);
            }
            continue;
        }
        if (!(flags & Flag::ItemIsFile))
            continue;
        // A photo may pass through a name of another kind on its way (mv a
        // t; mv b a; mv t b), and a file's kind is its content's: every
        // file counts. A file linked into place whole (written unnamed, or
        // a hard link) is only seen as created; one just created has
        // nothing in it yet.
        const bool fromShown = renamedFrom && shows(parentPath(event.movedFrom));
        if (!shows(parent) && !fromShown)
            continue;
        const bool createdEmpty =
            (flags & (Flag::ItemCreated | Flag::ItemModified | Flag::ItemRemoved | Flag::ItemRenamed))
                == Flag::ItemCreated
            && QFileInfo(path).size() == 0;
        if (createdEmpty)
            continue;
        change.touch(parent, false);
        if (renamedFrom)
            change.touch(parentPath(event.movedFrom), false);
    }

    if (rootsChanged) {
        callHook(delegate, &QVAppDelegateServices::updateStartAccessURLs);
        callHook(delegate, &QVAppDelegateServices::updateWatchPathsInBackground);
        if (QVAppDelegateSourceList* list = delegate.sourceTreeDataSource())
            list->reloadCategoryItem();
    }
    if (sourceListChanged) {
        const QStringList shownBefore = QVLastSelectFolder::paths();
        delegate.reloadSourceOutlineView();
        // A root that went away or came back this way (its own path changed)
        // loses or gets back its shown folders as at an unmount or a mount.
        if (SourceList* list = delegate.sourceTreeDataSource(); rootsChanged && manager && list) {
            QList<int> rows;
            const QStringList shown = pathsOf(*list, list->selectedItemArray(), &rows);
            rememberUnmounted(delegate, shownBefore, shown);
            if (const QList<int> back = rowsBackFromUnmount(delegate, *list, *manager, shown, rows); !back.isEmpty())
                list->selectRowIndexes(rows + back);
        }
    }
}

void QVAppDelegateFileSystemEvents::settlePendingChange(QVAppDelegate& delegate)
{
    PendingChange::of(delegate).settle();
}

void QVAppDelegateFileSystemEvents::setChangeQuietMs(int quietMs)
{
    g_changeQuietMs = std::max(quietMs, 1);
}

// ---- Volumes ------------------------------------------------------------------------

void QVAppDelegateFileSystemEvents::volumesDidMount(QVAppDelegate& delegate, const QVariantMap& notification)
{
    if (const auto manager = delegate.aliasManager())
        volumesDidChange(delegate, manager->volumDidMount(notification), true);
    volumeChangedInsideRoot(delegate, notification, true);
}

void QVAppDelegateFileSystemEvents::volumesDidUnmount(QVAppDelegate& delegate, const QVariantMap& notification)
{
    if (const auto manager = delegate.aliasManager())
        volumesDidChange(delegate, manager->volumDidUnmount(notification), false);
    volumeChangedInsideRoot(delegate, notification, false);
}

void QVAppDelegateFileSystemEvents::volumeChangedInsideRoot(QVAppDelegate& delegate, const QVariantMap& notification,
                                                            bool mounted)
{
    // A volume mounted or unmounted at a folder below a root (a card
    // mounted into the pictures folder) changed what that folder holds,
    // and no watch saw it: the folders there are watched anew and the
    // shown ones scanned again whole. The shown folders it takes away are
    // shown again when it comes back, as a root's own volume's are.
    const auto manager = delegate.aliasManager();
    const QString mountPoint = QDir::cleanPath(notification.value(QStringLiteral("NSDevicePath")).toString());
    QString relativePath;
    const QVAliasObjectPtr root =
        manager && !mountPoint.isEmpty() ? manager->appropriateAliasObjectForPath(mountPoint, &relativePath, false)
                                         : nullptr;
    if (!root || !root->isMounted() || relativePath.isEmpty())
        return;
    if (platform::FileSystemEventStream* watcher = delegate.fileSystemWatcher(); watcher && watcher->isRunning())
        watcher->rewatch(mountPoint);
    const QStringList shownBefore = QVLastSelectFolder::paths();
    fileSystemEventsOccurred(delegate, {changedUnseen(mountPoint)});
    SourceList* list = delegate.sourceTreeDataSource();
    if (!list)
        return;
    QList<int> rows;
    const QStringList shown = pathsOf(*list, list->selectedItemArray(), &rows);
    if (!mounted)
        rememberUnmounted(delegate, shownBefore, shown);
    else if (const QList<int> back = rowsBackFromUnmount(delegate, *list, *manager, shown, rows); !back.isEmpty())
        list->selectRowIndexes(rows + back);
}

void QVAppDelegateFileSystemEvents::volumesDidChange(QVAppDelegate& delegate, const QVAliasArray& changed,
                                                     bool replay)
{
    if (changed.isEmpty())
        return;
    callHook(delegate, &QVAppDelegateServices::updateStartAccessURLs);
    callHook(delegate, &QVAppDelegateServices::updateWatchPathsInBackground);
    QVAppDelegateSourceList* list = delegate.sourceTreeDataSource();
    const auto manager = delegate.aliasManager();
    if (!list || !manager)
        return;

    const QList<QVAppDelegateSourceList::ItemPtr> items = list->selectedItemArray();
    const QStringList shownBefore = QVLastSelectFolder::paths();
    QSet<int> previousRows;
    for (const auto& item : items)
        if (const int row = list->rowForItem(item); row >= 0)
            previousRows.insert(row);
    for (const QVAliasObjectPtr& root : changed)
        list->refreshAliasObject(root);
    withFlag(*list, &SourceList::ignoreSelectionChanged, &SourceList::setIgnoreSelectionChanged,
             [&] { list->reloadData(); });

    QList<int> rows;
    QStringList kept;
    for (const auto& item : items) {
        if (!isInMountedRoot(*manager, item))
            continue;
        kept.append(item->folderPath());
        if (const int row = list->rowForItem(item); row >= 0 && !rows.contains(row))
            rows.append(row);
    }
    if (!replay)
        rememberUnmounted(delegate, shownBefore, kept);
    else
        rows.append(rowsBackFromUnmount(delegate, *list, *manager, kept, rows));
    withFlag(*list, &SourceList::ignoreResolveAliasObject, &SourceList::setIgnoreResolveAliasObject, [&] {
        list->selectRowIndexes(rows);
        if (replay && QSet<int>(rows.cbegin(), rows.cend()) == previousRows)
            list->notifySelectionChanged();
    });
}
