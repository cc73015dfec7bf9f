#include "platform/ImageReaderLostFiles.h"

#include "platform/FileAttributes.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>

#include <mutex>

namespace platform {

namespace {

// A run no start of this program is: the one a list of the earlier
// format says a file held a reader up in.
constexpr quint64 kEarlierRun = 1;

// What a file was when a reader was lost on it, and how.
struct Identity {
    qint64 size = 0;
    qint64 modificationTimeNs = 0;
    quint64 inode = 0;
    // The run it last held a reader up in, and whether it is remembered
    // for good (it crashed a reader, or held one up on two starts).
    quint64 heldRun = 0;
    bool lost = false;
    qint64 noted = 0; // order of noting, for dropping the oldest

    bool matches(const FileAttributes& attributes) const
    {
        return size == attributes.size && modificationTimeNs == attributes.modificationTimeNs
            && inode == attributes.inode;
    }
};

constexpr quint32 kMagic = 0x4c4b4c46; // "LKLF"
constexpr quint16 kVersion = 3;
// The largest list file read: maxFiles entries of long paths.
constexpr qint64 kMaxStoreBytes = 64 * 1024 * 1024;
const char* const kStoreRole = "The list of unreadable files";

// The list as it was at one change, to be written outside the lock.
struct Snapshot {
    QString path;
    QHash<QString, Identity> files; // shared with the store until it changes
    quint64 generation = 0;
};

thread_local ImageReaderLostFiles::RetryScope* t_retryScope = nullptr;

quint64 newRun()
{
    quint64 run = 0;
    while (run <= kEarlierRun)
        run = QRandomGenerator::system()->generate64();
    return run;
}

struct Store {
    std::mutex mutex;
    QString path;
    QHash<QString, Identity> files;
    qint64 nextNoted = 0;
    quint64 generation = 0; // counts the changes
    quint64 run = newRun();
    QSet<QString> retried; // asked once more in this run

    // Held while writing; the generation last written to each path, so that
    // an older snapshot written late does not overwrite a newer one.
    std::mutex saveMutex;
    QHash<QString, quint64> savedGenerations;

    bool isLostNow(const Identity& identity) const { return identity.lost || identity.heldRun == run; }

    void loadLocked()
    {
        files.clear();
        nextNoted = 0;
        if (path.isEmpty())
            return;
        const RegularFile::Read read = RegularFile::read(path, kMaxStoreBytes);
        if (read.isOther())
            RegularFile::tellLeftAlone(path, read.kind, kStoreRole);
        if (!read.isRegular())
            return;
        QByteArray bytes = read.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(QDataStream::Qt_6_4);
        quint32 magic = 0;
        quint16 version = 0;
        qint32 count = 0;
        in >> magic >> version >> count;
        if (magic != kMagic || (version != kVersion && version != 2) || count < 0)
            return;
        for (qint32 i = 0; i < count && i < ImageReaderLostFiles::maxFiles && in.status() == QDataStream::Ok; ++i) {
            QString filePath;
            Identity identity;
            in >> filePath >> identity.size >> identity.modificationTimeNs >> identity.inode;
            // The earlier format remembered a file for one hold-up: it is
            // asked again, and remembered at its next.
            if (version == kVersion)
                in >> identity.heldRun >> identity.lost;
            else
                identity.heldRun = kEarlierRun;
            if (in.status() != QDataStream::Ok || filePath.isEmpty())
                break;
            identity.noted = nextNoted++;
            files.insert(filePath, identity);
        }
    }

    // After a change, under `mutex`: what save() writes.
    Snapshot changedLocked() { return {path, files, ++generation}; }

    // Oldest first, so that a list read back keeps the order of noting.
    // Not under `mutex`.
    void save(const Snapshot& snapshot)
    {
        if (snapshot.path.isEmpty())
            return;
        const std::lock_guard saveLock(saveMutex);
        if (snapshot.generation <= savedGenerations.value(snapshot.path))
            return;
        QList<std::pair<QString, Identity>> ordered;
        ordered.reserve(snapshot.files.size());
        for (auto it = snapshot.files.cbegin(); it != snapshot.files.cend(); ++it)
            ordered.append({it.key(), it.value()});
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto& a, const auto& b) { return a.second.noted < b.second.noted; });
        QDir().mkpath(QFileInfo(snapshot.path).absolutePath());
        if (!RegularFile::mayReplace(snapshot.path, kStoreRole))
            return;
        QSaveFile file(snapshot.path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kVersion << qint32(ordered.size());
        for (const auto& [filePath, identity] : ordered)
            out << filePath << identity.size << identity.modificationTimeNs << identity.inode << identity.heldRun
                << identity.lost;
        if (file.commit())
            savedGenerations.insert(snapshot.path, snapshot.generation);
    }

