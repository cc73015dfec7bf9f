#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

// The relation of two paths (answer of QVUtilities::comparePath).
enum QVPathRelation : int {
    QVPathRelationSame = 0,
    QVPathRelationAncestor = 1,   // the first path is an ancestor of the second
    QVPathRelationInside = -1,    // the first path lies inside the second
    QVPathRelationUnrelated = -2, // or exactly one of them has no components
};

// Class operations of QVUtilities, on paths, root folders and the lists the
// scan and watch bookkeeping compares. Paths are compared exactly,
// component by component: names that differ in letter case are different
// folders here. Thread-safe.
struct QVUtilitiesAccess {
    // The components of a path: the leading "/" of an absolute path is one
    // of its own, then the names; empty names (a trailing or a doubled "/")
    // are dropped. "" has none.
    static QStringList pathComponents(const QString& path);

    static QVPathRelation comparePath(const QString& path, const QString& otherPath);
    // The relation of the URLs' local paths; a missing URL has no components.
    static QVPathRelation compareURL(const QUrl& url, const QUrl& otherURL);
    // The deepest folder common to both paths, written as in the first;
    // "/" when they share nothing.
    static QString ancestorOfPath(const QString& path, const QString& otherPath);

    // The QVAliasType of the volume that holds the URL's folder: 1 network,
    // 2 removable or external, 0 local (also when nothing can be found).
    static quint32 aliasTypeForURL(const QUrl& url);
    // Makes `path` a folder for this user only (made with mode 0700, or
    // there already as a real folder, not a link, owned by the user, then
    // closed to group and others); NO when it cannot be.
    static bool makePrivateFolder(const QString& path);

    // The system has no sandbox access control: access is always there.
    static bool startAccessingSecurityScopedResource(const QUrl& url);
    static void stopAccessingSecurityScopedResource(const QUrl& url);

    // The same numbers at the same positions (two empty lists are equal).
    static bool isEqualGroupTypeArray(const QVariantList& array, const QVariantList& otherArray);
    // The same paths in any order, repeats counted; two empty lists are equal.
    static bool isEqualPathArray(const QStringList& array, const QStringList& otherArray);
    // isEqualPathArray of the URLs' local paths.
    static bool isEqualURLArray(const QList<QUrl>& array, const QList<QUrl>& otherArray);
    // Both empty, or neither and the same set of values (order and repeats
    // ignored).
    static bool isEqualArray(const QVariantList& array, const QVariantList& otherArray);
    // Two texts of keyword ids joined by "," (none or the null object for no
    // text): both none, or the same ids in any order. An empty text is not none.
    static bool isEqualTags(const QVariant& tags, const QVariant& otherTags);
};
