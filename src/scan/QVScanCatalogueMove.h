#pragma once

#include <QList>
#include <QString>

#include <mutex>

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
    };
    // Moves the rows together, in one transaction, so that names they swap
    // or hand on among themselves are never lost on the way (a move to the
    // row's own name records its file's identity). A row at a target name
    // that does not move itself goes (the file it stood for was renamed
    // over), and so do the rows `leavingFileIds` (the files at their names
    // are not theirs), their ids added to `removedFileIds`; their marks
    // wait for their files (QVScanLeftMarks). False when a statement
    // failed; nothing moved then.
    static bool moveFiles(QVDatabase& db, const QList<FileMove>& moves, QList<qint64>& removedFileIds,
                          const QList<qint64>& leavingFileIds = {});

    // A folder of a volume whose inode numbers are made up (a FAT or exFAT
    // card, any FUSE mount, some network shares; never one of a local file
    // system of lasting inodes) whose photos' files did not mostly keep
    // their recorded inodes: two or more of its photos' paths hold files,
    // and no more of them hold their recorded inode than another. Its rows
    // are matched to the files at its names anew, moved together
    // (moveFiles) and recorded with their files' identities, so that the
    // catalogue pass takes each file as its row's. A file is a row's only
    // when its size and time, or its fingerprint, or its capture time agree
    // with the row's, or, at the row's own name, it is the photo shifted in
    // time (QVPhotoIdentity::agreement); a fingerprint is read only where
    // rows or files share one size and time, or where a row found no file
    // by them. A row that finds no file leaves, its marks waiting for its
    // file, and the file at its name is new to the pass. `staleThumbnailIds`
    // gets the rows that left and those whose stored thumbnail may show
    // another file than theirs now. Answers whether the folder was one
    // (nothing is done for any other).
    static bool followRenumberedFiles(QVDatabase& db, qint64 folderId, const QString& folderPath,
                                      QList<qint64>& staleThumbnailIds);
};
