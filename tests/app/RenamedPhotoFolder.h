#pragma once

// A folder of photos below a root, changed as people and their programs
// change one, while the program is closed or while it runs (names swapped,
// turned round a ring, renumbered with one mv after another, files saved
// anew, edited, shifted in time with or without a backup kept beside them,
// a tag written into every photo of the folder in one run of a tool,
// deleted, a card formatted and shot again), with an exact account of which
// photo's file each name holds. From that account it tells what the
// catalogue may hold after a scan or after the program followed a change:
// each photo's marks (a flag, a turn, a rating and a keyword of its own) on
// its own file, or waiting where the file that is left cannot tell whose it
// is; never on another photo's file, never on a new photo, never lost,
// never twice.
//
// The photos' pixels carry their labels (TestPhoto::labelled); photos of one
// picture share a label and differ in their metadata alone.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

namespace larkspin::test {

class RenamedPhotoFolder {
public:
    // (In this order in RenamedPhotoFolder.cpp's tables of names.)
    enum class Kind { Jpeg, StrippedJpeg, Png, Tiff };
    // Whether the volume's inode numbers last (the home's) or are made up
    // (a FAT card).
    enum class Inodes { Last, MadeUp };

    struct Photo {
        Kind kind = Kind::Jpeg;
        QSize size{64, 48};
        QByteArray captureTime; // "yyyy:MM:dd HH:mm:ss"; empty: none
        QByteArray subSeconds;  // with the capture time only
        // The picture: 0, its own (its number); else that photo's.
        int label = 0;
        // Set by the folder.
        int number = 0; // 1, 2, ... in the order the photos were made
        int touch = 0;  // an editor's saves so far
        bool isNew = false; // made after the catalogue was
        int copyOf = 0; // a copy of that photo's file
        // The old file of that photo that a tool kept as a backup when it
        // saved the photo anew ("IMG_0001.jpg_original").
        int backupOf = 0;
        // The name's extension: the kind's when none is given; empty for a
        // name without one (a photo saved with no extension), or one that
        // says nothing of an image ("exif" for a camera's TIFF sidecar).
        std::optional<QString> extension;
    };

    // What the catalogue holds after a scan, as the fixture reads it.
    struct Seen {
        // "flag angle stars keywords" of each photo row, by the path of its
        // file.
        QMultiMap<QString, QString> rows;
        // The same of each waiting mark.
        QStringList waiting;
        // The names the window shows, sorted (empty: not looked at).
        std::optional<QStringList> shown;
    };

    // The folder `folder` below `root` (the root itself when empty); with
    // `reversed`, the names of the photos and of the root's other folders
    // sort the other way round, so that the files are listed in the other
    // order.
    RenamedPhotoFolder(QString root, Inodes inodes, bool reversed, QString folder = QStringLiteral("Walk"));

    QString root() const { return m_root; }
    QString folderPath() const { return folderOf(m_folder); }
    QString prefix() const { return m_prefix; }
    // The root's other folders: where photos move to, and where a card's
    // photos are copied to.
    QString otherFolder() const { return m_reversed ? QStringLiteral("Yard") : QStringLiteral("Other"); }
    QString copyFolder() const { return m_reversed ? QStringLiteral("Zcopy") : QStringLiteral("Copy"); }

    // A new photo in the folder (or in `other`, a folder below the root that
    // the changes leave alone) under the next number; answers its number.
    int add(Photo photo, const QString& other = QString());
    // A capture time no other photo has, one second after the last.
    QByteArray freshCaptureTime();

    const Photo& photo(int number) const { return m_photos.at(number - 1); }
    int photoCount() const { return int(m_photos.size()); }
    // The numbers (in their names) of the folder's files, ascending.
    QList<int> numbers() const;
    // The path of the file that holds photo `number`'s file; empty when
    // none does.
    QString pathOfPhoto(int number) const;
    // The name of the folder's file of that number.
    QString nameAt(int fileNumber) const;
    // The names of the files below `folder` (a path), sorted.
    QStringList namesUnder(const QString& folder) const;
    // What a photo is, for reports: "p3 (png 64x48, no capture time)".
    QString describe(int number) const;
    // Every photo, one a line, and the changes made, one a line.
    QString account() const;
    QStringList changes() const { return m_log; }

