#include "core/QVFileIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"
#include "platform/FileDescriptor.h"
#include "platform/Null.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Likeness = QVFileIdentity::Likeness;

// A photo row that may be the file's.
struct Candidate {
    qint64 fileId = 0;
    std::optional<std::pair<quint64, quint64>> identity;
    qint64 folderId = 0;
    qint64 aliasId = 0;
    QString fileName;
    qint64 fileSize = 0;
    double modificationDate = 0;
    std::optional<std::pair<quint64, quint64>> digest;
    Likeness likeness = Likeness::None;
};

std::optional<std::pair<quint64, quint64>> pairOf(const QVariant& first, const QVariant& second)
{
    if (platform::isAbsent(first) || platform::isAbsent(second))
        return std::nullopt;
    return std::make_pair(quint64(first.toLongLong()), quint64(second.toLongLong()));
}

const QString kCandidateColumns = QStringLiteral(
    "select ImageFile.Id,FileIdentity.Device,FileIdentity.Inode,ImageFile.FolderId,Folder.AliasId,"
    "ImageFile.FileName,ImageFile.FileSize,ImageFile.ModificationDate,ImageFile.MD5_1,ImageFile.MD5_2,"
    "FileIdentity.Fingerprint from ImageFile left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
    "left join Folder on Folder.Id = ImageFile.FolderId where ");

// The rows the query finds, each with how like the file it is.
void addCandidates(QVDatabase& db, const QString& condition, const QVariantList& args,
                   const platform::FileAttributes& file, const QString& name,
                   const QVFileIdentity::Search& search, QList<Candidate>& candidates)
{
    QVDatabaseResultSet rows = db.executeQuery(kCandidateColumns + condition, args);
    while (rows.next()) {
        Candidate c;
        c.fileId = rows.value(0).toLongLong();
        c.identity = pairOf(rows.value(1), rows.value(2));
        c.folderId = rows.value(3).toLongLong();
        c.aliasId = rows.value(4).toLongLong();
        c.fileName = rows.value(5).toString();
        c.fileSize = rows.value(6).toLongLong();
        c.modificationDate = platform::isAbsent(rows.value(7)) ? 0.0 : rows.value(7).toDouble();
        c.digest = pairOf(rows.value(8), rows.value(9));
        QVPhotoIdentity::Known recorded;
        recorded.fileName = c.fileName;
        recorded.fileSize = c.fileSize;
        recorded.modificationDate = c.modificationDate;
        recorded.identity = c.identity;
        if (!platform::isAbsent(rows.value(10)))
            recorded.fingerprint = rows.value(10).toLongLong();
        // What is looked for of the file: its inode, its name, its content.
        QVPhotoIdentity::Known found = QVPhotoIdentity::ofFile(search.byName ? name : QString(), file);
        if (!search.byInode)
            found.identity.reset();
        found.fingerprint = search.fingerprint;
        c.likeness = QVPhotoIdentity::likeness(recorded, found);
        if (c.likeness == Likeness::None)
            continue;
        const auto known = std::find_if(candidates.begin(), candidates.end(),
                                        [&c](const Candidate& other) { return other.fileId == c.fileId; });
        if (known == candidates.end())
            candidates.append(c);
        else if (known->likeness < c.likeness)
            *known = c;
    }
    rows.close();
}

} // namespace

qint64 QVFileIdentity::claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                                const Search& search, Likeness* likeness)
{
    const QString name = QFileInfo(path).fileName();
    QList<Candidate> candidates;
    if (search.byInode)
        addCandidates(db,
                      // ("+" keeps each search on the index of its own key.)
                      QStringLiteral("FileIdentity.Inode = ? and +ImageFile.FileSize = ? and "
                                     "+ImageFile.ModificationDate = ?"),
                      {qint64(file.inode), file.size, file.modificationDate}, file, name, search, candidates);
    if (search.byName)
        addCandidates(db,
                      QStringLiteral("ImageFile.FileSize = ? and ImageFile.ModificationDate = ? and "
                                     "ImageFile.FileName = ?"),
                      {file.size, file.modificationDate, name}, file, name, search, candidates);
    if (search.fingerprint)
        addCandidates(db, QStringLiteral("FileIdentity.Fingerprint = ? and +ImageFile.FileSize = ?"),
                      {*search.fingerprint, file.size}, file, name, search, candidates);
    // The strongest likeness first; then the file's own device and root,
    // the same name, and the newest row.
    const auto rank = [&](const Candidate& c) {
        const bool sameDevice = c.identity && c.identity->first == file.device;
        return std::make_tuple(int(c.likeness), sameDevice, c.aliasId == search.aliasId, c.fileName == name,
                               c.fileId);
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](const Candidate& a, const Candidate& b) { return rank(a) > rank(b); });

    std::optional<std::optional<std::pair<quint64, quint64>>> digest;
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (search.skip && search.skip(candidate.fileId))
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
        // The photo's own file is still at its path (or another hard link
        // of it is): this file is a copy, or that link.
        if (there.attributes && there.attributes->isRegularFile) {
            const bool recorded = candidate.identity && there.attributes->inode == candidate.identity->second
                && there.attributes->device == candidate.identity->first;
            // A row found by its name or content stays also where its path
            // holds a file of its size and time (the inodes of its volume
            // do not last).
            const bool unchanged = candidate.likeness != Likeness::Inode
                && there.attributes->size == candidate.fileSize
                && there.attributes->modificationDate == candidate.modificationDate;
            if (recorded || unchanged || there.attributes->inode == file.inode)
                continue;
        }
        const bool otherDevice = !candidate.identity || candidate.identity->first != file.device;
        if (candidate.likeness != Likeness::Inode || otherDevice) {
            const bool present = search.isRootPresent ? search.isRootPresent(candidate.aliasId)
                                                      : platform::FileAttributes::lookup(folder).exists();
            if (!present)
                continue;
        }
        if (!QVPhotoIdentity::digestAgrees(candidate.likeness, candidate.digest, path, digest))
            continue;
        if (likeness)
            *likeness = candidate.likeness;
        return candidate.fileId;
    }
    return 0;
}

qint64 QVFileIdentity::claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                                const std::function<bool(qint64)>& skip)
{
    Search search;
    search.skip = skip;
    return claimant(db, path, file, search);
}

bool QVFileIdentity::isRecordedFile(QVDatabase& db, qint64 fileId, const platform::FileAttributes& file)
{
    QVPhotoIdentity::Known recorded;
    recorded.identity = db.fileIdentityWithFileId(fileId);
    return QVPhotoIdentity::atPath(recorded, QVPhotoIdentity::ofFile(QString(), file))
        != QVPhotoIdentity::AtPath::Contested;
}

std::optional<std::pair<quint64, quint64>> QVFileIdentity::digestOfFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 chunkSize = 1 << 20;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(buffer.data(), chunkSize);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), count));
    }
    const QByteArray digest = hash.result();
    const auto half = [&digest](int offset) {
        quint64 value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | quint8(digest.at(offset + i));
        return value;
    };
    return std::make_pair(half(0), half(8));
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
