/*
 * Turns a predicate into a header line plus its format text and back, with a missing predicate as
 * empty bytes; reading checks the frame and the UTF-8 before the parser sees the text.
 */
#include "platform/PredicateArchive.h"

#include <QStringDecoder>

namespace platform::PredicateArchive {

namespace {

constexpr char header[] = "LarkspinPredicate 1\n";

} // namespace

QByteArray archivedData(const PredicatePtr& predicate)
{
    if (!predicate)
        return {};
    return QByteArray(header) + predicate->predicateFormat().toUtf8() + '\n';
}

PredicatePtr unarchivedPredicate(const QByteArray& data)
{
    // Without the terminating zero that sizeof counts, so mid() starts at the format's first byte.
    constexpr qsizetype headerSize = sizeof(header) - 1;
    if (data.size() <= headerSize || !data.startsWith(header) || !data.endsWith('\n'))
        return nullptr;
    const QByteArray body = data.mid(headerSize, data.size() - headerSize - 1);
    if (body.contains('\n'))
        return nullptr;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString format = decoder(body);
    if (decoder.hasError())
        return nullptr;
    return Predicate::predicateWithFormat(format);
}

} // namespace platform::PredicateArchive
