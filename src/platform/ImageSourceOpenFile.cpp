/*
 * Lets nested readers of one path on a thread share a descriptor and its first bytes. Objects that
 * open a file form a thread-local chain through m_previous; one made for a path already in it only
 * points at that holder and works through it. Objects must go in the reverse order of their
 * making, as the destructor puts the previous head of the chain back.
 */
#include "platform/ImageSourceOpenFile.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

thread_local ImageSourceOpenFile* t_innermost = nullptr;

constexpr qint64 kPage = 4096;
// The head grows by at least this much a read: the first read (512 bytes
// to tell the type) brings in what most photos' headers and metadata take.
constexpr qint64 kHeadStep = 16 * 1024;

// The open file read from a position of its own.
class OpenFileDevice final : public QIODevice {
public:
    explicit OpenFileDevice(ImageSourceOpenFile& file) : m_file(file) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 length = std::min(maxSize, m_file.size() - pos());
        return length <= 0 ? 0 : m_file.read(pos(), data, length);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ImageSourceOpenFile& m_file;
};

} // namespace

ImageSourceOpenFile::ImageSourceOpenFile(const QString& path, Reads reads)
    : m_path(path)
{
    // A borrower opens nothing and ignores `reads`: the holder's choice stands.
    if (ImageSourceOpenFile* outer = forPath(path)) {
        m_outer = outer;
        return;
    }
    m_file = RegularFile::openFollowing(path, &m_size);
    if (m_file.isValid() && reads == Reads::Parts)
        RegularFile::adviseReadsInParts(m_file.get());
    // Linked even when opening failed, so later objects for the path meet the same failure instead
    // of trying again.
    m_previous = t_innermost;
    t_innermost = this;
}

ImageSourceOpenFile::~ImageSourceOpenFile()
{
    if (!m_outer)
        t_innermost = m_previous;
}

ImageSourceOpenFile* ImageSourceOpenFile::forPath(const QString& path)
{
    // Paths are compared as text, so two spellings of one file are opened separately.
    for (ImageSourceOpenFile* file = t_innermost; file; file = file->m_previous)
        if (file->m_path == path)
            return file;
    return nullptr;
}

qint64 ImageSourceOpenFile::read(qint64 offset, char* into, qint64 length)
{
    ImageSourceOpenFile& file = holder();
    if (!file.m_file.isValid() || offset < 0 || length < 0)
        return -1;
    if (length == 0 || offset >= file.m_size)
        return 0;
    QByteArray& head = file.m_head;
    const qint64 end = std::min(offset + length, file.m_size);
    // What runs on from the head is read into it, to the end of a page.
    if (offset <= head.size() && end > head.size() && end <= headLimit) {
        // A first read of 512 bytes fetches 16384; then 1000 bytes at 16000 end at 17000 and grow
        // the head to 32768, if the file is that long.
        const qint64 from = head.size();
        const qint64 to =
            std::min({(std::max(end, from + kHeadStep) + kPage - 1) / kPage * kPage, file.m_size, headLimit});
        head.resize(to);
        const qint64 got = RegularFile::readSomeAt(file.m_file.get(), head.data() + from, from, to - from);
        // Cut back to what arrived, since the head's size marks where its valid bytes end.
        head.resize(from + std::max<qint64>(got, 0));
        if (got < 0)
            return -1;
    }
    if (end <= head.size()) {
        const qint64 count = std::max<qint64>(end - offset, 0);
        std::memcpy(into, head.constData() + offset, size_t(count));
        return count;
    }
    // Reads past the limit, beyond a gap after the head, or after a short growth go to the file
    // directly.
    return RegularFile::readSomeAt(file.m_file.get(), into, offset, length);
}

QByteArray ImageSourceOpenFile::head(qint64 length)
{
    QByteArray bytes(qsizetype(std::clamp<qint64>(length, 0, std::max<qint64>(size(), 0))), Qt::Uninitialized);
    const qint64 got = read(0, bytes.data(), bytes.size());
    bytes.truncate(qsizetype(std::max<qint64>(got, 0)));
    return bytes;
}

std::unique_ptr<QIODevice> ImageSourceOpenFile::device()
{
    // Bound to the holder, which keeps the bytes and the size.
    auto device = std::make_unique<OpenFileDevice>(holder());
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

} // namespace platform
