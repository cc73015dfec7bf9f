/*
 * Turns the requests and answers of an image reader into messages on an ImageReaderChannel and
 * back. A message is a Header and a QDataStream body; a large body, and an image's pixels, travel
 * beside it as sealed memfds. Sending encodes the fields and goes through sendMessage(); receiving
 * goes through receiveMessage(), which checks the header, sizes and seals before a field is
 * decoded. The two directions share no description of the layout, so each receive must read the
 * fields in the order its send writes them. Whatever does not fit is answered with Result::Failed.
 */
#include "platform/ImageReaderProtocol.h"

#include "platform/FileDescriptor.h"
#include "platform/ImageReaderChannel.h"
#include "platform/ImageSourcePixels.h"
#include "platform/VariantCodec.h"

#include <QColorSpace>
#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Call = ImageReaderProtocol::Call;
using Result = ImageReaderProtocol::Result;

constexpr quint32 kMagic = 0x4c4b5231; // "LKR1"
// Pinned so that both ends lay out Qt types alike, even when the Qt in use is newer.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
// Bodies up to this size travel inside the datagram.
constexpr qsizetype kInlineLimit = 48 * 1024;
// The largest body and pixel buffer accepted (8 bytes a pixel at the
// layer's pixel bound).
constexpr quint64 kMaxBody = quint64(256) << 20;
constexpr quint64 kMaxPixelBytes = quint64(ImageSourcePixels::maxPixels) * 8;
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Bits of Header::flags, one for each memfd that comes with the message. With both set, the body's
// descriptor comes first and the pixels' second.
enum Flag : quint32 { BodyInFd = 1, HasPixels = 2 };

// Copied as raw memory, 24 bytes without padding, so both ends need the same layout. bodySize
// counts the body wherever it travels; pixelSize is 0 exactly when HasPixels is not set.
struct Header {
    quint32 magic;
    quint32 flags;
    quint64 bodySize;
    quint64 pixelSize;
};

