#include "core/QVFileIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "platform/FileAttributes.h"
#include "platform/FileDescriptor.h"
#include "platform/Null.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Likeness = QVFileIdentity::Likeness;
using platform::RegularFile;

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
    "FileIdentity.Fingerprint,FileIdentity.MiddleFingerprint from ImageFile "
    "left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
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
        if (!platform::isAbsent(rows.value(11)))
            recorded.middleFingerprint = rows.value(11).toLongLong();
        // What is looked for of the file: its inode, its name, its content.
        QVPhotoIdentity::Known found =
            QVPhotoIdentity::ofFile(search.byName ? name : QString(), file, search.inodesLast);
        if (!search.byInode)
            found.identity.reset();
        found.fingerprint = search.fingerprint;
        found.middleFingerprint = search.middleFingerprint;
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

// The file's fingerprint; its middle only when `withMiddle`.
std::optional<QVFileIdentity::Fingerprint> fingerprintOf(const QString& path, bool withMiddle)
{
    constexpr qint64 span = QVFileIdentity::fingerprintSpan;
    constexpr qint64 sample = QVFileIdentity::middleSpan;
    constexpr qint64 samples = QVFileIdentity::middleSamples;
    qint64 size = 0;
    const platform::FileDescriptor file = RegularFile::openSized(path, &size);
    const int fd = file.get();
    if (fd < 0)
        return std::nullopt;
    const XXH64_hash_t seed = XXH64_hash_t(size);
    QByteArray buffer(int(2 * span), Qt::Uninitialized);
    QVFileIdentity::Fingerprint fingerprint;
    if (size <= 2 * span) {
        if (!RegularFile::readAt(fd, buffer.data(), 0, size))
            return std::nullopt;
        fingerprint.ends = qint64(XXH3_64bits_withSeed(buffer.constData(), size_t(size), seed));
        return fingerprint;
    }
    // What lies between the ends: read whole when it is no more than the
    // samples, else each sample at the middle of its share of it, on a
    // page of its own (one page read each).
    const qint64 between = size - 2 * span;
    const bool sampled = withMiddle && between > samples * sample;
    const auto sampleAt = [size](int k) { return QVFileIdentity::middleSampleAt(size, k); };
    // From a disk, the reads after the first are asked for at once, so
    // that they are not waited for one by one.
    ::posix_fadvise(fd, size - span, span, POSIX_FADV_WILLNEED);
    if (sampled)
        for (int k = 0; k < samples; ++k)
            ::posix_fadvise(fd, sampleAt(k), sample, POSIX_FADV_WILLNEED);
    if (!RegularFile::readAt(fd, buffer.data(), 0, span)
        || !RegularFile::readAt(fd, buffer.data() + span, size - span, span))
        return std::nullopt;
    fingerprint.ends = qint64(XXH3_64bits_withSeed(buffer.constData(), size_t(2 * span), seed));
    if (!withMiddle)
        return fingerprint;
    qint64 length = 0;
    if (!sampled) {
        if (!RegularFile::readAt(fd, buffer.data(), span, between))
            return std::nullopt;
        length = between;
    } else {
        for (int k = 0; k < samples; ++k) {
            if (!RegularFile::readAt(fd, buffer.data() + length, sampleAt(k), sample))
                return std::nullopt;
            length += sample;
        }
    }
    fingerprint.middle = qint64(XXH3_64bits_withSeed(buffer.constData(), size_t(length), seed));
    return fingerprint;
}

} // namespace

QList<QVFileIdentity::Claim> QVFileIdentity::claimants(QVDatabase& db, const QString& path,
                                                      const platform::FileAttributes& file, const Search& search,
                                                      bool first)
{
    const QString name = QFileInfo(path).fileName();
    QList<Candidate> candidates;
    // An inode is only a place on a volume whose inodes do not last.
    if (search.byInode && search.inodesLast)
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
    // The strongest likeness first; then the file's own root, the same
    // name, and the newest row.
    const auto rank = [&](const Candidate& c) {
        return std::make_tuple(int(c.likeness), c.aliasId == search.aliasId, c.fileName == name, c.fileId);
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](const Candidate& a, const Candidate& b) { return rank(a) > rank(b); });

    QList<Claim> claims;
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
            const bool sameFile = there.attributes->inode == file.inode && there.attributes->device == file.device;
            if (recorded || unchanged || sameFile)
                continue;
        }
        if (candidate.likeness != Likeness::Inode) {
            const bool present = search.isRootPresent ? search.isRootPresent(candidate.aliasId)
                                                      : platform::FileAttributes::lookup(folder).exists();
            if (!present)
                continue;
        }
        if (!QVPhotoIdentity::digestAgrees(candidate.likeness, candidate.digest, path, digest))
            continue;
        claims.append({candidate.fileId, candidate.folderId, candidate.likeness});
        if (first)
            break;
    }
    return claims;
}

qint64 QVFileIdentity::claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                                const Search& search, Likeness* likeness)
{
    const QList<Claim> claims = claimants(db, path, file, search, true);
    if (claims.isEmpty())
        return 0;
    if (likeness)
        *likeness = claims.first().likeness;
    return claims.first().fileId;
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
    const platform::FileDescriptor file = RegularFile::open(path);
    if (file.get() < 0)
        return std::nullopt;
    constexpr qint64 chunkSize = 1 << 20;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), size_t(chunkSize));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(count)));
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

std::optional<QVFileIdentity::Fingerprint> QVFileIdentity::fingerprintsOfFile(const QString& path)
{
    return fingerprintOf(path, true);
}

std::optional<qint64> QVFileIdentity::fingerprintOfFile(const QString& path)
{
    const std::optional<Fingerprint> fingerprint = fingerprintOf(path, false);
    return fingerprint ? std::optional<qint64>(fingerprint->ends) : std::nullopt;
}
