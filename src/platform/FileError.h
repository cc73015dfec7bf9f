#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// What a failed file operation reports: the kind of failure the commands
// tell apart (a name already taken, a cancel by the user, anything else),
// the system's error number, the path concerned and one sentence for the
// user, already localised.
struct FileError {
    // The kinds, as the commands compare them.
    static constexpr qint64 kWriteUnknown = 512;     // the file could not be written
    static constexpr qint64 kWriteFileExists = 516;  // an item of that name is there already
    static constexpr qint64 kUserCancelled = 3072;   // the user stopped it

    qint64 code = kWriteUnknown;
    int posixError = 0;
    QString path;
    QString description;

    bool isFileExists() const { return code == kWriteFileExists; }
    bool isUserCancelled() const { return code == kUserCancelled; }

    // The error for `posixError` on `path`: EEXIST is a taken name,
    // ECANCELED a cancel, anything else a write failure. `format` is the
    // localisation key of the sentence, filled with the file's name, then
    // `other` (a folder or a second name), then the system's text of the
    // error.
    static FileError fromErrno(int posixError, const QString& path, const char* format, const QString& other = QString());
};

} // namespace platform
