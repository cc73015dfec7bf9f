#include "core/QVCatalogueOpening.h"

#include "core/QVCatalogueFileCheck.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseSchema.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Outcome = QVCatalogueFileCheck::Outcome;

constexpr qint64 kCleanQuitRecordLimit = 64 * 1024;


// Whether a connection opened, holds the table its check makes, and takes a
// write: a file on a read-only or full disk fails one of the three.
bool isCatalogueUsable(QVDatabase& db, const QString& table)
{
    if (!db.isOpen() || !db.isTableExist(table))
        return false;
    // Rewriting the (unused) user version with its own value is a write
    // transaction that changes nothing the catalogue reads.
    QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("PRAGMA user_version"));
    const qint64 version = rows.next() ? rows.value(0).toLongLong() : 0;
    rows.close();
    return db.executeUpdateWithFormatSql(QStringLiteral("PRAGMA user_version = %@"), {QString::number(version)});
}

// The catalogue files as the last clean quit closed them, a line each, kept
// beside them (shutdown writes nothing to the settings).
QString cleanQuitRecordPath(const QString& catalogue)
{
    return QFileInfo(catalogue).dir().filePath(QStringLiteral("closed-cleanly"));
}

// What the log says of a record there that is not a file.
constexpr const char* kRecordRole = "The clean-quit record";
constexpr const char* kRecordConsequence = "the catalogue's pages are walked at every start";

// A catalogue file's line in that record: its name, size and modification
// time in nanoseconds; a null QString when it is missing or a write-ahead
// log is left beside it.
QString catalogueStamp(const QString& path)
{
    const auto attributes = platform::FileAttributes::of(path);
    const auto log = platform::FileAttributes::of(path + QStringLiteral("-wal"));
    if (!attributes || !attributes->isRegularFile || (log && log->size > 0))
        return {};
    return QStringLiteral("%1 %2 %3")
        .arg(QFileInfo(path).fileName())
        .arg(attributes->size)
        .arg(attributes->modificationTimeNs);
}

// The record of the last clean quit. It goes as it is read: a run that
// never quits cleanly leaves the next start a walk of every page.
// The lines of one of the program's small records beside the catalogue;
// none when it is not a regular file of at most `limit` bytes (something
// else there is told once and left alone).
std::optional<QStringList> recordLines(const QString& path, qint64 limit, const char* role, const char* consequence)
{
    const platform::RegularFile::Read record = platform::RegularFile::read(path, limit);
    if (record.kind != platform::RegularFile::Kind::Regular) {
        if (record.isOther())
            platform::RegularFile::tellLeftAlone(path, record.kind, role, consequence);
        return std::nullopt;
    }
    return QString::fromUtf8(record.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList takeCleanQuitRecord(const QString& catalogue)
{
    const QString path = cleanQuitRecordPath(catalogue);
    std::optional<QStringList> lines = recordLines(path, kCleanQuitRecordLimit, kRecordRole, kRecordConsequence);
    if (!lines)
        return {};
    QFile::remove(path);
    return *lines;
}

bool isAsClosedCleanly(const QStringList& record, const QString& path)
{
    const QString stamp = catalogueStamp(path);
    return !stamp.isNull() && record.contains(stamp);
}

// The kept copies to be read back, a line each: the copy's file name, a
// tab, and why the catalogue could not be used (for the alert).
constexpr qint64 kOwedRecordLimit = 64 * 1024;
constexpr const char* kOwedRole = "The record of the read-backs owed";
constexpr const char* kOwedConsequence = "a read-back cut short is not done again";

QString owedRecordPath(const QString& catalogue)
{
    return QFileInfo(catalogue).dir().filePath(QStringLiteral("read-back-owed"));
}

// What is recorded must reach the disk before what it speaks of: the
// file's contents (QSaveFile syncs them) and the folder's entries.
void syncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QList<std::pair<QString, QString>> readOwedRecord(const QString& catalogue)
{
    const std::optional<QStringList> lines =
        recordLines(owedRecordPath(catalogue), kOwedRecordLimit, kOwedRole, kOwedConsequence);
    if (!lines)
        return {};
    QList<std::pair<QString, QString>> owed;
    for (const QString& line : *lines) {
        const QString name = line.section(QLatin1Char('\t'), 0, 0);
        // A name of a copy beside the catalogue, nothing else.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String(".."))
            continue;
        owed.append({name, line.section(QLatin1Char('\t'), 1)});
    }
    return owed;
}

bool writeOwedRecord(const QString& catalogue, const QList<std::pair<QString, QString>>& owed)
{
    const QString path = owedRecordPath(catalogue);
    if (!platform::RegularFile::mayReplace(path, kOwedRole, kOwedConsequence))
        return false;
    bool written = false;
    if (owed.isEmpty()) {
        written = !QFileInfo::exists(path) || QFile::remove(path);
    } else {
        QStringList lines;
        for (const auto& [name, reason] : owed) {
            QString oneLine = reason;
            oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
            lines << name + QLatin1Char('\t') + oneLine;
        }
        QSaveFile file(path);
        written = file.open(QIODevice::WriteOnly)
            && file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) >= 0 && file.commit();
    }
    if (written)
        syncFolder(path);
    else
        qWarning("%s %s could not be written.", kOwedRole, qUtf8Printable(path));
    return written;
}

} // namespace

