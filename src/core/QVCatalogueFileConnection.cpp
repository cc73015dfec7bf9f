#include "core/QVCatalogueFileConnection.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace {

bool isFileWithBytes(const QString& path)
{
    return platform::RegularFile::kindOf(path) == platform::RegularFile::Kind::Regular && QFileInfo(path).size() > 0;
}

// How the file is opened for reading alone, so that nothing beside it is
// made or changed either. Without a log or journal that holds anything, the
// file is all there is: it is read as it is, and SQLite makes no log and no
// shared memory for it. Beside a log, shared memory that is there is only
// read (SQLite keeps its index of the log in memory of its own); without
// any, SQLite makes one, which changes neither the file nor its log.
QByteArray readOnlyUri(const QString& path)
{
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!isFileWithBytes(path + QStringLiteral("-wal")) && !isFileWithBytes(path + QStringLiteral("-journal")))
        uri.setQuery(QStringLiteral("immutable=1"));
    else if (platform::RegularFile::kindOf(path + QStringLiteral("-shm")) == platform::RegularFile::Kind::Regular)
        uri.setQuery(QStringLiteral("readonly_shm=1"));
    return uri.toEncoded();
}

} // namespace

QVCatalogueFileConnection::QVCatalogueFileConnection(const QString& path, Access access)
{
    if (access == Access::ReadWrite) {
        // Read and written (so that an interrupted transaction is rolled
        // back as any connection would).
        m_openResult = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    } else {
        m_openResult = sqlite3_open_v2(readOnlyUri(path).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                       nullptr);
    }
    if (m_db) {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Another program holding the file is waited for a while, never
        // for good: start-up goes on and opening the file tells the rest.
        sqlite3_busy_timeout(m_db, 5000);
    }
}

QVCatalogueFileConnection::~QVCatalogueFileConnection() { sqlite3_close_v2(m_db); }

void QVCatalogueFileConnection::stopWhen(const std::function<bool()>* cancelled) const
{
    if (!cancelled) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_progress_handler(
        m_db, 4096, [](void* context) { return (*static_cast<const std::function<bool()>*>(context))() ? 1 : 0; },
        const_cast<std::function<bool()>*>(cancelled));
}

int QVCatalogueFileConnection::eachRow(const QString& sql, const std::function<void(sqlite3_stmt*)>& row,
                                       const QVariantList& args) const
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < args.size(); ++i) {
        const QVariant& arg = args.at(i);
        switch (arg.metaType().id()) {
        case QMetaType::Double:
            rc = sqlite3_bind_double(statement, i + 1, arg.toDouble());
            break;
        case QMetaType::QString: {
            const QByteArray bound = arg.toString().toUtf8();
            rc = sqlite3_bind_text(statement, i + 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            rc = sqlite3_bind_int64(statement, i + 1, arg.toLongLong());
            break;
        }
    }
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
    }
    sqlite3_finalize(statement);
    return rc;
}

int QVCatalogueFileConnection::eachText(const QString& sql, const std::function<void(const QString&)>& row,
                                        const QVariantList& args) const
{
    return eachRow(
        sql,
        [&](sqlite3_stmt* statement) {
            row(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        },
        args);
}

QVariant QVCatalogueFileConnection::value(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                                 sqlite3_column_bytes(statement, index));
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(statement, index);
        return QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, index));
    }
    default:
        return {};
    }
}