// A memfd holding `size` bytes of `data`, sealed against any change.
FileDescriptor sealedMemory(const void* data, quint64 size)
{
    FileDescriptor fd(::memfd_create("larkspin-reader", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    quint64 written = 0;
    // A write may take only part of the bytes, so it goes on from where the last one ended; an
    // interrupted one is tried again.
    while (written < size) {
        const ssize_t n = ::write(fd.get(), bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        written += quint64(n);
    }
    // Sealing comes last, since F_SEAL_WRITE would refuse the writes above.
    if (::fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0)
        return {};
    return fd;
}

// Whether `fd` is a memfd that can no longer shrink or change and holds at
// least `size` bytes.
bool holdsSealed(int fd, quint64 size)
{
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat status {};
    // F_GET_SEALS fails on descriptors that cannot carry seals, which leaves `seals` negative. The
    // shrink seal matters because touching a mapping past a shortened file's end raises SIGBUS,
    // the write seal because the bytes must not change once checked. Growing does no harm, so that
    // seal is not asked for.
    return seals >= 0 && (unsigned(seals) & (F_SEAL_SHRINK | F_SEAL_WRITE)) == (F_SEAL_SHRINK | F_SEAL_WRITE)
        && ::fstat(fd, &status) == 0 && quint64(status.st_size) >= size;
}

Result sendMessage(ImageReaderChannel& channel, const QByteArray& body, const void* pixels = nullptr,
                   quint64 pixelSize = 0)
{
    Header header{kMagic, 0, quint64(body.size()), pixelSize};
    FileDescriptor bodyFd;
    FileDescriptor pixelFd;
    iovec parts[2] = {{&header, sizeof header}, {const_cast<char*>(body.constData()), size_t(body.size())}};
    int partCount = 2;
    // A body of 49152 bytes still goes inline; one of 49153 goes into a memfd, and the datagram
    // then holds the header alone.
    if (body.size() > kInlineLimit) {
        bodyFd = sealedMemory(body.constData(), quint64(body.size()));
        if (!bodyFd.isValid())
            return Result::Failed;
        header.flags |= BodyInFd;
        partCount = 1;
    }
    // Pixels use a memfd whatever their size, so that the receiver can map them instead of copying
    // them.
    if (pixelSize > 0) {
        pixelFd = sealedMemory(pixels, pixelSize);
        if (!pixelFd.isValid())
            return Result::Failed;
        header.flags |= HasPixels;
    }
    int fds[2];
    int fdCount = 0;
    // Body before pixels: receiveMessage() takes the first descriptor for the body and the last
    // for the pixels.
    for (const FileDescriptor* fd : {&bodyFd, &pixelFd})
        if (fd->isValid())
            fds[fdCount++] = fd->get();
    return channel.send(parts, partCount, fds, fdCount);
}

// Receives one message: its body and the memfd of its pixels, if any.
Result receiveMessage(ImageReaderChannel& channel, int timeoutMs, int spinMicroseconds, QByteArray* body,
                      FileDescriptor* pixels, quint64* pixelSize)
{
    // Each thread keeps its datagram buffer: a message is copied out of it.
    thread_local QByteArray buffer;
    std::vector<FileDescriptor> fds;
    if (const Result received = channel.receive(timeoutMs, spinMicroseconds, &buffer, &fds);
        received != Result::Done)
        return received;
    Header header;
    if (size_t(buffer.size()) < sizeof header)
        return Result::Failed;
    // Copied out, since the buffer's bytes need not be aligned for a Header.
    std::memcpy(&header, buffer.constData(), sizeof header);
    const bool bodyInFd = header.flags & BodyInFd;
    const bool hasPixels = header.flags & HasPixels;
    // Flags, sizes and descriptors must agree: both flags set need exactly two descriptors, none
    // set needs none. An unknown flag is refused too. Bounding bodySize here also bounds the
    // allocation made for it below.
    if (header.magic != kMagic || (header.flags & ~quint32(BodyInFd | HasPixels)) || header.bodySize > kMaxBody
        || fds.size() != size_t(bodyInFd) + size_t(hasPixels) || hasPixels != (header.pixelSize > 0)
        || header.pixelSize > kMaxPixelBytes)
        return Result::Failed;
    if (bodyInFd) {
        const int fd = fds.front().get();
        if (!holdsSealed(fd, header.bodySize))
            return Result::Failed;
        body->resize(qsizetype(header.bodySize));
        quint64 read = 0;
        while (read < header.bodySize) {
            // A passed descriptor shares its file offset with the sender's, which the writing left
            // at the end, so each read names its own offset.
            const ssize_t got = ::pread(fd, body->data() + read, header.bodySize - read, off_t(read));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Result::Failed;
            read += quint64(got);
        }
    } else {
        // The datagram must be filled exactly: a bodySize of 100 needs 124 bytes. The subtraction
        // cannot wrap, as a buffer shorter than a header was refused above.
        if (quint64(buffer.size()) - sizeof header != header.bodySize)
            return Result::Failed;
        // Read in place: the body is done with before this thread's next message.
        *body = QByteArray::fromRawData(buffer.constData() + sizeof header, qsizetype(header.bodySize));
    }
    if (hasPixels) {
        // Callers that expect no pixels pass null, and a message that brings some is then refused.
        if (!pixels || !holdsSealed(fds.back().get(), header.pixelSize))
            return Result::Failed;
        *pixels = std::move(fds.back());
        *pixelSize = header.pixelSize;
    }
    return Result::Done;
}

// Colour spaces: a named one by its name, any other by its ICC profile.
constexpr QColorSpace::NamedColorSpace kNamedSpaces[] = {
    QColorSpace::SRgb, QColorSpace::SRgbLinear, QColorSpace::AdobeRgb, QColorSpace::DisplayP3,
    QColorSpace::ProPhotoRgb};

// Writes one tag byte: 0 for no valid space, the enum value for a named one, or -1 followed by the
// ICC profile. The named values start at 1, so the tags do not collide.
void writeColorSpace(QDataStream& out, const QColorSpace& space)
{
    if (!space.isValid()) {
        out << qint8(0);
        return;
    }
    for (QColorSpace::NamedColorSpace named : kNamedSpaces)
        if (space == QColorSpace(named)) {
            out << qint8(named);
            return;
        }
    out << qint8(-1) << space.iccProfile();
}

// An unknown tag gives an invalid colour space and does not fail the image. A read past the end is
// noticed by readImage() through the stream's status.
QColorSpace readColorSpace(QDataStream& in)
{
    qint8 kind = 0;
    in >> kind;
    if (kind == -1) {
        QByteArray profile;
        in >> profile;
        return QColorSpace::fromIccProfile(profile);
    }
    for (QColorSpace::NamedColorSpace named : kNamedSpaces)
        if (kind == qint8(named))
            return QColorSpace(named);
    return {};
}

// The description of an image, without its pixels.
void writeImageHeader(QDataStream& out, const QImage& image)
{
    // bytesPerLine is sent because rows may be padded, and the receiver lays the image over the
    // same bytes.
    out << qint32(image.width()) << qint32(image.height()) << qint64(image.bytesPerLine())
        << qint32(image.format()) << image.colorTable() << qint32(image.dotsPerMeterX())
        << qint32(image.dotsPerMeterY()) << image.devicePixelRatio();
    writeColorSpace(out, image.colorSpace());
    QMap<QString, QString> text;
    for (const QString& key : image.textKeys())
        text.insert(key, image.text(key));
    out << text;
}

// What unmapPixels() needs to undo a mapping: munmap() wants the length as well as the address.
struct Mapping {
    void* address;
    size_t size;
};

// QImage calls this once the last image sharing the pixels is gone.
void unmapPixels(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->address, mapping->size);
    delete mapping;
}

// The image described at `in` over the pixels of `pixels`, mapped
// copy-on-write; null when the description does not fit the pixels.
QImage readImage(QDataStream& in, const FileDescriptor& pixels, quint64 pixelSize)
{
    qint32 width = 0;
    qint32 height = 0;
    qint64 bytesPerLine = 0;
    qint32 format = 0;
    QList<QRgb> colorTable;
    qint32 dotsX = 0;
    qint32 dotsY = 0;
    qreal ratio = 1;
    in >> width >> height >> bytesPerLine >> format >> colorTable >> dotsX >> dotsY >> ratio;
    const QColorSpace space = readColorSpace(in);
    QMap<QString, QString> text;
    in >> text;
    // One check after all the reads is enough, as a stream that failed keeps its status. A missing
    // pixel memfd is caught here as well.
    if (in.status() != QDataStream::Ok || pixels.get() < 0 || width <= 0 || height <= 0
        || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    const auto imageFormat = QImage::Format(format);
    const int bits = QImage::toPixelFormat(imageFormat).bitsPerPixel();
    // QImage wants rows at 4-byte boundaries. At 24 bits a pixel a width of 5 needs (5 * 24 + 7) /
    // 8 = 15 bytes, so a row of 16 passes while 12 is too short and 15 is unaligned; with 10 rows
    // pixelSize must be 160.
    if (bits <= 0 || bytesPerLine % 4 != 0 || bytesPerLine < (qint64(width) * bits + 7) / 8
        || quint64(bytesPerLine) * quint64(height) != pixelSize)
        return {};
    // Indexed pixels may name any entry: the table is completed so that none
    // is read past its end.
    const qsizetype entries = qsizetype(1) << std::min(bits, 8);
    // A 1-bit format needs 2 entries and an 8-bit one 256; those missing become black.
    if (bits <= 8 && colorTable.size() < entries)
        colorTable.resize(entries, qRgb(0, 0, 0));

    // The private mapping lets the image be written to although the memfd is sealed: a changed
    // page becomes this process's own copy. It also outlives the descriptor.
    void* address = ::mmap(nullptr, pixelSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, pixels.get(), 0);
    if (address == MAP_FAILED)
        return {};
    auto* mapping = new Mapping{address, size_t(pixelSize)};
    QImage image(static_cast<uchar*>(address), width, height, bytesPerLine, imageFormat, unmapPixels, mapping);
    // A null image has not taken over the mapping, so it is released here.
    if (image.isNull()) {
        unmapPixels(mapping);
        return {};
    }
    if (bits <= 8)
        image.setColorTable(colorTable);
    image.setDotsPerMeterX(dotsX);
    image.setDotsPerMeterY(dotsY);
    // A ratio of zero or below leaves the image at its default of 1.
    if (ratio > 0)
        image.setDevicePixelRatio(ratio);
    // This only labels the pixels; none are converted.
    image.setColorSpace(space);
    for (auto it = text.cbegin(); it != text.cend(); ++it)
        image.setText(it.key(), it.value());
    return image;
}

// Both ends run on this machine: its own byte order spares the swapping.
void prepare(QDataStream& stream)
{
    stream.setVersion(kStreamVersion);
    stream.setByteOrder(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? QDataStream::LittleEndian
                                                                      : QDataStream::BigEndian);
}

// Checks the raw byte before it is cast to Call. It relies on TypeIdentifier being the first value
// and Metadata the last, so a call added outside that range would be refused.
bool isCall(quint8 value)
{
    return value >= quint8(Call::TypeIdentifier) && value <= quint8(Call::Metadata);
}

} // namespace

Result ImageReaderProtocol::send(ImageReaderChannel& channel, const Request& request)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    prepare(out);
    // All five fields are written whatever the call, so the receiver reads them without branching.
    out << quint8(request.call) << request.path << request.index << request.maxSize << request.paths;
    return sendMessage(channel, body);
}

Result ImageReaderProtocol::send(ImageReaderChannel& channel, const Answer& answer)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    prepare(out);
    out << quint8(answer.call) << answer.timedOut;
    switch (answer.call) {
    case Call::TypeIdentifier: out << answer.typeIdentifier; break;
    case Call::ImageCount: out << answer.imageCount; break;
    case Call::Properties: out << VariantCodec::encode(answer.properties); break;
    case Call::Image:
        out << !answer.image.isNull();
        if (!answer.image.isNull()) {
            writeImageHeader(out, answer.image);
            // sizeInBytes() is bytesPerLine times height, the product readImage() compares with
            // pixelSize.
            return sendMessage(channel, body, answer.image.constBits(), quint64(answer.image.sizeInBytes()));
        }
        break;
    // These answers consist of the call and timedOut alone.
    case Call::Crash:
    case Call::Hang:
    case Call::Metadata: break;
    }
    return sendMessage(channel, body);
}

