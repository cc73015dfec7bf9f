#include "core/QVCatalogueOpening.h"

#include "core/QVCatalogueFileCheck.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseSchema.h"
#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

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
QStringList takeCleanQuitRecord(const QString& catalogue)
{
    using Kind = platform::RegularFile::Kind;
    const QString path = cleanQuitRecordPath(catalogue);
    const platform::RegularFile::Read record = platform::RegularFile::read(path, kCleanQuitRecordLimit);
    if (record.kind != Kind::Regular) {
        if (record.isOther())
            platform::RegularFile::tellLeftAlone(path, record.kind, kRecordRole, kRecordConsequence);
        return {};
    }
    QFile::remove(path);
    return QString::fromUtf8(record.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isAsClosedCleanly(const QStringList& record, const QString& path)
{
    const QString stamp = catalogueStamp(path);
    return !stamp.isNull() && record.contains(stamp);
}

} // namespace

void QVCatalogueOpening::open(const QDate& today)
{
    m_failedFiles.clear();
    m_setAside.reset();
    m_notFiles.clear();
    m_notFileNames.clear();
    // Before anything opens them: a file that cannot be used is never
    // opened, only set aside; one that could not be set aside stays shut.
    openConnections(lookAtFiles(today));
    if (m_setAside && !m_setAside->keptPath.isNull())
        startNewCatalogue();
}

QStringList QVCatalogueOpening::lookAtFiles(const QDate& today)
{
    QStringList blocked;
    const QString thumbnails = QVDatabase::databasePathWithFileName(QStringLiteral("thumbnail.db"));
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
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
    if (filesFound.outcome != Outcome::Unusable)
        return blocked;
    SetAside aside{files, filesFound.reason, {}, {}, {}};
    int error = 0;
    aside.keptPath = QVCatalogueFileCheck::setAside(files, today, &error);
    if (aside.keptPath.isNull()) {
        aside.moveError = QString::fromLocal8Bit(std::strerror(error));
        blocked << QStringLiteral("files.db");
        qCritical("The catalogue %s cannot be used (%s), and it could not be moved aside: %s.", qUtf8Printable(files),
                  qUtf8Printable(aside.reason), qUtf8Printable(aside.moveError));
    } else {
        qCritical("The catalogue %s cannot be used (%s): it was moved to %s, and a new one is started.",
                  qUtf8Printable(files), qUtf8Printable(aside.reason), qUtf8Printable(aside.keptPath));
    }
    m_setAside = aside;
    return blocked;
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

void QVCatalogueOpening::startNewCatalogue()
{
    SetAside& aside = *m_setAside;
    if (m_failedFiles.contains(QStringLiteral("files.db")))
        return;
    // The roots go into the new catalogue before the root-folder manager
    // loads them, the marks wait for the scan; the scans fill in the rest.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    aside.readBack = QVCatalogueReadBack::giveBack(aside.keptPath, *m_connections.mainFileDb, now);
    const QVCatalogueReadBack::Result& read = *aside.readBack;
    const auto count = [](const std::optional<qint64>& n) {
        return n ? QString::number(*n) : QStringLiteral("an unknown number of");
    };
    qWarning("Read back from %s: %lld root folders%s; %lld photos, %lld of them with marks, which wait for their "
             "files; %s photos could not be read; %lld waiting marks, %s more could not be read.",
             qUtf8Printable(aside.keptPath), read.roots, read.allRoots ? " (all)" : "", read.photosRead,
             read.photosWithMarks, qUtf8Printable(count(read.photosLost)), read.waitingRead,
             qUtf8Printable(count(read.waitingLost)));
    // The new catalogue's ids start again: a stored thumbnail that recorded
    // nothing of its photo would be taken for the new row of that id.
    m_connections.mainThumbDb->removeThumbnailsWithoutFileRecord();
}

QList<QVCatalogueOpening::Alert> QVCatalogueOpening::alerts() const
{
    QList<Alert> alerts;
    QStringList failed = m_failedFiles;
    if (m_setAside) {
        alerts << setAsideAlert();
        // A catalogue that could not be moved aside is told by that alert;
        // a new one that failed is told below.
        if (m_setAside->keptPath.isNull())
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

QVCatalogueOpening::Alert QVCatalogueOpening::setAsideAlert() const
{
    const SetAside& aside = *m_setAside;
    if (aside.keptPath.isNull())
        return {platform::localized("CatalogueUnusable"),
                platform::localizedFormat(QStringLiteral("CatalogueUnusableInfo"), aside.path, aside.reason,
                                          aside.moveError)};
    const auto counted = [](const char* one, const char* multiple, qint64 count) {
        return count == 1 ? platform::localized(one)
                          : platform::localizedFormat(QString::fromLatin1(multiple), count);
    };
    const QVCatalogueReadBack::Result read = aside.readBack.value_or(QVCatalogueReadBack::Result{});
    QStringList told;
    if (!aside.readBack || !read.photosFound) {
        told << platform::localized("CatalogueSetAsideMarksLost");
    } else {
        const bool noneLost = read.photosLost == 0 && read.waitingLost == 0;
        if (read.photosWithMarks > 0 && noneLost)
            told << counted("CatalogueSetAsideMarksKeptAllOne", "CatalogueSetAsideMarksKeptAll", read.photosWithMarks);
        else if (read.photosWithMarks > 0)
            told << counted("CatalogueSetAsideMarksKeptOne", "CatalogueSetAsideMarksKept", read.photosWithMarks);
        if (!read.photosLost)
            told << platform::localized("CatalogueSetAsideMarksLostSome");
        else if (*read.photosLost > 0)
            told << counted("CatalogueSetAsideMarksLostOne", "CatalogueSetAsideMarksLostMultiple", *read.photosLost);
    }
    if (read.allRoots && read.roots > 0)
        told << platform::localized("CatalogueSetAsideRootsKept");
    else if (!read.allRoots && read.roots > 0)
        told << platform::localized("CatalogueSetAsideRootsSome");
    else if (!read.allRoots)
        told << platform::localized("CatalogueSetAsideRootsLost");
    return {platform::localized("CatalogueSetAside"),
            platform::localizedFormat(QStringLiteral("CatalogueSetAsideInfo"), aside.path, aside.reason,
                                      QFileInfo(aside.keptPath).fileName(), told.join(QLatin1Char(' ')))};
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
