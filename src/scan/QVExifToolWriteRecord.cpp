/*
 * Leaves a note on disk before a batch of photos is written, so that temporary files of a run that
 * died can be recognised and removed later. begin() writes the note under a name that identifies
 * the owning process, and end() deletes it. sweep() goes through the notes whose owner no longer
 * runs, removes the temporary files that fit their claims and remembers the paths it could not
 * reach. takeOwnStray() answers for a single path, from those remembered claims and the notes
 * still there. m_sweepMutex lets one sweep run at a time, while m_strayMutex guards m_unreached
 * and the rewriting of notes.
 */
#include "scan/QVExifToolWriteRecord.h"

#include "platform/FileAttributes.h"
#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kTemporarySuffix("_exiftool_tmp");
const QLatin1String kNoteSuffix(".paths");
// First line of a note. Changing it makes readNote() reject the notes that earlier runs left
// behind.
const QByteArray kNoteMagic("larkspin-write-note 1");
// No note of ours is larger: a batch's few paths.
constexpr qint64 kMaxNoteBytes = 4 * 1024 * 1024;
const char* const kFolderRole = "In the folder of the write notes,";

// <pid>-<start time>-<boot id>-<sequence>.paths
const QRegularExpression& noteNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)-(\\d+)-([0-9a-f]{32})-(\\d+)\\.paths$"));
    return pattern;
}

// The start time of process `pid` from /proc (field 22 of its stat line), or
// -1 when there is no such process.
qint64 processStartTime(qint64 pid)
{
    const platform::RegularFile::Read stat =
        platform::RegularFile::read(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    if (!stat.isRegular())
        return -1;
    const QByteArray& line = stat.bytes;
    // The name in parentheses may hold spaces: the fields after its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    bool ok = false;
    // The pid and the name are cut off, so index 0 is field 3 and field 22 is at 22 - 3 = 19. On a
    // shorter line value() gives an empty array, which does not parse and ends in -1.
    const qint64 start = fields.value(19).toLongLong(&ok);
    return ok ? start : -1;
}

// The result has to match noteNamePattern(), because a sweep deletes regular files in the folder
// whose names do not.
QString noteName(const QVExifToolWriteRecord::Owner& owner, quint64 sequence)
{
    return QStringLiteral("%1-%2-%3-%4").arg(owner.pid).arg(owner.startTime).arg(owner.bootId).arg(sequence)
        + kNoteSuffix;
}

qint64 nowNs() { return QDateTime::currentMSecsSinceEpoch() * 1'000'000; }

bool unlinkPath(const QString& path) { return ::unlink(QFile::encodeName(path).constData()) == 0; }

} // namespace

struct QVExifToolWriteRecord::Note {
    qint64 timeNs = 0;
    qint64 untilNs = 0;
    QList<std::pair<QString, qint64>> paths; // each with its file's size then (-1: none)

    // All paths of a note share its time window; only the size differs.
    Claim claim(qint64 size) const { return {timeNs, untilNs, size}; }
};

QString QVExifToolWriteRecord::currentBootId()
{
    static const QString id = [] {
        const platform::RegularFile::Read read =
            platform::RegularFile::read(QStringLiteral("/proc/sys/kernel/random/boot_id"), 256);
        // The dashes go because noteName() separates its fields with them: the kernel's 36
        // characters become 32 hex digits.
        QString text = read.isRegular() ? QString::fromLatin1(read.bytes).trimmed().remove(QLatin1Char('-')).toLower()
                                  : QString();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        return hex.match(text).hasMatch() ? text : QString(32, QLatin1Char('0'));
    }();
    return id;
}

QVExifToolWriteRecord::Owner QVExifToolWriteRecord::thisProcess()
{
    static const Owner self{qint64(::getpid()), processStartTime(qint64(::getpid())), currentBootId()};
    return self;
}

QVExifToolWriteRecord::QVExifToolWriteRecord(QString folder)
    : m_folder(std::move(folder))
{
}

