#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

class QVDatabase;

namespace platform {
struct FileAttributes;
}

// Catalogue rows carried to where their files went, on the scan queue's
// connection to "files.db": a photo keeps its row id, and with it every
// value stored of it (flag, rotation, rating, keywords, metadata rows) and
// its stored thumbnail, which is keyed by that id. Each move is one
// transaction: a kill or a failed statement leaves the rows where they were.
struct QVScanCatalogueMove {
    // Moves the folder row at `from` below root `fromAliasId`, and the rows
    // of the folders below it, to `to` below root `toAliasId` (paths
    // relative to the roots; a root's own row never moves). Rows already at `to` or below it are what a
    // folder that stood there before left behind (a folder is only ever
    // renamed onto an empty one): they go first, with their photos' rows,
    // and their photo ids are added to `removedFileIds`. False when there
    // is no row at `from` or a statement failed.
    static bool moveFolder(QVDatabase& db, qint64 fromAliasId, const QString& from, qint64 toAliasId,
                           const QString& to, QList<qint64>& removedFileIds);

    // The folder row at `relativePath` of the root, made when there is none
    // (under `insertLock` when given); 0 when none could be made.
    static qint64 folderRow(QVDatabase& db, qint64 aliasId, const QString& relativePath, std::mutex* insertLock);

    // Moves photo row `fileId` into folder row `folderId` as `fileName`,
    // storing the identity of `file`, its file at the new path. A row
    // already there under that name stays: whoever held it as away from its
    // file settles it.
    static bool moveFile(QVDatabase& db, qint64 fileId, qint64 folderId, const QString& fileName,
                         const platform::FileAttributes& file);

    // The folder part of a path below a root ("" for a name at its top).
    static QString parentFolder(const QString& relativePath);

    // A photo row, where it goes, and its file there.
    struct FileMove {
        qint64 fileId = 0;
        qint64 folderId = 0;
        QString fileName;
        quint64 device = 0;
        quint64 inode = 0;
        std::optional<double> birthTime;
    };
    // Moves the rows together, in one transaction, so that names they swap
    // or hand on among themselves are never lost on the way (a move to the
    // row's own name records its file's identity). A row at a target name
    // that does not move itself goes (the file it stood for was renamed
    // over), unless it is one of `stayingFileIds` (held away from its path
    // while a walk looks for its file); so do the rows `leavingFileIds`
    // (the files at their names are not theirs), their ids added to
    // `removedFileIds`; their marks wait for their files (QVScanLeftMarks).
    // False when a statement failed; nothing moved then.
    static bool moveFiles(QVDatabase& db, const QList<FileMove>& moves, QList<qint64>& removedFileIds,
                          const QList<qint64>& leavingFileIds = {}, const QSet<qint64>& stayingFileIds = {});
};
