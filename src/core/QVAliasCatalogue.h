#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QVDatabase;

// The catalogue reads of the root-folder manager that must tell a failed
// query from an empty answer (nullopt for a query that failed), and the
// removal of a root's rows in one transaction. Run on the connection's
// thread.
struct QVAliasCatalogue {
    struct FolderAliasRow {
        qint64 aliasId = 0;
        QByteArray data;
        QString reservePath; // null for NULL
        quint32 type = 0;
        quint32 state = 0;
        bool operator==(const FolderAliasRow&) const = default;
    };
    struct FolderRow {
        qint64 folderId = 0;
        QString relativePath; // null for the root's own folder
    };

    // Every "FolderAlias" row in the order the query returns them.
    static std::optional<QList<FolderAliasRow>> folderAliasRows(QVDatabase& db);
    // The "Id" and "RelativePath" of every "Folder" row of a root.
    static std::optional<QList<FolderRow>> folderRowsOfAliasId(QVDatabase& db, qint64 aliasId);
    // The ids of the root's image files ("ImageFile" joined with "Folder").
    static std::optional<QList<qint64>> imageFileIdsOfAliasId(QVDatabase& db, qint64 aliasId);
    static std::optional<QList<qint64>> folderIdsOfAliasId(QVDatabase& db, qint64 aliasId);

    // Inserts the rows (each under a new id) in one transaction; rows
    // without bookmark data are left out. Answers the new id of each row
    // by its own, or none when not all of them are in (then none is).
    static std::optional<QHash<qint64, qint64>> insertFolderAliasRows(QVDatabase& db,
                                                                     const QList<FolderAliasRow>& rows);

    // Deletes the root's "ImageFile", "Exif", "ExifAux", "Tiff", "IPTC",
    // "GPS" and "FileIdentity" rows file by file, then its "Folder" rows, then
    // its "FolderAlias" row, in one transaction: any failed statement or
    // commit rolls all of it back. YES when the rows are gone.
    static bool removeRows(QVDatabase& db, qint64 aliasId, const QList<qint64>& fileIds,
                           const QList<qint64>& folderIds);
};