    // Notes a loss on `path` as it is now: `crashed`, or a hold-up.
    void note(const QString& path, bool crashed)
    {
        const std::optional<FileAttributes> now = FileAttributes::of(path);
        if (path.isEmpty() || !now)
            return;
        Snapshot changed;
        {
            const std::lock_guard lock(mutex);
            Identity identity{now->size, now->modificationTimeNs, now->inode, run, crashed, nextNoted++};
            const auto known = files.constFind(path);
            if (known != files.cend() && known->matches(*now)) {
                // A hold-up on another start than the one before is the
                // file's; a second one in the same run adds nothing.
                if (!crashed && known->heldRun == run)
                    return;
                identity.lost = crashed || known->lost || known->heldRun != run;
            }
            files.insert(path, identity);
            while (files.size() > ImageReaderLostFiles::maxFiles) {
                auto oldest = files.begin();
                for (auto it = files.begin(); it != files.end(); ++it)
                    if (it->noted < oldest->noted)
                        oldest = it;
                files.erase(oldest);
            }
            changed = changedLocked();
        }
        save(changed);
    }

    void forget(const QSet<QString>& paths)
    {
        Snapshot changed;
        {
            const std::lock_guard lock(mutex);
            qsizetype removed = 0;
            for (const QString& path : paths)
                removed += files.remove(path);
            if (removed == 0)
                return;
            changed = changedLocked();
        }
        save(changed);
    }
};

Store& store()
{
    static Store* shared = new Store; // read by reader calls until the program ends
    return *shared;
}

} // namespace

void ImageReaderLostFiles::setStorePath(const QString& filePath)
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    s.path = filePath;
    s.run = newRun();
    s.retried.clear();
    s.loadLocked();
}

QString ImageReaderLostFiles::storePath()
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.path;
}

bool ImageReaderLostFiles::isLost(const QString& path)
{
    Store& s = store();
    {
        const std::lock_guard lock(s.mutex);
        if (s.files.isEmpty() || !s.files.contains(path))
            return false;
    }
    // Looked at outside the lock: a slow disk holds no other caller.
    const FileAttributes::Lookup now = FileAttributes::lookup(path);
    Snapshot changed;
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.files.constFind(path);
        if (found == s.files.cend())
            return false;
        if (now.isUnavailable() || (now.exists() && found->matches(*now.attributes))) {
            if (!s.isLostNow(*found))
                return false;
            RetryScope* scope = t_retryScope;
            if (!scope)
                return true;
            if (scope->m_tried.contains(path))
                return false;
            if (s.retried.contains(path))
                return true;
            s.retried.insert(path);
            scope->m_tried.insert(path);
            return false;
        }
        // Changed or gone: read again when next asked.
        s.files.erase(found);
        changed = s.changedLocked();
    }
    s.save(changed);
    return false;
}

bool ImageReaderLostFiles::heldUpBefore(const QString& path)
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const auto found = s.files.constFind(path);
    return found != s.files.cend() && s.isLostNow(*found);
}

bool ImageReaderLostFiles::mayRetry(const QString& path)
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const auto found = s.files.constFind(path);
    return found != s.files.cend() && s.isLostNow(*found) && !s.retried.contains(path);
}

void ImageReaderLostFiles::noteHeldUp(const QString& path)
{
    noteLostAgain(path);
    store().note(path, false);
}

void ImageReaderLostFiles::noteCrashed(const QString& path)
{
    noteLostAgain(path);
    store().note(path, true);
}

void ImageReaderLostFiles::noteLostAgain(const QString& path)
{
    for (RetryScope* scope = t_retryScope; scope; scope = scope->m_outer)
        if (scope->m_tried.contains(path))
            scope->m_lostAgain.insert(path);
}

int ImageReaderLostFiles::count()
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return int(std::count_if(s.files.cbegin(), s.files.cend(),
                             [&s](const Identity& identity) { return s.isLostNow(identity); }));
}

ImageReaderLostFiles::RetryScope::RetryScope()
    : m_outer(t_retryScope)
{
    t_retryScope = this;
}

ImageReaderLostFiles::RetryScope::~RetryScope()
{
    t_retryScope = m_outer;
    // Read without a loss this time: the file reads now.
    store().forget(m_tried - m_lostAgain);
}

} // namespace platform
