#include "platform/UserDefaults.h"

#include "platform/RegularFile.h"

#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <optional>
#include <utility>

namespace platform::UserDefaults {

namespace {

// Lists and dictionaries are kept as one typed blob so that nested arrays,
// dictionaries, numbers and data come back exactly as they were written
// (the ini format would flatten a top-level list of numbers into texts).
const QByteArray kTypedMagic = QByteArrayLiteral("LKV1");

// QSettings writes the file on its own at the next turn of the event loop
// after a change; here only synchronize() does, after looking at the file.
class NoUnlookedSync : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

// The settings of the run: on the settings file while it is a regular file
// (or none yet), else held in memory alone, the file left as it is.
struct Store {
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();
    QString path;
    std::unique_ptr<QSettings> file;
    std::unique_ptr<NoUnlookedSync> filter;
    QVariantMap memory;
};

std::unique_ptr<Store>& storeSlot()
{
    static std::unique_ptr<Store> store;
    return store;
}

// The settings file of the program is a few kilobytes, and the lock file
// QSettings takes beside it to write holds a process id and two names (Qt
// reads it line by line, to its end). One far larger was not written here:
// reading it would cost the time and the memory of its size.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Whether the settings file and its lock are regular files within that
// size, or not there; logs what else is, once a run.
bool isFileUsable(const QString& path)
{
    const std::pair<QString, const char*> files[] = {{path, "The settings file"},
                                                     {path + QStringLiteral(".lock"), "The settings file's lock"}};
    for (const auto& [file, role] : files)
        if (!RegularFile::mayReplace(file, kMaxFileBytes, role, "the settings of this run are not kept"))
            return false;
    return true;
}

// From now on the settings are held in memory, with the values read so far.
void keepInMemory(Store& store)
{
    if (store.file) {
        for (const QString& key : store.file->allKeys())
            store.memory.insert(key, store.file->value(key));
        // Destroying it would write what it holds to whatever is there now.
        (void)store.file.release();
    }
}

// QSettings writes what it has not written yet as it goes: only to a
// regular file.
Store::~Store()
{
    if (file && !isFileUsable(path))
        keepInMemory(*this);
}

Store& store()
{
    auto& slot = storeSlot();
    if (!slot) {
        slot = std::make_unique<Store>();
        slot->path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(QStringLiteral("Larkspin/Larkspin.ini"));
        // Constructing it reads the file.
        if (isFileUsable(slot->path)) {
            slot->file = std::make_unique<QSettings>(slot->path, QSettings::IniFormat);
            slot->filter = std::make_unique<NoUnlookedSync>();
            slot->file->installEventFilter(slot->filter.get());
        }
    }
    return *slot;
}

QVariant storedValue(const QString& key)
{
    Store& s = store();
    return s.file ? s.file->value(key) : s.memory.value(key);
}

bool isContainer(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QVariantMap || id == QMetaType::QStringList ||
           id == QMetaType::QVariantHash;
}

QVariant encode(const QVariant& value)
{
    if (!isContainer(value))
        return value;
    QByteArray blob = kTypedMagic;
    QDataStream stream(&blob, QIODevice::Append);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return blob;
}

// The bytes of a typed blob, read from the front. A count is never taken
// for more than the bytes left can hold.
class BlobReader {
public:
    explicit BlobReader(const QByteArray& bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_at == m_bytes.size(); }
    qint64 left() const { return m_bytes.size() - m_at; }
    bool skip(qint64 count)
    {
        if (count > left())
            return false;
        m_at += qsizetype(count);
        return true;
    }
    std::optional<quint32> number()
    {
        if (left() < 4)
            return std::nullopt;
        const auto* b = reinterpret_cast<const uchar*>(m_bytes.constData()) + m_at;
        m_at += 4;
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

// Lists and dictionaries nest no deeper than this in what the program
// stores; a blob that does lies.
constexpr int kMaxNesting = 32;

// A text or data: its length in bytes (all ones for a null one), and they.
bool holdsSized(BlobReader& blob, bool text)
{
    const auto length = blob.number();
    if (!length)
        return false;
    return *length == 0xffffffff || ((!text || *length % 2 == 0) && blob.skip(*length));
}

bool holdsValue(BlobReader& blob, int depth);

// A count and as many items, each of at least `least` bytes.
template <typename Item>
bool holdsItems(BlobReader& blob, qint64 least, const Item& item)
{
    const auto count = blob.number();
    if (!count || qint64(*count) * least > blob.left())
        return false;
    for (quint32 i = 0; i < *count; ++i)
        if (!item())
            return false;
    return true;
}

// One value as QDataStream writes a QVariant of the types stored here (its
// type, its null flag, then the value), every count within the bytes that
// hold it, before QDataStream, which would take a count for its word and
// make room for as many items, reads it.
bool holdsValue(BlobReader& blob, int depth)
{
    const auto type = blob.number();
    if (!type || !blob.skip(1) || depth > kMaxNesting)
        return false;
    switch (*type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return blob.skip(1);
    case QMetaType::QChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return blob.skip(2);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::QTime:
        return blob.skip(4);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float: // written as a double
    case QMetaType::QDate:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return blob.skip(8);
    case QMetaType::QRect:
    case QMetaType::QSizeF:
    case QMetaType::QPointF:
        return blob.skip(16);
    case QMetaType::QRectF:
        return blob.skip(32);
    case QMetaType::QString:
        return holdsSized(blob, true);
    case QMetaType::QByteArray:
        return holdsSized(blob, false);
    case QMetaType::QStringList:
        return holdsItems(blob, 4, [&] { return holdsSized(blob, true); });
    case QMetaType::QByteArrayList:
        return holdsItems(blob, 4, [&] { return holdsSized(blob, false); });
    case QMetaType::QVariantList:
        return holdsItems(blob, 5, [&] { return holdsValue(blob, depth + 1); });
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return holdsItems(blob, 9, [&] { return holdsSized(blob, true) && holdsValue(blob, depth + 1); });
    default:
        // No type the program stores.
        return false;
    }
}

// A stored value as it was set; a typed blob that does not hold together
// (cut short, a count larger than its bytes, a type not stored here) is
// dropped, as a damaged value is.
QVariant decode(const QVariant& stored)
{
    if (stored.metaType().id() != QMetaType::QByteArray)
        return stored;
    const QByteArray blob = stored.toByteArray();
    if (!blob.startsWith(kTypedMagic))
        return stored;
    const QByteArray body = blob.mid(kTypedMagic.size());
    BlobReader check(body);
    if (!holdsValue(check, 0) || !check.atEnd())
        return QVariant();
    QDataStream stream(body);
    stream.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    stream >> value;
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

bool textToBool(const QString& text, bool fallback)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no"))
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok ? d != 0 : fallback;
}

} // namespace

QVariant object(const QString& key)
{
    const QVariant stored = storedValue(key);
    return stored.isValid() ? decode(stored) : QVariant();
}

bool contains(const QString& key)
{
    Store& s = store();
    return s.file ? s.file->contains(key) : s.memory.contains(key);
}

bool boolValue(const QString& key, bool fallback)
{
    const QVariant v = object(key);
    if (!v.isValid())
        return fallback;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return textToBool(v.toString(), false);
    default:
        return v.canConvert<double>() ? v.toDouble() != 0 : false;
    }
}

qint64 integerValue(const QString& key, qint64 fallback)
{
    const QVariant v = object(key);
    if (!v.isValid())
        return fallback;
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return i;
        const double d = t.toDouble(&ok);
        if (ok)
            return static_cast<qint64>(d);
        return textToBool(t, false) ? 1 : 0;
    }
    if (v.metaType().id() == QMetaType::Double)
        return static_cast<qint64>(v.toDouble());
    return v.toLongLong();
}

double doubleValue(const QString& key, double fallback)
{
    const QVariant v = object(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

QString stringValue(const QString& key, const QString& fallback)
{
    const QVariant v = object(key);
    if (!v.isValid() || isContainer(v))
        return fallback;
    return v.toString();
}

bool isArray(const QString& key)
{
    const int id = object(key).metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

bool isDictionary(const QString& key)
{
    const int id = object(key).metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

QVariantList arrayValue(const QString& key, const QVariantList& fallback)
{
    const QVariant v = object(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return v.toList();
    return fallback;
}

QVariantMap dictionaryValue(const QString& key, const QVariantMap& fallback)
{
    const QVariant v = object(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash)
        return v.toMap();
    return fallback;
}

void setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    Store& s = store();
    if (s.file)
        s.file->setValue(key, encode(value));
    else
        s.memory.insert(key, encode(value));
}

void remove(const QString& key)
{
    Store& s = store();
    if (s.file)
        s.file->remove(key);
    else
        s.memory.remove(key);
}

void synchronize()
{
    Store& s = store();
    if (!s.file)
        return;
    if (!isFileUsable(s.path)) {
        keepInMemory(s);
        return;
    }
    s.file->sync();
}

void reset()
{
    auto& slot = storeSlot();
    if (slot && slot->file && !isFileUsable(slot->path))
        keepInMemory(*slot);
    slot.reset();
}

} // namespace platform::UserDefaults
