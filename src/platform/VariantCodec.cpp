#include "platform/VariantCodec.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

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

class Writer {
public:
    explicit Writer(QByteArray* out) : m_out(out) {}

    template <typename T> void number(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        m_out->append(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
    }

    void tag(Tag tag) { m_out->append(char(tag)); }

    void text(const QString& text)
    {
        number(quint32(text.size()));
        m_out->append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    }

    void bytes(const QByteArray& bytes)
    {
        number(quint32(bytes.size()));
        m_out->append(bytes);
    }

    void map(const QVariantMap& map)
    {
        number(quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text(it.key());
            value(it.value());
        }
    }

    void value(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UnknownType: tag(Invalid); return;
        case QMetaType::Nullptr: tag(Null); return;
        case QMetaType::Bool: tag(Bool), number(quint8(value.toBool())); return;
        case QMetaType::Int: tag(Int), number(qint32(value.toInt())); return;
        case QMetaType::UInt: tag(UInt), number(quint32(value.toUInt())); return;
        case QMetaType::LongLong: tag(LongLong), number(qint64(value.toLongLong())); return;
        case QMetaType::ULongLong: tag(ULongLong), number(quint64(value.toULongLong())); return;
        case QMetaType::Double: tag(Double), number(value.toDouble()); return;
        case QMetaType::QString: tag(String), text(*static_cast<const QString*>(value.constData())); return;
        case QMetaType::QByteArray: tag(Bytes), bytes(*static_cast<const QByteArray*>(value.constData())); return;
        case QMetaType::QVariantList: {
            const auto& list = *static_cast<const QVariantList*>(value.constData());
            tag(List);
            number(quint32(list.size()));
            for (const QVariant& item : list)
                this->value(item);
            return;
        }
        case QMetaType::QVariantMap:
            tag(Map);
            map(*static_cast<const QVariantMap*>(value.constData()));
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
            tag(Streamed);
            bytes(streamed);
            return;
        }
        }
    }

private:
    QByteArray* m_out;
};

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    bool atEnd() const { return m_at == m_end; }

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

    bool text(QString* text)
    {
        quint32 length = 0;
        if (!number(&length) || quint64(length) * sizeof(QChar) > quint64(left()))
            return false;
        *text = QString(qsizetype(length), Qt::Uninitialized);
        std::memcpy(text->data(), m_at, size_t(length) * sizeof(QChar));
        m_at += size_t(length) * sizeof(QChar);
        return true;
    }

    bool bytes(QByteArray* bytes)
    {
        quint32 length = 0;
        if (!number(&length) || length > quint64(left()))
            return false;
        *bytes = QByteArray(m_at, qsizetype(length));
        m_at += length;
        return true;
    }

    bool map(QVariantMap* map, int depth)
    {
        quint32 size = 0;
        if (depth > VariantCodec::maxDepth || !count(&size))
            return false;
        for (quint32 i = 0; i < size; ++i) {
            QString key;
            QVariant item;
            if (!text(&key) || !value(&item, depth))
                return false;
            // Written in key order: each goes at the end, without a search.
            map->insert(map->cend(), key, item);
        }
        return true;
    }

    bool value(QVariant* value, int depth)
    {
        quint8 tag = 0;
        if (!number(&tag))
            return false;
        switch (Tag(tag)) {
        case Invalid: *value = QVariant(); return true;
        case Null: *value = QVariant::fromValue(nullptr); return true;
        case Bool: return scalar<quint8, bool>(value);
        case Int: return scalar<qint32, int>(value);
        case UInt: return scalar<quint32, uint>(value);
        case LongLong: return scalar<qint64, qlonglong>(value);
        case ULongLong: return scalar<quint64, qulonglong>(value);
        case Double: return scalar<double, double>(value);
        case String: {
            QString text;
            if (!this->text(&text))
                return false;
            *value = std::move(text);
            return true;
        }
        case Bytes: {
            QByteArray bytes;
            if (!this->bytes(&bytes))
                return false;
            *value = std::move(bytes);
            return true;
        }
        case List: {
            quint32 size = 0;
            if (depth + 1 > VariantCodec::maxDepth || !count(&size))
                return false;
            QVariantList list;
            list.reserve(qsizetype(size));
            for (quint32 i = 0; i < size; ++i) {
                list.append(QVariant());
                if (!this->value(&list.last(), depth + 1))
                    return false;
            }
            *value = std::move(list);
            return true;
        }
        case Map: {
            QVariantMap map;
            if (!this->map(&map, depth + 1))
                return false;
            *value = std::move(map);
            return true;
        }
        case Streamed: {
            QByteArray streamed;
            if (!bytes(&streamed) || !isPlainStreamedType(streamed))
                return false;
            QDataStream in(streamed);
            in >> *value;
            return in.status() == QDataStream::Ok && in.atEnd();
        }
        }
        return false;
    }

private:
    qsizetype left() const { return m_end - m_at; }

    template <typename Stored, typename Value> bool scalar(QVariant* value)
    {
        Stored stored{};
        if (!number(&stored))
            return false;
        *value = QVariant::fromValue(Value(stored));
        return true;
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

QByteArray VariantCodec::encode(const QVariantMap& map)
{
    QByteArray out;
    out.reserve(4096);
    Writer(&out).map(map);
    return out;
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
