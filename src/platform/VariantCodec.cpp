#include "platform/VariantCodec.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

namespace {

enum Tag : quint8 {
    Invalid = 0,
    Null,
    Bool,
    Int,
    UInt,
    LongLong,
    ULongLong,
    Double,
    String,
    Bytes,
    List,
    Map,
    Streamed, // any other type, as QDataStream writes a QVariant
};

// The plain value types that travel streamed: none holds a QVariant of
// its own. Containers of QVariants are written with tags of their own, and
// a streamed one (or a QVariant in a QVariant) would nest without the bound.
bool isPlainType(int type)
{
    static constexpr int kPlain[] = {
        QMetaType::QStringList, QMetaType::QByteArrayList, QMetaType::QDateTime, QMetaType::QDate,
        QMetaType::QTime,       QMetaType::QUrl,           QMetaType::QChar,     QMetaType::Float,
        QMetaType::Short,       QMetaType::UShort,         QMetaType::Char,      QMetaType::SChar,
        QMetaType::UChar,       QMetaType::Long,           QMetaType::ULong,     QMetaType::QSize,
        QMetaType::QSizeF,      QMetaType::QPoint,         QMetaType::QPointF,   QMetaType::QRect,
        QMetaType::QRectF,      QMetaType::QUuid,
    };
    return std::find(std::begin(kPlain), std::end(kPlain), type) != std::end(kPlain);
}

// Whether a streamed QVariant holds one of those.
bool isPlainStreamedType(const QByteArray& streamed)
{
    quint32 type = 0;
    QDataStream in(streamed);
    in >> type;
    return in.status() == QDataStream::Ok && type <= quint32(QMetaType::User) && isPlainType(int(type));
}

template <typename T> const T& stored(const QVariant& value)
{
    return *static_cast<const T*>(value.constData());
}

// Writes through a pointer into a buffer grown ahead of each piece: one
// check per piece instead of a QByteArray call per number and tag.
class Writer {
public:
    Writer() : m_out(qsizetype(4096), Qt::Uninitialized), m_at(m_out.data()), m_end(m_at + m_out.size()) {}

    QByteArray take()
    {
        m_out.resize(m_at - m_out.constData());
        return std::move(m_out);
    }

    void map(const QVariantMap& map)
    {
        number(quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text(it.key());
            value(it.value());
        }
    }

private:
    void make(size_t size)
    {
        if (size_t(m_end - m_at) < size)
            grow(size);
    }

    void grow(size_t size)
    {
        const qsizetype used = m_at - m_out.constData();
        m_out.resize(std::max(2 * m_out.size(), used + qsizetype(size)));
        m_at = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    void raw(const void* data, size_t size)
    {
        std::memcpy(m_at, data, size);
        m_at += size;
    }

    template <typename T> void number(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        make(sizeof value);
        raw(&value, sizeof value);
    }

    void tag(Tag tag)
    {
        make(1);
        *m_at++ = char(tag);
    }

    template <typename T> void tagged(Tag tag, T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        make(1 + sizeof value);
        *m_at++ = char(tag);
        raw(&value, sizeof value);
    }

    // Its length, then its contents (of `unit` bytes each), after `tag` when there is one.
    void sized(int tag, const void* data, quint32 length, size_t unit)
    {
        const size_t size = size_t(length) * unit;
        make(1 + sizeof length + size);
        if (tag >= 0)
            *m_at++ = char(tag);
        raw(&length, sizeof length);
        raw(data, size);
    }

    void text(const QString& text, int tag = -1) { sized(tag, text.constData(), quint32(text.size()), sizeof(QChar)); }

    void bytes(const QByteArray& bytes, int tag) { sized(tag, bytes.constData(), quint32(bytes.size()), 1); }

    void value(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UnknownType: tag(Invalid); return;
        case QMetaType::Nullptr: tag(Null); return;
        case QMetaType::Bool: tagged(Bool, quint8(stored<bool>(value))); return;
        case QMetaType::Int: tagged(Int, qint32(stored<int>(value))); return;
        case QMetaType::UInt: tagged(UInt, quint32(stored<uint>(value))); return;
        case QMetaType::LongLong: tagged(LongLong, qint64(stored<qlonglong>(value))); return;
        case QMetaType::ULongLong: tagged(ULongLong, quint64(stored<qulonglong>(value))); return;
        case QMetaType::Double: tagged(Double, stored<double>(value)); return;
        case QMetaType::QString: text(stored<QString>(value), String); return;
        case QMetaType::QByteArray: bytes(stored<QByteArray>(value), Bytes); return;
        case QMetaType::QVariantList: {
            const auto& list = stored<QVariantList>(value);
            tagged(List, quint32(list.size()));
            for (const QVariant& item : list)
                this->value(item);
            return;
        }
        case QMetaType::QVariantMap:
            tag(Map);
            map(stored<QVariantMap>(value));
            return;
        default: {
            // Anything else would be refused on the other end: it goes as none.
            if (!isPlainType(value.typeId())) {
                tag(Invalid);
                return;
            }
            QByteArray streamed;
            QDataStream out(&streamed, QIODevice::WriteOnly);
            out << value;
            bytes(streamed, Streamed);
            return;
        }
        }
    }