void QVCatalogueOpening::open(const QDate& today)
{
    m_failedFiles.clear();
    m_owed.clear();
    m_setAsideNow = false;
    m_unmoved.reset();
    m_notFiles.clear();
    m_notFileNames.clear();
    // Before anything opens them: a file that cannot be used is never
    // opened, only set aside; one that could not be set aside stays shut.
    openConnections(lookAtFiles(today));
    settleOwed();
}

QStringList QVCatalogueOpening::lookAtFiles(const QDate& today)
{
    QStringList blocked;
    const QString thumbnails = QVDatabase::databasePathWithFileName(QStringLiteral("thumbnail.db"));
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    m_files = files;
    takeOwed(files);
    const QStringList cleanQuit = takeCleanQuitRecord(files);
    m_thumbnailStoreKnownGood = isAsClosedCleanly(cleanQuit, thumbnails);
    const bool filesUnchanged = isAsClosedCleanly(cleanQuit, files);
    const auto notAFile = [&](const QString& path, const QVCatalogueFileCheck::Finding& found) {
        qCritical("The catalogue %s cannot be used: %s.", qUtf8Printable(path), qUtf8Printable(found.reason));
        m_notFiles << found.reason;
        m_notFileNames << QFileInfo(path).fileName();
        blocked << QFileInfo(path).fileName();
    };

    // Thumbnails are built again from the photos: a store that cannot be
    // used simply goes. Walking all its pages takes seconds for a large
    // library: that is done after the first scan.
    const auto thumbnailsFound = QVCatalogueFileCheck::inspect(thumbnails, QVDatabaseSchema::thumbnailDbTables(),
                                                               QVCatalogueFileCheck::Pages::SchemaOnly);
    if (thumbnailsFound.outcome == Outcome::NotAFile) {
        m_thumbnailStoreKnownGood = false;
        notAFile(thumbnails, thumbnailsFound);
    } else if (thumbnailsFound.outcome == Outcome::Unusable) {
        m_thumbnailStoreKnownGood = false;
        const bool removed = QVCatalogueFileCheck::remove(thumbnails);
        qWarning("The thumbnail store %s cannot be used (%s): %s", qUtf8Printable(thumbnails),
                 qUtf8Printable(thumbnailsFound.reason),
                 removed ? "it was removed, and the thumbnails are built anew." : "it could not be removed.");
        if (!removed)
            blocked << QStringLiteral("thumbnail.db");
    }

    // The catalogue is kept aside and a new one is started. Its pages are
    // walked (a second or more for a large library) only when it changed
    // after the last clean quit.
    const auto filesFound = QVCatalogueFileCheck::inspect(
        files, QVDatabaseSchema::filesDbTables(),
        filesUnchanged ? QVCatalogueFileCheck::Pages::SchemaOnly : QVCatalogueFileCheck::Pages::All);
    if (filesFound.outcome == Outcome::NotAFile) {
        notAFile(files, filesFound);
        return blocked;
    }
    if (filesFound.outcome == Outcome::Unusable)
        setAside(files, filesFound.reason, today, blocked);
    return blocked;
}

