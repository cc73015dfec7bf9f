#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Names on disk as the file system holds them: bytes. Names that are not
// valid UTF-8 cannot be turned into text and back, so the program cannot
// open the files they name; these helpers find them and show them.
class RawFileNames {
public:
    // The entries of the folder whose names are not valid UTF-8, each in
    // its escaped form, sorted; empty when there are none or the folder
    // cannot be read.
    static QStringList undecodableNamesIn(const QString& folderPath);
    // The name with its valid UTF-8 kept as text and every other byte
    // written as "\xHH" (a backslash of the name as "\\").
    static QString escaped(const QByteArray& name);
    static bool isValidUtf8(const QByteArray& name);
};

} // namespace platform
