#include "platform/ImageSourceCr3.h"

#include <QFile>
#include <QtEndian>

#include <functional>

namespace platform {

namespace {

const QByteArray kCanonBox = QByteArray::fromHex("85c0b687820f11e08111f4ce462b6a48");
const QByteArray kPreviewBox = QByteArray::fromHex("eaf42b5e1c984b88b9fbb7dc406e4d16");
const QByteArray kXmpBox = QByteArray::fromHex("be7acfcb97a942e89c71999491e3afac");

quint32 be32(const QByteArray& data, qsizetype at) { return qFromBigEndian<quint32>(data.constData() + at); }
quint16 be16(const QByteArray& data, qsizetype at) { return qFromBigEndian<quint16>(data.constData() + at); }

// One box: its type, and where its body lies in the data or file.
struct Box {
    QByteArray type;
    qint64 body = 0;
    qint64 size = 0; // of the body
};

// Why a box header was refused.
enum class Refusal {
    None,
    TooShort,   // fewer than 8 bytes left: the end of the list
    Impossible, // a length below the header's, or a 64-bit one of 2^63 or more
    TooLong,    // more than the data holds from there
};

// The box whose header starts at `at` of data `size` long, read through
// `header` (at least 16 bytes from an offset, or fewer at the end).
Refusal boxAt(qint64 at, qint64 size, const std::function<QByteArray(qint64, qint64)>& bytes, Box* box)
{
    if (size - at < 8)
        return Refusal::TooShort;
    const QByteArray header = bytes(at, 16);
    if (header.size() < 8)
        return Refusal::TooShort;
    qint64 length = be32(header, 0);
    qint64 headerSize = 8;
    if (length == 1) {
        if (header.size() < 16)
            return Refusal::TooShort;
        const quint64 wide = qFromBigEndian<quint64>(header.constData() + 8);
        if (wide >= 0x8000000000000000ULL)
            return Refusal::Impossible;
        length = qint64(wide);
        headerSize = 16;
    } else if (length == 0) {
        length = size - at;
    }
    if (length < headerSize)
        return Refusal::Impossible;
    if (length > size - at)
        return Refusal::TooLong;
    box->type = header.mid(4, 4);
    box->body = at + headerSize;
    box->size = length - headerSize;
    return Refusal::None;
}

// Calls `visit` with each box in data[from, to); sets `malformed` when a box
// there has a length no box can have.
void forEachBox(const QByteArray& data, qint64 from, qint64 to, bool& malformed,
                const std::function<void(const Box&)>& visit)
{
    const auto bytes = [&](qint64 at, qint64 count) { return data.mid(qsizetype(at), qsizetype(count)); };
    Box box;
    for (qint64 at = from; at < to; at = box.body + box.size) {
        const Refusal refusal = boxAt(at, to, bytes, &box);
        if (refusal != Refusal::None) {
            malformed = malformed || refusal == Refusal::Impossible;
            return;
        }
        visit(box);
    }
}

} // namespace

bool ImageSourceCr3::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = file.size();
    const auto bytes = [&](qint64 at, qint64 count) {
        return file.seek(at) ? file.read(count) : QByteArray();
    };
    Box box;
    if (boxAt(0, fileSize, bytes, &box) != Refusal::None || box.type != "ftyp" || bytes(box.body, 4) != "crx ")
        return false;
    for (qint64 at = 0; at < fileSize; at = box.body + box.size) {
        // The last box of a file cut short runs past its end.
        if (const Refusal refusal = boxAt(at, fileSize, bytes, &box); refusal != Refusal::None) {
            malformed = malformed || refusal == Refusal::Impossible;
            break;
        }
        const bool wanted = box.type == "moov" || box.type == "uuid";
        if (!wanted || box.size > maxBoxSize || box.size < 16)
            continue;
        const QByteArray body = bytes(box.body, box.size);
        if (body.size() != box.size)
            break;
        if (box.type == "moov") {
            forEachBox(body, 0, body.size(), malformed, [&](const Box& inner) {
                if (inner.type == "uuid" && inner.size >= 16 && body.mid(qsizetype(inner.body), 16) == kCanonBox) {
                    forEachBox(body, inner.body + 16, inner.body + inner.size, malformed, [&](const Box& part) {
                        const QByteArray data = body.mid(qsizetype(part.body), qsizetype(part.size));
                        if (part.type == "CMT1")
                            ifd0 = data;
                        else if (part.type == "CMT2")
                            exif = data;
                        else if (part.type == "CMT4")
                            gps = data;
                    });
                } else if (inner.type == "trak") {
                    // trak/mdia/minf/stbl/stsd, whose entries (after their
                    // version and count) are the track's sample descriptions.
                    const std::function<void(const Box&, int)> descend = [&](const Box& parent, int depth) {
                        static const char* const path[] = {"mdia", "minf", "stbl", "stsd"};
                        const qint64 skip = depth == 4 ? 8 : 0;
                        forEachBox(body, parent.body + skip, parent.body + parent.size, malformed, [&](const Box& child) {
                            if (depth < 4 && child.type == path[depth]) {
                                descend(child, depth + 1);
                            } else if (depth == 4 && child.type == "CRAW" && child.size >= 28) {
                                const QSize track(be16(body, qsizetype(child.body + 24)),
                                                  be16(body, qsizetype(child.body + 26)));
                                if (qint64(track.width()) * track.height() > qint64(size.width()) * size.height())
                                    size = track;
                            }
                        });
                    };
                    descend(inner, 0);
                }
            });
        } else if (body.left(16) == kXmpBox) {
            xmp = body.mid(16);
        } else if (body.left(16) == kPreviewBox) {
            // After its own 8 bytes: PRVW, whose body holds the preview's
            // width and height at 6 and 8 and its JPEG's length at 12.
            forEachBox(body, 24, body.size(), malformed, [&](const Box& part) {
                if (part.type != "PRVW" || part.size < 16)
                    return;
                const qint64 length = be32(body, qsizetype(part.body + 12));
                if (length > part.size - 16)
                    return;
                previewSize = QSize(be16(body, qsizetype(part.body + 6)), be16(body, qsizetype(part.body + 8)));
                preview = body.mid(qsizetype(part.body + 16), qsizetype(length));
            });
        }
    }
    return !ifd0.isEmpty() || !exif.isEmpty() || !preview.isEmpty() || size.isValid();
}

} // namespace platform
