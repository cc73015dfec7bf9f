#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

class QVDatabase;

namespace platform {
struct FileAttributes;
}

// The one rule of whether a file is a photo's: every comparison of what a
// photo row recorded with what a file is (the settlement of a folder's files,
// the look for a photo's file elsewhere, the waiting marks, the existence
// check of the shown photos, the Trash and the edits) is made here, so that
// all of them answer alike.
//
// What can be compared, the strongest first:
// - the device and inode, with the size and modification time: the file
//   itself, untouched. Only on a volume whose inode numbers last
//   (`inodesLast`); elsewhere (FAT, exFAT, FUSE, a share) an inode is only a
//   place and counts for nothing. An inode is the same file only while its
//   birth time is the one recorded, where both sides know one: a file
//   system hands a freed inode to the next file it makes (a tool that
//   rewrites a folder's files through temporary files gives each the inode
//   of the one before), and that file is born anew;
// - the device and inode with another size or time: the photo edited in
//   place, unless it is plainly another picture;
// - the size and content fingerprint, its middle agreeing where both sides
//   know it (and the MD5 digest where one is stored): the same content;
// - the name, size and time: a copy that kept its time, or a volume of
//   made-up inodes. A name alone never makes a file a photo's;
// - the picture: the fingerprint of the image data alone
//   (QVPictureFingerprint), which a tool that rewrites a file's metadata
//   leaves as it was;
// - the capture time (with its sub-seconds where both record them), always
//   compared in one way (`sameMoment`): what a photo keeps through an
//   editor's save, and what another picture put under its name does not.
//
// How these are put together for a whole folder is QVPhotoSettlement's.
//
// Plain values and pure functions (but `ofRow` and `ofRows`, which read the
// catalogue): any thread.
class QVPhotoIdentity {
public:
    // What is known of a photo, as its catalogue row recorded it or as its
    // file is now. An empty optional, a zero size or an empty text is
    // not known.
    struct Known {
        QString fileName;
        std::optional<qint64> fileSize;
        std::optional<double> modificationDate;
        std::optional<std::pair<quint64, quint64>> identity; // device, inode
        std::optional<qint64> fingerprint;
        // The fingerprint's middle (QVFileIdentity::Fingerprint): where both
        // sides know it, it must agree too.
        std::optional<qint64> middleFingerprint;
        std::optional<std::pair<quint64, quint64>> digest; // MD5 halves
        // "YYYY:MM:DD HH:MM:SS" with ".<sub-seconds>" where recorded
        // (captureTimeOf); empty when the file tells none.
        QString captureTime;
        QSize pixelSize;
        // The file's birth time (seconds since 1970, as
        // platform::FileAttributes::creationDate tells it), where its volume
        // records one.
        std::optional<double> birthTime;
        // The fingerprint of the image data alone (QVPictureFingerprint).
        std::optional<qint64> picture;
        // Whether the inode numbers of the file's volume last (a local file
        // system's) or are made anew (platform::VolumeInfo::hasStableInodes).
        bool inodesLast = true;
    };

    // How a file found elsewhere was found to be a photo's, strongest last,
    // in the order the settlement weighs them.
    enum class Likeness { None, NameSizeTime, Fingerprint, Inode };

    // What the file at a photo's own path is of it, by what a look at the
    // path tells:
    // - Unchanged: its own file as recorded (on a volume of made-up inodes,
    //   its size and time);
    // - Changed: its own file with another size or time, or a row that
    //   recorded no inode: read it again;
    // - Contested: another device or inode on a volume whose inodes last:
    //   the folder's settlement tells whose it is.
    enum class AtPath { Unchanged, Changed, Contested };
    static AtPath atPath(const Known& recorded, const Known& found);

    // How like the photo recorded as `recorded` a file found as `found` at
    // another path is (None: not the photo's). The digest is not made here:
    // see digestAgrees.
    static Likeness likeness(const Known& recorded, const Known& found);

