#include "platform/ImageReaderLostFiles.h"

#include "platform/FileAttributes.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <mutex>

namespace platform {

namespace {

// What a file was when a reader was lost on it.
struct Identity {
    qint64 size = 0;
    qint64 modificationTimeNs = 0;
    quint64 inode = 0;
    qint64 noted = 0; // order of noting, for dropping the oldest

    bool matches(const FileAttributes& attributes) const
    {
        return size == attributes.size && modificationTimeNs == attributes.modificationTimeNs
            && inode == attributes.inode;
    }
};

constexpr quint32 kMagic = 0x4c4b4c46; // "LKLF"
constexpr quint16 kVersion = 2;

// The list as it was at one change, to be written outside the lock.
struct Snapshot {
    QString path;
    QHash<QString, Identity> files; // shared with the store until it changes
    quint64 generation = 0;
};

struct Store {
    std::mutex mutex;
    QString path;
    QHash<QString, Identity> files;
    qint64 nextNoted = 0;
    quint64 generation = 0; // counts the changes

    // Held while writing; the generation last written to each path, so that
    // an older snapshot written late does not overwrite a newer one.
    std::mutex saveMutex;
    QHash<QString, quint64> savedGenerations;

    void loadLocked()
    {
        files.clear();
        nextNoted = 0;
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_6_4);
        quint32 magic = 0;
        quint16 version = 0;
        qint32 count = 0;
        in >> magic >> version >> count;
        if (magic != kMagic || version != kVersion || count < 0)
            return;
        for (qint32 i = 0; i < count && i < ImageReaderLostFiles::maxFiles && in.status() == QDataStream::Ok; ++i) {
            QString filePath;
            Identity identity;
            in >> filePath >> identity.size >> identity.modificationTimeNs >> identity.inode;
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
        QSaveFile file(snapshot.path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kVersion << qint32(ordered.size());
        for (const auto& [filePath, identity] : ordered)
            out << filePath << identity.size << identity.modificationTimeNs << identity.inode;
        if (file.commit())
            savedGenerations.insert(snapshot.path, snapshot.generation);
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
        if (now.isUnavailable() || (now.exists() && found->matches(*now.attributes)))
            return true;
        // Changed or gone: read again when next asked.
        s.files.erase(found);
        changed = s.changedLocked();
    }
    s.save(changed);
    return false;
}

void ImageReaderLostFiles::noteLost(const QString& path)
{
    const std::optional<FileAttributes> now = FileAttributes::of(path);
    if (path.isEmpty() || !now)
        return;
    Store& s = store();
    Snapshot changed;
    {
        const std::lock_guard lock(s.mutex);
        s.files.insert(path, Identity{now->size, now->modificationTimeNs, now->inode, s.nextNoted++});
        while (s.files.size() > maxFiles) {
            auto oldest = s.files.begin();
            for (auto it = s.files.begin(); it != s.files.end(); ++it)
                if (it->noted < oldest->noted)
                    oldest = it;
            s.files.erase(oldest);
        }
        changed = s.changedLocked();
    }
    s.save(changed);
}

int ImageReaderLostFiles::count()
{
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return int(s.files.size());
}

} // namespace platform
