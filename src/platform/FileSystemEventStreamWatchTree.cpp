/*
 * Keeps inotify watches on folder trees and turns the kernel's records into path and flag reports
 * for the sink. Handling a buffer reports at once but only queues new folders and root checks; the
 * owner then calls work, which compares the roots with the disk and adds watches in steps.
 * m_watches holds each descriptor's path and roles, and the two path hashes lead back to the
 * descriptor, so they have to change together. One descriptor can serve as both tree and chain
 * watch, and the kernel watch is removed once neither role is left.
 */
#include "platform/FileSystemEventStreamWatchTree.h"

#include "platform/FileSystemEventStream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

using Flag = FileSystemEventStream::Flag;

// Has to contain every bit of kChainMask: walkOne sets this mask in place of the folder's old one,
// so a chain watch that becomes a tree watch as well would otherwise lose events.
constexpr quint32 kTreeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF;
// Folders on the path to a root: their own moves and deletions, and names
// appearing in them (the next folder on the path, or the root, coming back).
constexpr quint32 kChainMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_MOVED_TO;

QString joined(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// Whether `path` is `folder` or lies inside it.
bool isSameOrInside(const QString& path, const QString& folder)
{
    // The root folder already ends in a slash, so the check below would look one character too
    // far: in "/home" position 1 is "h".
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // A shared prefix is not enough: "/a/bc" starts with "/a/b", but the character at position 4
    // is "c" and not a slash, so it lies outside.
    return path.startsWith(folder)
        && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/'));
}

// Device and inode together tell whether a path still leads to the same folder, as inode numbers
// are unique only within one device. stat follows links, so a root that is a link has the identity
// of its target. A missing path or one that is no folder gives no value.
std::optional<std::pair<quint64, quint64>> folderIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::make_pair(static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino));
}

bool isSymbolicLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The folders above `path`, outermost first ("/" included).
QStringList ancestorsOf(const QString& path)
{
    // For "/a/b/c" the slashes at 2 and 4 give "/a" and "/a/b", and "/" is put in front. For "/"
    // itself the result is empty.
    QStringList result;
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1))
        result.append(path.left(slash));
    if (path.size() > 1)
        result.prepend(QStringLiteral("/"));
    return result;
}

} // namespace

FileSystemEventStreamWatchTree::FileSystemEventStreamWatchTree(int inotifyFd, int maxWatches, Sink sink)
    : m_fd(inotifyFd), m_maxWatches(maxWatches), m_sink(std::move(sink))
{
}

FileSystemEventStreamWatchTree::~FileSystemEventStreamWatchTree()
{
    // Removes every watch from the descriptor but does not close it, so the descriptor has to be
    // still open here.
    setRoots({});
}

void FileSystemEventStreamWatchTree::setRoots(const QStringList& roots)
{
    QList<Root> next;
    for (const QString& path : roots) {
        if (std::any_of(next.cbegin(), next.cend(), [&](const Root& r) { return r.path == path; }))
            continue;
        const auto old = std::find_if(m_roots.cbegin(), m_roots.cend(), [&](const Root& r) { return r.path == path; });
        Root root;
        root.path = path;
        // A root that stays keeps the identity last seen, so a change not yet noticed still shows
        // up as a difference later. A quiet root is read afresh, since its volume may be back.
        root.identity = old != m_roots.cend() && !old->quiet ? old->identity : folderIdentity(path);
        next.append(root);
    }
    // Needs the complete list, as a later root can contain an earlier one. With "/a/b" and "/a",
    // only "/a" is outer, and its tree covers the other.
    for (Root& root : next)
        root.outer = std::none_of(next.cbegin(), next.cend(), [&](const Root& other) {
            return other.path != root.path && isSameOrInside(root.path, other.path);
        });
    m_roots = next;

    // Works on a copy of the descriptors, because dropTree removes entries from m_treeByPath.
    const QList<int> treeWatches = m_treeByPath.values();
    for (int wd : treeWatches)
        if (m_watches.contains(wd) && !isUnderOuterRoot(m_watches.value(wd).path))
            dropTree(wd);
    const QStringList leftOut = m_leftOut.keys();
    if (!m_leftOut.isEmpty())
        ++m_leftOutVersion;
    m_leftOut.clear();
    m_limitRefusals = 0;
    // With roots left, queued folders outside them may stay in the list: walkOne skips them.
    if (m_roots.isEmpty())
        m_walk.clear();
    updateChain();
    for (const Root& root : std::as_const(m_roots))
        if (root.outer && !m_treeByPath.contains(root.path))
            enqueue({root.path});
    // Folders left out at the watch limit get another try.
    for (const QString& path : leftOut)
        if (isUnderOuterRoot(path))
            enqueue({path});
    if (m_roots.isEmpty())
        m_reconcileNeeded = false;
}

