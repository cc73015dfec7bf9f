/*
 * Makes the operands of comparisons and reads them back as values, as format text or for equality.
 * Each factory starts from an invalid expression and fills it only when its input passes the
 * checks, so a refused value or key path shows as Invalid. Constants are normalised on the way in,
 * and the equality test depends on that, because it compares types before values. Values that come
 * from a key path are handed on as the source gives them.
 */
#include "platform/PredicateExpression.h"

#include "platform/Null.h"
#include "platform/PredicateSyntax.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <optional>

namespace platform {

namespace {

// nullopt means the value cannot be a constant; nil is not a failure and comes back as the null
// object.
std::optional<QVariant> normalizedScalar(const QVariant& value)
{
    if (!value.isValid() || isNull(value))
        return null();
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
        return value;
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        // An unsigned 5 must end up with the same type as a signed 5, or sameConstant would tell
        // them apart; only values above 9223372036854775807 stay quint64.
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(u));
        return QVariant(u);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        const QDateTime utc = date.toUTC();
        // The year is tested after the change to UTC, which can move it: 23:00 on the last day of
        // 9999, two hours behind UTC, is already in year 10000.
        if (utc.date().year() < 1 || utc.date().year() > 9999)
            return std::nullopt;
        return QVariant(utc);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> normalizedConstant(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return normalizedScalar(value);
    QVariantList list;
    // One unsupported element refuses the whole list. An empty list passes; a list inside the list
    // does not, as normalizedScalar has no case for it.
    for (const QVariant& element : value.toList()) {
        const std::optional<QVariant> scalar = normalizedScalar(element);
        if (!scalar)
            return std::nullopt;
        list.append(*scalar);
    }
    return QVariant(list);
}

bool sameConstant(const QVariant& a, const QVariant& b)
{
    // Stricter than evaluation: the constants 1, 1.0 and YES differ here, while == in a predicate
    // finds them equal.
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameConstant(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    if (isNull(a))
        return true;
    return a == b;
}

} // namespace

bool KeyValueSource::performCustomSelector(const QString&, const QVariant&, const QVariant&) const
{
    return false;
}

PredicateExpression PredicateExpression::expressionForConstantValue(const QVariant& value)
{
    PredicateExpression expression;
    if (const std::optional<QVariant> constant = normalizedConstant(value)) {
        expression.m_type = ExpressionType::ConstantValue;
        expression.m_constant = *constant;
    }
    return expression;
}

PredicateExpression PredicateExpression::expressionForKeyPath(const QString& keyPath)
{
    PredicateExpression expression;
    if (isValidKeyPath(keyPath)) {
        expression.m_type = ExpressionType::KeyPath;
        expression.m_keyPath = keyPath;
    }
    return expression;
}

bool PredicateExpression::isValidKeyPath(const QString& keyPath)
{
    if (keyPath.isEmpty() || keyPath.size() > maximumKeyPathLength)
        return false;
    for (QChar c : keyPath) {
        if (!PredicateSyntax::isKeyPathCharacter(c))
            return false;
    }
    return true;
}

QVariant PredicateExpression::expressionValueWithObject(const KeyValueSource& object) const
{
    switch (m_type) {
    case ExpressionType::ConstantValue:
        return m_constant;
    case ExpressionType::KeyPath:
        return object.valueForKeyPath(m_keyPath);
    case ExpressionType::Invalid:
        break;
    }
    return {};
}

QString PredicateExpression::predicateFormat() const
{
    switch (m_type) {
    case ExpressionType::ConstantValue:
        return PredicateSyntax::constantFormat(m_constant);
    case ExpressionType::KeyPath:
        return PredicateSyntax::keyPathFormat(m_keyPath);
    case ExpressionType::Invalid:
        break;
    }
    return {};
}

bool PredicateExpression::operator==(const PredicateExpression& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case ExpressionType::ConstantValue:
        return sameConstant(m_constant, other.m_constant);
    case ExpressionType::KeyPath:
        return m_keyPath == other.m_keyPath;
    case ExpressionType::Invalid:
        break;
    }
    // Two invalid expressions hold nothing that could differ, so they are equal.
    return true;
}

} // namespace platform
