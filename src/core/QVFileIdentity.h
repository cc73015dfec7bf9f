#pragma once

#include "core/QVPhotoIdentity.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QVDatabase;

namespace platform {
struct FileAttributes;
}

// What tells a photo's file again: the catalogue's "FileIdentity" table
// (device, inode, birth time, content fingerprint, picture) and the reads
// of a file that make them. Which row a file is, is the settlement's to
// say (QVPhotoSettlement); this only looks rows up.
class QVFileIdentity {
public:
    // The photo row that recorded `file`, found at `path`, by its device,
    // inode and birth time (where both know one), with its size and time,
    // whose own path no longer holds that file (the file moved here); 0 for
    // none. `skip` passes rows over.
    static qint64 claimant(QVDatabase& db, const QString& path, const platform::FileAttributes& file,
                           const std::function<bool(qint64)>& skip = {});

    // Whether the file at the path a photo row names is the one the row
    // records: no identity recorded (rows of older files), or the same
    // inode on any device.
    static bool isRecordedFile(QVDatabase& db, qint64 fileId, const platform::FileAttributes& file);

    // What tells a file's content again without reading it whole.
    struct Fingerprint {
        // XXH3 (64 bits) of its first and last `fingerprintSpan` bytes (the
        // whole of a smaller file) seeded with its size: "Fingerprint" of
        // the catalogue, the value its lookups go by.
        qint64 ends = 0;
        // XXH3 of `middleSamples` spans of `middleSpan` bytes spread evenly
        // between the two ends (all of what lies between when that is
        // less), seeded with the size: it tells apart files that differ only
        // there (scans with even borders, uncompressed images of one size).
        // None for a file the ends hold whole. "MiddleFingerprint".
        std::optional<qint64> middle;
    };
    // The fingerprint of the file at `path`: a few reads, so a photo of any
    // size costs about the same; none when the file is not a regular file
    // or cannot be read. Neither a link nor a FIFO is opened. Any thread.
    static std::optional<Fingerprint> fingerprintsOfFile(const QString& path);
    // Its ends alone, as the catalogue stores them in "Fingerprint".
    static std::optional<qint64> fingerprintOfFile(const QString& path);
    static constexpr qint64 fingerprintSpan = 64 * 1024;
    static constexpr int middleSamples = 8;
    static constexpr qint64 middleSpan = 4 * 1024;
    // Where middle sample `k` (0 to middleSamples - 1) of a run of `size`
    // bytes (more than its two ends and the samples) begins: at the middle
    // of its share of what lies between the ends, rounded down to a
    // multiple of `middleSpan`.
    static constexpr qint64 middleSampleAt(qint64 size, int k)
    {
        const qint64 between = size - 2 * fingerprintSpan;
        return (fingerprintSpan + (between - middleSpan) * (2 * k + 1) / (2 * middleSamples)) / middleSpan
            * middleSpan;
    }
    // Whether the middles of two files whose ends agree do not tell them
    // apart: the same, or one of them not known (fingerprints recorded
    // before the middle was sampled, a small file).
    static bool middlesAgree(const std::optional<qint64>& a, const std::optional<qint64>& b)
    {
        return !a || !b || *a == *b;
    }

    // The MD5 digest of the whole file, as two little-endian halves (how
    // "ImageFile" stores it in MD5_1 and MD5_2); none when it cannot be read
    // or is not a regular file (a link is not followed, a FIFO not waited
    // on). It reads the whole file: callers make it before a write
    // transaction begins, and only where a stored digest asks for it.
    static std::optional<std::pair<quint64, quint64>> digestOfFile(const QString& path);

};
