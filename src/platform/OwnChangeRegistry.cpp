/*
 * Keeps a mutex-guarded map from cleaned path to an expiry time, a hold count and a contents flag.
 * Plain registrations and Scope both go through add(), and isOwnChange() answers from the same
 * map. m_contentsEntries must match the number of flagged entries, because lookups use it to skip
 * the walk through parent folders.
 */
#include "platform/OwnChangeRegistry.h"

#include <QDir>

namespace platform {

namespace {

// Expired entries are swept at most this often, so that registering many
// paths in a row stays linear.
constexpr auto kPruneInterval = std::chrono::seconds(1);

// Registering and looking up must use the same spelling, since the map compares strings: "/a//b/"
// and "/a/./b" both become "/a/b". Symbolic links are not resolved.
QString normalized(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

} // namespace

std::shared_ptr<OwnChangeRegistry> OwnChangeRegistry::shared()
{
    static const std::shared_ptr<OwnChangeRegistry> registry = std::make_shared<OwnChangeRegistry>();
    return registry;
}

OwnChangeRegistry::OwnChangeRegistry(int expiryMs)
    : m_expiry(expiryMs), m_lastPrune(Clock::now())
{
}

int OwnChangeRegistry::expiryMs() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_expiry.count());
}

// Applies to later add() calls only; entries already stored keep the expiry they were given.
void OwnChangeRegistry::setExpiryMs(int expiryMs)
{
    std::lock_guard lock(m_mutex);
    m_expiry = std::chrono::milliseconds(expiryMs);
}

void OwnChangeRegistry::registerChange(const QString& path, bool includingContents)
{
    add(QStringList{path}, includingContents, 0);
}

void OwnChangeRegistry::registerChanges(const QStringList& paths, bool includingContents)
{
    add(paths, includingContents, 0);
}

// `holdDelta` is 0 for a plain registration, +1 when a Scope starts and -1 when it ends. The
// expiry is renewed in all three cases, which is what gives a path its full expiry after its Scope
// ends.
void OwnChangeRegistry::add(const QStringList& paths, bool includingContents, int holdDelta)
{
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    for (const QString& raw : paths) {
        const QString path = normalized(raw);
        if (path.isEmpty())
            continue;
        Entry& entry = m_entries[path];
        entry.expires = now + m_expiry;
        entry.holds = std::max(0, entry.holds + holdDelta);
        // The flag is sticky: a later registration without contents leaves it set until the entry
        // is swept. Counting only the change from false to true keeps m_contentsEntries exact.
        if (includingContents && !entry.includingContents) {
            entry.includingContents = true;
            ++m_contentsEntries;
        }
    }
    if (now - m_lastPrune >= kPruneInterval)
        pruneLocked(now);
}

bool OwnChangeRegistry::isLive(const Entry& entry, Clock::time_point now) const
{
    return entry.holds > 0 || now < entry.expires;
}

void OwnChangeRegistry::pruneLocked(Clock::time_point now)
{
    m_lastPrune = now;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (isLive(it.value(), now)) {
            ++it;
            continue;
        }
        if (it.value().includingContents)
            --m_contentsEntries;
        it = m_entries.erase(it);
    }
}

bool OwnChangeRegistry::isOwnChange(const QString& rawPath) const
{
    if (isToolTemporaryFile(rawPath))
        return true;
    const QString path = normalized(rawPath);
    if (path.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    if (m_entries.isEmpty())
        return false;
    // An expired entry may still be in the map between sweeps, so finding a path is not enough and
    // isLive() is asked as well.
    const Clock::time_point now = Clock::now();
    const auto exact = m_entries.constFind(path);
    if (exact != m_entries.constEnd() && isLive(exact.value(), now))
        return true;
    if (m_contentsEntries == 0)
        return false;
    // For "/a/b/c" this tries "/a/b", "/a" and then "/"; a slash at index 0 stands for the root
    // and ends the walk.
    for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash >= 0;
         slash = slash > 0 ? path.lastIndexOf(QLatin1Char('/'), slash - 1) : -1) {
        const QString ancestor = slash == 0 ? QStringLiteral("/") : path.left(slash);
        const auto it = m_entries.constFind(ancestor);
        if (it != m_entries.constEnd() && it.value().includingContents && isLive(it.value(), now))
            return true;
    }
    return false;
}

bool OwnChangeRegistry::isToolTemporaryFile(const QString& path)
{
    // Without a slash the index is -1, so mid(0) takes the whole string. Folder names are left out
    // of the test.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return QStringView(path).mid(slash + 1).contains(QLatin1String("_exiftool_tmp"));
}

OwnChangeRegistry::Scope::Scope(std::shared_ptr<OwnChangeRegistry> registry, const QStringList& paths,
                                bool includingContents)
    : m_registry(std::move(registry)), m_paths(paths), m_includingContents(includingContents)
{
    if (m_registry)
        m_registry->add(m_paths, m_includingContents, +1);
}

OwnChangeRegistry::Scope::~Scope()
{
    if (m_registry)
        m_registry->add(m_paths, m_includingContents, -1);
}

} // namespace platform
