#pragma once

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

class QVDatabase;

// What the user gave a photo whose file went away, kept in "files.db" (the
// "LeftMarks" table) for a file that is the same one to take back: its flag,
// its turn, the rating and keywords the catalogue holds (which count only
// where they are not read from the file), and what tells the file again (its
// name, size, modification time, device and inode, content fingerprint and
// digest). A photo row that leaves the catalogue because its file is gone
// leaves an entry when it has marks of its own; the entry waits
// `keptSeconds`, and at most `keptLimit` entries left by photos are kept
// (the oldest go first). The entries a read-back of a catalogue set aside
// brings (no photo row of this catalogue left them: `fileId` 0) are never
// dropped for that limit, only by age: a library of half a million photos
// gets all its marks back. Any connection of "files.db"; the caller's
// transaction, if any.
class QVLeftMarks {
public:
    static constexpr double keptSeconds = 90.0 * 24 * 3600;
    static constexpr qint64 keptLimit = 100000;

    struct Entry {
        // The entry's own id (0 for one not stored) and the photo row it
        // was left by.
        qint64 id = 0;
        qint64 fileId = 0;
        // Where the photo was: its root, its folder below the root ("" for
        // the root itself) and its name.
        qint64 aliasId = 0;
        QString relativePath;
        QString fileName;
        qint64 fileSize = 0;
        double modificationDate = 0;
        std::optional<std::pair<quint64, quint64>> identity; // device, inode
        std::optional<qint64> fingerprint;
        std::optional<qint64> middleFingerprint;
        std::optional<std::pair<quint64, quint64>> digest; // MD5 halves
        std::optional<double> birthTime;
        std::optional<qint64> picture;
        // The capture time (QVPhotoIdentity::captureTimeOf) and pixel size.
        QString captureTime;
        QSize pixelSize;
        bool flag = false;
        double rotateAngle = 0;
        // The file's orientation when the photo left (1 when it had none; 0
        // when it is not known): the turn is given back only to a file of
        // the same orientation; where it is not known, the file keeps the
        // turn its own orientation gives.
        qint32 orientation = 1;
        quint64 stars = 0;
        // Keyword ids, as "ImageFile"'s "Tag" holds them ("" for none).
        QString tag;
        // When the photo left, seconds since 1970.
        double leftDate = 0;
        bool operator==(const Entry&) const = default;
    };

    // The entry a "LeftMarks" row's values (in the table's column order) are.
    static Entry entryOf(const QVariantList& values);
    // A photo row as an entry (with the file's orientation from its TIFF
    // row); none when the row cannot be read. Its root and folder come from
    // its folder row.
    static std::optional<Entry> ofPhoto(QVDatabase& db, qint64 fileId);
    // Whether the photo was given anything: a flag, a turn away from its
    // file's orientation, or, when `withRating` (the catalogue does not read
    // them from the file), a rating or keywords.
    static bool hasMarks(const Entry& entry, bool withRating);

    // Stores the entry (its id is made anew). One a photo left (`fileId`
    // set) drops the oldest such entries beyond the limit. False when a
    // statement failed.
    static bool store(QVDatabase& db, const Entry& entry);
    // The entries that may be of the files a settlement weighs, oldest
    // first: those left in the folders (root and path below it), and those
    // of the inodes or file sizes given. The settlement decides which is
    // whose. None when they cannot be read.
    static std::optional<QList<Entry>> entriesFor(QVDatabase& db, const QList<std::pair<qint64, QString>>& folders,
                                                  const QSet<quint64>& inodes, const QSet<qint64>& sizes);
    // The entry of that id; none when it is gone.
    static std::optional<Entry> entry(QVDatabase& db, qint64 id);
    // Takes the entry away: false when it is no longer there (another file
    // took it) or the statement failed.
    static bool take(QVDatabase& db, qint64 id);
    // Drops the entries older than `keptSeconds` before `now`.
    static bool prune(QVDatabase& db, double now);
    // How many entries wait.
    static qint64 count(QVDatabase& db);
    // Whether any marks wait (YES when that cannot be read).
    static bool anyWait(QVDatabase& db);

    // The angle a new file of orientation `orientation` (1 for none) starts
    // with when it takes the entry's marks, given the angle its own
    // orientation gives it.
    static double angleFor(const Entry& entry, qint32 orientation, double fileAngle);
};
