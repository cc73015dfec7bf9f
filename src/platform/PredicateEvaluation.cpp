// Evaluation of predicates against a key-value source.

#include "platform/Null.h"
#include "platform/Predicate.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace platform {

namespace {

using Operator = Predicate::Operator;

// Groups the variant types so that an int and a double, or a QStringList and a QVariantList, meet
// as the same kind. Other takes what has no order, such as the types kindOf does not list.
enum class ValueKind { Nil, Number, String, Date, List, Other };

ValueKind kindOf(const QVariant& v)
{
    if (!v.isValid() || isNull(v))
        return ValueKind::Nil;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return ValueKind::Number;
    case QMetaType::QString:
        return ValueKind::String;
    case QMetaType::QDateTime:
        // An invalid date counts as Other and not as nil, so it has no order and == nil answers NO
        // for it.
        return v.toDateTime().isValid() ? ValueKind::Date : ValueKind::Other;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return ValueKind::List;
    default:
        return ValueKind::Other;
    }
}

// Every 64-bit integer is exact in a long double of at least 64 bits of
// mantissa, so integers of either sign and doubles compare exactly.
long double numberOf(const QVariant& v)
{
    // Call this only for ValueKind::Number. YES counts as 1, so YES == 1 and YES > 0.5 hold; the
    // default branch takes the signed integer types that kindOf lists.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return static_cast<long double>(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return static_cast<long double>(v.toLongLong());
    }
}

