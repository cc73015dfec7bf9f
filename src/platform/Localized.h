#pragma once

#include <QString>
#include <QVariantList>

namespace platform {

// The localised text of `key` from the compiled-in string tables
// (resources/strings/*.json); a key without an entry answers the key itself.
QString localized(const QString& key);
inline QString localized(const char* key) { return localized(QString::fromUtf8(key)); }

// Fills a format of the platform's kind: %@ (any value's text), %d %i %ld
// %lld %lu %llu %u (integers), %f and %.Nf (fixed decimals), %g, %s, %%
// and positional forms such as %1$@. Missing arguments leave the placeholder
// out; surplus ones are ignored.
QString formatString(const QString& format, const QVariantList& args);

template <typename... Args>
QString localizedFormat(const QString& key, Args&&... args)
{
    return formatString(localized(key), QVariantList{QVariant::fromValue(args)...});
}

} // namespace platform
