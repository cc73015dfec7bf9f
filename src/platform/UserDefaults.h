#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace platform {

// The user's settings: QSettings in the ini format on
// $XDG_CONFIG_HOME/Larkspin/Larkspin.ini (~/.config/...), that file alone.
// It is read and written only while it and its lock are regular files of
// at most 1 MB (or not there yet): a larger file, a link, a named pipe, a
// folder or anything else there is logged once and left as it is, and the
// settings of the run are then held in memory. No defaults are registered: every typed read takes the value to
// use when the key is absent (and, for lists and dictionaries, when the
// stored value is of another type). A stored list or dictionary is read
// within its bytes: one whose counts say more than they hold, cut short,
// or of a type never stored, reads as absent. Main thread only.
namespace UserDefaults {

QVariant object(const QString& key); // none when absent
bool contains(const QString& key);

// A stored number or text turned into a boolean or integer; `fallback` when absent.
bool boolValue(const QString& key, bool fallback);
qint64 integerValue(const QString& key, qint64 fallback);
double doubleValue(const QString& key, double fallback);
QString stringValue(const QString& key, const QString& fallback = QString());
// The stored list/dictionary, or `fallback` when absent or of another type.
QVariantList arrayValue(const QString& key, const QVariantList& fallback = {});
QVariantMap dictionaryValue(const QString& key, const QVariantMap& fallback = {});
bool isArray(const QString& key);
bool isDictionary(const QString& key);

void setObject(const QString& key, const QVariant& value);
void remove(const QString& key);
// Writes the changes to the file, when it is still a regular file.
void synchronize();

// Forget the cached settings object (tests point the home folder elsewhere).
void reset();

} // namespace UserDefaults

} // namespace platform