Result ImageReaderProtocol::receive(ImageReaderChannel& channel, Request* request, int timeoutMs,
                                    int spinMicroseconds)
{
    QByteArray body;
    if (const Result result = receiveMessage(channel, timeoutMs, spinMicroseconds, &body, nullptr, nullptr);
        result != Result::Done)
        return result;
    QDataStream in(body);
    prepare(in);
    quint8 call = 0;
    in >> call >> request->path >> request->index >> request->maxSize >> request->paths;
    // Paths must be given for a Metadata request and for no other call. Bytes left over mean that
    // the two ends disagree on the layout.
    if (in.status() != QDataStream::Ok || !isCall(call) || !in.atEnd()
        || request->paths.size() > maxBatchPaths || (call == quint8(Call::Metadata)) != !request->paths.isEmpty())
        return Result::Failed;
    request->call = Call(call);
    return Result::Done;
}

Result ImageReaderProtocol::receive(ImageReaderChannel& channel, Answer* answer, int timeoutMs,
                                    int spinMicroseconds)
{
    QByteArray body;
    FileDescriptor pixels;
    quint64 pixelSize = 0;
    if (const Result result = receiveMessage(channel, timeoutMs, spinMicroseconds, &body, &pixels, &pixelSize);
        result != Result::Done)
        return result;
    QDataStream in(body);
    prepare(in);
    quint8 call = 0;
    bool timedOut = false;
    in >> call >> timedOut;
    if (!isCall(call))
        return Result::Failed;
    *answer = Answer{Call(call), {}, 0, {}, {}, timedOut};
    // The answer was just reset, so nothing from an earlier call remains in the fields this one
    // does not carry.
    bool hasImage = false;
    switch (answer->call) {
    case Call::TypeIdentifier: in >> answer->typeIdentifier; break;
    case Call::ImageCount: in >> answer->imageCount; break;
    case Call::Properties: {
        // Streamed as a byte array, decoded where it lies.
        quint32 length = 0;
        in >> length;
        const qint64 at = in.device()->pos();
        // The length is checked before the slice is taken. The call, timedOut and the length
        // itself take 6 bytes, so a body of 110 allows a length of at most 104.
        if (in.status() != QDataStream::Ok || length > quint64(body.size() - at)
            || !VariantCodec::decode(QByteArrayView(body).sliced(at, length), &answer->properties))
            return Result::Failed;
        // The decoder read from the body and not from the stream, which must be moved past those
        // bytes for the check at the end to hold.
        in.skipRawData(int(length));
        break;
    }
    case Call::Image:
        in >> hasImage;
        if (hasImage) {
            answer->image = readImage(in, pixels, pixelSize);
            if (answer->image.isNull())
                return Result::Failed;
        } else if (pixelSize > 0) {
            // Pixels sent along with the word that there is no image contradict it.
            return Result::Failed;
        }
        break;
    case Call::Crash:
    case Call::Hang:
    case Call::Metadata: break;
    }
    return in.status() == QDataStream::Ok && in.atEnd() ? Result::Done : Result::Failed;
}

} // namespace platform