void FileSystemEventStreamWatchTree::handleEvents(const char* buffer, qsizetype length)
{
    // The targets of the moves in this buffer, so that a folder moved inside
    // the watched trees keeps its watches under its new path.
    QHash<quint32, std::pair<int, QString>> movesTo;
    // Records vary in length: a header and then len bytes of name, padded with null bytes. A
    // 16-byte header with a 16-byte name field puts the next record 32 bytes on. This pass only
    // collects moves, since a move's first half is handled before its second half has been
    // reached.
    for (qsizetype at = 0; at + qsizetype(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0)
            movesTo.insert(event->cookie, {event->wd, QFile::decodeName(event->name)});
        if ((event->mask & IN_MOVED_FROM) && event->len > 0) {
            const auto watch = m_watches.constFind(event->wd);
            if (watch != m_watches.constEnd() && watch->tree)
                m_movesFrom.insert(event->cookie, joined(watch->path, QFile::decodeName(event->name)));
        }
        at += qsizetype(sizeof(inotify_event)) + event->len;
    }
    for (qsizetype at = 0; at + qsizetype(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
        handleEvent(event->wd, event->mask, event->cookie, name, movesTo);
        at += qsizetype(sizeof(inotify_event)) + event->len;
    }
    // Keeps this buffer's old paths for one more buffer, so that a move split across two reads can
    // still be paired. Older ones are let go, so cookies without a partner do not pile up.
    m_movesFromBefore = std::exchange(m_movesFrom, {});
}

void FileSystemEventStreamWatchTree::handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name,
                                                 const QHash<quint32, std::pair<int, QString>>& movesTo)
{
    // Has to come before the lookup: an overflow record belongs to no watch and carries the
    // descriptor -1, so it would be ignored below.
    if (mask & IN_Q_OVERFLOW) {
        overflow();
        return;
    }
    const auto it = m_watches.constFind(wd);
    if (it == m_watches.constEnd())
        return;
    // A copy, because the calls below can erase the entry from m_watches.
    const Watch watch = it.value();
    // The kernel has already removed this watch, so only the records kept here are cleaned up.
    if (mask & IN_IGNORED) {
        forget(wd);
        return;
    }
    if (mask & IN_UNMOUNT) {
        // A root's own volume goes away: the mount handling updates the
        // roots. A volume mounted below a root goes: the folder it was
        // mounted at is the one below it again.
        bool rootGone = false;
        for (Root& root : m_roots)
            if (isSameOrInside(root.path, watch.path)) {
                // From here on overflow, reconcileRoots and updateChain skip this root, until
                // setRoots reads it again.
                root.quiet = true;
                rootGone = true;
            }
        if (!rootGone && isUnderOuterRoot(watch.path))
            rewatch(watch.path);
        return;
    }
    // A record without a name is about the watched folder itself. For an ordinary folder in a
    // tree, the watch on its parent reports the same move or deletion with a name, so only roots
    // and the folders above them matter here.
    if (name.isEmpty()) {
        if ((mask & (IN_MOVE_SELF | IN_DELETE_SELF)) && (watch.chain || isRoot(watch.path)))
            m_reconcileNeeded = true;
        return;
    }
    const QString path = joined(watch.path, name);
    if (watch.tree)
        handleTreeEntry(path, mask, cookie, movesTo);
    // With the root "/a/b", an "a" that appears in "/" gives "/a", which is on the path. The check
    // itself waits for work, so a burst of such events costs one check.
    if ((mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) && isRootOrOnPathToRoot(path))
        m_reconcileNeeded = true;
}