void QVCatalogueOpening::takeOwed(const QString& files)
{
    const QDir folder = QFileInfo(files).dir();
    bool changed = false;
    for (const auto& [name, reason] : readOwedRecord(files)) {
        const QString kept = folder.filePath(name);
        if (!QFileInfo::exists(kept)) {
            // Recorded, and cut short before the move: the file is looked
            // at again below.
            changed = true;
            continue;
        }
        // Cut short between the file's move and its log's: the log goes
        // to its file before a new catalogue could take it for its own.
        if (!QFileInfo::exists(files)) {
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                if (QFileInfo::exists(files + suffix) && !QFileInfo::exists(kept + suffix)
                    && platform::FileOperations::renameWithoutReplacing(files + suffix, kept + suffix) == 0)
                    syncFolder(kept);
            }
        }
        if (std::none_of(m_owed.cbegin(), m_owed.cend(), [&](const Owed& o) { return o.keptName == name; }))
            m_owed.append({name, reason, {}});
    }
    if (changed)
        record(m_owed);
}

void QVCatalogueOpening::setAside(const QString& files, const QString& reason, const QDate& today,
                                  QStringList& blocked)
{
    // Recorded before it moves: from the move on, the read-back is owed.
    const QString kept = QVCatalogueFileCheck::keptPathFor(files, today);
    QList<Owed> owed = m_owed;
    owed.append({QFileInfo(kept).fileName(), reason, {}});
    if (!record(owed))
        qWarning("The read-back of %s is not recorded: a start cut short before it is given loses it.",
                 qUtf8Printable(kept));
    QVCatalogueReadBack::endHereForTest("setting-aside");
    int error = 0;
    if (!QVCatalogueFileCheck::moveAside(files, kept, &error)) {
        record(m_owed);
        m_unmoved = Unmoved{files, reason, QString::fromLocal8Bit(std::strerror(error))};
        blocked << QStringLiteral("files.db");
        qCritical("The catalogue %s cannot be used (%s), and it could not be moved aside: %s.", qUtf8Printable(files),
                  qUtf8Printable(reason), qUtf8Printable(m_unmoved->moveError));
        return;
    }
    syncFolder(kept);
    qCritical("The catalogue %s cannot be used (%s): it was moved to %s, and a new one is started.",
              qUtf8Printable(files), qUtf8Printable(reason), qUtf8Printable(kept));
    m_owed = owed;
    m_setAsideNow = true;
    QVCatalogueReadBack::endHereForTest("set-aside");
}

void QVCatalogueOpening::openConnections(const QStringList& blocked)
{
    struct Connection {
        std::shared_ptr<QVDatabase>* db;
        const char* file;
        void (QVDatabase::*check)();
        const char* table;
    };
    // The two main connections run the table checks, both before the other
    // three open.
    const Connection connections[] = {
        {&m_connections.mainFileDb, "files.db", &QVDatabase::checkTables_FilesDb, "ImageFile"},
        {&m_connections.mainThumbDb, "thumbnail.db", &QVDatabase::checkTables_Thumbnail, "Thumbnail"},
        {&m_connections.scanFileDb, "files.db", nullptr, nullptr},
        {&m_connections.preloadThumbDb, "thumbnail.db", nullptr, nullptr},
        {&m_connections.buildThumbDb, "thumbnail.db", nullptr, nullptr},
    };
    for (const Connection& c : connections) {
        const QString file = QString::fromLatin1(c.file);
        *c.db = QVDatabase::databaseWithFileName(file);
        QVDatabase& db = **c.db;
        const bool opened = !blocked.contains(file) && db.open();
        if (c.check) {
            // The main-thread connections: the window never waits long for
            // a write of the queues.
            db.setBusyTimeout(QVDatabase::mainThreadBusyTimeout);
            if (opened)
                (db.*c.check)();
            if (!isCatalogueUsable(db, QString::fromLatin1(c.table)) && !m_failedFiles.contains(file))
                m_failedFiles.append(file);
        } else if (!opened && !m_failedFiles.contains(file)) {
            m_failedFiles.append(file);
        }
    }
}

