#include "core/QVCataloguePageScan.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QStringList>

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
// values; the table list ("sqlite_master", rooted at page 1), whose rows
// name each table's and index's root page; the free list, a chain of trunk
// pages from the header that each name free pages; in a file that gives
// pages back (auto-vacuum), pointer map pages at fixed places. The
// write-ahead log is a 32-byte header and frames of a 24-byte header and
// one page, valid while their salts and running checksum agree, counting
// up to the last frame that ends a commit.
//
// Every count read from the bytes is bounded by what the file holds: the
// pages by the file's and the log's, the cells of a page by its room (no
// two cells share bytes), a payload by the pages, and each page serves at
// most one overflow chain and is decoded as a tree page at most once.

namespace {

constexpr int kIndexInterior = 2;
constexpr int kTableInterior = 5;
constexpr int kIndexLeaf = 10;
constexpr int kTableLeaf = 13;
constexpr int kMaxColumns = 2000;
// The page holding this byte of the file is never used.
constexpr qint64 kLockByte = 0x40000000;
const QString kTableList = QStringLiteral("sqlite_master");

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

bool isTreeKind(int kind)
{
    return kind == kTableLeaf || kind == kTableInterior || kind == kIndexLeaf || kind == kIndexInterior;
}

// Whether the `size` bytes at `at` of `bytes` hold together as a b-tree
// page of that size (not page 1): its kind, its cell count within its
// room, its cell pointers within the page.
bool looksLikeTreePage(const QByteArray& bytes, qsizetype at, qsizetype size)
{
    if (at + size > bytes.size())
        return false;
    const int kind = uchar(bytes.at(at));
    if (!isTreeKind(kind))
        return false;
    const qsizetype header = kind == kTableLeaf || kind == kIndexLeaf ? 8 : 12;
    const qsizetype cells = be16(bytes, at + 3);
    const qsizetype content = be16(bytes, at + 5) == 0 ? 65536 : be16(bytes, at + 5);
    const qsizetype freeBlock = be16(bytes, at + 1);
    if (header + 2 * cells > content || content > size || uchar(bytes.at(at + 7)) > 60)
        return false;
    if (freeBlock != 0 && (freeBlock < header + 2 * cells || freeBlock >= size))
        return false;
    if (cells == 0 && kind != kTableLeaf)
        return false;
    for (qsizetype i = 0; i < std::min<qsizetype>(cells, 8); ++i) {
        const qsizetype pointer = be16(bytes, at + header + 2 * i);
        if (pointer < content || pointer >= size)
            return false;
    }
    return true;
}

// The page size whose pages the bytes hold best: of the sizes that divide
// the file, the one at whose boundaries most pages hold together as tree
// pages of that size. A smaller size finds few (its boundaries fall in the
// middles of pages, and a whole page does not fit in it), a larger one only
// some of them. 0 when none does.
quint32 pageSizeByShape(QFile& file)
{
    const qint64 size = file.size();
    quint32 best = 0;
    qint64 bestCount = 0;
    for (quint32 candidate = 512; candidate <= 65536; candidate *= 2) {
        const qint64 pages = size / candidate;
        if (pages < 2 || (size % candidate != 0 && size % 512 == 0))
            continue;
        // At most a few thousand pages of each size, spread over the file,
        // and what they show counted over all its pages.
        constexpr qint64 kSamples = 2048;
        const qint64 looked = std::min(pages - 1, kSamples);
        qint64 count = 0;
        for (qint64 i = 0; i < looked; ++i) {
            const qint64 number = 1 + i * (pages - 1) / looked;
            if (!file.seek(number * candidate))
                break;
            count += looksLikeTreePage(file.read(candidate), 0, candidate) ? 1 : 0;
        }
        const qint64 estimated = count * (pages - 1) / looked;
        if (estimated > bestCount) {
            bestCount = estimated;
            best = candidate;
        }
    }
    return best;
}

// The pages of the file, each the log's latest committed frame of it when
// there is one.
class Pages {
public:
    bool open(const QString& path)
    {
        if (!openRegular(m_main, path))
            return false;
        const QByteArray header = m_main.read(100);
        const QString logPath = path + QStringLiteral("-wal");
        platform::RegularFile::Kind logKind = platform::RegularFile::Kind::Missing;
        const bool hasLog = openRegular(m_log, logPath, &logKind);
        // What a log that is no file (a named pipe, a link) would have held
        // is not known: it is not read.
        m_logUnread = !hasLog && logKind != platform::RegularFile::Kind::Missing;
        if (m_logUnread)
            platform::RegularFile::tellLeftAlone(logPath, logKind, "The log of the catalogue copy",
                                                 "the copy's pages are read without it");
        quint32 size = 0;
        if (isHeader(header)) {
            size = be16(header, 16) == 1 ? 65536 : be16(header, 16);
            m_reserved = header.size() > 20 ? uchar(header.at(20)) : 0;
            m_encoding = be32(header, 56);
            // A size that is none, or does not divide the file (a file
            // cut short within a page aside), is not the file's.
            m_headerDisagrees = !isPageSize(size) || (m_main.size() % size != 0 && m_main.size() % 512 == 0);
        }
        const bool headerSize = isPageSize(size) && !m_headerDisagrees;
        if (hasLog)
            readLog(headerSize ? size : 0);
        if (headerSize)
            m_pageSize = size;
        else if (m_logPageSize)
            m_pageSize = m_logPageSize;
        else if (const quint32 shown = pageSizeByShape(m_main))
            m_pageSize = shown;
        else
            m_pageSize = isPageSize(size) ? size : 4096;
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
        // Every file holds page 1: one too short for it lacks that too.
        m_missing = std::max<qint64>(m_pageCount == 0 ? 1 : 0, counted - m_pageCount);
        return true;
    }
    qint64 count() const { return m_pageCount; }
    qsizetype usable() const { return qsizetype(m_pageSize) - m_reserved; }
    bool isUtf16() const { return m_encoding == 2 || m_encoding == 3; }
    bool isUtf16BigEndian() const { return m_encoding == 3; }
    bool headerDisagrees() const { return m_headerDisagrees; }
    // A log is beside the file that is no regular file, and was not read.
    bool logUnread() const { return m_logUnread; }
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
    // The regular file at `path` opened (a link is not followed, nothing
    // else is opened at all); `kind` says what is there.
    static bool openRegular(QFile& file, const QString& path, platform::RegularFile::Kind* kind = nullptr)
    {
        platform::FileDescriptor opened = platform::RegularFile::open(path, kind);
        if (!opened.isValid() || !file.open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return false;
        opened.release();
        return true;
    }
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
    bool m_headerDisagrees = false;
    bool m_logUnread = false;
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

// A row of the table list: its kind, name and root page.
struct ListedTree {
    QString kind;
    QString name;
    qint64 rootPage = 0;
};

std::optional<ListedTree> listedTreeOf(const QVariantList& v)
{
    if (v.size() != 5 || v.at(0).metaType().id() != QMetaType::QString
        || v.at(1).metaType().id() != QMetaType::QString || v.at(3).metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    const QString kind = v.at(0).toString();
    if (kind != QLatin1String("table") && kind != QLatin1String("index") && kind != QLatin1String("view")
        && kind != QLatin1String("trigger"))
        return std::nullopt;
    return ListedTree{kind, v.at(1).toString(), v.at(3).toLongLong()};
}

// A cell as its page holds it: where it starts and ends on the page (with
// the number of its first overflow page, if any), its rowid (table leaves)
// and payload size, and how much of the payload is on the page.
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
    Scan(const QVCataloguePageScan::Tables& tables, const QVCataloguePageScan::Row& row,
         const std::function<bool()>& stopped)
        : m_tables(tables)
        , m_row(row)
        , m_stopped(stopped)
    {
    }
    bool open(const QString& path)
    {
        if (!m_pages.open(path))
            return false;
        m_state.assign(size_t(m_pages.count()) + 1, 0);
        m_owner.assign(size_t(m_pages.count()) + 1, -1);
        return true;
    }
    QVCataloguePageScan::Outcome run()
    {
        // Without page 1 there is no tree to start from, nor any page.
        if (m_pages.count() == 0)
            return outcome();
        readFreeList();
        // The table list first, then each tree it names; then the pages no
        // tree led to, each naming more trees where it holds rows of the
        // table list.
        walk(1, ownerId(kTableList), Tree::Table);
        walkListedTrees();
        for (qint64 number = 2; number <= m_pages.count() && !m_cut; ++number) {
            if (m_state[size_t(number)] & (kVisited | kFree | kOverflow) || isReserved(number))
                continue;
            // A tree of no name yet: the table list may name it later.
            const int orphan = int(m_owners.size());
            m_owners.append(QString());
            m_orphanTops.insert(number, {orphan, walk(number, orphan, Tree::Any)});
            walkListedTrees();
        }
        return outcome();
    }

private:
    enum : quint16 {
        kFree = 1,
        kVisited = 2,
        kTreePage = 4,
        kOverflow = 8,
        // Rows of the page lost.
        kDamaged = 16,
        kMissing = 32,
        // Reached as a child in a tree, or queued to be walked.
        kQueued = 64,
        // Part of the free list's own chain.
        kTrunk = 128,
        // A leaf of another tree's rows, whose rows were not all read.
        kStrayDamaged = 256,
        // No tree page, and none a tree or chain leads to, but as an
        // overflow page would be.
        kLooseOverflow = 512,
        // A table's leaf.
        kLeaf = 1024,
        // A page of a tree that holds nothing of it (no page of its kind).
        kNotRead = 2048,
    };

    // Asked at every 256th step.
    bool stopped(qint64 step) const { return m_stopped && step % 256 == 0 && m_stopped(); }

    int ownerId(const QString& name)
    {
        qsizetype at = m_owners.indexOf(name);
        if (at < 0) {
            at = m_owners.size();
            m_owners.append(name);
        }
        return int(at);
    }
    bool isReserved(qint64 number)
    {
        if (number == m_pages.lockPage())
            return true;
        if (m_autoVacuum < 0)
            m_autoVacuum = m_pages.autoVacuum() >= 0 ? m_pages.autoVacuum() : looksLikePointerMap(2);
        return m_autoVacuum && isPointerMap(number);
    }

    // The pages the free list names, as far as it holds together: each
    // trunk at most once, naming no more pages than it has room for.
    void readFreeList()
    {
        const qsizetype perTrunk = m_pages.usable() / 4 - 2;
        for (qint64 trunk = m_pages.freeTrunk(); trunk > 1 && trunk <= m_pages.count();) {
            auto& state = m_state[size_t(trunk)];
            if (state & kFree)
                break;
            state |= kFree | kTrunk;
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

    // The trees the table list named since the last call, each from its
    // root, when no tree reached that page before.
    void walkListedTrees()
    {
        while (!m_listed.isEmpty() && !m_cut) {
            const ListedTree tree = m_listed.takeFirst();
            if (tree.rootPage < 2 || tree.rootPage > m_pages.count() || m_found.contains(tree.name))
                continue;
            if (tree.kind == QLatin1String("table"))
                m_found.insert(tree.name, tree.rootPage);
            // A root read before as the top of a tree of no name is this
            // tree's, and so is all below it; one another tree reached first
            // is this tree's damage: what it led to was read as that tree's.
            if (m_state[size_t(tree.rootPage)] & (kVisited | kQueued | kOverflow)) {
                const auto orphan = m_orphanTops.constFind(tree.rootPage);
                const Tree kind = tree.kind == QLatin1String("index") ? Tree::Index : Tree::Table;
                if (orphan != m_orphanTops.cend() && orphan->second == kind && m_owners.at(orphan->first).isEmpty()
                    && !m_owners.contains(tree.name))
                    m_owners[orphan->first] = tree.name;
                else
                    ++m_rootsTaken[tree.name];
                continue;
            }
            walk(tree.rootPage, ownerId(tree.name), tree.kind == QLatin1String("index") ? Tree::Index : Tree::Table);
        }
    }

    // The tree below page `top`, each page of it placed as `owner`'s (the
    // top itself only when it is a tree page, for a tree of no name).
    // Every page of a tree is of its kind: a table's or an index's (that of
    // its top page, for a tree no table list row names).
    enum class Tree { Any, Table, Index };
    Tree walk(qint64 top, int owner, Tree tree)
    {
        std::vector<qint64> pending{top};
        m_state[size_t(top)] |= kQueued;
        while (!pending.empty() && !m_cut) {
            const qint64 number = pending.back();
            pending.pop_back();
            m_cut = stopped(++m_steps);
            visit(number, owner, number != top || !m_owners.at(owner).isEmpty(), tree, pending);
        }
        return tree;
    }

    // `placed`: the page is the tree's (a child of one of its pages, or
    // its root), whatever its bytes hold.
    void visit(qint64 number, int owner, bool placed, Tree& tree, std::vector<qint64>& pending)
    {
        auto& state = m_state[size_t(number)];
        if (state & kVisited)
            return;
        state |= kVisited;
        if (placed)
            m_owner[size_t(number)] = owner;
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
        const Tree kindsTree = kind == kTableLeaf || kind == kTableInterior ? Tree::Table : Tree::Index;
        if (!isTreeKind(kind) || pointers + 2 * cells > m_pages.usable() || (tree != Tree::Any && kindsTree != tree)) {
            // A page of the tree that is no page of its kind is damage
            // there; one no tree leads to is not placed (unless a chain
            // claims it), but for one that is as an overflow page of a cell
            // whose page is lost would be (it names a page of the file, or
            // none, as the next): such a page holds no row.
            if (placed) {
                state |= kDamaged | kNotRead;
            } else if (const quint32 next = be32(page, 0); next <= m_pages.count() && next != number) {
                state |= kLooseOverflow;
            }
            return;
        }
        tree = kindsTree;
        state |= kTreePage;
        m_owner[size_t(number)] = owner;
        bool whole = true;
        if (kind == kTableInterior || kind == kIndexInterior) {
            // A child that is not a page of the file, this page, or a page
            // another tree (or another parent) has, is damage.
            const auto child = [&](qint64 to) {
                if (to <= 1 || to > m_pages.count() || to == number
                    || (m_state[size_t(to)] & (kVisited | kQueued | kOverflow))) {
                    whole = false;
                    return;
                }
                m_state[size_t(to)] |= kQueued;
                pending.push_back(to);
            };
            child(be32(page, header + 8));
            for (qsizetype i = 0; i < cells; ++i) {
                const qsizetype at = be16(page, pointers + 2 * i);
                if (at < pointers + 2 * cells || at + 4 > m_pages.usable()) {
                    whole = false;
                    continue;
                }
                child(be32(page, at));
                if (kind == kIndexInterior)
                    whole = followIndexCell(page, at + 4) && whole;
            }
        } else if (kind == kIndexLeaf) {
            for (qsizetype i = 0; i < cells; ++i) {
                const qsizetype at = be16(page, pointers + 2 * i);
                whole = at >= pointers + 2 * cells && followIndexCell(page, at) && whole;
            }
        } else {
            m_current = number;
            state |= kLeaf;
            const Leaf leaf = readLeaf(page, pointers, cells, owner);
            // A leaf of another tree's rows is damage of this tree (its own
            // leaf may be lost, or found elsewhere); what of its rows did not
            // read is damage of no tree's.
            if (leaf.misplaced && !leaf.whole)
                state |= kStrayDamaged;
            whole = leaf.whole && !leaf.misplaced;
        }
        // (Damage above other pages counts as theirs: a page that looks
        // like one above others may have been a leaf.)
        if (!whole)
            state |= kDamaged;
    }

    struct Leaf {
        // Every cell read.
        bool whole = true;
        // Rows of another table than its tree's.
        bool misplaced = false;
    };
    // The rows of a table leaf, decoded when its table is wanted or not
    // known (only its first row, and its overflow chains followed,
    // otherwise).
    Leaf readLeaf(const QByteArray& page, qsizetype pointers, qsizetype count, int owner)
    {
        Leaf leaf;
        QString table = m_owners.at(owner);
        bool decode = table.isEmpty() || table == kTableList || !m_tables.wanted || m_tables.wanted(table);
        const qsizetype usable = m_pages.usable();
        std::vector<Cell> cells;
        cells.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            Cell cell;
            cell.index = int(i);
            cell.start = be16(page, pointers + 2 * i);
            if (const auto found = tableCellAt(page, pointers + 2 * count, cell))
                cells.push_back(*found);
            else
                leaf.whole = false;
        }
        // Cells never share bytes: of cells that overlap only the first is
        // read, so that a page holds no more cells than fit in it.
        std::sort(cells.begin(), cells.end(),
                  [](const Cell& a, const Cell& b) { return a.start != b.start ? a.start < b.start : a.index < b.index; });
        std::vector<Cell> apart;
        apart.reserve(cells.size());
        for (const Cell& cell : cells) {
            if (!apart.empty() && cell.start < apart.back().end) {
                leaf.whole = false;
                continue;
            }
            apart.push_back(cell);
        }
        std::sort(apart.begin(), apart.end(), [](const Cell& a, const Cell& b) { return a.index < b.index; });
        // A leaf holds its rows in rowid order: one out of it is not its own.
        std::optional<qint64> previous;
        // A leaf of a named tree holds rows of its table: the first row
        // that decodes shows it.
        bool shown = table.isEmpty();
        for (const Cell& cell : apart) {
            if (previous && cell.rowid <= *previous) {
                leaf.whole = false;
                continue;
            }
            previous = cell.rowid;
            const bool decodeThis = decode || !shown;
            const auto payload = payloadOf(page, cell, usable, decodeThis);
            const auto values = payload && decodeThis ? recordOf(m_pages, *payload) : std::nullopt;
            if (!payload || (decodeThis && !values)) {
                leaf.whole = false;
                continue;
            }
            if (!shown) {
                shown = true;
                const bool fits = table == kTableList ? listedTreeOf(*values).has_value()
                                                      : !m_tables.fits || m_tables.fits(table, *values);
                if (!fits) {
                    // Not the tree's: its rows are told by their values.
                    leaf.misplaced = true;
                    table.clear();
                    decode = true;
                }
            }
            if (!decode)
                continue;
            // A row of the table list names a tree; one found where no
            // tree led makes its page the table list's.
            if (table.isEmpty() || table == kTableList) {
                if (const auto listed = listedTreeOf(*values)) {
                    if (m_owners.at(m_owner[size_t(m_current)]).isEmpty())
                        m_owner[size_t(m_current)] = ownerId(kTableList);
                    m_listed.append(*listed);
                    continue;
                }
                if (table == kTableList)
                    continue;
            }
            m_row(table, cell.rowid, *values);
        }
        return leaf;
    }
    // The table leaf cell whose start is given, when it lies within the page.
    std::optional<Cell> tableCellAt(const QByteArray& page, qsizetype contentStart, Cell cell) const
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
        cell.local = localSize(qint64(*size), usable - 35);
        cell.end = at + cell.local + (cell.local < qint64(*size) ? 4 : 0);
        if (cell.end > usable)
            return std::nullopt;
        return cell;
    }
    // What of a payload of `total` bytes its page holds, at most `most`.
    qint64 localSize(qint64 total, qint64 most) const
    {
        const qsizetype usable = m_pages.usable();
        if (total <= most)
            return total;
        const qint64 least = (usable - 12) * 32 / 255 - 23;
        const qint64 k = least + (total - least) % (usable - 4);
        return k <= most ? k : least;
    }
    // An index cell's payload at `at` (past a child's number): its overflow
    // chain followed, so that its pages are placed; whether it holds.
    bool followIndexCell(const QByteArray& page, qsizetype at)
    {
        const qsizetype usable = m_pages.usable();
        const auto size = varint(page, at, usable);
        if (!size || *size > quint64(m_pages.count()) * quint64(usable))
            return false;
        Cell cell;
        cell.payloadAt = at;
        cell.size = *size;
        cell.local = localSize(qint64(*size), (usable - 12) * 64 / 255 - 23);
        if (at + cell.local + (cell.local < qint64(*size) ? 4 : 0) > usable)
            return false;
        return payloadOf(page, cell, usable, false).has_value();
    }
    // The cell's payload, with its overflow chain (only followed, not kept,
    // without `keep`); none when any part does not hold together. A page
    // serves one chain at most: a chain that loops, or runs into another's
    // or into a tree page, ends there.
    std::optional<QByteArray> payloadOf(const QByteArray& page, const Cell& cell, qsizetype usable, bool keep)
    {
        const qint64 total = qint64(cell.size);
        QByteArray payload = keep ? page.mid(cell.payloadAt, cell.local) : QByteArray();
        qint64 read = cell.local;
        qint64 next = cell.local < total ? be32(page, cell.payloadAt + cell.local) : 0;
        while (read < total) {
            if (next < 2 || next > m_pages.count() || (m_state[size_t(next)] & (kOverflow | kTreePage | kQueued)))
                return std::nullopt;
            m_state[size_t(next)] |= kOverflow;
            const QByteArray overflow = m_pages.page(next);
            if (overflow.isEmpty())
                return std::nullopt;
            const qint64 part = std::min<qint64>(usable - 4, total - read);
            if (keep)
                payload += overflow.mid(4, part);
            read += part;
            next = be32(overflow, 0);
        }
        return payload;
    }

    QVCataloguePageScan::Outcome outcome()
    {
        QVCataloguePageScan::Outcome outcome;
        outcome.opened = true;
        outcome.headerDisagrees = m_pages.headerDisagrees();
        outcome.logUnread = m_pages.logUnread();
        outcome.pagesMissing = m_pages.missing();
        // The pages damaged but the first (whose damage costs the table
        // list's rows alone), and one of the roots.
        qint64 damaged = 0;
        for (qint64 number = 2; number <= m_pages.count(); ++number)
            damaged += m_state[size_t(number)] & (kDamaged | kMissing | kStrayDamaged) ? 1 : 0;
        for (auto it = m_rootsTaken.cbegin(); it != m_rootsTaken.cend(); ++it)
            outcome.damagedPages[it.key()] += it.value();
        for (auto it = m_found.cbegin(); it != m_found.cend(); ++it) {
            outcome.tablesFound.insert(it.key());
            const quint16 root = m_state[size_t(it.value())];
            if ((root & (kDamaged | kMissing)) && !(root & kLeaf) && damaged == 1)
                outcome.rootDamagedAlone = it.key();
        }
        for (qint64 number = 1; number <= m_pages.count(); ++number) {
            const quint16 state = m_state[size_t(number)];
            const int owner = m_owner[size_t(number)];
            const QString tree = owner >= 0 ? m_owners.at(owner) : QString();
            if (state & kMissing) {
                ++outcome.pagesMissing;
                // A page of a tree that is not there is that tree's damage.
                if (owner >= 0) {
                    ++outcome.damagedPages[tree];
                    ++outcome.pagesNotRead[tree];
                }
            } else if (state & kDamaged) {
                ++outcome.damagedPages[tree];
                if (state & kNotRead)
                    ++outcome.pagesNotRead[tree];
            } else if ((state & kVisited) && !(state & (kTreePage | kOverflow | kFree | kLooseOverflow))
                       && !isReserved(number)) {
                ++outcome.pagesUnplaced;
            }
            if (state & kStrayDamaged)
                ++outcome.damagedPages[QString()];
        }
        return outcome;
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
    const QVCataloguePageScan::Tables& m_tables;
    const QVCataloguePageScan::Row& m_row;
    const std::function<bool()>& m_stopped;
    std::vector<quint16> m_state;
    // Each page's tree, an index into m_owners; -1 for none.
    std::vector<int> m_owner;
    QStringList m_owners;
    QList<ListedTree> m_listed;
    // The tables whose trees were walked, with their roots, and those whose
    // roots another tree had.
    QHash<QString, qint64> m_found;
    QHash<QString, qint64> m_rootsTaken;
    // The top pages of the trees of no name, with their owners and kinds.
    QHash<qint64, std::pair<int, Tree>> m_orphanTops;
    // The leaf being read.
    qint64 m_current = 0;
    int m_autoVacuum = -1;
    qint64 m_steps = 0;
    // Asked to stop: the scan ends where it is.
    bool m_cut = false;
};

} // namespace

bool QVCataloguePageScan::Outcome::isWhole() const
{
    if (!opened || headerDisagrees || logUnread || pagesMissing > 0 || pagesUnplaced > 0)
        return false;
    return std::all_of(damagedPages.cbegin(), damagedPages.cend(), [](qint64 n) { return n == 0; });
}

bool QVCataloguePageScan::Outcome::isWhole(const QString& table) const
{
    if (!opened || headerDisagrees || logUnread || pagesMissing > 0)
        return false;
    // A table whose whole tree was walked holds no page elsewhere; another
    // one's pages may be among those no tree placed, or those of no tree
    // (a leaf of another tree's that holds rows of its shape was given as
    // of none).
    if (tablesFound.contains(table))
        return damagedPages.value(table) == 0;
    return pagesUnplaced == 0 && damagedPages.value(QString()) == 0 && damagedPages.value(table) == 0;
}

QVCataloguePageScan::Outcome QVCataloguePageScan::lookAtHeader(const QString& path)
{
    Pages pages;
    Outcome outcome;
    if (!pages.open(path))
        return outcome;
    outcome.opened = true;
    outcome.headerDisagrees = pages.headerDisagrees();
    outcome.logUnread = pages.logUnread();
    outcome.pagesMissing = pages.missing();
    return outcome;
}

QVCataloguePageScan::Outcome QVCataloguePageScan::eachRow(const QString& path,
                                                         const Tables& tables, const Row& row,
                                                         const std::function<bool()>& stopped)
{
    Scan scan(tables, row, stopped);
    if (!scan.open(path))
        return {};
    return scan.run();
}
