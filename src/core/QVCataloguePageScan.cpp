#include "core/QVCataloguePageScan.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

// The file format is SQLite's, as its documentation describes it: a
// 100-byte header on page 1; b-tree pages whose first byte tells their
// kind (13: a leaf of a table, 5: a page above leaves of a table, 2 and
// 10: those of an index); cells of a varint payload size, a varint rowid
// and the payload, whose tail beyond what the page holds lies in a chain
// of overflow pages; records of a header of serial types followed by the
// values; the free list, a chain of trunk pages from the header that each
// name free pages; in a file that gives pages back (auto-vacuum), pointer
// map pages at fixed places. The write-ahead log is a 32-byte header and
// frames of a 24-byte header and one page, valid while their salts and
// running checksum agree, counting up to the last frame that ends a
// commit.
//
// Every count read from the bytes is bounded by what the file holds: the
// pages by the file's and the log's, the cells of a page by its room (no
// two cells share bytes), a payload by the pages, and each page serves at
// most one overflow chain and is read as a tree page at most once.

namespace {

constexpr int kIndexInterior = 2;
constexpr int kTableInterior = 5;
constexpr int kIndexLeaf = 10;
constexpr int kTableLeaf = 13;
constexpr int kMaxColumns = 2000;
// The page holding this byte of the file is never used.
constexpr qint64 kLockByte = 0x40000000;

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

bool isHeader(const QByteArray& bytes) { return bytes.startsWith(QByteArrayLiteral("SQLite format 3")); }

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
        if (isHeader(header)) {
            size = be16(header, 16) == 1 ? 65536 : be16(header, 16);
            m_reserved = header.size() > 20 ? uchar(header.at(20)) : 0;
            m_encoding = be32(header, 56);
        }
        if (hasLog)
            readLog(isPageSize(size) ? size : 0);
        m_pageSize = isPageSize(size) ? size : (m_logPageSize ? m_logPageSize : 4096);
        if (m_reserved >= m_pageSize / 2)
            m_reserved = 0;
        // The file's whole pages, and past them those the log holds: in a
        // sound file, a page the log adds past the end is one of a run the
        // log adds whole.
        const qint64 filePages = m_main.size() / m_pageSize;
        qint64 beyond = 0;
        qint64 lastFramed = 0;
        for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it) {
            beyond += it.key() > filePages ? 1 : 0;
            lastFramed = std::max<qint64>(lastFramed, it.key());
        }
        m_pageCount = std::min(std::max(filePages, lastFramed), filePages + beyond);
        // What the file says it holds: its last commit in the log, else its
        // header, when the header's count is current.
        const QByteArray first = page(1);
        qint64 counted = m_logPageCount;
        if (isHeader(first)) {
            m_freeTrunk = be32(first, 32);
            m_autoVacuum = be32(first, 52) != 0 ? 1 : 0;
            if (counted == 0 && be32(first, 24) == be32(first, 92))
                counted = be32(first, 28);
        }
        if (counted > 0 && counted < m_pageCount)
            m_pageCount = counted;
        m_missing = std::max<qint64>(0, counted - m_pageCount);
        return true;
    }
    qint64 count() const { return m_pageCount; }
    qsizetype usable() const { return qsizetype(m_pageSize) - m_reserved; }
    bool isUtf16() const { return m_encoding == 2 || m_encoding == 3; }
    bool isUtf16BigEndian() const { return m_encoding == 3; }
    // Pages counted past those there.
    qint64 missing() const { return m_missing; }
    // The first trunk page of the free list, 0 for none or not known.
    quint32 freeTrunk() const { return m_freeTrunk; }
    // Whether the file has pointer map pages: 1 yes, 0 no, -1 not known
    // (its header unread).
    int autoVacuum() const { return m_autoVacuum; }
    qint64 lockPage() const { return kLockByte / m_pageSize + 1; }

    // Page `number` (from 1), or an empty array when it cannot be read.
    QByteArray page(qint64 number)
    {
        if (number <= 0 || number > m_pageCount)
            return {};
        const auto frame = m_frames.constFind(quint32(number));
        QFile& file = frame != m_frames.cend() ? m_log : m_main;
        const qint64 at = frame != m_frames.cend() ? *frame : (number - 1) * m_pageSize;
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
            if (be32(frameHeader, 0) != 0)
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
    qint64 m_pageCount = 0;
    qint64 m_logPageCount = 0;
    qint64 m_missing = 0;
    quint32 m_freeTrunk = 0;
    int m_autoVacuum = -1;
    QHash<quint32, qint64> m_frames;
};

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
            // Big-endian two's complement, built unsigned.
            quint64 bits = qint8(data[0]) < 0 ? ~quint64(0) : 0;
            for (quint64 i = 0; i < length; ++i)
                bits = bits << 8 | uchar(data[i]);
            values.append(qint64(bits));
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

// A table leaf cell as its page holds it: where it starts and ends on the
// page (with the number of its first overflow page, if any), its rowid and
// payload size, and how much of the payload is on the page.
struct Cell {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype payloadAt = 0;
    qint64 local = 0;
    quint64 size = 0;
    qint64 rowid = 0;
    int index = 0;
};

