#pragma once

#include <QByteArray>
#include <QList>

#include <map>

namespace larkspin::test {

// A little-endian TIFF made in memory, for the EXIF blocks of generated
// photos and for raw-like test files: directories of tagged values, links to
// child directories and blobs of data placed after them.
class TestTiff {
public:
    // Field types.
    static constexpr quint16 kByte = 1;
    static constexpr quint16 kAscii = 2;
    static constexpr quint16 kShort = 3;
    static constexpr quint16 kLong = 4;
    static constexpr quint16 kRational = 5;

    // A new directory; the first made is IFD0. Directories link to others
    // through pointer() and chain().
    int addIfd();

    void setAscii(int ifd, quint16 tag, const QByteArray& text);
    void setShorts(int ifd, quint16 tag, const QList<quint16>& values);
    void setLongs(int ifd, quint16 tag, const QList<quint32>& values);
    void setBytes(int ifd, quint16 tag, const QByteArray& values);
    void setRational(int ifd, quint16 tag, quint32 numerator, quint32 denominator);
    // `offsetTag` holds where `data` lies in the file and `lengthTag` (when
    // not 0) its size, as StripOffsets/StripByteCounts or the EXIF
    // thumbnail's JPEGInterchangeFormat/Length do.
    void setData(int ifd, quint16 offsetTag, quint16 lengthTag, const QByteArray& data);
    // `tag` holds the offset of directory `child` (ExifIFD 0x8769, SubIFDs
    // 0x014a).
    void setPointer(int ifd, quint16 tag, int child);
    // Directory `next` follows `ifd` in the chain (IFD0 to IFD1).
    void chain(int ifd, int next);

    QByteArray bytes() const;

private:
    enum class Kind { Value, Data, Pointer };
    struct Entry {
        quint16 type = kByte;
        quint32 count = 0;
        QByteArray value; // little-endian
        Kind kind = Kind::Value;
        int child = -1;         // Pointer
        quint16 lengthTag = 0;  // Data
    };
    struct Ifd {
        std::map<quint16, Entry> entries;
        int next = -1;
    };
    void set(int ifd, quint16 tag, Entry entry);

    QList<Ifd> m_ifds;
    QList<QByteArray> m_blobs;
};

} // namespace larkspin::test