void FileSystemEventStreamWatchTree::handleTreeEntry(const QString& path, quint32 mask, quint32 cookie,
                                                     const QHash<quint32, std::pair<int, QString>>& movesTo)
{
    const bool isDir = mask & IN_ISDIR;
    quint32 kind = isDir ? Flag::ItemIsDir : Flag::ItemIsFile;
    // inotify marks folders but not links, so the disk is asked, and only for events after which
    // the name should exist. For a name that has gone, the kind stays file.
    if (!isDir && (mask & (IN_CREATE | IN_MOVED_TO)) && isSymbolicLink(path))
        kind = Flag::ItemIsSymlink;

    if (mask & IN_CREATE) {
        report(path, Flag::ItemCreated | kind);
        // Anything put into the folder before its watch exists raises no event, so walkOne is told
        // to report what it finds there as created.
        if (isDir)
            enqueue({path, true});
    }
    if (mask & IN_MOVED_FROM) {
        report(path, Flag::ItemRenamed | kind);
        if (isDir) {
            const auto target = movesTo.constFind(cookie);
            const auto targetFolder = target != movesTo.constEnd() ? m_watches.constFind(target->first)
                                                                   : m_watches.constEnd();
            // Kernel watches follow the folder and not its path, so a move within the trees needs
            // only new paths. Otherwise the folder has left the trees or the second half is in a
            // later buffer; its watches are dropped, and an IN_MOVED_TO read later queues it
            // again.
            if (targetFolder != m_watches.constEnd() && targetFolder->tree)
                renameTree(path, joined(targetFolder->path, target->second));
            else
                dropTreeUnder(path);
        }
    }
    if (mask & IN_MOVED_TO) {
        reportMoveTo(path, Flag::ItemRenamed | kind, cookie);
        // After a move inside the trees, renameTree has already entered the new path, and the
        // folder needs no new walk.
        if (isDir && !m_treeByPath.contains(path))
            enqueue({path});
    }
    if (mask & IN_DELETE) {
        report(path, Flag::ItemRemoved | kind);
        // A folder is empty when it is deleted: only its own watch is left.
        if (isDir) {
            // An unwatched path gives -1, which is not in m_watches, so dropTree does nothing.
            dropTree(m_treeByPath.value(path, -1));
            dropLeftOut(path);
        }
    }
    if ((mask & (IN_MODIFY | IN_CLOSE_WRITE)) && !isDir)
        report(path, Flag::ItemModified | Flag::ItemIsFile);
}

void FileSystemEventStreamWatchTree::overflow()
{
    // Events were lost: everything below every root may have changed, and
    // folders may have appeared whose creation was never seen.
    for (const Root& root : std::as_const(m_roots)) {
        if (root.quiet)
            continue;
        report(root.path, Flag::MustScanSubDirs | Flag::KernelDropped | Flag::ItemIsDir);
        // The walk of an outer root also reaches the roots inside it. The resync flag makes it
        // list folders that are already watched, to find new ones among their children; contents
        // are not reported one by one, as the report above already asks for a full scan.
        if (root.outer)
            enqueue({root.path, false, true});
    }
    m_reconcileNeeded = true;
}

void FileSystemEventStreamWatchTree::work(int maxFolders)
{
    if (m_reconcileNeeded)
        reconcileRoots();
    for (int i = 0; i < maxFolders && !m_walk.empty(); ++i) {
        // Taken off the list before it is walked, because walkOne puts the children it finds on
        // the same list.
        const WalkItem item = std::move(m_walk.front());
        m_walk.pop_front();
        walkOne(item);
    }
}

void FileSystemEventStreamWatchTree::reconcileRoots()
{
    // Cleared first, because updateChain at the end may ask for another round.
    m_reconcileNeeded = false;
    for (Root& root : m_roots) {
        if (root.quiet)
            continue;
        const auto identity = folderIdentity(root.path);
        // Two missing states are equal as well, so a root that stays away is reported once and not
        // on every check.
        if (identity == root.identity)
            continue;
        root.identity = identity;
        report(root.path, Flag::RootChanged);
        if (!root.outer)
            continue;
        // The old watches still follow the old folder, wherever it is now, and would report its
        // events under this root's path. If the root is missing, nothing is queued; the chain
        // watches notice when its path comes back.
        dropTreeUnder(root.path);
        if (identity)
            enqueue({root.path});
    }
    updateChain();
}

