/*
 * Turns the parts of a predicate into format text and classifies words and characters for reading
 * that text back. The table operatorWords serves both directions: operatorFormat() searches it by
 * operator, operatorForWord() and isReservedWord() by text. constantFormat() picks the form by the
 * variant's type and calls itself for the elements of a list, handing texts to quotedString() and
 * numbers to numberFormat(). keyPathFormat() leaves a key path bare only when its characters are
 * plain and isReservedWord() does not claim it. Nothing here keeps state between calls.
 */
#include "platform/PredicateSyntax.h"

#include <QLocale>
#include <QTimeZone>

#include <array>
#include <utility>

namespace platform::PredicateSyntax {

namespace {

using Operator = Predicate::Operator;

// Words are compared whole, so "<" standing before "<=" does not shadow it and the order is free.
// The count must match the entries: a larger one leaves null entries at the end, which would match
// an empty word.
constexpr std::array<std::pair<const char*, Operator>, 13> operatorWords{{
    {"<", Operator::LessThan},
    {"<=", Operator::LessThanOrEqualTo},
    {">", Operator::GreaterThan},
    {">=", Operator::GreaterThanOrEqualTo},
    {"==", Operator::EqualTo},
    {"!=", Operator::NotEqualTo},
    {"MATCHES", Operator::Matches},
    {"LIKE", Operator::Like},
    {"BEGINSWITH", Operator::BeginsWith},
    {"ENDSWITH", Operator::EndsWith},
    {"IN", Operator::In},
    {"CONTAINS", Operator::Contains},
    {"BETWEEN", Operator::Between},
}};

// These words have no operator, so operatorForWord() answers nullopt for them, yet a key path
// spelled like one still needs backquotes. The count must match here too.
constexpr std::array<const char*, 23> otherReservedWords{
    "AND", "OR", "NOT", "TRUEPREDICATE", "FALSEPREDICATE", "YES", "NO", "TRUE",
    "FALSE", "NIL", "NULL", "DATE", "ANY", "ALL", "SOME", "NONE", "FUNCTION",
    "CAST", "SUBQUERY", "SELF", "FIRST", "LAST", "SIZE",
};

bool isAsciiLetter(QChar c)
{
    // QChar::isLetter() would accept letters of other scripts; the ranges keep the syntax to
    // ASCII.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isBareKeyPath(const QString& keyPath)
{
    // An empty key path is not bare, and neither is one that starts with a digit, "?" or "-",
    // though these may follow later.
    if (keyPath.isEmpty() || !isIdentifierStart(keyPath.front()))
        return false;
    for (QChar c : keyPath) {
        if (!isIdentifierCharacter(c))
            return false;
    }
    // The comparison ignores case, so a key path named "size" or "Date" goes into backquotes as
    // well.
    return !isReservedWord(keyPath);
}

QString numberFormat(const QVariant& number)
{
    switch (number.typeId()) {
    case QMetaType::Bool:
        return number.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    // Values above the signed 64-bit maximum do not fit toLongLong(), so unsigned numbers have
    // their own case.
    case QMetaType::ULongLong:
        return QString::number(number.toULongLong());
    case QMetaType::Double: {
        // The shortest text that reads back as the same double: 0.1 gives "0.1", not a long tail
        // of digits.
        QString text = QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
        // A whole double would look like an integer: 3.0 prints as "3" and becomes "3.0". A text
        // with an exponent, such as "1e+20", already shows what it is.
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    default:
        return QString::number(number.toLongLong());
    }
}

} // namespace

bool isReservedWord(const QString& word)
{
    for (const auto& [text, op] : operatorWords) {
        if (word.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char* text : otherReservedWords) {
        if (word.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isIdentifierStart(QChar c) { return isAsciiLetter(c) || c == u'_'; }

bool isIdentifierCharacter(QChar c)
{
    // A dot or a space is not in this set, so "a.b" is written in backquotes.
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'?' || c == u'-';
}

bool isKeyPathCharacter(QChar c) { return isIdentifierCharacter(c) || c == u' '; }

QString keyPathFormat(const QString& keyPath)
{
    if (isBareKeyPath(keyPath))
        return keyPath;
    return u'`' + keyPath + u'`';
}

QString quotedString(const QString& text)
{
    QString out;
    // Room for the two quotes only; each escape makes the text longer and may grow the buffer.
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            // Continues the for loop, past the surrogate and control tests below the switch.
            continue;
        case u'\\':
            out += QStringLiteral("\\\\");
            continue;
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // A surrogate pair passes as it is; a lone surrogate would not
        // survive the UTF-8 of an archive, so it is escaped like a control.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            // Takes the low half along with the high one; without the step the next round would
            // see it alone and escape it.
            out += text.at(++i);
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString constantFormat(const QVariant& constant)
{
    // The constant must already have one of the types listed here. A plain int variant, for one,
    // matches no case and would be printed as nil, like an invalid variant.
    switch (constant.typeId()) {
    case QMetaType::QString:
        return quotedString(constant.toString());
    case QMetaType::QDateTime:
        return QStringLiteral("DATE(") + quotedString(dateLiteralText(constant.toDateTime())) + u')';
    case QMetaType::QVariantList: {
        QStringList parts;
        // Lists may hold lists: 1 and the list of "a" and true, as 64-bit, text and bool variants,
        // give {1, {"a", YES}}. An empty list gives {}.
        for (const QVariant& element : constant.toList())
            parts.append(constantFormat(element));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return numberFormat(constant);
    default:
        return QStringLiteral("nil");
    }
}

QString dateLiteralText(const QDateTime& date)
{
    // The conversion to UTC comes first, since the "Z" is merely appended: 14:00 at two hours
    // ahead of UTC is written as 12:00:00.000Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QDateTime dateFromLiteralText(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ss[.zzz]Z, read by position.
    const bool withFraction = text.size() == 24;
    if (text.size() != 20 && !withFraction)
        return {};
    // In the shape a "0" stands for any ASCII digit and every other character for itself. The
    // length test above keeps text.at(i) within range.
    const QString shape = withFraction ? QStringLiteral("0000-00-00T00:00:00.000Z") : QStringLiteral("0000-00-00T00:00:00Z");
    for (qsizetype i = 0; i < shape.size(); ++i) {
        if (shape.at(i) == u'0' ? !isAsciiDigit(text.at(i)) : text.at(i) != shape.at(i))
            return {};
    }
    // The shape has proved these positions to be digits, so toInt() cannot fail here.
    auto field = [&](qsizetype from, qsizetype length) { return text.mid(from, length).toInt(); };
    const QDate date(field(0, 4), field(5, 2), field(8, 2));
    const QTime time(field(11, 2), field(14, 2), field(17, 2), withFraction ? field(20, 3) : 0);
    // Digits in the right places may still name no date or time: month 13, February 30 and hour 24
    // are refused here.
    if (!date.isValid() || !time.isValid() || date.year() < 1)
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

QString operatorFormat(Predicate::Operator op, const QString& customSelector)
{
    if (op == Operator::CustomSelector)
        return customSelector;
    for (const auto& [text, candidate] : operatorWords) {
        if (candidate == op)
            return QLatin1String(text);
    }
    // An operator without an entry in the table gives an empty text.
    return {};
}

std::optional<Predicate::Operator> operatorForWord(const QString& word)
{
    for (const auto& [text, op] : operatorWords) {
        if (word.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return op;
    }
    return std::nullopt;
}

} // namespace platform::PredicateSyntax
