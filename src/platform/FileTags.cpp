/*
 * Reads and writes the tag list kept in one extended attribute of a file. Reading fetches the raw
 * bytes and splits them into names; writing joins the cleaned names and stores them, or removes
 * the attribute when none remain. Both directions report failure as an errno value, and no state
 * is kept between calls.
 */
#include "platform/FileTags.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace platform {

namespace {

// Tag lists far beyond this are not tags (the kernel allows 64 KiB).
constexpr ssize_t kMaxValueSize = 64 * 1024;

} // namespace

FileTags::Read FileTags::tagNames(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return {std::nullopt, ENOENT};
    // The value can grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A null buffer of size zero asks only for the value's length.
        const ssize_t size = ::getxattr(native.constData(), attributeName, nullptr, 0);
        if (size < 0)
            return errno == ENODATA ? Read{QStringList(), 0} : Read{std::nullopt, errno};
        if (size > kMaxValueSize)
            return {std::nullopt, E2BIG};
        QByteArray value(size, Qt::Uninitialized);
        // An empty value skips the second call, since a zero size there would again ask for the
        // length instead of reading.
        const ssize_t got = size == 0 ? 0 : ::getxattr(native.constData(), attributeName, value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked, so the unfilled tail is cut off.
            value.truncate(got);
            return {namesOfAttributeValue(value), 0};
        }
        if (errno == ENODATA)
            return {QStringList(), 0};
        // ERANGE means the value outgrew the buffer, so the loop asks for the size again; other
        // errors end the read.
        if (errno != ERANGE)
            return {std::nullopt, errno};
    }
    return {std::nullopt, ERANGE};
}

int FileTags::setTagNames(const QString& path, const QStringList& names)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return ENOENT;
    const QByteArray value = attributeValue(names);
    if (value.isEmpty()) {
        // Removing an attribute that is already absent counts as success.
        if (::removexattr(native.constData(), attributeName) == 0 || errno == ENODATA)
            return 0;
        return errno;
    }
    return ::setxattr(native.constData(), attributeName, value.constData(), size_t(value.size()), 0) == 0 ? 0 : errno;
}

QByteArray FileTags::attributeValue(const QStringList& names)
{
    // For example, " red ", "" and "blue" become "red,blue".
    QStringList kept;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QLatin1Char(',')).toUtf8();
}

QStringList FileTags::namesOfAttributeValue(const QByteArray& value)
{
    QByteArray text = value;
    while (text.endsWith('\0'))
        text.chop(1);
    QStringList names;
    for (const QString& part : QString::fromUtf8(text).split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace platform
