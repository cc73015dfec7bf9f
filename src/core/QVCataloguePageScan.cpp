#include "core/QVCataloguePageScan.h"

#include <QFile>
#include <QHash>

#include <cstring>
#include <optional>

// The file format is SQLite's, as its documentation describes it: a
// 100-byte header on page 1; b-tree pages whose first byte tells their
// kind (13: a leaf of a table); cells of a varint payload size, a varint
// rowid and the payload, whose tail beyond what the page holds lies in a
// chain of overflow pages; records of a header of serial types followed by
// the values. The write-ahead log is a 32-byte header and frames of a
// 24-byte header and one page, valid while their salts and running
// checksum agree, counting up to the last frame that ends a commit.

namespace {

constexpr int kLeafTable = 13;
constexpr int kMaxColumns = 2000;

quint32 be16(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(b[0]) << 8 | b[1];
}

quint32 be32(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
}

// SQLite's varint at `at` (1 to 9 bytes), moving `at` past it; none when it
// runs past `end`.
std::optional<quint64> varint(const QByteArray& bytes, qsizetype& at, qsizetype end)
{
    end = std::min(end, bytes.size());
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return std::nullopt;
        const auto byte = uchar(bytes.at(at++));
        if (i == 8)
            return value << 8 | byte;
        value = value << 7 | (byte & 0x7f);
        if (!(byte & 0x80))
            return value;
    }
    return value;
}

