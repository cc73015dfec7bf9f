/*
 * Reads files to tell their content apart and looks up which photo row recorded a given file. The
 * two fingerprint calls share fingerprintOf, which hashes the ends and, on request, the middle
 * through one reused buffer; digestOfFile streams the whole file instead. claimant finds rows by
 * inode and then rules out those whose own path still holds the file, while isRecordedFile checks
 * one known row. A failed open or read gives no value, not a partial hash.
 */
#include "core/QVFileIdentity.h"

#include "core/QVDatabase.h"
#include "platform/FileAttributes.h"
#include "platform/FileDescriptor.h"
#include "platform/Null.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

using platform::RegularFile;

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
    // The size goes into the hash as its seed, so files of different length whose sampled bytes
    // agree still get different values in practice.
    const XXH64_hash_t seed = XXH64_hash_t(size);
    QByteArray buffer(int(2 * span), Qt::Uninitialized);
    QVFileIdentity::Fingerprint fingerprint;
    // Up to 131072 bytes the two ends would meet or overlap, so the file is hashed whole and its
    // middle stays unset.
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
    // Eight samples of 4096 bytes make 32768, so sampling starts only above a size of 163840
    // bytes; up to there the middle is read whole and fits the buffer.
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
    // The buffer can be filled anew from its start, because the hash of the ends is already taken.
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

qint64 QVFileIdentity::claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                                const std::function<bool(qint64)>& skip)
{
    const QVPhotoIdentity::Known found = QVPhotoIdentity::ofFile(QFileInfo(path).fileName(), file);
    // The unary plus keeps SQLite from using an index on Device, so the search goes by Inode.
    const std::optional<QList<QVPhotoIdentity::RowOf>> rows = QVPhotoIdentity::ofRows(
        db, QStringLiteral("FileIdentity.Inode = ? and +FileIdentity.Device = ?"),
        {qint64(file.inode), qint64(file.device)});
    // A failed query is treated like one without rows, so the answer is then 0 too.
    for (const QVPhotoIdentity::RowOf& row : rows.value_or(QList<QVPhotoIdentity::RowOf>())) {
        if ((skip && skip(row.fileId)) || !QVPhotoIdentity::sameFile(row.recorded, found))
            continue;
        const QString folder = db.pathOfFolderId(row.folderId);
        const QString own = folder.isEmpty() ? QString() : QDir(folder).filePath(row.recorded.fileName);
        if (own.isEmpty() || own == path)
            continue;
        // The row's own path still holds its file (another hard link of it):
        // this is that link, not the photo moved.
        const platform::FileAttributes::Lookup there = platform::FileAttributes::lookup(own);
        // A path that cannot be looked up proves nothing about the file there, so its row is
        // passed over as well. A row whose path is plainly gone or holds another inode goes on to
        // be the claimant.
        if (there.isUnavailable()
            || (there.attributes && QVPhotoIdentity::sameInode(row.recorded, QVPhotoIdentity::ofFile(row.recorded.fileName, *there.attributes))))
            continue;
        return row.fileId;
    }
    return 0;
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
        // A signal interrupted the read before any byte came; the loop asks again.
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
        // Walks from the highest byte down, so the first byte of the half ends up lowest: bytes 01
        // 02 followed by six zeros give 0x0201.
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
