#pragma once

#include "core/QVAliasCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QVDatabase;

// One root per folder. Two "FolderAlias" rows are one folder when their
// bookmarks name the same place on the same volume (its UUID, else its
// device), by the path below the volume's mount or by the folder's inode
// (with its birth time, and only on volumes whose inode numbers last); a
// row whose bookmark cannot be read is one with another of the same path.
// A root is added only where none of the catalogue is the same folder, in
// the transaction that looks; rows of one folder already there are merged
// into the first, its folders and photos with them. Any thread, on the
// caller's connection.
class QVAliasMerge {
public:
    static bool isSameFolder(const QVAliasCatalogue::FolderAliasRow& a, const QVAliasCatalogue::FolderAliasRow& b);

    struct Root {
        qint64 aliasId = 0;
        // Whether the row was added now (else it was there).
        bool added = false;
        // The row's state (that of the row found, or the one given).
        quint32 state = 0;
        QByteArray data;
    };
    // The root of that bookmark: the catalogue's row of the same folder, or
    // a row added for it. Inside the caller's transaction when it has one,
    // else in one of its own. None when a statement failed.
    static std::optional<Root> insertOrFind(QVDatabase& db, const QVAliasCatalogue::FolderAliasRow& row);

    // Merges the rows that are one folder, each into the first of them: its
    // folders move to it (the photos of a folder of the same path into
    // that folder, a photo whose name is there already leaving with its
    // rows), its waiting marks wait under it, and it is removed from the
    // list only when all of them were. In one transaction. Answers the
    // photos that left, whose thumbnails go too; none when a statement
    // failed (then nothing changed).
    static std::optional<QList<qint64>> mergeDuplicates(QVDatabase& db);
};
