#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

class QVDatabase;

namespace platform {
struct FileAttributes;
}

// The one rule of whether a file is a photo's: every pass that asks "is
// this file this row's photo?" (the catalogue pass at the row's path, the
// disk pass and its held rows, the existence check of the shown photos,
// the waiting marks, renumbered volumes, the Trash and the edits) weighs
// what is known of the two sides here, so that all of them answer alike.
//
// What is weighed, the strongest first:
// - the device and inode, with the size and modification time: the file
//   itself, untouched. On a volume that makes its inode numbers up (FAT,
//   exFAT, FUSE, a share: `inodesLast` false) an inode is only a place, and
//   counts only with the size and time;
// - the name, size and time: a copy that kept its time, or a volume of
//   made-up inodes. A name alone never makes a file a photo's;
// - the size and content fingerprint (and the MD5 digest where one is
//   stored): a copy under another name or without its time;
// - the capture time (with its sub-seconds where they are recorded) and
//   the pixel size: what a photo keeps through an editor's save, another
//   program's metadata edit and a date shift, and what another picture put
//   under its name does not.
//
// A file whose capture time and image data (size and fingerprint) both
// differ from the photo's is another picture, whatever its name or inode.
// Where the capture time is unknown on either side, a file at the photo's
// own path stays the photo (an editor may drop the metadata): only files
// whose size and time, or content, agree are taken for it elsewhere.
//
// Plain values and pure functions (but `ofRow`, which reads the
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
        // Whether the inode numbers of the file's volume last (a local file
        // system's) or are made anew (platform::VolumeInfo::hasStableInodes).
        bool inodesLast = true;
    };

    // How a file found elsewhere was found to be a photo's, strongest last
    // (QVFileIdentity::Likeness is this).
    enum class Likeness { None, Fingerprint, NameSizeTime, Inode };

    // What the file at a photo's own path is of it, before the file is read
    // (by what a look at the path tells):
    // - Unchanged: its own file as recorded;
    // - Changed: its own file (inode) with another size or time: read it
    //   again, then ask `isOtherPicture` where the inodes do not last;
    // - Contested: another inode: the photo saved anew by a program, or
    //   another file put there while the photo's own went elsewhere; the
    //   walk settles it, and a file that no other photo is, read again, is
    //   asked `isOtherPicture`.
    enum class AtPath { Unchanged, Changed, Contested };
    static AtPath atPath(const Known& recorded, const Known& found);

    // How like the photo recorded as `recorded` a file found as `found` at
    // another path is (None: not the photo's). The digest is not made here:
    // see digestAgrees.
    static Likeness likeness(const Known& recorded, const Known& found);

    // How a file at one of the names of a folder whose inode numbers were
    // made anew (a card mounted again, its files numbered by their places
    // or in the order they are looked at) agrees with a photo, weakest
    // first. No inode counts there; only what the file holds makes it the
    // photo's, its name never does:
    // - ShiftedInTime: another capture time, the file's size and pixel size
    //   kept (a date shift, which rewrites the metadata at the start of the
    //   file): taken only for the file at the photo's own name;
    // - CaptureTime: the same capture time (the sub-seconds count where both
    //   record them): the photo saved anew by an editor;
    // - SizeAndTime: the same size and modification time, and no other
    //   capture time known;
    // - Fingerprint: the same content, given a new time;
    // - SizeTimeAndFingerprint: both, told from others of that size and time.
    // The caller reads the file's fingerprint and capture time only where
    // what it knows already leaves the answer open.
    enum class Agreement { None, ShiftedInTime, CaptureTime, SizeAndTime, Fingerprint, SizeTimeAndFingerprint };
    static Agreement agreement(const Known& recorded, const Known& found);

    // Whether two capture times (captureTimeOf) are the same moment: the
    // same date and time, the sub-seconds counted where both have them.
    static bool sameMoment(const QString& a, const QString& b);

    // After the file at a photo's path was read: whether it is another
    // picture put under the photo's name (its capture time and its image
    // data, size and fingerprint, both differ from the photo's) rather than
    // the photo saved anew, edited by another program or shifted in time.
    // False where the capture time is unknown on either side.
    static bool isOtherPicture(const Known& recorded, const Known& found);

    // Whether a file read under another name, or with other data, is the
    // photo saved anew on the way (swapped names, one of them saved by
    // another program): the same capture time, recorded to the sub-second,
    // and the same pixel size. Asked only of photos away from their paths.
    static bool isSameCapture(const Known& recorded, const Known& found);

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
    // photo's row (a waiting mark, a row held away from its path): its name,
    // size and time, identity, fingerprints and digest.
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
        return known;
    }
    // What a look at a file tells of it.
    static Known ofFile(const QString& fileName, const platform::FileAttributes& file, bool inodesLast = true);
    // What the catalogue records of photo row `fileId` (its row, identity
    // and capture time); none when the row cannot be read.
    static std::optional<Known> ofRow(QVDatabase& db, qint64 fileId);
    // Whether the inode numbers of the volume that holds `path` last.
    static bool inodesLastAt(const QString& path);
};
