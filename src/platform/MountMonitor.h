#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace platform {

// Follows the mount table and reports volumes that were mounted or
// unmounted, as the desktop's workspace announces them. The kernel marks a
// change of /proc/self/mountinfo with POLLPRI on an open descriptor of it;
// a socket notifier of the exception kind on that descriptor wakes the
// monitor, which re-reads the table and compares it with the last one by
// mount id. Pseudo file systems (proc, sysfs, cgroup, autofs triggers, ...)
// are not reported. Lives on the main thread; signals arrive there.
class MountMonitor : public QObject {
    Q_OBJECT
public:
    // Watches the table of VolumeInfo::sources().
    explicit MountMonitor(QObject* parent = nullptr);
    // Watches another file in the mountinfo format (tests rewrite one and
    // call checkNow(); a plain file never signals POLLPRI).
    explicit MountMonitor(const QString& mountInfoPath, QObject* parent = nullptr);
    ~MountMonitor() override;

    QString mountInfoPath() const { return m_path; }
    // The reported mount points of the table as last read, in table order.
    QStringList mountPoints() const;

    // Re-reads the table and emits volumeDidUnmount for every mount that
    // left it, then volumeDidMount for every new one, each in table order.
    void checkNow();

Q_SIGNALS:
    void volumeDidMount(const QString& mountPoint);
    void volumeDidUnmount(const QString& mountPoint);

private:
    QHash<int, QString> readTable(QList<int>* order) const;

    QString m_path;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_mounts; // mount id -> mount point
    QList<int> m_order;
};

} // namespace platform