void FileSystemEventStreamWatchTree::updateChain()
{
    QSet<QString> wanted;
    for (const Root& root : std::as_const(m_roots)) {
        if (root.quiet)
            continue;
        for (const QString& folder : ancestorsOf(root.path)) {
            // Nothing below a missing folder can be watched. For the root "/a/b/c" without "/a/b",
            // the watches are on "/" and "/a", and the one on "/a" sees "b" appear, which leads to
            // a new check.
            if (!folderIdentity(folder))
                break;
            wanted.insert(folder);
        }
    }
    // A copy, because dropChain removes entries from m_chainByPath.
    const auto current = m_chainByPath;
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        if (!wanted.contains(it.key()))
            dropChain(it.value());
    for (const QString& folder : std::as_const(wanted)) {
        // For a folder already watched the kernel returns the same descriptor and would replace
        // its mask. IN_MASK_ADD keeps the old bits, or a tree watch would stop reporting changes
        // and removals.
        const AddResult added = addWatch(folder, kChainMask | IN_MASK_ADD);
        if (added.wd < 0)
            continue;
        const int previous = m_chainByPath.value(folder, -1);
        // Another descriptor for the same path means that a different folder is there now, so the
        // watch on the former one goes.
        if (previous >= 0 && previous != added.wd)
            dropChain(previous);
        Watch& watch = m_watches[added.wd];
        // A tree watch keeps its path, because the reports for its entries are built from it.
        if (!watch.tree)
            watch.path = folder;
        watch.chain = true;
        m_chainByPath.insert(folder, added.wd);
    }
    // A root may have appeared or gone while its parent was not yet watched.
    for (const Root& root : std::as_const(m_roots))
        if (!root.quiet && folderIdentity(root.path) != root.identity)
            m_reconcileNeeded = true;
}

void FileSystemEventStreamWatchTree::walkOne(const WalkItem& item)
{
    // The roots may have changed since this folder was queued.
    if (!isUnderOuterRoot(item.path))
        return;
    const bool known = m_treeByPath.contains(item.path);
    // A folder can be queued twice, by its own create event and by the listing of its parent. The
    // second time it is known and the walk ends here.
    if (known && !item.resync)
        return;
    if (!known) {
        // A root may be reached through a symbolic link; folders below are not.
        const quint32 follow = isRoot(item.path) ? 0 : IN_DONT_FOLLOW;
        // A value other than 0 is used as the error of the watch, and the kernel is not asked.
        const int failure = FileSystemEventStream::watchFailureForTesting(item.path);
        const AddResult added = failure != 0 ? AddResult{-1, failure} : addWatch(item.path, kTreeMask | follow);
        if (added.wd < 0) {
            // A folder gone meanwhile needs no watch; any other refusal (the
            // limit, no permission, ...) leaves it unfollowed.
            if (added.error != ENOENT && added.error != ENOTDIR)
                leaveOut(item.path, added.error);
            return;
        }
        // Makes an entry for a new descriptor or finds the chain watch already on this folder,
        // which then serves in both roles.
        Watch& watch = m_watches[added.wd];
        // The same folder seen again under another path (a bind mount): its
        // tree is watched once.
        if (watch.tree && watch.path != item.path)
            return;
        watch.tree = true;
        watch.path = item.path;
        m_treeByPath.insert(item.path, added.wd);
        dropLeftOut(item.path);
    }
    // An entry made between adding the watch and this listing can turn up in both, so its creation
    // may be reported twice. The opposite order could miss it.
    DIR* dir = ::opendir(QFile::encodeName(item.path).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString child = joined(item.path, QFile::decodeName(entry->d_name));
        unsigned char type = entry->d_type;
        // Some file systems do not tell the type in the listing. An entry that has gone by now is
        // skipped, and whatever is neither folder nor link counts as a file.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(QFile::encodeName(child).constData(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            if (item.reportContents)
                report(child, Flag::ItemCreated | Flag::ItemIsDir);
            // Both flags are handed down, so a whole new tree gets reported. A quick "mkdir -p
            // a/b/c" may raise an event for "a" alone; walking "a" then finds "b", and walking "b"
            // finds "c".
            enqueue({child, item.reportContents, item.resync});
        } else if (item.reportContents) {
            // Written before its folder was watched: its writing was not seen.
            report(child, type == DT_LNK ? Flag::ItemCreated | Flag::ItemIsSymlink
                                         : Flag::ItemCreated | Flag::ItemModified | Flag::ItemIsFile);
        }
    }
    ::closedir(dir);
}

