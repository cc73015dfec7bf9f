/*
 * Converts between typed text and numbers without reporting errors. The two readers skip white
 * space, take the longest numeric prefix and ignore the rest, answering zero when there is no
 * number and clamping when it is too large. The writer picks a format from the variant's stored
 * type.
 */
#include "model/QVCriterionNumberText.h"

#include "platform/VariantKind.h"

#include "platform/Null.h"

#include <cmath>
#include <limits>

namespace QVCriterionNumberText {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Answers the index of the first other character, or the text's size when it is blank, so callers
// check the bound before reading.
qsizetype skipSpace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

qsizetype skipDigits(const QString& text, qsizetype i)
{
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    return i;
}

} // namespace

qint64 leadingInteger(const QString& text)
{
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    // Accumulate towards the negative side, which holds one more value.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool saturated = false;
    for (; i < text.size() && isDigit(text.at(i)); ++i) {
        const int digit = text.at(i).digitValue();
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580, digit 8 passes and gives exactly the lowest value, while digit 9
        // saturates.
        if (value < (lowest + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? lowest : std::numeric_limits<qint64>::max();
    if (negative)
        return value;
    // The lowest value has no positive counterpart, so negating it would overflow.
    return value == lowest ? std::numeric_limits<qint64>::max() : -value;
}

double leadingDecimal(const QString& text)
{
    const qsizetype start = skipSpace(text);
    qsizetype i = start;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype integerEnd = skipDigits(text, i);
    qsizetype end = integerEnd;
    bool digits = integerEnd > i;
    if (end < text.size() && text.at(end) == u'.') {
        const qsizetype fractionEnd = skipDigits(text, end + 1);
        // Digits on either side of the point are enough: "5." and ".5" are numbers, "." alone is
        // not.
        digits = digits || fractionEnd > end + 1;
        end = fractionEnd;
    }
    if (!digits)
        return 0.0;
    if (end < text.size() && (text.at(end) == u'e' || text.at(end) == u'E')) {
        qsizetype e = end + 1;
        if (e < text.size() && (text.at(e) == u'+' || text.at(e) == u'-'))
            ++e;
        const qsizetype exponentEnd = skipDigits(text, e);
        // An exponent counts only with digits after it, so "1.5e+" is read as 1.5.
        if (exponentEnd > e)
            end = exponentEnd;
    }
    // Read in the C locale whatever the process locale is; an overflow
    // answers an infinity, an underflow zero.
    const double value = text.mid(start, end - start).toDouble();
    if (std::isinf(value))
        return value < 0 ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    return std::isnan(value) ? 0.0 : value;
}

bool isNumber(const QVariant& value)
{
    return platform::isNumberValue(value, true);
}

QString numberText(const QVariant& value)
{
    if (platform::isAbsent(value))
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Float:
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned types have their own branch so that values above the signed 64-bit maximum keep
        // their magnitude.
        return QString::number(value.toULongLong());
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

} // namespace QVCriterionNumberText
