/*
 * Builds predicate trees, writes them out as text and compares them. The factories check their
 * arguments and return null for what they refuse, and they fill in the fields before handing out
 * the pointer. The formatting and comparing code relies on those checks, for instance that a NOT
 * has exactly one member and that no member is null. Parsing text is left to PredicateParser.
 */
#include "platform/Predicate.h"

#include "platform/PredicateParser.h"
#include "platform/PredicateSyntax.h"

#include <algorithm>

namespace platform {

Predicate::Predicate(Token, Kind kind)
    : m_kind(kind)
{
}

PredicatePtr Predicate::truePredicate()
{
    // One instance serves every caller; initialisation of a local static is thread-safe.
    static const PredicatePtr shared = std::make_shared<Predicate>(Token{}, Kind::True);
    return shared;
}

PredicatePtr Predicate::falsePredicate()
{
    static const PredicatePtr shared = std::make_shared<Predicate>(Token{}, Kind::False);
    return shared;
}

PredicatePtr Predicate::notPredicate(const PredicatePtr& subpredicate)
{
    return compoundPredicate(CompoundType::Not, {subpredicate});
}

PredicatePtr Predicate::andPredicate(const QList<PredicatePtr>& subpredicates)
{
    return compoundPredicate(CompoundType::And, subpredicates);
}

PredicatePtr Predicate::orPredicate(const QList<PredicatePtr>& subpredicates)
{
    return compoundPredicate(CompoundType::Or, subpredicates);
}

// The not, and and or factories all end here, so the rules for members and depth are kept in one
// place.
PredicatePtr Predicate::compoundPredicate(CompoundType type, const QList<PredicatePtr>& subpredicates)
{
    if (type != CompoundType::Not && type != CompoundType::And && type != CompoundType::Or)
        return nullptr;
    if (type == CompoundType::Not && subpredicates.size() != 1)
        return nullptr;
    // An empty AND holds and an empty OR does not, the neutral values of the two operations. An
    // empty NOT was already refused above.
    if (subpredicates.isEmpty())
        return type == CompoundType::And ? truePredicate() : falsePredicate();
    int deepest = 0;
    for (const PredicatePtr& sub : subpredicates) {
        // A null member makes the whole compound null, so the failure of a nested factory call
        // passes up to the outermost caller.
        if (!sub)
            return nullptr;
        deepest = std::max(deepest, sub->depth());
    }
    // Members of depth 2 and 3 give a compound of depth 4. The limit bounds the recursion in
    // predicateFormat() and operator==, which descend one call level or more for each level of the
    // tree.
    if (deepest + 1 > maximumDepth)
        return nullptr;
    auto predicate = std::make_shared<Predicate>(Token{}, Kind::Compound);
    predicate->m_compoundType = type;
    predicate->m_subpredicates = subpredicates;
    predicate->m_depth = deepest + 1;
    return predicate;
}

PredicatePtr Predicate::comparisonPredicate(const PredicateExpression& left, Operator op,
                                            const PredicateExpression& right, unsigned options,
                                            const QString& customSelector)
{
    if (!left.isKeyPath() || !right.isValid())
        return nullptr;
    // Any bit besides CaseInsensitive is refused rather than dropped.
    if ((options & ~unsigned(CaseInsensitive)) != 0)
        return nullptr;
    switch (op) {
    case Operator::CustomSelector:
        if (!isCustomSelectorName(customSelector))
            return nullptr;
        // Options have no meaning for a custom selector; clearing them keeps "[c]" out of the text
        // and lets two such predicates compare equal whatever options were passed.
        options = 0;
        break;
    case Operator::Between:
        // A constant range must be a QVariantList of exactly two values: {1, 5} passes, {1, 2, 3}
        // gives null. A right side that is not constant is accepted here without a look at its
        // value.
        if (right.isConstant()
            && (right.constantValue().typeId() != QMetaType::QVariantList || right.constantValue().toList().size() != 2))
            return nullptr;
        [[fallthrough]];
    case Operator::LessThan:
    case Operator::LessThanOrEqualTo:
    case Operator::GreaterThan:
    case Operator::GreaterThanOrEqualTo:
    case Operator::EqualTo:
    case Operator::NotEqualTo:
    case Operator::Matches:
    case Operator::Like:
    case Operator::BeginsWith:
    case Operator::EndsWith:
    case Operator::In:
    case Operator::Contains:
        // Reached by Between as well through the fallthrough. A selector name given with an
        // ordinary operator is an error, not something to ignore.
        if (!customSelector.isEmpty())
            return nullptr;
        break;
    // An enum variable can hold a number outside its listed values, for instance after a cast from
    // an integer.
    default:
        return nullptr;
    }
    auto predicate = std::make_shared<Predicate>(Token{}, Kind::Comparison);
    predicate->m_left = left;
    predicate->m_right = right;
    predicate->m_operator = op;
    predicate->m_options = options;
    predicate->m_customSelector = op == Operator::CustomSelector ? customSelector : QString();
    return predicate;
}

PredicatePtr Predicate::customSelectorPredicate(const PredicateExpression& left, const QString& customSelector,
                                                const PredicateExpression& right)
{
    return comparisonPredicate(left, Operator::CustomSelector, right, 0, customSelector);
}

const QStringList& Predicate::customSelectorNames()
{
    // comparisonPredicate() accepts these names only. The match is exact, with case and the
    // trailing colon included.
    static const QStringList names{
        QStringLiteral("isNotContain:"),
        QStringLiteral("isInDaysWithKey:"),
        QStringLiteral("isWithinWithKey:"),
    };
    return names;
}

bool Predicate::isCustomSelectorName(const QString& selector)
{
    return customSelectorNames().contains(selector);
}

PredicatePtr Predicate::predicateWithFormat(const QString& format)
{
    return PredicateParser::parse(format);
}

// Recurses through operandFormat(), which decides on parentheses: an OR of a and (b AND c) becomes
// "a OR (b AND c)", and a NOT of that AND becomes "NOT (b AND c)".
QString Predicate::predicateFormat() const
{
    switch (m_kind) {
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::Comparison: {
        QString op = PredicateSyntax::operatorFormat(m_operator, m_customSelector);
        if (m_options & CaseInsensitive)
            op += QStringLiteral("[c]");
        return m_left.predicateFormat() + u' ' + op + u' ' + m_right.predicateFormat();
    }
    case Kind::Compound:
        break;
    }
    if (m_compoundType == CompoundType::Not)
        return QStringLiteral("NOT ") + m_subpredicates.front()->operandFormat();
    const QString word = m_compoundType == CompoundType::And ? QStringLiteral("AND") : QStringLiteral("OR");
    // Joining a single member would give just "x" and lose the compound, so the word is written in
    // front: "AND (x)".
    if (m_subpredicates.size() == 1)
        return word + QStringLiteral(" (") + m_subpredicates.front()->predicateFormat() + u')';
    QStringList parts;
    for (const PredicatePtr& sub : m_subpredicates)
        parts.append(sub->operandFormat());
    return parts.join(u' ' + word + u' ');
}

// A member of a compound: an AND or OR of several members is parenthesised so
// that the nesting reads back as it was built.
QString Predicate::operandFormat() const
{
    if (m_kind == Kind::Compound && m_compoundType != CompoundType::Not && m_subpredicates.size() > 1)
        return u'(' + predicateFormat() + u')';
    return predicateFormat();
}

// Compares structure, not meaning: members are matched by position, so "a AND b" differs from "b
// AND a".
bool Predicate::operator==(const Predicate& other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::True:
    case Kind::False:
        return true;
    case Kind::Comparison:
        return m_operator == other.m_operator && m_options == other.m_options
            && m_customSelector == other.m_customSelector && m_left == other.m_left && m_right == other.m_right;
    case Kind::Compound:
        break;
    }
    if (m_compoundType != other.m_compoundType || m_subpredicates.size() != other.m_subpredicates.size())
        return false;
    for (qsizetype i = 0; i < m_subpredicates.size(); ++i) {
        if (*m_subpredicates.at(i) != *other.m_subpredicates.at(i))
            return false;
    }
    return true;
}

// A null predicate becomes an invalid QVariant, which fromVariant() turns back into null.
QVariant Predicate::toVariant(const PredicatePtr& predicate)
{
    if (!predicate)
        return {};
    return QVariant::fromValue(predicate);
}

PredicatePtr Predicate::fromVariant(const QVariant& value)
{
    // The type must match exactly, so a variant that holds, say, the predicate's text gives null
    // instead of being converted.
    if (value.metaType() != QMetaType::fromType<PredicatePtr>())
        return nullptr;
    return value.value<PredicatePtr>();
}

} // namespace platform
