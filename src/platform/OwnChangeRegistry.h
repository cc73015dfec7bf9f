#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

// The paths the program itself is about to write, rename or delete, kept for
// a few seconds so that the file-system event stream does not report the
// program's own changes back to it. Writers register each path before they
// touch it (both names of a rename); a registration lasts `expiryMs` from
// the call. Files whose name holds "_exiftool_tmp" (the temporary files of
// the metadata tool) are always taken as own changes. Thread-safe.
class OwnChangeRegistry {
public:
    static constexpr int kDefaultExpiryMs = 5000;

    // The registry that every writer of the program and the event streams share.
    static std::shared_ptr<OwnChangeRegistry> shared();

    explicit OwnChangeRegistry(int expiryMs = kDefaultExpiryMs);
    OwnChangeRegistry(const OwnChangeRegistry&) = delete;
    OwnChangeRegistry& operator=(const OwnChangeRegistry&) = delete;

    int expiryMs() const;
    void setExpiryMs(int expiryMs);

    // With `includingContents`, everything below the path counts as well
    // (a folder the program fills, moves or deletes as a whole).
    void registerChange(const QString& path, bool includingContents = false);
    void registerChanges(const QStringList& paths, bool includingContents = false);

    // Keeps its paths registered for as long as it lives (a write that may
    // take longer than the expiry), and for the expiry after that.
    class Scope {
    public:
        Scope(std::shared_ptr<OwnChangeRegistry> registry, const QStringList& paths,
              bool includingContents = false);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<OwnChangeRegistry> m_registry;
        QStringList m_paths;
        bool m_includingContents;
    };

    // Whether an event about `path` is the program's own change now.
    bool isOwnChange(const QString& path) const;
    static bool isToolTemporaryFile(const QString& path);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point expires;
        int holds = 0;
        bool includingContents = false;
    };

    void add(const QStringList& paths, bool includingContents, int holdDelta);
    bool isLive(const Entry& entry, Clock::time_point now) const;
    void pruneLocked(Clock::time_point now);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    int m_contentsEntries = 0;
    std::chrono::milliseconds m_expiry;
    Clock::time_point m_lastPrune;
};

} // namespace platform
