#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>

class QFont;

// Helpers on text, paths, file-name extensions and type identifiers. The
// first argument is the text the helper works on. Stateless; every helper
// may run on any thread except icon(), which uses the widget style.
namespace QVStringExt {

// The size text of a byte count with the localised formats "FileSize_Bytes"
// (below 1,024; the count as an integer), "FileSize_KB", "FileSize_MB" and
// "FileSize_GB" (the quotient as a double).
QString stringWithFileSize(quint64 byteCount);

// Every line-break character replaced by one space (CR LF gives two).
QString removeNewline(const QString& text);
// YES when empty or made only of white space and line breaks.
bool isEmptyOrWhitespace(const QString& text);
// The desktop's order of names: case ignored, runs of digits by value;
// -1, 0 or 1. Any thread.
int standardCompare(const QString& a, const QString& b);

// YES when the path lies in a trash folder: a component ".Trash" or
// ".Trashes" (ignoring case), a freedesktop volume trash ".Trash-UID", or the
// home trash (~/.local/share/Trash, or the one under $XDG_DATA_HOME).
bool isTrashed(const QString& path);
// YES when `path` is a proper ancestor of `otherPath`, component by
// component and exactly (letter case counts); a trailing "/" and repeated
// "/" are ignored, the leading "/" is a component of its own. An empty path
// is the ancestor of every non-empty one.
bool isParentOfPath(const QString& path, const QString& otherPath);
// The file's icon as the desktop shows it. Main thread only.
QIcon icon(const QString& path);

// YES when the type identifier conforms to at least one of `identifiers`.
bool conformsToUTIArray(const QString& identifier, const QStringList& identifiers);
// An EXIF date "yyyy:MM:dd HH:mm:ss" in local time; invalid when it does
// not parse.
QDateTime exifDate(const QString& text);
// The preferred type identifier of a file-name extension.
QString extentionToUTI(const QString& extension);
// The preferred file-name extension of a type identifier; null when none.
QString utiToExtention(const QString& identifier);

// The extension of a path's last component: what follows its last "." (a
// leading "." starts no extension); "" when none.
QString pathExtension(const QString& path);

// Extensions whose keywords ExifTool writes as one joined keyword: crw, gif, ai.
bool canWriteKeywords_but_IPTC(const QString& extension);

// Maximum UTF-8 size of an IPTC keyword.
constexpr int maximumKeywordBytes = 64;
// The keyword cut to its longest prefix of at most 64 bytes of UTF-8, never
// inside a character; at most 16 UTF-16 units or 64 bytes stay unchanged.
QString keywordString(const QString& keyword);

// The text, or its longest prefix followed by "…", that fits `width` in the
// font (the only text attribute that changes a width); "" when nothing
// fits or a text of fewer than 3 characters is too wide.
QString stringByTruncatingToWidth(const QString& text, double width, const QFont& font);
QString truncateStringWithFont(const QString& text, const QFont& font, double width);

// YES when any part of `searchString` between "," occurs in the text,
// ignoring case. Parts are not trimmed; an empty part never matches.
bool isMatchedForSearchString(const QString& text, const QString& searchString);

} // namespace QVStringExt