    // Whether a file is the one the row recorded by its device and inode,
    // on a volume whose inodes last (a place number on FAT counts for
    // nothing), and by its birth time where both sides know one: `sameFile`
    // with the size and time too.
    static bool sameInode(const Known& recorded, const Known& found);
    // Whether both sides know the birth time.
    static bool bothKnowBirthTime(const Known& a, const Known& b) { return a.birthTime && b.birthTime; }
    // Whether both sides know the picture and it differs.
    static bool otherImageData(const Known& a, const Known& b)
    {
        return a.picture && b.picture && *a.picture != *b.picture;
    }
    static bool sameFile(const Known& recorded, const Known& found);
    static bool sameSizeAndTime(const Known& a, const Known& b);
    // The same size and content fingerprint, the middles agreeing where both
    // sides know them.
    static bool sameContent(const Known& recorded, const Known& found);

    // Whether two capture times (captureTimeOf) are the same moment: the
    // same date and time, the sub-seconds counted where both have them.
    static bool sameMoment(const QString& a, const QString& b);
    // The date and time of a capture time, without its sub-seconds.
    static QString secondOf(const QString& captureTime);

    // After the file at a photo's path was read: whether it is plainly
    // another picture put under the photo's name (its capture time and its
    // image data both differ from the photo's: another size, pixel size,
    // middle of its fingerprint or picture) rather than the photo saved
    // anew, edited by another program or shifted in time. False where the
    // capture time is unknown on either side.
    static bool isOtherPicture(const Known& recorded, const Known& found);

    // Whether a file found by `likeness` agrees with a stored digest: always
    // without one or for the inode; else the file's digest (`made`, made
    // once through QVFileIdentity::digestOfFile when empty) must be it.
    static bool digestAgrees(Likeness likeness, const std::optional<std::pair<quint64, quint64>>& stored,
                             const QString& path, std::optional<std::optional<std::pair<quint64, quint64>>>& made);

    // The capture time of an "Exif" column dictionary (DateTimeOriginal
    // with SubsecTimeOriginal); empty when none.
    static QString captureTimeOf(const QVariantMap& exifColumns);
    // What a scan's record of a file (readImageFileProperties,
    // rereadImageFileProperties: "baseProperty", "exifProperty",
    // "fileIdentity") tells of it.
    static Known ofRecord(const QVariantMap& record, bool inodesLast = true);
    // What the catalogue kept of a photo's file where it keeps it beside the
    // photo's row (a waiting mark): its name, size and time, identity, birth
    // time, fingerprints, digest, picture, capture time and pixel size.
    template <class Kept>
    static Known ofKept(const Kept& kept)
    {
        Known known;
        known.fileName = kept.fileName;
        known.fileSize = kept.fileSize;
        known.modificationDate = kept.modificationDate;
        known.identity = kept.identity;
        known.fingerprint = kept.fingerprint;
        known.middleFingerprint = kept.middleFingerprint;
        known.digest = kept.digest;
        known.birthTime = kept.birthTime;
        known.picture = kept.picture;
        known.captureTime = kept.captureTime;
        known.pixelSize = kept.pixelSize;
        return known;
    }
    // What a look at a file tells of it.
    static Known ofFile(const QString& fileName, const platform::FileAttributes& file, bool inodesLast = true);
    // What the catalogue records of photo row `fileId` (its row, identity
    // and capture time); none when the row cannot be read.
    static std::optional<Known> ofRow(QVDatabase& db, qint64 fileId);
    // The same of every photo row that `condition` (on "ImageFile", with
    // "?" for each of `arguments`) finds, with its folder and root; none
    // when the rows cannot be read.
    struct RowOf {
        qint64 fileId = 0;
        qint64 folderId = 0;
        qint64 aliasId = 0;
        Known recorded;
    };
    static std::optional<QList<RowOf>> ofRows(QVDatabase& db, const QString& condition, const QVariantList& arguments);
    // Whether the inode numbers of the volume that holds `path` last.
    static bool inodesLastAt(const QString& path);
};
