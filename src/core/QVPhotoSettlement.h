#pragma once

#include "core/QVFileIdentity.h"
#include "core/QVPhotoIdentity.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Which photo each file of one folder is, decided once for the whole folder
// from everything that may be a file's photo: the folder's own rows and the
// rows held away from their paths elsewhere that a file of the folder may
// be. The kinds of evidence are taken strongest first, over the whole folder
// at once, and a kind counts only where it singles out one row and one file
// of those still unsettled; after every kind that settled something, the
// strongest is asked again of what is left:
//   1. device and inode with size and time, on a volume whose inodes last:
//      the file itself, whatever its name now (of hard links, the row and
//      file of one name);
//   2. device and inode with a new size or time, on such a volume: the photo
//      edited in place, unless it is plainly another picture
//      (QVPhotoIdentity::isOtherPicture);
//   3. size and content fingerprint (ends and middle agreeing), or the stored
//      digest where no fingerprint tells: the same content under any name;
//   4. name with size and time, where no other unsettled row or file has
//      that size and time;
//   5. the photo saved anew: the file of its capture time (compared in one
//      way, QVPhotoIdentity::sameMoment), where that time singles out one
//      unsettled row of its folder and one unclaimed file, at the photo's
//      own name or of its pixel size (names swapped, one file saved by
//      another program on the way); or, where neither side has a capture
//      time, the file at its own name. A row of a folder whose other photos
//      came here (a folder moved whole) counts as of this folder;
//   6. the photo shifted in time: the file at its own name of its file size
//      and pixel size and its image data where it was (the middle of its
//      fingerprint, known on both sides), only its capture time other.
// The last two say only what the file is if the photo's own file is found
// nowhere: a scan whose walk follows keeps them open until its end.
// A capture time that several photos share, a size and pixel size, and a
// name alone are no evidence. A file that no row is is new; a row of the
// folder that gets no file has left it.
//
// The answer depends only on what the rows and files are, never on the
// order they are given in. What is read of a file (its fingerprint, capture
// time, digest) is read through `Reading`, once, and only where the kinds
// above still need it: a folder whose files kept their inodes reads
// nothing. Pure, any thread.
class QVPhotoSettlement {
public:
    using Known = QVPhotoIdentity::Known;

    struct Row {
        qint64 id = 0;
        // What the row records; `fileName` is its name in its own folder.
        Known recorded;
        // The row's folder: this one's rows are 0; a row held away from its
        // path elsewhere has its folder's id.
        qint64 from = 0;
    };
    struct File {
        // What a look at the file tells (its name in this folder, size,
        // time, device and inode, and whether its volume's inodes last).
        Known found;
    };
    // What is read of a file by its name, where the answer needs it.
    struct Reading {
        std::function<std::optional<QVFileIdentity::Fingerprint>(const QString& name)> fingerprint;
        // The capture time and pixel size of the file (empty when none).
        std::function<std::pair<QString, QSize>(const QString& name)> capture;
        std::function<std::optional<std::pair<quint64, quint64>>(const QString& name)> digest;
    };

    enum class Evidence { SameFile = 1, EditedInPlace, SameContent, NameSizeTime, SavedAnew, ShiftedInTime };
    struct Match {
        qint64 rowId = 0;
        QString fileName;
        Evidence evidence = Evidence::SameFile;
    };
    struct Answer {
        // In the order of the files' names.
        QList<Match> matches;
        // The files no row is, by name.
        QStringList newFiles;
        // This folder's rows that are no file of it, by id.
        QList<qint64> unsettled;
    };

    static Answer settle(const QList<Row>& rows, const QList<File>& files, const Reading& reading);
};
