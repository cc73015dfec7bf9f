#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// A file in the desktop's key-file format (desktop entries, the lists of
// default applications, the cache of declared types): groups in brackets,
// "key=value" lines, comments from "#". A key repeated within a group keeps
// its first value; lines that are neither are skipped. Values are read as
// the format escapes them (\s \n \t \r \\), lists split at unescaped ";".
// Any thread.
class DesktopKeyFile {
public:
    // An empty file (no groups) when `path` cannot be read; files larger
    // than `kMaxSize` are not read.
    static DesktopKeyFile load(const QString& path);
    static DesktopKeyFile parse(const QByteArray& contents);

    static constexpr qint64 kMaxSize = 4 * 1024 * 1024;

    bool isEmpty() const { return m_groups.isEmpty(); }
    bool hasGroup(const QString& group) const { return m_groups.contains(group); }
    // The groups in file order.
    QStringList groups() const { return m_groupOrder; }
    // The keys of `group` in file order.
    QStringList keys(const QString& group) const;
    bool hasKey(const QString& group, const QString& key) const;

    // The value as written, without unescaping.
    QString rawValue(const QString& group, const QString& key) const;
    // The unescaped string.
    QString stringValue(const QString& group, const QString& key) const;
    // The string of the best "key[locale]" for `locale` (such as "de_AT"):
    // lang_COUNTRY, then lang, then the plain key.
    QString localeStringValue(const QString& group, const QString& key, const QString& locale) const;
    // The entries of a ";" list, unescaped, empty ones left out.
    QStringList listValue(const QString& group, const QString& key) const;
    // "true" is true; anything else false.
    bool boolValue(const QString& group, const QString& key) const;

    static QString unescape(const QString& value);
    static QStringList splitList(const QString& value);

private:
    struct Group {
        QStringList keys;
        QHash<QString, QString> values;
    };
    QHash<QString, Group> m_groups;
    QStringList m_groupOrder;
};

} // namespace platform