    QByteArray m_out;
    char* m_at;
    char* m_end;
};

// The texts read lately, so that a key (the answers' keys come from a
// small vocabulary) or a short value seen before costs a shared copy
// instead of an allocation. A fixed number of sets of a few entries each,
// the one used longest ago giving way, and only short texts: a reader
// sending endless new texts makes it miss, never grow.
template <int Sets, int MaxLength> class TextCache {
public:
    static_assert((Sets & (Sets - 1)) == 0, "a power of two");

    static bool holds(qsizetype length) { return length > 0 && length <= MaxLength; }

    // The text of `length` UTF-16 units at `data` (any alignment), which holds() allows.
    const QString& text(const char* data, qsizetype length)
    {
        const size_t size = size_t(length) * sizeof(QChar);
        QString* set = m_sets[index(data, size)];
        for (int way = 0; way < kWays; ++way) {
            if (set[way].size() == length && std::memcmp(set[way].constData(), data, size) == 0) {
                std::rotate(set, set + way, set + way + 1);
                return set[0];
            }
        }
        std::rotate(set, set + kWays - 1, set + kWays);
        set[0] = fresh(data, length);
        return set[0];
    }

    static QString fresh(const char* data, qsizetype length)
    {
        QString text(length, Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(length) * sizeof(QChar));
        return text;
    }

private:
    static constexpr int kWays = 4;

    // Mixes the text's bytes in words of eight (the last one overlapping
    // the one before it), or in two halves when shorter.
    static size_t index(const char* data, size_t size)
    {
        constexpr quint64 kMultiplier = 0x9e3779b97f4a7c15ull;
        const auto mix = [](quint64 hash, quint64 word) {
            hash = (hash ^ word) * kMultiplier;
            return hash ^ (hash >> 29);
        };
        quint64 hash = size * kMultiplier;
        if (size >= 8) {
            const char* last = data + size - 8;
            for (; data < last; data += 8)
                hash = mix(hash, load<quint64>(data));
            hash = mix(hash, load<quint64>(last));
        } else if (size >= 4) {
            hash = mix(hash, quint64(load<quint32>(data)) << 32 | load<quint32>(data + size - 4));
        } else {
            hash = mix(hash, load<quint16>(data));
        }
        return size_t(hash >> 40) & (Sets - 1);
    }

    template <typename T> static T load(const char* data)
    {
        T value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }

    QString m_sets[Sets][kWays];
};

// Each thread's own, made when it first reads (the threads that never do
// carry none). Keys apart, so that values seen once (serial numbers, times)
// never push them out.
struct Texts {
    TextCache<256, 40> keys;
    TextCache<64, 32> values;

    static Texts& ofThisThread()
    {
        thread_local const std::unique_ptr<Texts> texts = std::make_unique<Texts>();
        return *texts;
    }
};

class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_at(bytes.data()), m_end(bytes.data() + bytes.size()), m_texts(Texts::ofThisThread())
    {
    }

    bool atEnd() const { return m_at == m_end; }

