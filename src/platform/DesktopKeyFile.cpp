/*
 * Turns key-file text into groups of raw values and interprets a value only when a caller asks for
 * it. The bytes go from load to parse, which walks the lines with one current group and fills both
 * the hash and the ordered name lists. The typed getters then go through rawValue and apply
 * unescape, splitList or a plain comparison. Escapes therefore stay untouched until the last step,
 * and a list can still tell an escaped semicolon from a separator.
 */
#include "platform/DesktopKeyFile.h"

#include <QFile>

namespace platform {

DesktopKeyFile DesktopKeyFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize)
        return {};
    // The read has its own bound, so a file that grows after the size check still cannot bring in
    // more than kMaxSize + 1 bytes.
    return parse(file.read(kMaxSize + 1));
}

DesktopKeyFile DesktopKeyFile::parse(const QByteArray& contents)
{
    DesktopKeyFile keyFile;
    // Points into the hash, where an insertion may move the values. It stays valid because groups
    // are added only in the header branch, which sets it anew straight afterwards.
    Group* current = nullptr;
    for (const QByteArray& rawLine : contents.split('\n')) {
        // Trimming also removes the carriage return of a CRLF line end.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // A header without its bracket ends the previous group, so the entries below it are
            // dropped and not credited to the wrong group.
            if (end < 0) {
                current = nullptr;
                continue;
            }
            const QString name = line.mid(1, end - 1);
            // A group named twice continues where it was.
            if (!keyFile.m_groups.contains(name))
                keyFile.m_groupOrder.append(name);
            current = &keyFile.m_groups[name];
            continue;
        }
        // The first "=" separates, so a value may hold more of them: "Exec=env A=b c" gives the
        // key "Exec" and the value "env A=b c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty() || current->values.contains(key))
            continue;
        current->keys.append(key);
        current->values.insert(key, line.mid(equals + 1).trimmed());
    }
    return keyFile;
}

QStringList DesktopKeyFile::keys(const QString& group) const
{
    const auto found = m_groups.constFind(group);
    return found == m_groups.constEnd() ? QStringList() : found->keys;
}

bool DesktopKeyFile::hasKey(const QString& group, const QString& key) const
{
    const auto found = m_groups.constFind(group);
    return found != m_groups.constEnd() && found->values.contains(key);
}

QString DesktopKeyFile::rawValue(const QString& group, const QString& key) const
{
    // A missing group or key gives an empty string, which the getters built on this turn into an
    // empty string, an empty list or false. Only hasKey tells a missing key from an empty value.
    const auto found = m_groups.constFind(group);
    return found == m_groups.constEnd() ? QString() : found->values.value(key);
}

QString DesktopKeyFile::stringValue(const QString& group, const QString& key) const
{
    return unescape(rawValue(group, key));
}

QString DesktopKeyFile::localeStringValue(const QString& group, const QString& key, const QString& locale) const
{
    // Encoding and modifier are cut off first: "de_AT.UTF-8@euro" becomes "de_AT", and the tries
    // are then "de_AT" and "de".
    QString name = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    QStringList tries;
    if (!name.isEmpty()) {
        tries.append(name);
        if (name.contains(QLatin1Char('_')))
            tries.append(name.section(QLatin1Char('_'), 0, 0));
    }
    for (const QString& tried : tries) {
        const QString localized = key + QLatin1Char('[') + tried + QLatin1Char(']');
        if (hasKey(group, localized))
            return stringValue(group, localized);
    }
    return stringValue(group, key);
}

QStringList DesktopKeyFile::listValue(const QString& group, const QString& key) const
{
    return splitList(rawValue(group, key));
}

bool DesktopKeyFile::boolValue(const QString& group, const QString& key) const
{
    return rawValue(group, key) == QLatin1String("true");
}

QString DesktopKeyFile::unescape(const QString& value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString text;
    text.reserve(value.size());
    // One pass from left to right, in which an escape consumes both its characters. A doubled
    // backslash followed by "n" thus yields a backslash and an "n", not a line break.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': text.append(QLatin1Char(' ')); break;
        case 'n': text.append(QLatin1Char('\n')); break;
        case 't': text.append(QLatin1Char('\t')); break;
        case 'r': text.append(QLatin1Char('\r')); break;
        case '\\': text.append(QLatin1Char('\\')); break;
        default:
            // Not an escape of the format (the command line's own quoting
            // reads it later): kept as written.
            text.append(c);
            text.append(next);
        }
    }
    return text;
}

QStringList DesktopKeyFile::splitList(const QString& value)
{
    QStringList entries;
    QString entry;
    // Splitting comes before unescaping: "a\;b;c" gives the entries "a;b" and "c". A doubled
    // backslash is taken as a pair, so a semicolon after it still separates.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            // "\;" is a semicolon of the entry; other escapes are read below.
            const QChar next = value.at(++i);
            if (next == QLatin1Char(';'))
                entry.append(next);
            else
                entry.append(c).append(next);
        } else if (c == QLatin1Char(';')) {
            entry = unescape(entry).trimmed();
            if (!entry.isEmpty())
                entries.append(entry);
            entry.clear();
        } else {
            entry.append(c);
        }
    }
    // The last entry needs no closing semicolon; after a final ";" this one is empty and is
    // dropped.
    entry = unescape(entry).trimmed();
    if (!entry.isEmpty())
        entries.append(entry);
    return entries;
}

} // namespace platform
