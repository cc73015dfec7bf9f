#include "core/QVFileIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"
#include "platform/FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<qint64> QVFileIdentity::fingerprintOfFile(const QString& path)
{
    // Neither a link's target nor a FIFO is read: a photo is a regular file.
    const platform::FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const qint64 size = info.st_size;
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset_withSeed(state.get(), XXH64_hash_t(size)) == XXH_ERROR)
        return std::nullopt;
    QByteArray buffer(int(2 * fingerprintSpan), Qt::Uninitialized);
    // Reads `length` bytes at `offset` into the hash; false on a short read.
    const auto hashSpan = [&](qint64 offset, qint64 length) {
        qint64 done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd, buffer.data() + done, size_t(length - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        return XXH3_64bits_update(state.get(), buffer.constData(), size_t(length)) != XXH_ERROR;
    };
    const bool read = size <= 2 * fingerprintSpan
        ? hashSpan(0, size)
        : hashSpan(0, fingerprintSpan) && hashSpan(size - fingerprintSpan, fingerprintSpan);
    if (!read)
        return std::nullopt;
    return qint64(XXH3_64bits_digest(state.get()));
}
