#pragma once

// The bytes of catalogue files for the tests that craft them: big-endian
// numbers and varints as SQLite writes them, a write-ahead log of valid
// frames, and the pages of a table.

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace larkspin::test {

inline void putBe16(QByteArray& bytes, qsizetype at, quint32 value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value);
}

inline void putBe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

inline quint32 be16(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 8 | uchar(bytes[at + 1]);
}

inline quint32 be32(const QByteArray& bytes, qsizetype at) { return be16(bytes, at) << 16 | be16(bytes, at + 2); }

// SQLite's varint of `value`.
inline QByteArray sqliteVarint(quint64 value)
{
    if (value >> 56) {
        QByteArray bytes(9, '\0');
        bytes[8] = char(value);
        value >>= 8;
        for (int i = 7; i >= 0; --i, value >>= 7)
            bytes[i] = char((value & 0x7f) | 0x80);
        return bytes;
    }
    QByteArray bytes;
    do {
        bytes.prepend(char((value & 0x7f) | (bytes.isEmpty() ? 0 : 0x80)));
        value >>= 7;
    } while (value);
    return bytes;
}

// A write-ahead log of frames of pages of `pageSize` bytes (page number,
// bytes), valid (salts and running checksums agree), whose last frame ends a
// commit that says the file has `commit` pages.
inline QByteArray logOf(const QList<std::pair<quint32, QByteArray>>& frames, quint32 commit, quint32 pageSize = 4096,
                        quint32 salt = 0x1234)
{
    QByteArray log(32, '\0');
    putBe32(log, 0, 0x377f0683); // checksums of big-endian words
    putBe32(log, 4, 3007000);
    putBe32(log, 8, pageSize);
    putBe32(log, 16, salt);
    putBe32(log, 20, salt ^ 0x5a5a5a5a);
    quint32 s1 = 0, s2 = 0;
    const auto sum = [&](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 8) {
            s1 += be32(bytes, at) + s2;
            s2 += be32(bytes, at + 4) + s1;
        }
    };
    sum(log.left(24));
    putBe32(log, 24, s1);
    putBe32(log, 28, s2);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QByteArray frame(24, '\0');
        putBe32(frame, 0, frames.at(i).first);
        putBe32(frame, 4, i + 1 == frames.size() ? commit : 0);
        putBe32(frame, 8, salt);
        putBe32(frame, 12, salt ^ 0x5a5a5a5a);
        sum(frame.left(8));
        sum(frames.at(i).second);
        putBe32(frame, 16, s1);
        putBe32(frame, 20, s2);
        log += frame + frames.at(i).second;
    }
    return log;
}

// A record's columns on a table leaf, where they lie on its page: each
// column's serial type, the place of that type in the record's header and
// the place of its value.
struct LeafCell {
    qint64 rowid = 0;
    QList<quint64> types;
    QList<qsizetype> typeAt;
    QList<qsizetype> valueAt;
};

// The cells of a table leaf (not page 1) whose records lie whole on it.
inline QList<LeafCell> cellsOfLeaf(const QByteArray& page)
{
    const auto varint = [&](qsizetype& at) {
        quint64 value = 0;
        for (int i = 0; i < 9 && at < page.size(); ++i) {
            const auto byte = uchar(page[at++]);
            if (i == 8)
                return value << 8 | byte;
            value = value << 7 | (byte & 0x7f);
            if (!(byte & 0x80))
                break;
        }
        return value;
    };
    QList<LeafCell> cells;
    for (quint32 i = 0; i < be16(page, 3); ++i) {
        qsizetype at = be16(page, 8 + 2 * i);
        const quint64 size = varint(at);
        LeafCell cell;
        cell.rowid = qint64(varint(at));
        if (at + qsizetype(size) > page.size())
            continue;
        const qsizetype record = at;
        const qsizetype bodyAt = record + qsizetype(varint(at));
        qsizetype value = bodyAt;
        while (at < bodyAt) {
            cell.typeAt << at;
            const quint64 type = varint(at);
            cell.types << type;
            cell.valueAt << value;
            static constexpr int kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
            value += type >= 12 ? qsizetype((type - 12) / 2) : kIntegerSizes[type];
        }
        cells << cell;
    }
    return cells;
}

// A copy of a photo leaf as an older version of it would be: the flag of
// the rows `flip` names set the other way, the turn of those `turn` names
// the other way round (a turn of none stays none). Sizes stay as they
// were. `flagColumn` and `angleColumn` are the columns' places.
inline QByteArray olderLeaf(const QByteArray& leaf, int flagColumn, int angleColumn,
                            const std::function<bool(qint64 rowid)>& flip,
                            const std::function<bool(qint64 rowid)>& turn)
{
    QByteArray older = leaf;
    for (const LeafCell& cell : cellsOfLeaf(leaf)) {
        if (flip(cell.rowid) && flagColumn < cell.types.size()) {
            // The constants 0 and 1 are serial types of their own.
            const quint64 type = cell.types.at(flagColumn);
            if (type == 8 || type == 9)
                older[cell.typeAt.at(flagColumn)] = char(type == 8 ? 9 : 8);
        }
        if (turn(cell.rowid) && angleColumn < cell.types.size()) {
            const quint64 type = cell.types.at(angleColumn);
            const qsizetype at = cell.valueAt.at(angleColumn);
            if (type == 7) {
                older[at] = char(uchar(older[at]) ^ 0x80);
            } else if (type == 1 || type == 2) {
                // Two's complement, big-endian: negated in place.
                const int bytes = int(type);
                qint64 value = qint8(older[at]);
                for (int b = 1; b < bytes; ++b)
                    value = value << 8 | uchar(older[at + b]);
                value = -value;
                for (int b = bytes - 1; b >= 0; --b, value >>= 8)
                    older[at + b] = char(value);
            }
        }
    }
    return older;
}

// The pages of `table` (a table or an index) of a kind ("leaf",
// "internal", "overflow"), in page order.
inline QList<qint64> pagesOf(QVDatabase& db, const char* table, const char* kind)
{
    QList<qint64> pages;
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select pageno from dbstat where name = ? and pagetype = ? order by pageno"),
        {QString::fromLatin1(table), QString::fromLatin1(kind)});
    while (rows.next())
        pages << rows.value(0).toLongLong();
    rows.close();
    return pages;
}

// Makes `db` a checked catalogue of one root, its folder and `count`
// photos, each written by `photo` (with the folder's id), in one
// transaction.
inline void writePhotoCatalogue(QVDatabase& db, int count, const std::function<void(qint64 folder, int i)>& photo)
{
    db.checkTables_FilesDb();
    const qint64 root = db.insertFolderAliasWithData("bookmark", 0, QStringLiteral("/Pics"), 0);
    const qint64 folder = db.insertFolderWithAliasId(root, QString());
    ASSERT_GT(folder, 0);
    ASSERT_TRUE(db.beginTransaction());
    for (int i = 0; i < count; ++i)
        photo(folder, i);
    ASSERT_TRUE(db.commit());
}

} // namespace larkspin::test
