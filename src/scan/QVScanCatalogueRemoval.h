#pragma once

#include "scan/QVScanLeftMarks.h"

#include <QList>

#include <functional>
#include <optional>

class QVDatabase;
struct QVScanEnvironment;

// The removal of the catalogue rows of photos and folders found gone, for
// the catalogue passes and the existence check, on the scan queue's
// connection to "files.db".
//
// Nothing is removed of a root that is not where it was when the rows were
// found missing (its volume went away, or its folder can no longer be
// reached): those rows stay and are looked at again by the next scan. The
// photos go in chunks, each in a transaction of its own, so that a
// main-thread edit waiting for the catalogue waits for one chunk at most.
// A chunk is all or nothing: a statement that fails, or a cancel (asked
// before each photo), rolls it back and ends the removal; chunks committed
// before stay removed, each photo with all its rows. Folder rows go with the
// last chunk, after every photo, so a folder row never goes before its
// photos.
struct QVScanCatalogueRemoval {
    static constexpr qsizetype chunkSize = 200;

    // Removes the listed photos' ImageFile, Exif, ExifAux, Tiff, IPTC, GPS
    // and FileIdentity rows, and the listed folders' rows with every photo
    // row they still hold (whatever filter chose the rows the caller saw).
    // A folder whose row now names a path where a folder is, and a photo
    // whose row now names a path where its own file is (by the device and
    // inode stored for it), keep their rows: they were moved after they were
    // listed. Roots are
    // looked up through the environment's root-folder manager; without one,
    // every root counts as present. Answers the ids of the photos whose rows
    // were removed (their stored thumbnails may go too).
    // One photo's rows of every table of "files.db", in the caller's
    // transaction; its marks leave as `leaving` says (QVScanLeftMarks).
    // All or nothing: when a statement fails, what was done of it (its
    // waiting entry, marks given to another photo) is undone, and false.
    static bool removePhotoRows(QVDatabase& db, qint64 fileId, QVScanLeftMarks::Leaving& leaving);
    // The ids of the folder's photo rows; none when the query failed.
    static std::optional<QList<qint64>> photoIdsOfFolder(QVDatabase& db, qint64 folderId);

    // The marks of the removed photos are left for their files to take
    // back, or given to photos elsewhere that are the same files, whose ids
    // are added to `given` when given (QVScanLeftMarks).
    static QList<qint64> removeRows(QVDatabase& db, const QVScanEnvironment& environment,
                                    const QList<qint64>& folderIds, const QList<qint64>& fileIds,
                                    const std::function<bool()>& cancelled, QList<qint64>* given = nullptr);
};