    bool map(QVariantMap* map, int depth)
    {
        quint32 size = 0;
        if (depth > VariantCodec::maxDepth || !count(&size))
            return false;
        std::map<QString, QVariant> read;
        for (quint32 i = 0; i < size; ++i) {
            const QString* key = text(m_texts.keys);
            if (!key)
                return false;
            // Written in key order: each goes at the end, without a search.
            // A key twice is no dictionary written here.
            const auto it = read.emplace_hint(read.end(), std::piecewise_construct, std::forward_as_tuple(*key),
                                              std::forward_as_tuple());
            if (read.size() != i + 1 || !value(&it->second, depth))
                return false;
        }
        *map = QVariantMap(std::move(read));
        return true;
    }

private:
    qsizetype left() const { return m_end - m_at; }

    template <typename T> bool number(T* value)
    {
        if (left() < qsizetype(sizeof(T)))
            return false;
        std::memcpy(value, m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }

    // A count of items that each take at least one byte.
    bool count(quint32* count) { return number(count) && *count <= quint64(left()); }

    // The text read, shared from `cache` when it holds such, until the next
    // one; none when the bytes are too few.
    template <typename Cache> const QString* text(Cache& cache)
    {
        quint32 length = 0;
        if (!number(&length) || quint64(length) * sizeof(QChar) > quint64(left()))
            return nullptr;
        const char* data = m_at;
        m_at += size_t(length) * sizeof(QChar);
        if (Cache::holds(length))
            return &cache.text(data, length);
        m_text = Cache::fresh(data, length);
        return &m_text;
    }

    // The bytes read (in place), or a null view when they are too few.
    QByteArrayView bytes()
    {
        quint32 length = 0;
        if (!number(&length) || length > quint64(left()))
            return {};
        const char* data = m_at;
        m_at += length;
        return {data, qsizetype(length)};
    }

    // Makes `none`, an invalid QVariant (which holds nothing to release),
    // hold what `args` make: no QVariant made and moved in.
    template <typename... Args> static bool emplace(QVariant* none, Args&&... args)
    {
        new (none) QVariant(std::forward<Args>(args)...);
        return true;
    }

    // Reads into `value`, which is none.
    bool value(QVariant* value, int depth)
    {
        quint8 tag = 0;
        if (!number(&tag))
            return false;
        switch (Tag(tag)) {
        case Invalid: return true;
        case Null: return emplace(value, QVariant::fromValue(nullptr));
        case Bool: return scalar<quint8, bool>(value);
        case Int: return scalar<qint32, int>(value);
        case UInt: return scalar<quint32, uint>(value);
        case LongLong: return scalar<qint64, qlonglong>(value);
        case ULongLong: return scalar<quint64, qulonglong>(value);
        case Double: return scalar<double, double>(value);
        case String: {
            const QString* text = this->text(m_texts.values);
            return text && emplace(value, *text);
        }
        case Bytes: {
            const QByteArrayView bytes = this->bytes();
            return bytes.data() && emplace(value, bytes.toByteArray());
        }
        case List: {
            quint32 size = 0;
            if (depth + 1 > VariantCodec::maxDepth || !count(&size))
                return false;
            QVariantList list(static_cast<qsizetype>(size));
            QVariant* items = list.data();
            for (quint32 i = 0; i < size; ++i)
                if (!this->value(items + i, depth + 1))
                    return false;
            return emplace(value, list);
        }
        case Map: {
            QVariantMap map;
            return this->map(&map, depth + 1) && emplace(value, map);
        }
        case Streamed: {
            const QByteArrayView bytes = this->bytes();
            const QByteArray streamed = QByteArray::fromRawData(bytes.data(), bytes.size());
            if (!bytes.data() || !isPlainStreamedType(streamed))
                return false;
            QDataStream in(streamed);
            in >> *value;
            return in.status() == QDataStream::Ok && in.atEnd();
        }
        }
        return false;
    }

    template <typename Stored, typename Value> bool scalar(QVariant* value)
    {
        Stored stored{};
        return number(&stored) && emplace(value, Value(stored));
    }

    const char* m_at;
    const char* m_end;
    Texts& m_texts;
    QString m_text;
};

} // namespace

QByteArray VariantCodec::encode(const QVariantMap& map)
{
    Writer writer;
    writer.map(map);
    return writer.take();
}

bool VariantCodec::decode(QByteArrayView bytes, QVariantMap* map)
{
    Reader reader(bytes);
    QVariantMap read;
    if (!reader.map(&read, 0) || !reader.atEnd())
        return false;
    *map = std::move(read);
    return true;
}

} // namespace platform