class Scan {
public:
    Scan(const QVCataloguePageScan::Row& row, const std::function<bool()>& stopped)
        : m_row(row)
        , m_stopped(stopped)
    {
    }
    bool open(const QString& path)
    {
        if (!m_pages.open(path))
            return false;
        m_state.assign(size_t(m_pages.count()) + 1, 0);
        return true;
    }
    QVCataloguePageScan::Outcome run()
    {
        readFreeList();
        for (qint64 number = 1; number <= m_pages.count() && !stopped(number); ++number)
            if (!(m_state[size_t(number)] & kFree))
                visit(number);
        // Free pages a live page leads to are live after all (the free list
        // is what is damaged); each leads on to others at most once.
        while (!m_reached.empty() && !stopped(qint64(m_reached.size()))) {
            const qint64 number = m_reached.back();
            m_reached.pop_back();
            visit(number);
        }
        QVCataloguePageScan::Outcome outcome;
        outcome.opened = true;
        outcome.pagesMissing = m_pages.missing();
        const int autoVacuum = m_pages.autoVacuum() >= 0 ? m_pages.autoVacuum() : looksLikePointerMap(2);
        for (qint64 number = 2; number <= m_pages.count(); ++number) {
            const uchar state = m_state[size_t(number)];
            if (state & kMissing)
                ++outcome.pagesMissing;
            else if ((state & kVisited) && ((state & kDamaged) || !(state & (kTreePage | kOverflow)))
                     && !(autoVacuum && isPointerMap(number)) && number != m_pages.lockPage())
                ++outcome.pagesUnread;
        }
        return outcome;
    }

private:
    // Asked at every 256th step.
    bool stopped(qint64 step) const { return m_stopped && step % 256 == 0 && m_stopped(); }

    enum : uchar {
        kFree = 1,
        kVisited = 2,
        kReached = 4,
        kTreePage = 8,
        kOverflow = 16,
        kDamaged = 32,
        kMissing = 64,
    };

    // The pages the free list names, as far as it holds together: each
    // trunk at most once, naming no more pages than it has room for.
    void readFreeList()
    {
        const qsizetype perTrunk = m_pages.usable() / 4 - 2;
        for (qint64 trunk = m_pages.freeTrunk(); trunk > 1 && trunk <= m_pages.count();) {
            uchar& state = m_state[size_t(trunk)];
            if (state & kFree)
                break;
            state |= kFree;
            const QByteArray page = m_pages.page(trunk);
            const qint64 named = be32(page, 4);
            if (page.isEmpty() || named > perTrunk)
                break;
            for (qsizetype i = 0; i < named; ++i)
                if (const qint64 leaf = be32(page, 8 + 4 * i); leaf > 1 && leaf <= m_pages.count())
                    m_state[size_t(leaf)] |= kFree;
            trunk = be32(page, 0);
        }
    }
    // A page a live page leads to: a free one is read after the others.
    void reach(qint64 number)
    {
        if (number < 1 || number > m_pages.count())
            return;
        uchar& state = m_state[size_t(number)];
        if ((state & kFree) && !(state & (kVisited | kReached))) {
            state |= kReached;
            m_reached.push_back(number);
        }
    }

    void visit(qint64 number)
    {
        uchar& state = m_state[size_t(number)];
        if (state & kVisited)
            return;
        state |= kVisited;
        const QByteArray page = m_pages.page(number);
        if (page.isEmpty()) {
            state |= kMissing;
            return;
        }
        const qsizetype header = number == 1 ? 100 : 0;
        const int kind = uchar(page.at(header));
        const qsizetype headerSize = kind == kTableLeaf || kind == kIndexLeaf ? 8 : 12;
        const qsizetype cells = be16(page, header + 3);
        const qsizetype pointers = header + headerSize;
        if ((kind != kTableLeaf && kind != kTableInterior && kind != kIndexLeaf && kind != kIndexInterior)
            || pointers + 2 * cells > m_pages.usable())
            return;
        state |= kTreePage;
        bool whole = true;
        if (kind == kTableInterior) {
            // A child that is not a page of the file, or is this page, is
            // damage.
            const auto child = [&](qint64 to) {
                whole = whole && to > 1 && to <= m_pages.count() && to != number;
                reach(to);
            };
            child(be32(page, header + 8));
            for (qsizetype i = 0; i < cells; ++i) {
                const qsizetype at = be16(page, pointers + 2 * i);
                if (at < pointers + 2 * cells || at + 4 > m_pages.usable())
                    whole = false;
                else
                    child(be32(page, at));
            }
        } else if (kind == kTableLeaf) {
            whole = readLeaf(page, pointers, cells);
        }
        if (!whole)
            state |= kDamaged;
    }

