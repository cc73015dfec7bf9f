/*
 * Answers from a set of the catalogued file sizes, filled by the first call and shared under the
 * mutex; a failed read is remembered and not tried again.
 */
#include "scan/QVScanCataloguedSizes.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"

bool QVScanCataloguedSizes::mayHold(QVDatabase& db, qint64 size)
{
    const std::lock_guard lock(m_mutex);
    if (!m_sizes && !m_unreadable) {
        QSet<qint64> sizes;
        QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("select distinct FileSize from ImageFile"));
        while (rows.next())
            sizes.insert(rows.value(0).toLongLong());
        if (!rows.isValid() || rows.failed())
            m_unreadable = true;
        else
            m_sizes = std::move(sizes);
    }
    // `m_unreadable` comes first because `m_sizes` holds no set then.
    return m_unreadable || m_sizes->contains(size);
}