void FileSystemEventStreamWatchTree::leaveOut(const QString& path, int error)
{
    // A folder is reported once and keeps its first error, however often it is tried. The records
    // below are updated before the sink is called, so a callback that reads leftOut() already
    // finds the folder.
    if (m_leftOut.contains(path))
        return;
    m_leftOut.insert(path, error);
    ++m_leftOutVersion;
    if (error == ENOSPC)
        ++m_limitRefusals;
    report(path, Flag::MustScanSubDirs | Flag::ItemIsDir);
    if (error == ENOSPC && m_sink.watchLimitReached)
        m_sink.watchLimitReached();
}

// No longer left out.
void FileSystemEventStreamWatchTree::dropLeftOut(const QString& path)
{
    const auto it = m_leftOut.constFind(path);
    if (it == m_leftOut.cend())
        return;
    if (it.value() == ENOSPC)
        --m_limitRefusals;
    m_leftOut.erase(it);
    ++m_leftOutVersion;
}

// `path` and every folder inside it.
void FileSystemEventStreamWatchTree::dropLeftOutInside(const QString& path)
{
    // The predicate also lowers the limit count for each entry it removes, so m_limitRefusals
    // stays equal to the number of ENOSPC entries. The version moves once for the whole group.
    const qsizetype removed = m_leftOut.removeIf([&](const QHash<QString, int>::iterator it) {
        if (!isSameOrInside(it.key(), path))
            return false;
        if (it.value() == ENOSPC)
            --m_limitRefusals;
        return true;
    });
    if (removed > 0)
        ++m_leftOutVersion;
}

QStringList FileSystemEventStreamWatchTree::leftOut() const
{
    QStringList paths = m_leftOut.keys();
    paths.sort();
    return paths;
}

FileSystemEventStreamWatchTree::AddResult FileSystemEventStreamWatchTree::addWatch(const QString& path, quint32 mask)
{
    // IN_ONLYDIR makes the call fail with ENOTDIR if something else has taken the folder's place
    // since it was listed. The caller has to enter the returned descriptor into m_watches.
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask | IN_ONLYDIR | IN_EXCL_UNLINK);
    if (wd < 0)
        return {-1, errno};
    // Checked after adding, because only the descriptor shows whether the folder is watched
    // already. With a cap of 100 and 100 watches held, a known folder still succeeds, while a new
    // one is removed again and refused with the same error as at the kernel's limit.
    if (m_maxWatches > 0 && !m_watches.contains(wd) && m_watches.size() >= m_maxWatches) {
        ::inotify_rm_watch(m_fd, wd);
        return {-1, ENOSPC};
    }
    return {wd, 0};
}

void FileSystemEventStreamWatchTree::forget(int wd)
{
    const Watch watch = m_watches.take(wd);
    // The path may belong to a newer watch by now, whose entry has to stay.
    if (m_treeByPath.value(watch.path, -1) == wd)
        m_treeByPath.remove(watch.path);
    m_chainByPath.removeIf([wd](const auto& entry) { return entry.value() == wd; });
}

void FileSystemEventStreamWatchTree::dropTree(int wd)
{
    const auto it = m_watches.find(wd);
    if (it == m_watches.end())
        return;
    if (m_treeByPath.value(it->path, -1) == wd)
        m_treeByPath.remove(it->path);
    it->tree = false;
    // A folder that is still on the path to a root keeps its kernel watch with the wider mask;
    // handleEvent then leaves out the tree handling.
    if (!it->chain) {
        ::inotify_rm_watch(m_fd, wd);
        m_watches.erase(it);
    }
}

void FileSystemEventStreamWatchTree::dropChain(int wd)
{
    const auto it = m_watches.find(wd);
    if (it == m_watches.end())
        return;
    // Searched by descriptor, because the path stored in the watch can be the tree's and differ
    // from the chain's key.
    m_chainByPath.removeIf([wd](const auto& entry) { return entry.value() == wd; });
    it->chain = false;
    if (!it->tree) {
        ::inotify_rm_watch(m_fd, wd);
        m_watches.erase(it);
    }
}

