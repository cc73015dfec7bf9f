#pragma once

// Helpers of the disk-pass tests: a bounded run of an operation (a walk that
// hangs fails the test instead of holding it), edits that log their runs,
// and the catalogued paths of a root folder.

#include "QVScanTestSupport.h"

#include "core/QVDatabaseResultSet.h"
#include "scan/QVScanAttachOperation.h"

#include <QThread>

#include <chrono>

namespace disktest {

using scantest::LoggingEdit;

class DiskPassFixture : public scantest::ScanFixture {
protected:
    // Runs `operation` on the scan queue; false (and the operation
    // cancelled) when it has not finished within `seconds`. Then waits for
    // the thumbnail builds it queued.
    bool runWithin(const std::shared_ptr<platform::Operation>& operation, int seconds = 20)
    {
        scanQueue->addOperation(operation);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!operation->isFinished()) {
            if (std::chrono::steady_clock::now() > end) {
                operation->cancel();
                return false;
            }
            QThread::msleep(5);
        }
        buildQueue->waitUntilAllOperationsAreFinished();
        return true;
    }

    void queueEdit(const std::shared_ptr<QVScanAttachOperation>& edit)
    {
        attachList->append(edit);
    }

    // A scan dictionary whose last publication lies far ahead, so that no
    // batch is inserted for the time that passes while a walk runs.
    QVariantMap dictionaryWithoutTimedBatches(const QVariantList& groupTypes = {5}) const
    {
        QVariantMap d = scanDictionary(groupTypes);
        d.insert(QStringLiteral("PushImageFileItemTime"),
                 QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVScanContext::now() + 1e6)));
        return d;
    }

    // "relative/path/name" of every catalogued photo of the root, sorted.
    QStringList cataloguedPaths(qint64 root)
    {
        QStringList paths;
        QVDatabaseResultSet rows = db->executeQuery(
            QStringLiteral("select b.RelativePath, a.FileName from ImageFile as a, Folder as b "
                           "where a.FolderId = b.Id and b.AliasId = ?"),
            {root});
        while (rows.next()) {
            const QString folder = rows.value(0).toString();
            paths << (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + rows.value(1).toString();
        }
        rows.close();
        paths.sort();
        return paths;
    }
};

} // namespace disktest
