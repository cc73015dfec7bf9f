/*
 * Builds the error record of a failed file operation from an errno value, choosing both the kind
 * of failure and the sentence for the user.
 */
#include "platform/FileError.h"

#include "platform/Localized.h"

#include <QFileInfo>

#include <cerrno>
#include <system_error>

namespace platform {

FileError FileError::fromErrno(int posixError, const QString& path, const char* format, const QString& other)
{
    FileError error;
    error.posixError = posixError;
    error.path = path;
    // Any other number keeps the default code, kWriteUnknown.
    if (posixError == EEXIST)
        error.code = kWriteFileExists;
    else if (posixError == ECANCELED)
        error.code = kUserCancelled;
    const QString reason = QString::fromStdString(std::generic_category().message(posixError));
    const QString name = QFileInfo(path).fileName();
    // The sentence for a taken name needs the second name; without one, EEXIST uses the caller's
    // format like other errors.
    error.description = error.isFileExists() && !other.isEmpty()
        ? localizedFormat(QStringLiteral("FileErrorExists"), name, other)
        : localizedFormat(QString::fromLatin1(format), name, other, reason);
    return error;
}

} // namespace platform
