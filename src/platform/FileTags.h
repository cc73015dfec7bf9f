#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The tags a file manager keeps with a file: the extended attribute
// "user.xdg.tags", the tag names as UTF-8 joined with "," (the convention
// that file managers and desktop search share). A file without the
// attribute has no tags; writing an empty list removes the attribute. A
// name cannot hold a comma: it comes back as two tags.
//
// Stateless; any thread.
struct FileTags {
    static constexpr const char* attributeName = "user.xdg.tags";

    // What one read of a file's tags found.
    struct Read {
        // The names in stored order; none when the tags could not be read.
        std::optional<QStringList> names;
        // errno of the failed read; 0 when read (also when there are no tags).
        int error = 0;

        bool isReadable() const { return names.has_value(); }
    };

    // The file's tags. No attribute (ENODATA) reads as no tags; any other
    // failure (a file system without user attributes, no permission, a
    // missing file, an I/O error) means they cannot be read now.
    static Read tagNames(const QString& path);
    // Sets the file's tags to `names` (empty names are left out); with none
    // left the attribute is removed. Answers 0, or the errno of the failure.
    static int setTagNames(const QString& path, const QStringList& names);

    // The attribute's value for `names`, and the names of a value: parts
    // trimmed of surrounding white space, empty ones and trailing NULs
    // dropped.
    static QByteArray attributeValue(const QStringList& names);
    static QStringList namesOfAttributeValue(const QByteArray& value);
};

} // namespace platform
