#pragma once

#include <QString>

#include <optional>

// What tells a photo file's picture again after its metadata was rewritten:
// a fingerprint of its image data alone, the part of the file that an edit
// of its tags, rating, keywords or dates leaves byte for byte as it was,
// even where the edit wrote the file anew (another inode, size and time) or
// moved the image data elsewhere in it. Two files with one fingerprint show
// the same picture (but for what lies between the samples of a large one);
// another picture, even one pixel apart, has another.
//
// The image data (the region) by the file's type, told by its first bytes:
// - JPEG: from the first start-of-scan marker to the end of the file.
// - PNG: the data of its IDAT chunks, one after the other in file order (up
//   to IEND); every other chunk, before or after them, is left out.
// - TIFF (classic, either byte order): the strips of IFD0 (StripOffsets and
//   StripByteCounts), else its tiles (TileOffsets and TileByteCounts), one
//   after the other in the order the tags give, wherever they lie.
// Any other type, a file whose structure is malformed or runs past its end,
// and one whose region is empty, has none.
//
// The fingerprint is XXH3 (64 bits) seeded with the region's length L, of
// the whole region when L <= `wholeLimit`; else of its first
// QVFileIdentity::fingerprintSpan bytes, then its QVFileIdentity::
// middleSamples samples of QVFileIdentity::middleSpan bytes, sample k at
// QVFileIdentity::middleSampleAt(L, k) in the region, then its last
// fingerprintSpan bytes. A region of several parts is taken as one run of
// bytes. So the cost is about the same for a photo of any size: for a camera
// JPEG, its segments' headers and 160 KiB of its scan.
//
// Pure and any thread.
class QVPictureFingerprint {
public:
    // The fingerprint of the file at `path`: none when it is not a regular
    // file (a link is not followed, and a FIFO or device is neither read
    // nor waited on), cannot be read, or has no image data by the rules
    // above.
    static std::optional<qint64> ofFile(const QString& path);
    // The same of the file open at `fd`, taken to hold `size` bytes:
    // nothing past them is read, and where the file holds fewer, a read
    // that comes up short gives none (bytes never read, such as a PNG's
    // last CRC, are not looked for). It reads with pread only, so the
    // descriptor's file offset stays where it was.
    static std::optional<qint64> ofOpenFile(int fd, qint64 size);

    // Regions up to this length are hashed whole.
    static constexpr qint64 wholeLimit = 256 * 1024;
    // The bounds of a walk through a file's structure: markers (and fill
    // bytes) of a JPEG before its scan, chunks of a PNG (a large image
    // written in 8 KiB IDAT chunks has many), entries of a TIFF's strip or
    // tile arrays.
    static constexpr int maxJpegMarkers = 4096;
    static constexpr int maxPngChunks = 1 << 18;
    static constexpr qint64 maxTiffParts = 1000000;
};