Qt::CaseSensitivity caseOf(unsigned options)
{
    return (options & Predicate::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

bool valuesEqual(const QVariant& a, const QVariant& b, unsigned options);

// -1, 0, 1, or nullopt when the two cannot be ordered.
std::optional<int> valuesOrder(const QVariant& a, const QVariant& b, unsigned options)
{
    const ValueKind kind = kindOf(a);
    // The kinds must agree first, since the switch converts both values by the kind of a alone;
    // the text "3" against the number 3 ends here with no order.
    if (kind != kindOf(b))
        return std::nullopt;
    switch (kind) {
    case ValueKind::Number: {
        const long double x = numberOf(a);
        const long double y = numberOf(b);
        // NaN is neither less nor greater than anything, so without this test the line below would
        // answer 0 and make it equal to every number.
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ValueKind::String: {
        // compare() promises only the sign, so it is brought to -1, 0 or 1. The order is by
        // character code, not locale: "B" comes before "a", but after it with CaseInsensitive.
        const int c = QString::compare(a.toString(), b.toString(), caseOf(options));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueKind::Date: {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default:
        return std::nullopt;
    }
}

bool valuesEqual(const QVariant& a, const QVariant& b, unsigned options)
{
    const ValueKind kind = kindOf(a);
    if (kind != kindOf(b))
        return false;
    switch (kind) {
    case ValueKind::Nil:
        return true;
    case ValueKind::List: {
        // Both list types become QVariantLists here, and the options go down to the elements, so
        // {"A"} equals {"a"} under CaseInsensitive. Elements count in order: {1, 2} is not equal
        // to {2, 1}.
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!valuesEqual(la.at(i), lb.at(i), options))
                return false;
        }
        return true;
    }
    case ValueKind::Other:
        return a.metaType() == b.metaType() && a == b;
    default:
        // An empty optional never equals 0, so a NaN is unequal to every number, itself included.
        return valuesOrder(a, b, options) == 0;
    }
}

bool anyElementEqual(const QVariantList& list, const QVariant& value, unsigned options)
{
    for (const QVariant& element : list) {
        if (valuesEqual(element, value, options))
            return true;
    }
    return false;
}

QRegularExpression::PatternOptions regexOptions(unsigned options)
{
    // Lets the point match line ends too; without it the * of LIKE, which becomes .*, would stop
    // at the first newline of a text.
    QRegularExpression::PatternOptions result = QRegularExpression::DotMatchesEverythingOption;
    if (options & Predicate::CaseInsensitive)
        result |= QRegularExpression::CaseInsensitiveOption;
    return result;
}

bool matchesWhole(const QString& text, const QString& pattern, unsigned options)
{
    // anchoredPattern() wraps the pattern in a group tied to both ends, so a|b matches "a" or "b"
    // but not "ab".
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern), regexOptions(options));
    return re.isValid() && re.match(text).hasMatch();
}

// * any run of characters, ? one character, everything else itself.
bool isLike(const QString& text, const QString& pattern, unsigned options)
{
    QString regex;
    QString literal;
    // Escapes the plain characters gathered so far, so they lose any regex meaning. It runs before
    // each wildcard and once at the end to keep the order: IMG.* gives IMG with an escaped point,
    // then .* for the star.
    auto flush = [&] {
        regex += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (QChar c : pattern) {
        if (c == u'*' || c == u'?') {
            flush();
            regex += c == u'*' ? QStringLiteral(".*") : QStringLiteral(".");
        } else {
            literal += c;
        }
    }
    flush();
    return matchesWhole(text, regex, options);
}

bool compareValues(Operator op, unsigned options, const QVariant& left, const QVariant& right)
{
    // Equality goes before the nil test, which would answer NO to nil == nil and to 5 != nil.
    if (op == Operator::EqualTo)
        return valuesEqual(left, right, options);
    if (op == Operator::NotEqualTo)
        return !valuesEqual(left, right, options);

    const ValueKind leftKind = kindOf(left);
    const ValueKind rightKind = kindOf(right);
    if (leftKind == ValueKind::Nil || rightKind == ValueKind::Nil)
        return false;
    const bool bothStrings = leftKind == ValueKind::String && rightKind == ValueKind::String;
    const Qt::CaseSensitivity cs = caseOf(options);

    switch (op) {
    case Operator::LessThan:
    case Operator::LessThanOrEqualTo:
    case Operator::GreaterThan:
    case Operator::GreaterThanOrEqualTo: {
        const std::optional<int> order = valuesOrder(left, right, options);
        if (!order)
            return false;
        switch (op) {
        case Operator::LessThan:
            return *order < 0;
        case Operator::LessThanOrEqualTo:
            return *order <= 0;
        case Operator::GreaterThan:
            return *order > 0;
        default:
            return *order >= 0;
        }
    }
    case Operator::Matches:
        return bothStrings && matchesWhole(left.toString(), right.toString(), options);
    case Operator::Like:
        return bothStrings && isLike(left.toString(), right.toString(), options);
    case Operator::BeginsWith:
        // startsWith() answers true for an empty prefix, so the empty text is ruled out by its own
        // test, here and in the text cases below.
        return bothStrings && !right.toString().isEmpty() && left.toString().startsWith(right.toString(), cs);
    case Operator::EndsWith:
        return bothStrings && !right.toString().isEmpty() && left.toString().endsWith(right.toString(), cs);
    case Operator::Contains:
        if (leftKind == ValueKind::List)
            return anyElementEqual(left.toList(), right, options);
        return bothStrings && !right.toString().isEmpty() && left.toString().contains(right.toString(), cs);
    case Operator::In:
        if (rightKind == ValueKind::List)
            return anyElementEqual(right.toList(), left, options);
        // The sides trade places against CONTAINS: "MG" IN "IMG" looks for the left text in the
        // right.
        return bothStrings && !left.toString().isEmpty() && right.toString().contains(left.toString(), cs);
    case Operator::Between: {
        if (rightKind != ValueKind::List)
            return false;
        const QVariantList bounds = right.toList();
        if (bounds.size() != 2)
            return false;
        // 2 with {1, 3} gives lower 1 and upper -1, so YES. With the bounds swapped as {3, 1},
        // lower is -1 and the answer is NO. A bound that is nil or of another kind gives no order
        // and also NO.
        const std::optional<int> lower = valuesOrder(left, bounds.at(0), options);
        const std::optional<int> upper = valuesOrder(left, bounds.at(1), options);
        return lower && upper && *lower >= 0 && *upper <= 0;
    }
    default:
        return false;
    }
}

} // namespace

bool Predicate::evaluateWithObject(const KeyValueSource& object) const
{
    switch (m_kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Comparison: {
        const QVariant left = m_left.expressionValueWithObject(object);
        const QVariant right = m_right.expressionValueWithObject(object);
        // The source gets both values as they are, nil included, so the nil rule of compareValues
        // does not apply here.
        if (m_operator == Operator::CustomSelector)
            return isCustomSelectorName(m_customSelector) && object.performCustomSelector(m_customSelector, left, right);
        return compareValues(m_operator, m_options, left, right);
    }
    case Kind::Compound:
        break;
    }
    switch (m_compoundType) {
    case CompoundType::Not:
        // front() relies on the builders' rule that NOT holds exactly one member.
        return !m_subpredicates.front()->evaluateWithObject(object);
    case CompoundType::And:
        for (const PredicatePtr& sub : m_subpredicates) {
            if (!sub->evaluateWithObject(object))
                return false;
        }
        return true;
    case CompoundType::Or:
        for (const PredicatePtr& sub : m_subpredicates) {
            if (sub->evaluateWithObject(object))
                return true;
        }
        return false;
    }
    return false;
}

} // namespace platform
