/*
 * Keeps a copy of the mount table and turns differences between two readings into mount and
 * unmount signals. The descriptor held open serves only to wake the notifier; each reading opens
 * the file anew through readTable(). If the descriptor cannot be opened there is no notifier, and
 * the copy changes only when checkNow() is called.
 */
#include "platform/MountMonitor.h"

#include "platform/VolumeInfo.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool isPseudoFileSystem(const QString& fsType)
{
    // A type missing from this set counts as a real volume, tmpfs for example.
    static const QSet<QString> pseudo{
        QStringLiteral("proc"),      QStringLiteral("sysfs"),       QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),   QStringLiteral("devpts"),      QStringLiteral("mqueue"),
        QStringLiteral("debugfs"),   QStringLiteral("tracefs"),     QStringLiteral("securityfs"),
        QStringLiteral("pstore"),    QStringLiteral("bpf"),         QStringLiteral("configfs"),
        QStringLiteral("fusectl"),   QStringLiteral("binfmt_misc"), QStringLiteral("autofs"),
        QStringLiteral("hugetlbfs"), QStringLiteral("efivarfs"),    QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("devtmpfs")};
    return pseudo.contains(fsType);
}

} // namespace

MountMonitor::MountMonitor(QObject* parent)
    : MountMonitor(VolumeInfo::sources().mountInfo, parent)
{
}

MountMonitor::MountMonitor(const QString& mountInfoPath, QObject* parent)
    : QObject(parent)
    , m_path(mountInfoPath)
{
    m_mounts = readTable(&m_order);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MountMonitor::checkNow);
    }
}

MountMonitor::~MountMonitor()
{
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may already have given to another file.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList MountMonitor::mountPoints() const
{
    QStringList points;
    for (int id : m_order)
        points << m_mounts.value(id);
    return points;
}

// Appends to `order` because the hash loses the table's order. An unreadable file gives an empty
// table, which checkNow() then reports as all mounts gone.
QHash<int, QString> MountMonitor::readTable(QList<int>* order) const
{
    QHash<int, QString> mounts;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const MountEntry& entry : VolumeInfo::parseMountInfo(file.readAll())) {
        if (isPseudoFileSystem(entry.fsType))
            continue;
        mounts.insert(entry.mountId, entry.mountPoint);
        order->append(entry.mountId);
    }
    return mounts;
}

void MountMonitor::checkNow()
{
    QList<int> order;
    const QHash<int, QString> mounts = readTable(&order);
    // The members are replaced before the first signal, so a slot that calls mountPoints() sees
    // the new table. The loops run on local copies, so a slot may even call checkNow() again
    // without disturbing them.
    const QList<int> oldOrder = m_order;
    const QHash<int, QString> oldMounts = m_mounts;
    m_mounts = mounts;
    m_order = order;
    // An id that kept its place in the table but changed its mount point counts as both: if id 40
    // moves from /a to /b, /a is reported unmounted and then /b mounted.
    for (int id : oldOrder)
        if (!mounts.contains(id) || mounts.value(id) != oldMounts.value(id))
            Q_EMIT volumeDidUnmount(oldMounts.value(id));
    for (int id : order)
        if (!oldMounts.contains(id) || oldMounts.value(id) != mounts.value(id))
            Q_EMIT volumeDidMount(mounts.value(id));
}

} // namespace platform
