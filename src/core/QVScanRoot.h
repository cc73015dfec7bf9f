#pragma once

#include "core/QVAliasObject.h"

#include <QString>
#include <QVariantMap>

// The folder a scan request names: a root folder and the path below it (a
// null relative path is the root folder itself). In a scan dictionary it is
// the pair "AliasObject" and "RelativePath". Any thread.
struct QVScanRoot {
    static constexpr const char* aliasObjectKey = "AliasObject";
    static constexpr const char* relativePathKey = "RelativePath";

    QVAliasObjectPtr aliasObject;
    QString relativePath;

    // The pair of a scan dictionary (null values for missing keys).
    static QVScanRoot fromDictionary(const QVariantMap& dictionary);
    // Puts the pair into a scan dictionary; a null relative path takes
    // "RelativePath" out.
    void insertInto(QVariantMap& dictionary) const;

    // The folder's path: the root's path with the relative path below it.
    QString folderPath() const;
    // `rootPath` with `relativePath` below it: `rootPath` itself when either
    // is empty.
    static QString folderPath(const QString& rootPath, const QString& relativePath);
};