    // The catalogue made: each photo's file as it is now is its photo's
    // recorded file, with these marks ("flag angle stars keywords", of the
    // marked photos only).
    void catalogued(const QHash<int, QString>& marks);
    // The program followed the changes so far while it runs, and what it
    // holds (`seen`, of the whole root) passed problems(): each file as it
    // is now is the row it has, with the marks that row holds; the marks
    // that wait keep waiting for the file they were recorded with.
    void caughtUp(const Seen& seen);
    QString marksOf(int number) const { return m_recorded.value(number).marks; }
    // The photo's row was written by a build that kept no fingerprint of a
    // file, nor its picture's or its birth time.
    void forgetFingerprint(int number);

    // ---- changes, by the numbers in the folder's names ----
    void swap(int a, int b);
    // The file of numbers[0] to numbers[1]'s name, ..., the last to the first's.
    void ring(const QList<int>& numbers);
    // The file of that number deleted, each later file to the name of the
    // one before it.
    void deleteAndRenumberDown(int number);
    // Each file from that number on to the next name along (the last to a
    // new number), and `photo`, when given, put at that number; answers its
    // photo number (0 without one).
    int insertAndRenumberUp(int number, std::optional<Photo> photo);
    // The folder's files given their numbers anew, in `order` (of their
    // numbers now): as a re-sort by another key does.
    void renumber(const QList<int>& order);
    // Every file of the folder under a new prefix.
    void renamePrefix(const QString& prefix);
    // The file moved to the root's other folder under its name.
    void moveAway(int number);
    // The file moved out of the roots (to a folder beside the root), and
    // every file moved out back to the folder under its name.
    void moveOut(int number);
    void moveBackIn();
    // Whether a file can be moved out beside the root (not on a volume of
    // its own mounted at the root).
    bool canMoveOut() const;
    bool hasFilesOutside() const
    {
        return std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) { return !inRoot(file); });
    }
    // An editor's save: the picture changed a little, the capture time kept
    // (its sub-seconds dropped with `dropSubSeconds`), written into the file
    // itself or into a new file beside it renamed over it.
    void editorSave(int number, bool inPlace, bool dropSubSeconds);
    // The volume cannot write over a file's bytes (fusefat refuses a write
    // past the first cluster of a file opened to be written over): an
    // editor's save in place goes through a new file there.
    void cannotRewriteInPlace() { m_rewritesInPlace = false; }
    // Another program's edit of a metadata field (the tool in place or
    // through a new file).
    void metadataEdit(int number, bool inPlace);
    // The capture time an hour later (the tool in place or through a new
    // file). Only for a photo with a capture time.
    void shiftDate(int number, bool inPlace);
    // The capture time an hour later by a tool that keeps the old file as a
    // backup beside it ("<name>_original", unless one is there already: the
    // tool leaves that as it is) and writes the photo anew at its name.
    // Answers the backup's photo number (0 when none was made).
    int shiftDateKeepingBackup(int number);
    // Another program writes a tag into every photo of the folder in one
    // run over the folder, each file written anew through a temporary file
    // (a file system that reuses inodes gives the one freed to the next
    // file written).
    void tagFolder();
    void remove(int number);
    // The file copied, time kept (cp -p), under the next number of the
    // folder; answers that number.
    int copyBeside(int number);
    // The file moved onto the name of file `onto`, which it replaces.
    void renameOver(int number, int onto);
    // Every file of the folder given one modification time, to the second
    // (files copied off a card in one go; on FAT, of one two seconds).
    void oneTime();
    // The folder copied, times kept (cp -a), to `destination` (a path that
    // is not there yet; by default the root's copy folder).
    void copyAway(const QString& destination = QString());
    // The card formatted and shot again: every file gone (deleted, or by
    // `format`, which leaves the folder empty or gone) and a new picture of
    // the same kind under each name (then `written` runs), the capture
    // times fresh or, with `clockNeverSet`, all one that the camera gives
    // every shot.
    void shootAgain(bool clockNeverSet, const std::function<void()>& format = {},
                    const std::function<void()>& written = {});
    // Runs the tool's edits not yet run; false when the tool failed.
    bool flush();
    // Whether a file's name says nothing of an image (no extension, a
    // backup's, a sidecar's), or a backup was kept of a photo: what a
    // start after start must keep to one row.
    bool hasContentTypedNames() const;

    // The files whose pixels carry another picture's label than the account
    // says (the account itself wrong), one line each.
    QStringList unlikeTheirPictures() const;

    // What the catalogue holds that it should not, one line each: within
    // the folder alone (its files and rows, and the window showing it) or,
    // with `wholeRoot`, within the root (and each photo's marks found once).
    QStringList problems(const Seen& seen, const QString& shownFolder, bool wholeRoot) const;

    // Writes the photo's file at `path`; false when it cannot.
    static bool write(const Photo& photo, const QString& path);

