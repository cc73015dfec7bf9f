#include "scan/QVExifToolWriteRecord.h"

#include "platform/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QLatin1String kTemporarySuffix("_exiftool_tmp");
const QLatin1String kNoteSuffix(".paths");

// The start time of process `pid` from /proc (field 22 of its stat line), or
// -1 when there is no such process.
qint64 processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 start = fields.value(19).toLongLong(&ok);
    return ok ? start : -1;
}

QString noteName(const QVExifToolWriteRecord::Owner& owner, quint64 sequence)
{
    return QStringLiteral("%1-%2-%3").arg(owner.pid).arg(owner.startTime).arg(sequence) + kNoteSuffix;
}

} // namespace

QVExifToolWriteRecord::Owner QVExifToolWriteRecord::thisProcess()
{
    static const Owner self{qint64(::getpid()), processStartTime(qint64(::getpid()))};
    return self;
}

QVExifToolWriteRecord::QVExifToolWriteRecord(QString folder)
    : m_folder(std::move(folder))
{
}

QString QVExifToolWriteRecord::temporaryPath(const QString& path) { return path + kTemporarySuffix; }

bool QVExifToolWriteRecord::isTemporaryFile(const QString& path) { return path.endsWith(kTemporarySuffix); }

QString QVExifToolWriteRecord::begin(const QStringList& paths, const Owner& owner)
{
    if (m_folder.isEmpty() || paths.isEmpty())
        return QString();
    const QString note = m_folder + QLatin1Char('/') + noteName(owner, m_sequence.fetch_add(1));
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QString();
    }
    QByteArray text;
    for (const QString& path : paths)
        text += path.toUtf8() + '\n';
    if (file.write(text) != text.size()) {
        file.remove();
        return QString();
    }
    return note;
}

void QVExifToolWriteRecord::end(const QString& note)
{
    if (!note.isEmpty())
        QFile::remove(note);
}

bool QVExifToolWriteRecord::isLive(const QString& name)
{
    const QStringList parts = name.chopped(kNoteSuffix.size()).split(QLatin1Char('-'));
    if (parts.size() != 3)
        return false;
    const Owner owner{parts.at(0).toLongLong(), parts.at(1).toLongLong()};
    if (owner == thisProcess())
        return true;
    return owner.pid > 0 && processStartTime(owner.pid) == owner.startTime;
}

QStringList QVExifToolWriteRecord::goneNotes() const
{
    QStringList notes;
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("*") + kNoteSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (!isLive(name))
            notes.append(m_folder + QLatin1Char('/') + name);
    return notes;
}

int QVExifToolWriteRecord::sweep(bool again)
{
    const std::lock_guard lock(m_sweepMutex);
    if (m_swept && !again)
        return 0;
    m_swept = true;
    int removed = 0;
    for (const QString& notePath : goneNotes()) {
        QFile note(notePath);
        if (!note.open(QIODevice::ReadOnly))
            continue;
        bool unreached = false;
        for (const QByteArray& line : note.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QString path = QString::fromUtf8(line);
            const QString temporary = temporaryPath(path);
            const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(temporary, false);
            if (look.isGone() && QFileInfo(path).absoluteDir().exists())
                continue;
            if (look.exists() && ::unlink(QFile::encodeName(temporary).constData()) == 0) {
                ++removed;
                continue;
            }
            // A folder not there now (a volume not mounted): kept for later.
            unreached = true;
            const std::lock_guard strayLock(m_strayMutex);
            m_unreached.insert(path);
        }
        note.close();
        if (!unreached)
            note.remove();
    }
    return removed;
}

bool QVExifToolWriteRecord::takeOwnStray(const QString& path)
{
    sweep();
    // Held across the rewrites of the notes, which other writes share (the
    // sweep takes it only inside m_sweepMutex, never the other way round).
    const std::lock_guard lock(m_strayMutex);
    bool own = m_unreached.remove(path);
    // The notes of gone runs that name it (one the sweep could not finish,
    // or one left since by another instance of the program that has ended
    // meanwhile) lose it.
    const QByteArray line = path.toUtf8();
    for (const QString& notePath : goneNotes()) {
        QFile note(notePath);
        if (!note.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> lines = note.readAll().split('\n');
        note.close();
        if (lines.removeAll(line) == 0)
            continue;
        // The note keeps the paths not met yet.
        lines.removeAll(QByteArray());
        if (lines.isEmpty() || !note.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || note.write(lines.join('\n') + '\n') < 0)
            note.remove();
        own = true;
    }
    return own;
}
