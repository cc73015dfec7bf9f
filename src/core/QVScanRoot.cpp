/*
 * Moves a scan's starting folder between a struct and a dictionary under two shared keys, and
 * joins its root path and relative path into one.
 */
#include "core/QVScanRoot.h"

QVScanRoot QVScanRoot::fromDictionary(const QVariantMap& dictionary)
{
    QVScanRoot root;
    const QVariant alias = dictionary.value(QLatin1String(aliasObjectKey));
    if (alias.canConvert<QVAliasObjectPtr>())
        root.aliasObject = alias.value<QVAliasObjectPtr>();
    const QVariant relative = dictionary.value(QLatin1String(relativePathKey));
    if (relative.isValid() && !relative.isNull())
        root.relativePath = relative.toString();
    return root;
}

void QVScanRoot::insertInto(QVariantMap& dictionary) const
{
    dictionary.insert(QLatin1String(aliasObjectKey), QVariant::fromValue(aliasObject));
    // An empty path that is not null is still stored; the removal also clears a value left from an
    // earlier insert.
    if (relativePath.isNull())
        dictionary.remove(QLatin1String(relativePathKey));
    else
        dictionary.insert(QLatin1String(relativePathKey), relativePath);
}

QString QVScanRoot::folderPath() const
{
    return folderPath(aliasObject ? aliasObject->aliasPath() : QString(), relativePath);
}

QString QVScanRoot::folderPath(const QString& rootPath, const QString& relativePath)
{
    if (rootPath.isEmpty() || relativePath.isEmpty())
        return rootPath;
    // Adds a slash only when it is missing: "/" and "a" give "/a", "/p" and "a" give "/p/a".
    return rootPath.endsWith(QLatin1Char('/')) ? rootPath + relativePath : rootPath + QLatin1Char('/') + relativePath;
}