bool isPageSize(quint32 size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The pages of the file, each the log's latest committed frame of it when
// there is one.
class Pages {
public:
    bool open(const QString& path)
    {
        m_main.setFileName(path);
        if (!m_main.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = m_main.read(100);
        m_log.setFileName(path + QStringLiteral("-wal"));
        const bool hasLog = m_log.open(QIODevice::ReadOnly);
        quint32 size = 0;
        if (header.startsWith(QByteArrayLiteral("SQLite format 3"))) {
            size = be16(header, 16) == 1 ? 65536 : be16(header, 16);
            m_reserved = header.size() > 20 ? uchar(header.at(20)) : 0;
            m_encoding = be32(header, 56);
        }
        if (hasLog)
            readLog(isPageSize(size) ? size : 0);
        m_pageSize = isPageSize(size) ? size : (m_logPageSize ? m_logPageSize : 4096);
        if (m_reserved >= m_pageSize / 2)
            m_reserved = 0;
        m_pageCount = quint32(std::min<qint64>(m_main.size() / m_pageSize, 0xffffffffLL));
        m_pageCount = std::max(m_pageCount, m_logPageCount);
        return true;
    }
    quint32 count() const { return m_pageCount; }
    qsizetype usable() const { return qsizetype(m_pageSize) - m_reserved; }
    bool isUtf16() const { return m_encoding == 2 || m_encoding == 3; }
    bool isUtf16BigEndian() const { return m_encoding == 3; }

    // Page `number` (from 1), or an empty array when it cannot be read.
    QByteArray page(quint32 number)
    {
        if (number == 0 || number > m_pageCount)
            return {};
        QFile& file = m_frames.contains(number) ? m_log : m_main;
        const qint64 at = m_frames.contains(number) ? m_frames.value(number) : qint64(number - 1) * m_pageSize;
        if (!file.seek(at))
            return {};
        QByteArray bytes = file.read(m_pageSize);
        return bytes.size() == qsizetype(m_pageSize) ? bytes : QByteArray();
    }

private:
    void readLog(quint32 fileSize)
    {
        const QByteArray header = m_log.read(32);
        const quint32 magic = be32(header, 0);
        if (header.size() != 32 || (magic & 0xfffffffe) != 0x377f0682)
            return;
        const quint32 size = be32(header, 8);
        if (!isPageSize(size) || (fileSize && size != fileSize))
            return;
        const bool bigEndian = magic & 1;
        quint32 s1 = 0, s2 = 0;
        if (!checksum(header.left(24), bigEndian, s1, s2) || s1 != be32(header, 24) || s2 != be32(header, 28))
            return;
        m_logPageSize = size;
        QHash<quint32, qint64> pending;
        for (qint64 at = 32;; at += 24 + size) {
            const QByteArray frameHeader = m_log.read(24);
            const QByteArray data = m_log.read(size);
            if (frameHeader.size() != 24 || data.size() != qsizetype(size))
                break;
            if (be32(frameHeader, 8) != be32(header, 16) || be32(frameHeader, 12) != be32(header, 20))
                break;
            if (!checksum(frameHeader.left(8), bigEndian, s1, s2) || !checksum(data, bigEndian, s1, s2)
                || s1 != be32(frameHeader, 16) || s2 != be32(frameHeader, 20))
                break;
            pending.insert(be32(frameHeader, 0), at + 24);
            if (const quint32 commit = be32(frameHeader, 4); commit != 0) {
                for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                    m_frames.insert(it.key(), it.value());
                pending.clear();
                m_logPageCount = commit;
            }
        }
    }
    // The log's running checksum over `bytes` (a multiple of 8 bytes).
    static bool checksum(const QByteArray& bytes, bool bigEndian, quint32& s1, quint32& s2)
    {
        if (bytes.size() % 8 != 0)
            return false;
        const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
        const auto word = [&](qsizetype at) {
            return bigEndian ? quint32(b[at]) << 24 | quint32(b[at + 1]) << 16 | quint32(b[at + 2]) << 8 | b[at + 3]
                             : quint32(b[at + 3]) << 24 | quint32(b[at + 2]) << 16 | quint32(b[at + 1]) << 8 | b[at];
        };
        for (qsizetype at = 0; at < bytes.size(); at += 8) {
            s1 += word(at) + s2;
            s2 += word(at + 4) + s1;
        }
        return true;
    }

    QFile m_main;
    QFile m_log;
    quint32 m_pageSize = 4096;
    quint32 m_logPageSize = 0;
    quint32 m_reserved = 0;
    quint32 m_encoding = 1;
    quint32 m_pageCount = 0;
    quint32 m_logPageCount = 0;
    QHash<quint32, qint64> m_frames;
};

// The payload of the cell at `at` of a table leaf page, with its overflow
// chain; none when any part does not hold together.
std::optional<QByteArray> payloadOf(Pages& pages, const QByteArray& page, qsizetype at, qint64* rowid)
{
    const qsizetype usable = pages.usable();
    const auto size = varint(page, at, usable);
    const auto id = size ? varint(page, at, usable) : std::nullopt;
    if (!size || !id || *size > quint64(pages.count()) * quint64(usable))
        return std::nullopt;
    *rowid = qint64(*id);
    const qint64 total = qint64(*size);
    const qint64 most = usable - 35;
    qint64 local = total;
    if (total > most) {
        const qint64 least = (usable - 12) * 32 / 255 - 23;
        const qint64 k = least + (total - least) % (usable - 4);
        local = k <= most ? k : least;
    }
    if (at + local > usable || (local < total && at + local + 4 > usable))
        return std::nullopt;
    QByteArray payload = page.mid(at, local);
    quint32 next = local < total ? be32(page, at + local) : 0;
    // A chain that loops or wanders off ends at the page count.
    for (quint32 steps = 0; payload.size() < total && next != 0 && steps < pages.count(); ++steps) {
        const QByteArray overflow = pages.page(next);
        if (overflow.isEmpty())
            return std::nullopt;
        payload += overflow.mid(4, std::min<qint64>(usable - 4, total - payload.size()));
        next = be32(overflow, 0);
    }
    if (payload.size() != total)
        return std::nullopt;
    return payload;
}

std::optional<QVariantList> recordOf(const Pages& pages, const QByteArray& payload)
{
    qsizetype at = 0;
    const auto headerSize = varint(payload, at, payload.size());
    if (!headerSize || *headerSize > quint64(payload.size()) || qsizetype(*headerSize) < at)
        return std::nullopt;
    QList<quint64> types;
    while (at < qsizetype(*headerSize)) {
        const auto type = varint(payload, at, qsizetype(*headerSize));
        if (!type || *type == 10 || *type == 11 || types.size() >= kMaxColumns)
            return std::nullopt;
        types.append(*type);
    }
    QVariantList values;
    qsizetype body = qsizetype(*headerSize);
    static constexpr int kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
    for (const quint64 type : std::as_const(types)) {
        const quint64 length = type >= 12 ? (type - 12) / 2 : type == 7 ? 8 : type <= 6 ? kIntegerSizes[type] : 0;
        if (length > quint64(payload.size() - body))
            return std::nullopt;
        const char* data = payload.constData() + body;
        if (type == 0) {
            values.append(QVariant());
        } else if (type <= 6) {
            qint64 value = qint8(data[0]);
            for (quint64 i = 1; i < length; ++i)
                value = value * 256 + uchar(data[i]);
            values.append(value);
        } else if (type == 7) {
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | uchar(data[i]);
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            values.append(value);
        } else if (type == 8 || type == 9) {
            values.append(qint64(type - 8));
        } else if (type % 2 == 0) {
            values.append(QByteArray(data, qsizetype(length)));
        } else if (pages.isUtf16()) {
            QByteArray units(data, qsizetype(length));
            if (pages.isUtf16BigEndian())
                for (qsizetype i = 0; i + 1 < units.size(); i += 2)
                    std::swap(units[i], units[i + 1]);
            values.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(units.constData()), units.size() / 2));
        } else {
            values.append(QString::fromUtf8(data, qsizetype(length)));
        }
        body += qsizetype(length);
    }
    return values;
}

} // namespace

bool QVCataloguePageScan::eachRow(const QString& path, const Row& row)
{
    Pages pages;
    if (!pages.open(path))
        return false;
    for (quint32 number = 1; number <= pages.count(); ++number) {
        const QByteArray page = pages.page(number);
        const qsizetype header = number == 1 ? 100 : 0;
        if (page.isEmpty() || uchar(page.at(header)) != kLeafTable)
            continue;
        const quint32 cells = be16(page, header + 3);
        for (quint32 cell = 0; cell < cells; ++cell) {
            const qsizetype at = be16(page, header + 8 + 2 * qsizetype(cell));
            if (at < header + 8 || at >= pages.usable())
                continue;
            qint64 rowid = 0;
            const auto payload = payloadOf(pages, page, at, &rowid);
            const auto values = payload ? recordOf(pages, *payload) : std::nullopt;
            if (values)
                row(rowid, *values);
        }
    }
    return true;
}
