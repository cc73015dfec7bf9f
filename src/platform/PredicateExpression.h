#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace platform {

// What a predicate is evaluated against: answers the value of a key path
// (none when it has no value; the null object and none both count as nil)
// and performs the custom-selector comparisons.
class KeyValueSource {
public:
    virtual ~KeyValueSource() = default;

    virtual QVariant valueForKeyPath(const QString& keyPath) const = 0;

    // A custom-selector comparison: `selector` (always one of
    // Predicate::customSelectorNames()) sent to `receiver`, the value of the
    // left key path, with `argument`, the value of the right side. The answer
    // is the comparison's result; a source without custom operators answers NO.
    virtual bool performCustomSelector(const QString& selector, const QVariant& receiver,
                                       const QVariant& argument) const;
};

// One side of a comparison: a constant value or a key path. Immutable.
//
// Constants are normalised when made: none becomes the null object, signed
// integers qint64, unsigned ones qint64 when they fit (else quint64), floats
// double, dates UTC; lists (QVariantList, QStringList) become QVariantLists
// of scalar constants. Unsupported values (other types, non-finite numbers,
// invalid dates or dates outside the years 1 to 9999, nested lists) and key
// paths outside the allowed characters make an invalid expression, which no
// predicate accepts.
class PredicateExpression {
public:
    enum class ExpressionType { Invalid = -1, ConstantValue = 0, KeyPath = 3 };

    static constexpr int maximumKeyPathLength = 256;

    PredicateExpression() = default; // invalid

    static PredicateExpression expressionForConstantValue(const QVariant& value);
    static PredicateExpression expressionForKeyPath(const QString& keyPath);

    // 1 to 256 characters of ASCII letters, digits, "_", "-", "?" and space,
    // so that "QV?-FileName", "Date Taken" and "KB-1_500000" are key paths.
    static bool isValidKeyPath(const QString& keyPath);

    ExpressionType expressionType() const { return m_type; }
    bool isValid() const { return m_type != ExpressionType::Invalid; }
    bool isKeyPath() const { return m_type == ExpressionType::KeyPath; }
    bool isConstant() const { return m_type == ExpressionType::ConstantValue; }

    // The constant (the null object for nil); none for other expressions.
    QVariant constantValue() const { return m_constant; }
    // The key path; empty for other expressions.
    QString keyPath() const { return m_keyPath; }

    // The constant itself, or the source's value of the key path.
    QVariant expressionValueWithObject(const KeyValueSource& object) const;

    // The expression in the predicate format syntax ("" when invalid).
    QString predicateFormat() const;

    // Same type and same key path, or constants of the same type and value.
    bool operator==(const PredicateExpression& other) const;
    bool operator!=(const PredicateExpression& other) const { return !(*this == other); }

private:
    ExpressionType m_type = ExpressionType::Invalid;
    QVariant m_constant;
    QString m_keyPath;
};

} // namespace platform

// Expressions travel in QVariantMaps (the parts a smart filter row contributes).
Q_DECLARE_METATYPE(platform::PredicateExpression)
