#include "platform/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>
#include <QSettings>

#include <memory>

namespace platform::UserDefaults {

namespace {

// Lists and dictionaries are kept as one typed blob so that nested arrays,
// dictionaries, numbers and data come back exactly as they were written
// (the ini format would flatten a top-level list of numbers into texts).
const QByteArray kTypedMagic = QByteArrayLiteral("LKV1");

std::unique_ptr<QSettings>& settingsSlot()
{
    static std::unique_ptr<QSettings> settings;
    return settings;
}

QSettings& settings()
{
    auto& slot = settingsSlot();
    if (!slot)
        slot = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Larkspin"), QStringLiteral("Larkspin"));
    return *slot;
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

QVariant decode(const QVariant& stored)
{
    if (stored.metaType().id() != QMetaType::QByteArray)
        return stored;
    const QByteArray blob = stored.toByteArray();
    if (!blob.startsWith(kTypedMagic))
        return stored;
    QDataStream stream(blob.mid(kTypedMagic.size()));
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
    const QVariant stored = settings().value(key);
    return stored.isValid() ? decode(stored) : QVariant();
}

bool contains(const QString& key) { return settings().contains(key); }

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
        settings().remove(key);
        return;
    }
    settings().setValue(key, encode(value));
}

void remove(const QString& key) { settings().remove(key); }

void synchronize() { settings().sync(); }

void reset() { settingsSlot().reset(); }

} // namespace platform::UserDefaults
