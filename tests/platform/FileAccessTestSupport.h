#pragma once

// Folders that cannot be read and volumes that go away, for tests that run
// as root (as the build machines do).
//
// - WithoutFileOverride: while it lives, the calling thread (and threads it
//   starts) obeys file permissions: the capabilities that let root read and
//   search any folder are taken out of its effective set and put back at the
//   end. Capabilities belong to a thread, so work that the test wants to
//   see the denial must run on this thread or on threads started under it.
// - PrivateTmpfs: a tmpfs mounted in a mount namespace of the calling
//   thread's own (the main thread's, so /proc/self/mountinfo shows it), that
//   the test unmounts when it likes; the namespace is left at the end.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace larkspin::test {

class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (!m_active)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

    // Whether a folder made unreadable (mode 000) now keeps this thread out:
    // empty when it does, else why not.
    static QString whyNotDenied(const QString& unreadableFolder)
    {
        struct stat st {};
        const QByteArray inside = QFile::encodeName(unreadableFolder + QStringLiteral("/probe"));
        if (::stat(inside.constData(), &st) == 0 || errno != EACCES)
            return QStringLiteral("this thread can still search a folder of mode 000 (it keeps a capability "
                                  "that overrides file permissions)");
        return {};
    }

private:
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

class PrivateTmpfs {
public:
    // Mounts a small tmpfs at `mountPoint` (an existing, empty folder).
    explicit PrivateTmpfs(const QString& mountPoint)
        : m_mountPoint(QFile::encodeName(mountPoint))
    {
        if (::gettid() != ::getpid()) {
            m_reason = QStringLiteral("not on the main thread");
            return;
        }
        m_savedNamespace = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_savedNamespace < 0 || ::unshare(CLONE_NEWNS) != 0) {
            m_reason = QStringLiteral("no mount namespace of our own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_unshared = true;
        // Nothing mounted here reaches the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", m_mountPoint.constData(), "tmpfs", 0, "size=8m,mode=0755") != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~PrivateTmpfs()
    {
        unmount();
        if (m_unshared)
            ::setns(m_savedNamespace, CLONE_NEWNS);
        if (m_savedNamespace >= 0)
            ::close(m_savedNamespace);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    // Empty when mounted, else why not (the reason to skip the test).
    QString whyNotMounted() const { return m_reason; }
    // The volume goes away, as when a disk is pulled: its files are gone
    // with it and the mount point is an empty folder again.
    bool unmount()
    {
        if (!m_mounted)
            return false;
        m_mounted = false;
        return ::umount2(m_mountPoint.constData(), MNT_DETACH) == 0;
    }

private:
    QByteArray m_mountPoint;
    QString m_reason;
    int m_savedNamespace = -1;
    bool m_unshared = false;
    bool m_mounted = false;
};

} // namespace larkspin::test