    // The rows of a table leaf; whether every cell was read.
    bool readLeaf(const QByteArray& page, qsizetype pointers, qsizetype count)
    {
        const qsizetype usable = m_pages.usable();
        bool whole = true;
        std::vector<Cell> cells;
        cells.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            Cell cell;
            cell.index = int(i);
            cell.start = be16(page, pointers + 2 * i);
            if (const auto found = cellAt(page, pointers + 2 * count, cell))
                cells.push_back(*found);
            else
                whole = false;
        }
        // Cells never share bytes: of cells that overlap only the first is
        // read, so that a page holds no more cells than fit in it.
        std::sort(cells.begin(), cells.end(),
                  [](const Cell& a, const Cell& b) { return a.start != b.start ? a.start < b.start : a.index < b.index; });
        std::vector<Cell> apart;
        apart.reserve(cells.size());
        for (const Cell& cell : cells) {
            if (!apart.empty() && cell.start < apart.back().end) {
                whole = false;
                continue;
            }
            apart.push_back(cell);
        }
        std::sort(apart.begin(), apart.end(), [](const Cell& a, const Cell& b) { return a.index < b.index; });
        for (const Cell& cell : apart) {
            const auto payload = payloadOf(page, cell, usable);
            const auto values = payload ? recordOf(m_pages, *payload) : std::nullopt;
            if (!values) {
                whole = false;
                continue;
            }
            // A table list row leads to the table's first page.
            if (values->size() == 5 && values->at(0).metaType().id() == QMetaType::QString
                && values->at(3).metaType().id() == QMetaType::LongLong)
                reach(values->at(3).toLongLong());
            m_row(cell.rowid, *values);
        }
        return whole;
    }
    // The cell whose start is given, when it lies within the page.
    std::optional<Cell> cellAt(const QByteArray& page, qsizetype contentStart, Cell cell) const
    {
        const qsizetype usable = m_pages.usable();
        if (cell.start < contentStart || cell.start >= usable)
            return std::nullopt;
        qsizetype at = cell.start;
        const auto size = varint(page, at, usable);
        const auto rowid = size ? varint(page, at, usable) : std::nullopt;
        // No payload is longer than the pages could hold.
        if (!size || !rowid || *size > quint64(m_pages.count()) * quint64(usable))
            return std::nullopt;
        cell.size = *size;
        cell.rowid = qint64(*rowid);
        cell.payloadAt = at;
        const qint64 total = qint64(*size);
        const qint64 most = usable - 35;
        cell.local = total;
        if (total > most) {
            const qint64 least = (usable - 12) * 32 / 255 - 23;
            const qint64 k = least + (total - least) % (usable - 4);
            cell.local = k <= most ? k : least;
        }
        cell.end = at + cell.local + (cell.local < total ? 4 : 0);
        if (cell.end > usable)
            return std::nullopt;
        return cell;
    }
    // The cell's payload, with its overflow chain; none when any part does
    // not hold together. A page serves one chain at most: a chain that
    // loops, or runs into another's, ends there.
    std::optional<QByteArray> payloadOf(const QByteArray& page, const Cell& cell, qsizetype usable)
    {
        const qint64 total = qint64(cell.size);
        QByteArray payload = page.mid(cell.payloadAt, cell.local);
        qint64 next = cell.local < total ? be32(page, cell.payloadAt + cell.local) : 0;
        while (payload.size() < total) {
            if (next < 2 || next > m_pages.count() || (m_state[size_t(next)] & kOverflow))
                return std::nullopt;
            m_state[size_t(next)] |= kOverflow;
            const QByteArray overflow = m_pages.page(next);
            if (overflow.isEmpty())
                return std::nullopt;
            payload += overflow.mid(4, std::min<qint64>(usable - 4, total - payload.size()));
            next = be32(overflow, 0);
        }
        return payload;
    }

    // Page `number` is where a file that gives pages back keeps a pointer
    // map page.
    bool isPointerMap(qint64 number) const
    {
        const qint64 span = m_pages.usable() / 5 + 1;
        if (number < 2)
            return false;
        qint64 map = (number - 2) / span * span + 2;
        if (map == m_pages.lockPage())
            ++map;
        return map == number;
    }
    // For a file whose header is unread: whether page `number` reads as a
    // pointer map (5-byte entries of a kind from 1 to 5 and a page, or
    // unused).
    int looksLikePointerMap(qint64 number)
    {
        const QByteArray page = m_pages.page(number);
        bool any = false;
        for (qsizetype at = 0; !page.isEmpty() && at + 5 <= m_pages.usable(); at += 5) {
            const int kind = uchar(page.at(at));
            if (kind > 5 || (kind == 0 && be32(page, at + 1) != 0))
                return 0;
            any = any || kind != 0;
        }
        return any ? 1 : 0;
    }

    Pages m_pages;
    const QVCataloguePageScan::Row& m_row;
    const std::function<bool()>& m_stopped;
    std::vector<uchar> m_state;
    std::vector<qint64> m_reached;
};

} // namespace

QVCataloguePageScan::Outcome QVCataloguePageScan::eachRow(const QString& path, const Row& row,
                                                         const std::function<bool()>& stopped)
{
    Scan scan(row, stopped);
    if (!scan.open(path))
        return {};
    return scan.run();
}
