#include "core/QVDatabaseHandle.h"

#include "platform/Null.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Idle statements kept per connection; the scan's inserts use a few dozen
// distinct texts, commands a handful more.
constexpr int kMaxCachedStatements = 128;

bool bindOne(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (platform::isAbsent(value))
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned 64-bit values (the digest halves) keep their bit pattern.
        return sqlite3_bind_int64(statement, index,
                                  static_cast<sqlite3_int64>(value.toULongLong())) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
    case QMetaType::QDateTime:
        return sqlite3_bind_double(statement, index,
                                   static_cast<double>(value.toDateTime().toMSecsSinceEpoch())
                                       / 1000.0) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull())
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
        return sqlite3_bind_blob64(statement, index, bytes.constData(),
                                   static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QByteArray json = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
        return sqlite3_bind_text64(statement, index, json.constData(),
                                   static_cast<sqlite3_uint64>(json.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    case QMetaType::QString:
        // A null text is none, stored as NULL; an empty text stays a text.
        if (value.toString().isNull())
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
        [[fallthrough]];
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(),
                                   static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    }
}

} // namespace

QVDatabaseHandle::~QVDatabaseHandle()
{
    close();
}

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How many connections with a bounded wait wait for each file now.
struct WaitingConnections {
    std::mutex mutex;
    QHash<QString, int> counts;
};

WaitingConnections& waitingConnections()
{
    static WaitingConnections* waiting = new WaitingConnections; // used until the program ends
    return *waiting;
}

} // namespace

int QVDatabaseHandle::busyHandler(void* context, int tries)
{
    auto* handle = static_cast<QVDatabaseHandle*>(context);
    if (tries == 0) {
        handle->m_waitStartMs = steadyMs();
        if (handle->m_busyTimeoutMs > 0 && !handle->m_countedWait) {
            handle->m_countedWait = true;
            const std::lock_guard lock(waitingConnections().mutex);
            ++waitingConnections().counts[handle->m_path];
        }
    }
    // A bounded connection gives up once its time is over: the statement
    // fails and the caller writes nothing.
    if (handle->m_busyTimeoutMs > 0 && steadyMs() - handle->m_waitStartMs >= handle->m_busyTimeoutMs)
        return 0;
    // Sleep between tries instead of spinning, so a waiting connection leaves
    // the processor to the one that holds the file.
    const auto pause = tries < 20 ? std::chrono::microseconds(100) : std::chrono::microseconds(1000);
    std::this_thread::sleep_for(pause);
    return 1;
}

void QVDatabaseHandle::endBusyWait()
{
    if (!m_countedWait)
        return;
    m_countedWait = false;
    const std::lock_guard lock(waitingConnections().mutex);
    if (--waitingConnections().counts[m_path] <= 0)
        waitingConnections().counts.remove(m_path);
}

bool QVDatabaseHandle::hasWaitingBoundedConnection(const QString& path)
{
    const std::lock_guard lock(waitingConnections().mutex);
    return waitingConnections().counts.value(path) > 0;
}

bool QVDatabaseHandle::open(const QString& path, bool writeAheadLog, bool oneThread)
{
    close();
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (oneThread ? SQLITE_OPEN_NOMUTEX : 0);
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    m_path = path;
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &QVDatabaseHandle::busyHandler, this);
    // A deleted row is overwritten, as some builds of SQLite do by default
    // and others not: left on a free page, it would be read as a live one
    // by a read-back of the file's pages, a deleted photo's marks with it.
    sqlite3_exec(m_db, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr);
    if (writeAheadLog) {
        // The journal mode is kept in the file; switching needs the file for
        // a moment, which the busy handler waits for.
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        endBusyWait();
    }
    return true;
}

void QVDatabaseHandle::close()
{
    endBusyWait();
    for (sqlite3_stmt* statement : std::as_const(m_idle))
        sqlite3_finalize(statement);
    m_idle.clear();
    if (m_db) {
        // Statements still held by open result sets keep the handle alive
        // until they are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3_stmt* QVDatabaseHandle::acquire(const QString& sql)
{
    if (!m_db)
        return nullptr;
    if (sqlite3_stmt* cached = m_idle.take(sql))
        return cached;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, text.constData(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void QVDatabaseHandle::release(sqlite3_stmt* statement, const QString& sql)
{
    if (!statement)
        return;
    const bool reusable = m_db && sqlite3_db_handle(statement) == m_db && !m_idle.contains(sql)
        && m_idle.size() < kMaxCachedStatements;
    if (!reusable) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_idle.insert(sql, statement);
}

bool QVDatabaseHandle::bindAll(sqlite3_stmt* statement, const QVariantList& args)
{
    if (sqlite3_bind_parameter_count(statement) != args.size())
        return false;
    for (int i = 0; i < args.size(); ++i)
        if (!bindOne(statement, i + 1, args.at(i)))
            return false;
    return true;
}

QVariant QVDatabaseHandle::columnValue(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        QString value = QString::fromUtf8(text, size);
        if (value.isNull())
            value = QStringLiteral(""); // an empty text is not none
        return QVariant(value);
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        return QVariant(size > 0 ? QByteArray(data, size) : QByteArray(""));
    }
    default:
        return platform::null();
    }
}