// The suffix follows the extension: "a.jpg" gives "a.jpg_exiftool_tmp", in the same folder.
QString QVExifToolWriteRecord::temporaryPath(const QString& path) { return path + kTemporarySuffix; }

bool QVExifToolWriteRecord::isTemporaryFile(const QString& path) { return path.endsWith(kTemporarySuffix); }

// `absent` says whether a missing folder will do: begin() accepts one since it can create it,
// while goneNotes() needs it to be there.
bool QVExifToolWriteRecord::isUsableFolder(bool absent) const
{
    const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(m_folder, false);
    if (look.exists() && look.attributes->isDirectory)
        return true;
    if (look.exists())
        platform::RegularFile::tellLeftAlone(m_folder, platform::RegularFile::kindOf(m_folder),
                                             "The folder of the write notes");
    return absent && look.isGone();
}

// Has to run before the photos are written, as it records their sizes from before. Returns the
// note's path for end(), or an empty string when no note was made, which end() ignores.
QString QVExifToolWriteRecord::begin(const QStringList& paths, qint64 boundMs, const Owner& owner)
{
    if (m_folder.isEmpty() || paths.isEmpty() || !isUsableFolder(true))
        return QString();
    const QString note = m_folder + QLatin1Char('/') + noteName(owner, m_sequence.fetch_add(1));
    const QByteArray native = QFile::encodeName(note);
    const auto create = [&native] {
        // O_EXCL makes an existing name an error, so a note already there is not overwritten.
        return platform::FileDescriptor(
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    platform::FileDescriptor file = create();
    // The folder is made only when the first try finds it missing, and is checked again before the
    // second try.
    if (!file.isValid() && errno == ENOENT && QDir().mkpath(m_folder) && isUsableFolder(false))
        file = create();
    if (!file.isValid())
        return QString();
    const qint64 time = nowNs();
    // The second and third lines are the start and end of the time window: a bound of 2000 ms puts
    // the end 2,000,000,000 ns after the start. A negative bound counts as 0, since readNote()
    // refuses an end before the start.
    QByteArray text = kNoteMagic + '\n' + QByteArray::number(time) + '\n'
        + QByteArray::number(time + std::max<qint64>(boundMs, 0) * 1'000'000) + '\n';
    for (const QString& path : paths) {
        const std::optional<platform::FileAttributes> photo = platform::FileAttributes::of(path);
        // Zero bytes end the fields because a file name may hold a line break but not a zero byte.
        // The size is -1 for a photo that could not be looked up, and isClaimed() then refuses the
        // path.
        text += QByteArray::number(photo ? photo->size : -1) + '\0' + QFile::encodeName(path) + '\0';
    }
    qsizetype written = 0;
    // write() may take only part of the text or be interrupted by a signal, so the loop goes on
    // from what has been written.
    while (written < text.size()) {
        const ssize_t got = ::write(file.get(), text.constData() + written, size_t(text.size() - written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A note cut short is of no use to readNote(), so it goes and the caller gets the same
            // answer as for no note.
            unlinkPath(note);
            return QString();
        }
        written += got;
    }
    return note;
}

void QVExifToolWriteRecord::end(const QString& note)
{
    if (!note.isEmpty())
        unlinkPath(note);
}

bool QVExifToolWriteRecord::isNoteName(const QString& name) { return noteNamePattern().match(name).hasMatch(); }

bool QVExifToolWriteRecord::isLive(const QString& name)
{
    const QRegularExpressionMatch match = noteNamePattern().match(name);
    if (!match.hasMatch())
        return false;
    const Owner owner{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3)};
    if (owner == thisProcess())
        return true;
    // A pid can be used again and start times count from boot, so only the three values together
    // identify a process.
    return owner.bootId == currentBootId() && owner.pid > 0 && processStartTime(owner.pid) == owner.startTime;
}

QStringList QVExifToolWriteRecord::goneNotes(bool tidy) const
{
    QStringList notes;
    if (!isUsableFolder(false))
        return notes;
    const QStringList names =
        QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(path, false);
        // Another instance may have removed its note since the folder was listed.
        if (!look.exists())
            continue;
        if (!look.attributes->isRegularFile) {
            // Not ours to open, nor to remove.
            if (tidy)
                platform::RegularFile::tellLeftAlone(path, platform::RegularFile::kindOf(path), kFolderRole);
            continue;
        }
        // This test has to come before isLive(), which is also false for names that are not notes.
        // With `tidy` such a regular file is deleted, so nothing else may be kept in this folder.
        if (!isNoteName(name)) {
            if (tidy)
                unlinkPath(path);
            continue;
        }
        if (!isLive(name))
            notes.append(path);
    }
    return notes;
}

// When this returns false, `note` may be partly filled and must not be used.
bool QVExifToolWriteRecord::readNote(const QString& notePath, Note* note)
{
    const platform::RegularFile::Read read = platform::RegularFile::read(notePath, kMaxNoteBytes);
    if (read.isOther())
        platform::RegularFile::tellLeftAlone(notePath, read.kind, kFolderRole);
    if (!read.isRegular())
        return false;
    const QByteArray& bytes = read.bytes;
    QList<QByteArray> header;
    qsizetype at = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        header.append(bytes.mid(at, end - at));
        at = end + 1;
    }
    bool timeOk = false;
    bool untilOk = false;
    note->timeNs = header.at(1).toLongLong(&timeOk);
    note->untilNs = header.at(2).toLongLong(&untilOk);
    if (header.at(0) != kNoteMagic || !timeOk || !untilOk || note->untilNs < note->timeNs)
        return false;
    note->paths.clear();
    // "120\0/a.jpg\0" splits into "120", "/a.jpg" and an empty field, three in all. Cut off inside
    // the path it gives two and is refused. An empty body gives one empty field and passes with no
    // paths.
    const QList<QByteArray> fields = bytes.mid(at).split('\0');
    // Pairs of size and path, ended by a last empty field.
    if (fields.size() % 2 != 1 || !fields.last().isEmpty())
        return false;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        bool sizeOk = false;
        const qint64 size = fields.at(i).toLongLong(&sizeOk);
        if (!sizeOk || fields.at(i + 1).isEmpty())
            return false;
        note->paths.append({QFile::decodeName(fields.at(i + 1)), size});
    }
    return true;
}

