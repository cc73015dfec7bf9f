/*
 * Walks names byte by byte to tell valid UTF-8 from other bytes. sequenceAt() measures one
 * sequence; isValidUtf8() stops at the first bad one, while escaped() writes it out and goes on.
 * undecodableNamesIn() reads a folder through readdir(), which hands over raw bytes, and uses
 * both.
 */
#include "platform/RawFileNames.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
qsizetype sequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto b = uchar(bytes.at(i));
    if (b < 0x80)
        return 1;
    // The lead byte tells the length; 0x80 to 0xC1 and those above 0xF4 can start no valid
    // sequence.
    const qsizetype n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > bytes.size())
        return 0;
    for (qsizetype k = 1; k < n; ++k)
        if ((uchar(bytes.at(i + k)) & 0xC0) != 0x80)
            return 0;
    // Over-long forms, surrogates and values past U+10FFFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The byte tests above let some bad forms through, such as E0 80 80, so the decoder has the
    // last word.
    const QString decoded = decoder(bytes.mid(i, n));
    return decoder.hasError() ? 0 : n;
}

} // namespace

bool RawFileNames::isValidUtf8(const QByteArray& name)
{
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype n = sequenceAt(name, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString RawFileNames::escaped(const QByteArray& name)
{
    QString text;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype n = sequenceAt(name, i);
        if (n == 0) {
            // Only one byte is passed over, so the next may start a valid sequence: 61 FF 62 gives
            // a\xFFb.
            text += QStringLiteral("\\x") + QString::number(uchar(name.at(i)), 16).toUpper().rightJustified(2, u'0');
            ++i;
            continue;
        }
        const QString part = QString::fromUtf8(name.mid(i, n));
        // Doubling keeps a name that really contains the characters \xFF apart from one holding
        // the byte FF.
        text += part == QLatin1String("\\") ? QStringLiteral("\\\\") : part;
        i += n;
    }
    return text;
}

QStringList RawFileNames::undecodableNamesIn(const QString& folderPath)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        if (!isValidUtf8(name))
            names.append(escaped(name));
    }
    ::closedir(dir);
    // readdir() gives entries in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace platform
