/*
 * Compares paths, URLs and the lists that hold them, finds the kind of volume a URL lies on, and
 * makes folders private to the user. The path operations all start from pathComponents, and the
 * URL versions reduce each URL to its local path and then use the path versions. The list
 * comparisons differ in what they ignore: position, repeats or letter case. Nothing is kept
 * between calls; only the volume lookup and makePrivateFolder touch the file system.
 */
#include "core/QVUtilitiesAccess.h"

#include "platform/Null.h"
#include "platform/VolumeInfo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QStringList localPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    // A URL that is not a local file gives an empty path, so two such URLs count as equal in the
    // comparison.
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    return paths;
}

// Every value of `values` is also in `others`.
bool containsAll(const QVariantList& others, const QVariantList& values)
{
    // Each value is searched for from the start, so the time grows with the product of the two
    // sizes. An empty list of values is always contained.
    return std::all_of(values.cbegin(), values.cend(), [&](const QVariant& v) { return others.contains(v); });
}

QString sortedTagText(const QString& text)
{
    QStringList ids = text.split(QLatin1Char(','));
    // The ids are sorted as text, not as numbers, which is enough to give equal sets one spelling:
    // "5,12" and "12,5" both become "12,5".
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return ids.join(QLatin1Char(','));
}

} // namespace

QStringList QVUtilitiesAccess::pathComponents(const QString& path)
{
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The root is kept as a component so that the absolute "/a" and the relative "a" stay
    // different: "/a//b/" gives "/", "a", "b".
    if (path.startsWith(QLatin1Char('/')))
        components.prepend(QStringLiteral("/"));
    return components;
}

QVPathRelation QVUtilitiesAccess::comparePath(const QString& path, const QString& otherPath)
{
    const QStringList mine = pathComponents(path);
    const QStringList other = pathComponents(otherPath);
    if (mine.isEmpty() && other.isEmpty())
        return QVPathRelationSame;
    // Without this test an empty list would pass the loop below as a prefix of anything and come
    // out as an ancestor.
    if (mine.isEmpty() || other.isEmpty())
        return QVPathRelationUnrelated;
    const qsizetype shorter = std::min(mine.size(), other.size());
    for (qsizetype i = 0; i < shorter; ++i)
        if (mine.at(i) != other.at(i))
            return QVPathRelationUnrelated;
    // All shared components are equal here, so the lengths alone decide: "/a/b/c" has four
    // components, "/a/b" three, and the first lies inside the second.
    if (mine.size() > other.size())
        return QVPathRelationInside;
    return mine.size() == other.size() ? QVPathRelationSame : QVPathRelationAncestor;
}

QVPathRelation QVUtilitiesAccess::compareURL(const QUrl& url, const QUrl& otherURL)
{
    return comparePath(url.isEmpty() ? QString() : url.toLocalFile(),
                       otherURL.isEmpty() ? QString() : otherURL.toLocalFile());
}

QString QVUtilitiesAccess::ancestorOfPath(const QString& path, const QString& otherPath)
{
    const QStringList mine = pathComponents(path);
    const QStringList other = pathComponents(otherPath);
    qsizetype common = 0;
    while (common < mine.size() && common < other.size() && mine.at(common) == other.at(common))
        ++common;
    if (common == 0)
        return QStringLiteral("/");
    const QStringList kept = mine.mid(0, common);
    // The root component is already a slash; joining it like a name would give "//a/b" instead of
    // "/a/b".
    if (kept.first() == QLatin1String("/"))
        return QLatin1Char('/') + kept.mid(1).join(QLatin1Char('/'));
    return kept.join(QLatin1Char('/'));
}

quint32 QVUtilitiesAccess::aliasTypeForURL(const QUrl& url)
{
    // Links are resolved first, so the answer is for the volume that really holds the target. The
    // canonical path is empty when the target does not exist.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return 0;
    const platform::VolumeInfo volumes = platform::VolumeInfo::current();
    const auto mount = volumes.mountForPath(path);
    return mount ? static_cast<quint32>(volumes.kindOf(*mount)) : 0;
}

bool QVUtilitiesAccess::startAccessingSecurityScopedResource(const QUrl&)
{
    return true;
}

void QVUtilitiesAccess::stopAccessingSecurityScopedResource(const QUrl&)
{
}

bool QVUtilitiesAccess::isEqualGroupTypeArray(const QVariantList& array, const QVariantList& otherArray)
{
    if (array.size() != otherArray.size())
        return false;
    for (qsizetype i = 0; i < array.size(); ++i)
        if (array.at(i).toLongLong() != otherArray.at(i).toLongLong())
            return false;
    return true;
}

bool QVUtilitiesAccess::isEqualPathArray(const QStringList& array, const QStringList& otherArray)
{
    if (array.size() != otherArray.size())
        return false;
    // Sorting copies leaves the caller's lists alone and keeps repeats, so a path listed twice
    // must be there twice on the other side.
    QStringList mine = array;
    QStringList other = otherArray;
    mine.sort();
    other.sort();
    return mine == other;
}

bool QVUtilitiesAccess::isEqualURLArray(const QList<QUrl>& array, const QList<QUrl>& otherArray)
{
    return isEqualPathArray(localPaths(array), localPaths(otherArray));
}

bool QVUtilitiesAccess::isEqualArray(const QVariantList& array, const QVariantList& otherArray)
{
    if (array.isEmpty() || otherArray.isEmpty())
        return array.isEmpty() && otherArray.isEmpty();
    // Both directions are needed, since [1, 2] contains all of [1, 1]. Repeats do not count: [1,
    // 1, 2] equals [1, 2, 2].
    return containsAll(otherArray, array) && containsAll(array, otherArray);
}

bool QVUtilitiesAccess::isEqualTags(const QVariant& tags, const QVariant& otherTags)
{
    const bool noTags = platform::isAbsent(tags);
    const bool noOtherTags = platform::isAbsent(otherTags);
    if (noTags || noOtherTags)
        return noTags && noOtherTags;
    const QString text = tags.toString();
    const QString otherText = otherTags.toString();
    if (text == otherText)
        return true;
    return sortedTagText(text).compare(sortedTagText(otherText), Qt::CaseInsensitive) == 0;
}

bool QVUtilitiesAccess::makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure yet; the checks below decide whether it can be used. Only
    // the last folder is made, so the parent must exist.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the folder test instead of passing
    // as its target.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // The mode is looked at even for a new folder, because the process's umask may have taken bits
    // away from mkdir's 0700. An existing folder with 0755 is closed here.
    return (info.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}