bool QVExifToolWriteRecord::rewriteNote(const QString& notePath, const Note& note)
{
    // Without O_CREAT a note that has gone meanwhile is not made anew. O_NONBLOCK keeps the open
    // from hanging on a pipe, and the type is then checked on the open file itself.
    const platform::FileDescriptor file(
        ::open(QFile::encodeName(notePath).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    QByteArray text =
        kNoteMagic + '\n' + QByteArray::number(note.timeNs) + '\n' + QByteArray::number(note.untilNs) + '\n';
    for (const auto& [path, size] : note.paths)
        text += QByteArray::number(size) + '\0' + QFile::encodeName(path) + '\0';
    // A failure here can leave the note empty or cut short, so the caller deletes it when this
    // returns false.
    return ::ftruncate(file.get(), 0) == 0
        && ::pwrite(file.get(), text.constData(), size_t(text.size()), 0) == text.size();
}

bool QVExifToolWriteRecord::isClaimed(const QString& path, const Claim& claim)
{
    // No write of ours made a temporary file for a photo that was not there.
    if (claim.size < 0)
        return false;
    const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(temporaryPath(path), false);
    if (!look.exists() || !look.attributes->isRegularFile)
        return false;
    const platform::FileAttributes& file = *look.attributes;
    // The slack widens the window at both ends, as the file's times and the note's time need not
    // agree exactly.
    const qint64 from = claim.timeNs - clockSlackNs;
    const qint64 until = claim.untilNs + clockSlackNs;
    if (file.modificationTimeNs < from || file.modificationTimeNs > until)
        return false;
    // The creation date is in seconds, hence the factor. Where there is none, the modification
    // time alone decides.
    if (file.creationDate && (*file.creationDate * 1e9 < double(from) || *file.creationDate * 1e9 > double(until)))
        return false;
    // A smaller file passes, since a write that was broken off leaves only part of one; only
    // growth is limited.
    return file.size <= claim.size + growthBytes;
}

int QVExifToolWriteRecord::sweep(bool again)
{
    const std::lock_guard lock(m_sweepMutex);
    // Later callers wait on the mutex until a running sweep is over, then return 0 unless `again`
    // is set.
    if (m_swept && !again)
        return 0;
    m_swept = true;
    int removed = 0;
    for (const QString& notePath : goneNotes(true)) {
        Note note;
        if (!readNote(notePath, &note)) {
            // Not a note of ours after all.
            if (platform::RegularFile::mayReplace(notePath))
                unlinkPath(notePath);
            continue;
        }
        bool unreached = false;
        for (const auto& [path, size] : std::as_const(note.paths)) {
            const QString temporary = temporaryPath(path);
            const platform::FileAttributes::Lookup look = platform::FileAttributes::lookup(temporary, false);
            // The folder is there and the temporary file is not, so this path needs nothing more.
            if (look.isGone() && QFileInfo(path).absoluteDir().exists())
                continue;
            if (look.exists()) {
                // A file that does not fit the claim stays where it is, and does not keep the note
                // alive either.
                if (isClaimed(path, note.claim(size)) && unlinkPath(temporary))
                    ++removed;
                continue;
            }
            // A folder not there now (a volume not mounted): kept for later.
            unreached = true;
            const std::lock_guard strayLock(m_strayMutex);
            // If two notes name the same path, the later claim replaces the earlier one here, but
            // both notes stay on disk for takeOwnStray() to read.
            m_unreached.insert(path, note.claim(size));
        }
        // One unreached path keeps the whole note. The next sweep goes over all its paths again
        // and passes those whose temporary files are gone.
        if (!unreached)
            unlinkPath(notePath);
    }
    return removed;
}

// Tells whether the temporary file of `path` is a leftover of ours, but does not remove it. The
// claims are used up by asking, so the caller has to act on the first answer.
bool QVExifToolWriteRecord::takeOwnStray(const QString& path)
{
    // Called before m_strayMutex is taken, because the sweep locks that mutex itself.
    sweep();
    // Held across the rewrites of the notes, which other writes share (the
    // sweep takes it only inside m_sweepMutex, never the other way round).
    const std::lock_guard lock(m_strayMutex);
    bool own = false;
    if (const auto unreached = m_unreached.constFind(path); unreached != m_unreached.cend()) {
        // The file is checked again now, since its folder may have come back after the sweep.
        own = isClaimed(path, *unreached);
        m_unreached.erase(unreached);
    }
    // The notes of gone runs that name it (one the sweep could not finish,
    // or one left since by another instance of the program that has ended
    // meanwhile) lose it.
    for (const QString& notePath : goneNotes(false)) {
        Note note;
        if (!readNote(notePath, &note))
            continue;
        const auto named = std::find_if(note.paths.cbegin(), note.paths.cend(),
                                        [&path](const auto& entry) { return entry.first == path; });
        if (named == note.paths.cend())
            continue;
        own = own || isClaimed(path, note.claim(named->second));
        // The path leaves the note whether or not its claim held. A note for a.jpg and b.jpg asked
        // about a.jpg keeps b.jpg; one for a.jpg alone is deleted.
        note.paths.removeIf([&path](const auto& entry) { return entry.first == path; });
        // The note keeps the paths not met yet.
        if (note.paths.isEmpty() || !rewriteNote(notePath, note))
            unlinkPath(notePath);
    }
    return own;
}