void QVCatalogueOpening::settleOwed()
{
    if (m_owed.isEmpty() || m_failedFiles.contains(QStringLiteral("files.db")))
        return;
    // Given already, by a start cut short before its alert was shown: the
    // alert is owed still. One given by an older program (which kept no
    // counts) was told then.
    QList<Owed> still;
    for (Owed& o : m_owed) {
        std::optional<QVCatalogueReadBack::Result> told;
        if (QVCatalogueReadBack::wasGiven(*m_connections.mainFileDb, o.keptName, &told)
            == QVCatalogueReadBack::Given::Whole) {
            qWarning("The catalogue was given the read-back of %s before%s.", qUtf8Printable(o.keptName),
                     told ? ": its alert is shown now" : "");
            o.readBack = told;
            if (!told)
                continue;
        }
        still.append(o);
    }
    if (still.size() != m_owed.size()) {
        m_owed = still;
        record(m_owed);
    }
    // The new catalogue's ids start again: a stored thumbnail that recorded
    // nothing of its photo would be taken for the new row of that id.
    if (m_setAsideNow || readBackOwed())
        m_connections.mainThumbDb->removeThumbnailsWithoutFileRecord();
}

bool QVCatalogueOpening::readBackOwed() const
{
    return !m_failedFiles.contains(QStringLiteral("files.db"))
        && std::any_of(m_owed.cbegin(), m_owed.cend(), [](const Owed& o) { return !o.readBack || !o.readBack->given; });
}

void QVCatalogueOpening::readBack(const std::function<bool()>& cancelled,
                                  const std::function<void(qint64 done, qint64 total)>& progress)
{
    if (!readBackOwed())
        return;
    // A connection of the thread it runs on; the roots go into the new
    // catalogue with the marks, the scans fill in the rest.
    const std::shared_ptr<QVDatabase> db = QVDatabase::databaseWithFileName(QStringLiteral("files.db"));
    if (!db->open())
        return;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const QDir folder = QFileInfo(m_files).dir();
    for (Owed& owed : m_owed) {
        if (cancelled && cancelled())
            break;
        if (owed.readBack && owed.readBack->given)
            continue;
        QVCatalogueReadBack::Run run;
        run.keptName = owed.keptName;
        run.now = now;
        run.cancelled = cancelled;
        run.progress = progress;
        const QString kept = folder.filePath(owed.keptName);
        const QVCatalogueReadBack::Result read = QVCatalogueReadBack::giveBack(kept, *db, run);
        if (!read.given && cancelled && cancelled())
            break;
        owed.readBack = read;
        const auto count = [](const std::optional<qint64>& n) {
            return n ? QString::number(*n) : QStringLiteral("an unknown number");
        };
        qWarning("Read back from %s: %lld root folders%s; %lld photos, %lld of them with marks, which wait for "
                 "their files, %lld whose marks could not all be read, and %s could not be read; %lld waiting "
                 "marks, and %s could not be read%s%s. Given in %lld steps, the longest %lld ms.",
                 qUtf8Printable(kept), read.roots, read.allRoots ? " (all)" : "", read.photosRead,
                 read.photosWithMarks, read.photosPartly, qUtf8Printable(count(read.photosLost)), read.waitingRead,
                 qUtf8Printable(count(read.waitingLost)),
                 read.treesPassedOver.isEmpty()
                     ? ""
                     : qUtf8Printable(QStringLiteral("; damaged pages of %1, which hold no marks, were passed over")
                                          .arg(read.treesPassedOver.join(QStringLiteral(", ")))),
                 read.olderCopiesDiffer ? "; pages no tree reaches held older copies of rows that differ" : "",
                 read.steps, read.longestStepMs);
    }
    db->close();
    m_readBackCutShort = cancelled && cancelled();
    // What was given stays recorded until its alert is shown.
    QVCatalogueReadBack::endHereForTest("given");
}

std::function<void()> QVCatalogueOpening::readBackAlertsShown() const
{
    QList<std::pair<QString, QString>> still;
    for (const Owed& o : m_owed)
        if (!o.readBack || !o.readBack->given)
            still.append({o.keptName, o.reason});
    if (still.size() == m_owed.size())
        return [] {};
    return [files = m_files, still] { writeOwedRecord(files, still); };
}

bool QVCatalogueOpening::record(const QList<Owed>& owed) const
{
    QList<std::pair<QString, QString>> lines;
    for (const Owed& o : owed)
        lines.append({o.keptName, o.reason});
    return writeOwedRecord(m_files, lines);
}

QList<QVCatalogueOpening::Alert> QVCatalogueOpening::readBackAlerts() const
{
    QList<Alert> alerts;
    for (const Owed& owed : m_owed) {
        // One cut short is still owed, and says nothing: the program ends.
        if (!owed.readBack && m_readBackCutShort)
            continue;
        alerts << readBackAlert(owed);
    }
    return alerts;
}