void FileSystemEventStreamWatchTree::rewatch(const QString& folder)
{
    if (!isUnderOuterRoot(folder))
        return;
    // Dropped first, or walkOne would find the folder known and not watch it anew.
    dropTreeUnder(folder);
    enqueue({folder});
}

void FileSystemEventStreamWatchTree::dropTreeUnder(const QString& path)
{
    // Collected first, because dropTree changes the hash being read.
    QList<int> inside;
    for (auto it = m_treeByPath.cbegin(); it != m_treeByPath.cend(); ++it)
        if (isSameOrInside(it.key(), path))
            inside.append(it.value());
    for (int wd : inside)
        dropTree(wd);
    dropLeftOutInside(path);
}

void FileSystemEventStreamWatchTree::renameTree(const QString& from, const QString& to)
{
    // Moving "/r/a" to "/r/x" turns "/r/a/c" into "/r/x/c": the first 4 characters are replaced
    // and "/c" is kept. The folder itself has nothing left after the cut and becomes the new path.
    const auto moved = [&](const QString& p) { return to + p.mid(from.size()); };
    QList<std::pair<QString, int>> inside;
    for (auto it = m_treeByPath.cbegin(); it != m_treeByPath.cend(); ++it)
        if (isSameOrInside(it.key(), from))
            inside.append({it.key(), it.value()});
    for (const auto& [path, wd] : inside) {
        m_treeByPath.remove(path);
        const QString next = moved(path);
        m_treeByPath.insert(next, wd);
        m_watches[wd].path = next;
    }
    // Keys cannot be changed in place, so a second hash is built and taken over only if some
    // folder moved. The limit count is then taken anew, as a renamed key may replace an entry
    // already there.
    QHash<QString, int> leftOut;
    bool movedAny = false;
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
        const bool inside = isSameOrInside(it.key(), from);
        movedAny = movedAny || inside;
        leftOut.insert(inside ? moved(it.key()) : it.key(), it.value());
    }
    if (movedAny) {
        m_leftOut = leftOut;
        m_limitRefusals = int(std::count(m_leftOut.cbegin(), m_leftOut.cend(), ENOSPC));
        ++m_leftOutVersion;
    }
    // Queued folders have to move too: under the old path their watch would fail with ENOENT, and
    // walkOne would give them up without a report.
    for (WalkItem& item : m_walk)
        if (isSameOrInside(item.path, from))
            item.path = moved(item.path);
}

void FileSystemEventStreamWatchTree::enqueue(WalkItem item)
{
    // New folders first: they are being filled now.
    if (item.reportContents)
        m_walk.push_front(std::move(item));
    else
        m_walk.push_back(std::move(item));
}

bool FileSystemEventStreamWatchTree::isUnderOuterRoot(const QString& path) const
{
    return std::any_of(m_roots.cbegin(), m_roots.cend(),
                       [&](const Root& r) { return r.outer && !r.quiet && isSameOrInside(path, r.path); });
}

bool FileSystemEventStreamWatchTree::isRootOrOnPathToRoot(const QString& path) const
{
    // The reverse of the test in isUnderOuterRoot: here the root has to be at or below the path.
    return std::any_of(m_roots.cbegin(), m_roots.cend(), [&](const Root& r) { return isSameOrInside(r.path, path); });
}

bool FileSystemEventStreamWatchTree::isRoot(const QString& path) const
{
    return std::any_of(m_roots.cbegin(), m_roots.cend(), [&](const Root& r) { return r.path == path; });
}

void FileSystemEventStreamWatchTree::report(const QString& path, quint32 flags)
{
    if (m_sink.report)
        m_sink.report(path, flags);
}

void FileSystemEventStreamWatchTree::reportMoveTo(const QString& path, quint32 flags, quint32 cookie)
{
    // This buffer's moves come first, then those of the one before. A move from outside the
    // watched trees is in neither and is reported with its new path only.
    const QString from = m_movesFrom.value(cookie, m_movesFromBefore.value(cookie));
    if (!from.isEmpty() && m_sink.reportMove)
        m_sink.reportMove(from, path, flags);
    else
        report(path, flags);
}

} // namespace platform
