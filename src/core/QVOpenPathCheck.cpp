/*
 * Finds out whether paths can be opened by trying them, and words the refusals. Each path is tried
 * once, and a refused one travels on with its reason as text, which the alert and command line
 * messages merely format.
 */
#include "core/QVOpenPathCheck.h"

#include "platform/Localized.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QVOpenPathCheck::Problem QVOpenPathCheck::problemOfPath(const QString& path)
{
    if (path.isEmpty())
        return Missing;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // stat follows symbolic links, so a dangling link or a loop of links counts as Missing. Other
    // errors, such as a parent folder that may not be searched, do not tell that nothing is there
    // and count as Unreadable.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG ? Missing : Unreadable;
    // Decided before the open, since opening a pipe or device can wait or act on the device.
    // O_NONBLOCK keeps the open from waiting on a pipe put at the path in between.
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return NotFileOrFolder;
    // Tried rather than worked out from the modes: the answer is the one
    // reading gets (also for access control lists and privileges). A
    // folder's names must be listed and its entries reached.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK
                                                | (S_ISDIR(info.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0)
        return Unreadable;
    struct stat inside {};
    // Opening a folder needs the read permission, looking up "." in it the search permission: a
    // folder of mode 0444 opens for an ordinary user but fails here.
    const bool reachable = !S_ISDIR(info.st_mode) || ::fstatat(fd, ".", &inside, 0) == 0;
    ::close(fd);
    return reachable ? None : Unreadable;
}

QString QVOpenPathCheck::reasonText(Problem problem)
{
    switch (problem) {
    case None: break;
    case Missing: return platform::localized("OpenPathMissing");
    case Unreadable: return platform::localized("OpenPathUnreadable");
    case NotFileOrFolder: return platform::localized("OpenPathNotFileOrFolder");
    }
    return {};
}

QList<QVOpenPathCheck::Refused> QVOpenPathCheck::refusedPaths(const QStringList& paths, QStringList* good)
{
    QList<Refused> refused;
    for (const QString& path : paths) {
        const Problem problem = problemOfPath(path);
        if (problem != None)
            refused.append({path, reasonText(problem)});
        else if (good)
            good->append(path);
    }
    return refused;
}

QString QVOpenPathCheck::alertMessage(const QList<Refused>& refused)
{
    // A single path is named in the message itself; several are merely counted here and named in
    // the informative text.
    if (refused.size() == 1)
        return platform::localizedFormat(QStringLiteral("OpenPathsCantOpen"), refused.first().path);
    return platform::localizedFormat(QStringLiteral("OpenPathsCantOpenSeveral"), refused.size());
}

QString QVOpenPathCheck::alertInformativeText(const QList<Refused>& refused)
{
    QStringList lines;
    // With one path the message has already named it, so its line gives the reason alone.
    for (const Refused& r : refused)
        lines.append(refused.size() == 1 ? platform::localizedFormat(QStringLiteral("OpenPathReason"), r.reason)
                                         : platform::localizedFormat(QStringLiteral("OpenPathWithReason"), r.path,
                                                                     r.reason));
    return lines.join(QLatin1Char('\n'));
}

QString QVOpenPathCheck::commandLineText(const Refused& refused)
{
    return platform::localizedFormat(QStringLiteral("OpenPathCommandLine"), refused.path, refused.reason);
}
