#include "core/QVFileIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"

#include <QDir>

#include <algorithm>

namespace {

struct Candidate {
    qint64 fileId = 0;
    quint64 device = 0;
    qint64 folderId = 0;
    QString fileName;
};

} // namespace

qint64 QVFileIdentity::claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                                const std::function<bool(qint64)>& skip)
{
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select FileIdentity.FileId,FileIdentity.Device,ImageFile.FolderId,ImageFile.FileName "
                       "from FileIdentity join ImageFile on ImageFile.Id = FileIdentity.FileId "
                       "where FileIdentity.Inode = ? and ImageFile.FileSize = ? and ImageFile.ModificationDate = ?"),
        {qint64(file.inode), file.size, file.modificationDate});
    QList<Candidate> candidates;
    while (rows.next())
        candidates.append({rows.value(0).toLongLong(), quint64(rows.value(1).toLongLong()),
                           rows.value(2).toLongLong(), rows.value(3).toString()});
    rows.close();
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&file](const Candidate& c) { return c.device == file.device; });
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (skip && skip(candidate.fileId))
            continue;
        const QString folder = db.pathOfFolderId(candidate.folderId);
        if (folder.isEmpty())
            continue;
        const QString own = QDir(folder).filePath(candidate.fileName);
        if (own == path)
            continue;
        const platform::FileAttributes::Lookup there = platform::FileAttributes::lookup(own);
        // A path that cannot be looked at now may still hold the photo.
        if (there.isUnavailable())
            continue;
        if (there.attributes && there.attributes->inode == file.inode && there.attributes->device == file.device)
            continue;
        if (candidate.device != file.device && !platform::FileAttributes::lookup(folder).exists())
            continue;
        return candidate.fileId;
    }
    return 0;
}

bool QVFileIdentity::isRecordedFile(QVDatabase& db, qint64 fileId, const platform::FileAttributes& file)
{
    const std::optional<std::pair<quint64, quint64>> stored = db.fileIdentityWithFileId(fileId);
    return !stored || stored->second == file.inode;
}
