#pragma once

#include "core/QVFileIdentity.h"
#include "core/QVPhotoIdentity.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Which photo each file of a change is, decided once for the whole change:
// from every row that lost its file (in any folder the change touched, or
// anywhere in the catalogue where a file of the change may be its), every
// waiting mark that such a file may be the photo of, and every file that
// no row plainly is. The kinds of evidence are taken strongest first, over
// all of them at once, and a kind counts only where it singles out one row
// and one file of those still unsettled; after every kind that settled
// something, the strongest is asked again of what is left:
//   1. device and inode with size and time, on a volume whose inodes last,
//      and the birth time where both sides know one: the file itself,
//      whatever its name and folder now (of hard links, the row and file of
//      one name);
//   2. device and inode (and birth time) with a new size or time: the photo
//      edited in place, unless it is plainly another picture
//      (QVPhotoIdentity::isOtherPicture; never where it shows the picture
//      recorded). Where either side knows no birth time, only at the row's
//      own place or where that place is empty, and only after kinds 3 to 5:
//      a freed inode is handed on to the next file made, which shows
//      another photo's content or picture;
//   3. size and content fingerprint (ends and middle agreeing), or the
//      stored digest where no fingerprint tells: the same content anywhere;
//   4. name with size and time, where no other unsettled row or file has
//      that size and time;
//   5. the same picture: the fingerprint of the image data, which a tool
//      rewriting the metadata leaves as it was, whatever the capture time
//      (shared by a burst, stripped, or shifted); where several rows and
//      files show one picture, the pairs among them that agree in their
//      capture times, then those of one place (and where no capture time
//      agrees, every one of them shifted, the file at its row's own name).
//      Not to a row elsewhere whose capture time is another where a row at
//      the file's own name recorded no picture and has the file's time;
//   6. the photo saved anew: the file of its capture time (compared in one
//      way, QVPhotoIdentity::sameMoment), where that time singles out one
//      unsettled row of its folder and one unclaimed file of it, at the
//      photo's own name or of its pixel size (names swapped, one file saved
//      by another program on the way); or, where neither side has a capture
//      time and their pictures are not known to differ, the file at its own
//      name. A row of a folder whose other photos came to the file's folder
//      (a folder moved whole) counts as of that folder;
//   7. the photo shifted in time: the file at its own name of its file size
//      and pixel size and its image data where it was (the middle of its
//      fingerprint, known on both sides), only its capture time other.
// A waiting mark takes a file by a kind only where no photo row asks for
// that file by it. A capture time that several photos share, a size and
// pixel size, and a name alone are no evidence. A file that no row is, is
// new (or takes the waiting mark that it matched); a row that gets no file
// has left.
//
// The answer depends only on what the rows and files are, never on the
// order they are given in. What is read of a file (its fingerprint, capture
// time, digest, picture) is read through `Reading`, once, and only where the
// kinds above still need it: a change whose files kept their inodes reads
// nothing. Pure, any thread.
class QVPhotoSettlement {
public:
    using Known = QVPhotoIdentity::Known;

    struct Row {
        // The photo row's id, or the waiting mark's entry id.
        qint64 id = 0;
        bool waiting = false;
        // The folder the row stands in (any key; a file's `folder` is
        // compared with it) and what it recorded (`fileName`: its name there).
        QString folder;
        Known recorded;
        // Whether no file is at the row's own place now.
        bool placeEmpty = false;
    };
    struct File {
        QString folder;
        // What a look at the file tells (its name in its folder, size, time,
        // device, inode, birth time, and whether its volume's inodes last).
        Known found;
    };
    // What is read of a file, where the answer needs it.
    struct Reading {
        std::function<std::optional<QVFileIdentity::Fingerprint>(const File&)> fingerprint;
        // The capture time and pixel size of the file (empty when none).
        std::function<std::pair<QString, QSize>(const File&)> capture;
        std::function<std::optional<std::pair<quint64, quint64>>(const File&)> digest;
        std::function<std::optional<qint64>(const File&)> picture;
    };

    // (SavedWithBackup: the photo saved anew by a program that kept its old
    // file beside it under a backup's name, "IMG_0001.jpg_original": the
    // photo is the file at its name that shows its picture, the backup a
    // file of its own. The photo's row is the one at either name, or, where
    // no photo row is, the row whose very file the backup is wherever it
    // stood (renamed or moved first): by its inode where inodes last, else
    // by its size and time with the content it recorded or its own picture,
    // or by its size and content alone; else the row at either name whose
    // picture, recorded by no other row, the backup shows. Nothing was saved
    // anew where the file at the base name is its row's file unchanged.
    // Asked before the file itself, which the backup is.)
    enum class Evidence {
        SameFile = 1,
        EditedInPlace,
        SameContent,
        NameSizeTime,
        SamePicture,
        SavedAnew,
        ShiftedInTime,
        SavedWithBackup
    };
    struct Match {
        qint64 rowId = 0;
        bool waiting = false;
        QString folder;
        QString fileName;
        Evidence evidence = Evidence::SameFile;
    };
    struct Answer {
        // In the order of the files (folder, then name).
        QList<Match> matches;
        // The files no row or waiting mark is: folder and name.
        QList<std::pair<QString, QString>> newFiles;
        // The photo rows that got no file, by id.
        QList<qint64> unsettled;
    };

    static Answer settle(const QList<Row>& rows, const QList<File>& files, const Reading& reading);

    // Whether the file at a photo's own place is plainly its file: kind 1
    // there, so sure that no other evidence is looked at. A volume of
    // made-up inodes tells it by the size and time, where no other row or
    // file of the folder has them (`sizeAndTimeUnique`).
    static bool isPlain(const Known& recorded, const Known& found, bool sizeAndTimeUnique);

    // The name a backup's name is of, for the names a program gives the file
    // it keeps of a photo it saves anew ("IMG_0001.jpg_original",
    // "IMG_0001.jpg.bak"); empty for any other name.
    static QString backedUpName(const QString& name);

    // Whether the weakest kinds tell it: what the photo's file could have
    // become, not a file of its own.
    static bool isWeak(Evidence evidence)
    {
        return evidence == Evidence::SavedAnew || evidence == Evidence::ShiftedInTime;
    }
};
