#pragma once

#include <QMetaType>
#include <QSet>

#include <memory>
#include <mutex>
#include <optional>

class QVDatabase;

// The file sizes of the photos catalogued when a scan first looks for a
// new file's earlier row: a row a new file may be (moved, renamed, saved
// anew elsewhere) has the file's size, so a file of a size no row has
// needs no look in the catalogue. Rows the scan adds itself are not among
// them: their files are where they were found, so none is another file's
// earlier row. Read once a scan, on its first new file. Any thread.
class QVScanCataloguedSizes {
public:
    // Whether some photo of the catalogue has a file of `size` (YES when
    // the sizes cannot be read).
    bool mayHold(QVDatabase& db, qint64 size);

private:
    std::mutex m_mutex;
    std::optional<QSet<qint64>> m_sizes;
    bool m_unreadable = false;
};

Q_DECLARE_METATYPE(std::shared_ptr<QVScanCataloguedSizes>)