QList<QVCatalogueOpening::Alert> QVCatalogueOpening::openingAlerts() const
{
    QList<Alert> alerts;
    QStringList failed = m_failedFiles;
    if (m_unmoved) {
        alerts << Alert{platform::localized("CatalogueUnusable"),
                        platform::localizedFormat(QStringLiteral("CatalogueUnusableInfo"), m_unmoved->path,
                                                  m_unmoved->reason, m_unmoved->moveError)};
        // A catalogue that could not be moved aside is told by that alert;
        // a new one that failed is told below.
        failed.removeAll(QStringLiteral("files.db"));
    }
    for (qsizetype i = 0; i < m_notFiles.size(); ++i) {
        alerts << Alert{platform::localized("CatalogueCantOpen"),
                        platform::localizedFormat(QStringLiteral("CatalogueNotAFileInfo"), m_notFiles.at(i))};
        failed.removeAll(m_notFileNames.at(i));
    }
    // Without a catalogue nothing can be shown or kept: say so once.
    if (!failed.isEmpty()) {
        const QString folder = QFileInfo(QVDatabase::databasePathWithFileName(QStringLiteral("files.db"))).absolutePath();
        alerts << Alert{platform::localized("CatalogueCantOpen"),
                        platform::localizedFormat(QStringLiteral("CatalogueCantOpenInfo"),
                                                  failed.join(QStringLiteral(", ")), folder)};
    }
    return alerts;
}

QVCatalogueOpening::Alert QVCatalogueOpening::readBackAlert(const Owed& owed) const
{
    const auto counted = [](const char* one, const char* multiple, qint64 count) {
        return count == 1 ? platform::localized(one)
                          : platform::localizedFormat(QString::fromLatin1(multiple), count);
    };
    const QVCatalogueReadBack::Result read = owed.readBack.value_or(QVCatalogueReadBack::Result{});
    QStringList told;
    if (!read.given || !read.photosFound) {
        told << platform::localized("CatalogueSetAsideMarksLost");
    } else {
        const bool noneLost = read.allMarks();
        if (read.photosWithMarks > 0 && noneLost)
            told << counted("CatalogueSetAsideMarksKeptAllOne", "CatalogueSetAsideMarksKeptAll", read.photosWithMarks);
        else if (read.photosWithMarks > 0)
            told << counted("CatalogueSetAsideMarksKeptOne", "CatalogueSetAsideMarksKept", read.photosWithMarks);
        if (read.olderCopiesDiffer)
            told << platform::localized("CatalogueSetAsideMarksOlderCopies");
        if (!read.photosLost)
            told << platform::localized("CatalogueSetAsideMarksLostSome");
        else if (*read.photosLost > 0)
            told << counted("CatalogueSetAsideMarksLostOne", "CatalogueSetAsideMarksLostMultiple", *read.photosLost);
        if (read.photosPartly > 0)
            told << counted("CatalogueSetAsideMarksPartlyOne", "CatalogueSetAsideMarksPartlyMultiple", read.photosPartly);
        if (!read.waitingLost)
            told << platform::localized("CatalogueSetAsideWaitingLostSome");
        else if (*read.waitingLost > 0)
            told << counted("CatalogueSetAsideWaitingLostOne", "CatalogueSetAsideWaitingLostMultiple", *read.waitingLost);
    }
    if (read.allRoots && read.roots > 0)
        told << platform::localized("CatalogueSetAsideRootsKept");
    else if (!read.allRoots && read.roots > 0)
        told << platform::localized("CatalogueSetAsideRootsSome");
    else if (!read.allRoots)
        told << platform::localized("CatalogueSetAsideRootsLost");
    return {platform::localized("CatalogueSetAside"),
            platform::localizedFormat(QStringLiteral("CatalogueSetAsideInfo"), m_files, owed.reason, owed.keptName,
                                      told.join(QLatin1Char(' ')))};
}

void QVCatalogueOpening::recordCleanQuit(const QStringList& paths)
{
    QStringList lines;
    for (const QString& path : paths)
        if (const QString stamp = catalogueStamp(path); !stamp.isNull())
            lines << stamp;
    if (lines.isEmpty())
        return;
    const QString path = cleanQuitRecordPath(paths.first());
    // Replacing it would remove what another program put there, or write
    // through a link.
    if (!platform::RegularFile::mayReplace(path, kRecordRole, kRecordConsequence))
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    file.commit();
}
