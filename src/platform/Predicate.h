#pragma once

#include "platform/PredicateExpression.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

// A predicate over key-value sources: the true and false predicates,
// compound predicates (NOT over one, AND and OR over several) and
// comparisons of a key path with a constant or another key path.
//
// Predicates are immutable once made and may be shared between threads. Every
// builder answers nullptr when its arguments do not form a valid predicate
// (a null or invalid part, an unknown custom selector, unsupported options,
// a nesting deeper than `maximumDepth`), so a malformed predicate never
// exists.
//
// The format syntax (predicateFormat / predicateWithFormat), by example:
//   FileName BEGINSWITH[c] "IMG" AND (FileStars >= 3 OR Flagged == YES)
//   NOT (Tag ==[c] nil OR `Date Taken` < DATE("2024-05-01T10:30:00.000Z"))
//   QV?-FileName isNotContain: "x\"y"     FileSize > KB-1_500000
//   FileStars BETWEEN {1, 3}     UTIType IN {"public.jpeg", "public.png"}
// Key paths are bare when they are made of letters, digits, "_", "?" and "-"
// (starting with a letter or "_") and are no keyword; otherwise they stand in
// backquotes. Strings are double-quoted with \" \\ \n \r \t \uXXXX escapes.
// Numbers with a point or exponent are doubles, others integers; YES/NO are
// booleans; nil is the null object; DATE("...") is an instant in UTC to the
// millisecond; {...} is a list of scalar constants. Keywords are
// case-insensitive; the printed form is canonical and parses back to an equal
// predicate. AND binds tighter than OR, NOT tighter than both; nested
// compounds are always parenthesised, one-member compounds print as
// "AND (p)" / "OR (p)".
class Predicate {
public:
    enum class Kind { True, False, Compound, Comparison };

    // The platform's numbering.
    enum class CompoundType { Not = 0, And = 1, Or = 2 };
    enum class Operator {
        LessThan = 0,
        LessThanOrEqualTo = 1,
        GreaterThan = 2,
        GreaterThanOrEqualTo = 3,
        EqualTo = 4,
        NotEqualTo = 5,
        Matches = 6,
        Like = 7,
        BeginsWith = 8,
        EndsWith = 9,
        In = 10,
        CustomSelector = 11,
        Contains = 99,
        Between = 100,
    };
    enum Option : unsigned { CaseInsensitive = 1 };

    static constexpr int maximumDepth = 100;

    // Building.
    static PredicatePtr truePredicate();
    static PredicatePtr falsePredicate();
    static PredicatePtr notPredicate(const PredicatePtr& subpredicate);
    // With no subpredicates AND answers the true predicate, OR the false one.
    static PredicatePtr andPredicate(const QList<PredicatePtr>& subpredicates);
    static PredicatePtr orPredicate(const QList<PredicatePtr>& subpredicates);
    // NOT takes exactly one subpredicate.
    static PredicatePtr compoundPredicate(CompoundType type, const QList<PredicatePtr>& subpredicates);

    // The left side must be a key path. `options` may hold CaseInsensitive.
    // BETWEEN takes a key path or a constant list of two values on the right.
    // Operator::CustomSelector needs `customSelector` from customSelectorNames()
    // and drops the options (custom-selector comparisons have none); every
    // other operator needs an empty `customSelector`.
    static PredicatePtr comparisonPredicate(const PredicateExpression& left, Operator op,
                                            const PredicateExpression& right, unsigned options = 0,
                                            const QString& customSelector = QString());
    static PredicatePtr customSelectorPredicate(const PredicateExpression& left, const QString& customSelector,
                                                const PredicateExpression& right);

    // The only custom selectors a comparison may name, in this order:
    // "isNotContain:", "isInDaysWithKey:", "isWithinWithKey:".
    static const QStringList& customSelectorNames();
    static bool isCustomSelectorName(const QString& selector);

    // Parses the format syntax; nullptr for anything it does not accept.
    static PredicatePtr predicateWithFormat(const QString& format);

    // Inspection. Accessors of another kind answer empty values.
    Kind kind() const { return m_kind; }
    bool isCompound() const { return m_kind == Kind::Compound; }
    bool isComparison() const { return m_kind == Kind::Comparison; }
    CompoundType compoundPredicateType() const { return m_compoundType; }
    const QList<PredicatePtr>& subpredicates() const { return m_subpredicates; }
    const PredicateExpression& leftExpression() const { return m_left; }
    const PredicateExpression& rightExpression() const { return m_right; }
    Operator predicateOperatorType() const { return m_operator; }
    unsigned options() const { return m_options; }
    QString customSelector() const { return m_customSelector; }
    // 1 for a comparison or a true/false predicate, 1 + the deepest member
    // for a compound.
    int depth() const { return m_depth; }

    // Evaluation, with the platform's semantics: none and the null object are
    // both nil; == and != treat two nils as equal and nil as unequal to any
    // value, every other operator answers NO when the left value or the
    // needed right value is nil. Numbers (booleans included) compare
    // numerically, texts as texts (CaseInsensitive folding case), dates as
    // instants, lists element by element; values of different kinds are
    // unequal and unordered. Text operators need texts on both sides;
    // BEGINSWITH, ENDSWITH, CONTAINS and IN with an empty text answer NO.
    // CONTAINS also tests a list on the left for an element, IN a list (or a
    // text) on the right. LIKE matches the whole text with * and ?; MATCHES
    // the whole text with a regular expression (an invalid one matches
    // nothing). BETWEEN tests lower <= value <= upper. AND and OR stop at the
    // first member that decides.
    bool evaluateWithObject(const KeyValueSource& object) const;

    QString predicateFormat() const;

    bool operator==(const Predicate& other) const;
    bool operator!=(const Predicate& other) const { return !(*this == other); }

    // A predicate carried in a QVariant (scan dictionaries); nullptr when the
    // variant holds none.
    static QVariant toVariant(const PredicatePtr& predicate);
    static PredicatePtr fromVariant(const QVariant& value);

private:
    struct Token {};

public:
    Predicate(Token, Kind kind); // for std::make_shared; use the builders

private:
    QString operandFormat() const;

    Kind m_kind;
    CompoundType m_compoundType = CompoundType::And;
    QList<PredicatePtr> m_subpredicates;
    PredicateExpression m_left;
    PredicateExpression m_right;
    Operator m_operator = Operator::EqualTo;
    unsigned m_options = 0;
    QString m_customSelector;
    int m_depth = 1;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PredicatePtr)
