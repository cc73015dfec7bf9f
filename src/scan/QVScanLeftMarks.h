#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class QVDatabase;
struct QVScanContext;
struct QVScanEnvironment;

// What becomes of a photo's marks (flag, turn, and the rating and keywords
// the catalogue keeps itself) when its rows leave the catalogue because its
// file is gone, and how a file new to the catalogue takes them back, on the
// connection of the caller ("files.db"; the scan queue's, or the main
// window's for its own removals):
// - leaving: the marks go to a photo of another folder that is the same
//   file and has none of its own (the file was catalogued there as new
//   before its old place was seen empty), else they wait in "LeftMarks"
//   (QVLeftMarks) for a file that is the same one;
// - a new file takes the waiting marks of the photo the settlement of its
//   change found it to be, by any evidence (QVPhotoSettlement: waiting
//   marks are its candidates like any row). Taken in the new file's insert
//   transaction, so that the marks of one photo never go to two files.
struct QVScanLeftMarks {
    // Whether the catalogue keeps the rating and keywords of a file of that
    // name itself, rather than reading them from the file.
    using RatingInCatalogue = std::function<bool(const QString& fileName)>;
    static RatingInCatalogue ratingInCatalogue(const QVScanEnvironment& environment);

    struct Leaving {
        RatingInCatalogue ratingInCatalogue;
        // Whether the marks may go to another photo that is the same file
        // (files found gone); the program's own move to the Trash only
        // leaves them for the file to take back.
        bool toOtherPhoto = true;
        // The photos leaving together: none of them takes another's marks.
        QSet<qint64> leavingTogether;
        // When they leave, seconds since 1970.
        double now = 0;
        // The photos that were given marks (out).
        QList<qint64> given;

        // For the photos a scan finds gone, leaving now.
        static Leaving forScan(const QVScanEnvironment& environment);
    };
    // Before the photo's rows go, in the caller's transaction. False when a
    // statement failed (the caller rolls back).
    static bool leave(QVDatabase& db, qint64 fileId, Leaving& leaving);

    // A new file's record takes the marks of the waiting entry the change's
    // settlement found it to be the file of (QVScanChangeSettlement), when
    // it is inserted.
    static void setWaitingMark(QVariantMap& record, qint64 entryId);

    // Before a new file's row is inserted, in the insert's transaction: the
    // marks of the waiting entry the record names are taken and put into
    // its "baseProperty" (flag; turn, when the file's orientation is the one
    // the photo had; rating and keywords where the catalogue keeps them).
    // Answers whether marks were taken (false when the entry is gone: another
    // file took it, or it was dropped).
    static bool give(QVDatabase& db, QVariantMap& record, const RatingInCatalogue& ratingInCatalogue);

    // The photos of the context's working tree that were given marks show
    // them (on the main thread).
    static void showGiven(const QVScanContext& context, const QList<qint64>& fileIds);
};