private:
    struct File {
        int photo = 0;
        QString folder; // below the root, or a path
        QString prefix;
        int number = 0;
        bool unchanged = true;   // as catalogued: the same bytes and time
        bool inodeKept = true;   // changed in place alone
        bool captureKept = true; // the capture time as catalogued, sub-seconds too
        bool pictureKept = true; // the image data as catalogued (a metadata edit keeps it)
        // A name of its own outside the numbered ones (a backup's): the
        // renumberings leave it alone.
        QString fixedName;
        bool operator==(const File&) const = default;
    };
    struct Recorded {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
        QString capture; // captureOf()
        QString marks;   // empty: not marked
        qint64 size = 0;
        QSize pixels;
        std::optional<double> birthTime;
        bool fingerprinted = true; // its content's, its picture's
    };
    // Where a file is to go.
    struct Move {
        qsizetype file;
        QString folder;
        QString prefix;
        int number;
    };

    static QString extensionOf(Kind kind);
    static QString kindName(Kind kind);
    QString captureOf(const Photo& photo) const;
    QString folderOf(const QString& folder) const;
    QString nameOf(const File& file) const;
    QString pathOf(const File& file) const;
    // A path below the root without the root; any other whole.
    QString shortPath(const QString& path) const;
    qsizetype fileAt(int number) const;
    QList<qsizetype> walkFiles() const;
    void moveAll(const QList<Move>& moves);
    void note(const QString& change) { m_log << change; }
    void runTool(qsizetype file, const QStringList& arguments, bool inPlace);
    // Runs the tool at once with `arguments`; false when it failed.
    bool runToolNow(const QStringList& arguments);
    bool writeOver(qsizetype file, bool inPlace);
    // What each file's photo is recorded as now, with `marks`.
    void record(const QHash<int, QString>& marks);
    // Each marked photo's record, the waiting ones' too.
    struct Marked {
        int number;
        const Recorded* recorded;
        bool waiting;
    };
    QList<Marked> markedRecords() const;

    // The photo whose file the file is: itself, or what it is a copy of.
    int originOf(const File& file) const;
    bool hasCopyOfRecorded(int number) const;
    bool recordedFileSurvives(int number) const;
    bool isOwnFileForSure(const File& file) const;
    bool isOwnFileForSure(const File& file, const Recorded& recorded) const;
    QString outsideFolder() const;
    bool inRoot(const File& file) const;
    // Whether a backup kept of the photo's file (of its picture, and so of
    // the photo as much as any file) stands where nothing tells it for a
    // backup: the name it is a backup of holds no file of the photo's.
    bool backupStandsFor(int number) const;
    QString backedUpPath(const File& backup) const;
    bool captureIsEvidence(int number, const QString& capture, qsizetype except) const;
    // Whether another photo shows the photo's picture.
    bool sharesPicture(int number) const;
    // The marked photos whose recorded inode the file has now (where inodes
    // last), but for its own and those it is plainly not.
    QList<int> inodeTakenOver(qsizetype file) const;
    // The photos whose marks the file may hold; 0 is none.
    QList<int> allowedMarks(qsizetype file) const;
    QString why(qsizetype file) const;

    QString m_root;
    QString m_folder;
    Inodes m_inodes;
    bool m_reversed;
    QString m_prefix = QStringLiteral("IMG_");
    QList<Photo> m_photos;
    QList<File> m_files;
    QHash<int, Recorded> m_recorded;
    // The marks that wait (the photo's file was taken for another photo's
    // or a new one when the program followed a change), by photo, with
    // the file the photo was recorded with.
    QHash<int, Recorded> m_waiting;
    QStringList m_log;
    QStringList m_toolArguments;
    QString m_copies; // where the folder was copied to
    int m_clock = 0;
    bool m_rewritesInPlace = true;
    int m_shots = 0;
};

} // namespace larkspin::test
