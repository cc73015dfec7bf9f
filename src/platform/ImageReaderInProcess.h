#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

namespace platform {

// ImageSource's parsing and decoding calls carried out in this process:
// what a reader process answers, and what ImageSource answers itself when
// the readers are off. Defined in ImageSource.cpp beside the public calls
// that route to them; same contract as those.
struct ImageReaderInProcess {
    static QString typeIdentifier(const QString& path);
    static int imageCount(const QString& path);
    static QVariantMap properties(const QString& path, int index);
    static QImage image(const QString& path, int index, int maxSize);
};

} // namespace platform
