/*
 * Checks the predicate text syntax and the API that builds predicates. predicateWithFormat parses
 * text and predicateFormat prints the canonical form, so round trips compare both the text and the
 * predicates. Other tests feed spellings that are normalised, inputs that have to be refused, and
 * nesting up to and beyond maximumDepth. The builders take expressions for key paths and constants
 * and answer no predicate for parts that do not fit; their results are inspected through accessors
 * or by printing them.
 */
#include "platform/Null.h"
#include "platform/Predicate.h"

#include <QDateTime>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Predicate;
using platform::PredicateExpression;
using platform::PredicatePtr;
using Operator = Predicate::Operator;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

PredicateExpression key(const QString& keyPath) { return PredicateExpression::expressionForKeyPath(keyPath); }
// The value is normalised on the way in, so constantValue can have another type than was passed,
// such as LongLong for an int.
PredicateExpression constant(const QVariant& value) { return PredicateExpression::expressionForConstantValue(value); }

QString repeated(const QString& text, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace

// Pins the numeric values at compile time, so renumbering these enumerators stops the build. The
// values are not contiguous: Contains is 99 and Between is 100.
static_assert(int(Operator::LessThan) == 0 && int(Operator::EqualTo) == 4 && int(Operator::BeginsWith) == 8
              && int(Operator::CustomSelector) == 11 && int(Operator::Contains) == 99 && int(Operator::Between) == 100);
static_assert(int(Predicate::CompoundType::Not) == 0 && int(Predicate::CompoundType::And) == 1
              && int(Predicate::CompoundType::Or) == 2);

// Canonical formats parse and print back unchanged, and the reparsed
// predicate equals the first.
TEST(PredicateFormatTest, CanonicalFormatsRoundTrip)
{
    // Back quotes go around keys that would not read as one plain name: keywords such as and or
    // self, a leading digit, or a space. A hyphen or question mark alone needs none, as in
    // QV?-FileName. A nested AND or OR with several members is printed in parentheses, while one
    // with a single member is printed as AND (...) or OR (...). Doubles keep a fraction or an
    // exponent, so 200.0 does not turn into the integer 200.
    const char* formats[] = {
        R"(FileName BEGINSWITH[c] "IMG" AND (FileStars >= 3 OR Flagged == YES))",
        R"(NOT (Tag ==[c] nil OR Tag !=[c] nil))",
        R"(QV?-FileName isNotContain: "x\"y\\z\n\r\t\u0001\u007f")",
        R"(FileSize >[c] KB-1_500000)",
        R"(ImageSize <=[c] Pixels-2048)",
        R"(`Date Taken` <[c] DATE("2024-05-01T10:30:00.250Z"))",
        R"(`QV?-Date Taken` isWithinWithKey: "days-7")",
        R"(QV?-ModificationDate isInDaysWithKey: "this month")",
        R"(FileStars BETWEEN {1, 3})",
        R"(`Date Taken` BETWEEN {DATE("2024-01-01T00:00:00.000Z"), DATE("2024-12-31T23:59:59.999Z")})",
        R"(UTIType IN {"public.jpeg", "public.png"})",
        R"(UTIType IN {})",
        R"(FNumber < 2.8 AND ISOSpeedRatings == 200.0 AND ExposureTime <= 1e-05 AND x > 1e+20 AND y == -0.5)",
        R"(x == 18446744073709551615 OR x == -9223372036854775808 OR x == 0)",
        R"(Flagged == NO)",
        R"(FileName MATCHES "IMG_[0-9]+\\.JPG" OR FileName LIKE[c] "img*.jp?")",
        R"(`and` == 1 AND `1st` == 2 AND `Date Taken` == 3 AND QV?- == 4 AND `self` == 5 AND `a-b c` == 6)",
        R"(FileName CONTAINS "日本語 😀" AND FileSize > FileStars)",
        "TRUEPREDICATE",
        "FALSEPREDICATE",
        "NOT TRUEPREDICATE",
        R"(AND (FileName CONTAINS "a"))",
        R"(OR (FileName CONTAINS "a" AND Tag CONTAINS "b"))",
        R"(NOT AND (a == 1))",
        R"(AND (a == 1) AND b == 2)",
        R"((a == 1 AND b == 2) AND c == 3)",
        R"(a == 1 OR (b == 2 AND c == 3))",
        R"(NOT NOT a == 1)",
        R"(a == 1 AND NOT (b == 2 OR c == 3) AND NOT c == 4)",
    };
    for (const char* text : formats) {
        const QString format = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        const PredicatePtr predicate = Predicate::predicateWithFormat(format);
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->predicateFormat(), format);
        const PredicatePtr again = Predicate::predicateWithFormat(predicate->predicateFormat());
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *predicate);
    }
}

// Other spellings the parser accepts come out in the canonical form.
TEST(PredicateFormatTest, AcceptedSpellingsPrintCanonically)
{
    // AND binds tighter than OR, and NOT tighter than AND: a == 1 OR b == 2 AND c == 3 becomes a
    // == 1 OR (b == 2 AND c == 3). Keywords are read without regard to case. 1.50 is shortened to
    // 1.5, while 1E3 stays a double and prints as 1000.0. Parentheses and back quotes that are not
    // needed disappear.
    const std::pair<const char*, const char*> cases[] = {
        {"  a  ==\t1\n", "a == 1"},
        {"a==1 and b==2 AND c==3", "a == 1 AND b == 2 AND c == 3"},
        {"a == 1 OR b == 2 AND c == 3", "a == 1 OR (b == 2 AND c == 3)"},
        {"a == 1 AND b == 2 OR c == 3", "(a == 1 AND b == 2) OR c == 3"},
        {"((a == 1))", "a == 1"},
        {"not a == 1 and b == 2", "NOT a == 1 AND b == 2"},
        {"a == true OR a == false OR a == Yes", "a == YES OR a == NO OR a == YES"},
        {"a == NULL OR a == Nil", "a == nil OR a == nil"},
        {R"(a == date("2024-05-01T10:30:00Z"))", R"(a == DATE("2024-05-01T10:30:00.000Z"))"},
        {"`FileName` beginswith[c] \"x\"", "FileName BEGINSWITH[c] \"x\""},
        {"a == 1.50 OR a == 1E3 OR a == 2e-1", "a == 1.5 OR a == 1000.0 OR a == 0.2"},
        {"a in {1,2}", "a IN {1, 2}"},
        {"truepredicate", "TRUEPREDICATE"},
        {R"(a == "\u00e9\u00E9")", "a == \"éé\""},
    };
    for (const auto& [input, canonical] : cases) {
        SCOPED_TRACE(input);
        const PredicatePtr predicate = Predicate::predicateWithFormat(QString::fromUtf8(input));
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->predicateFormat(), QString::fromUtf8(canonical));
    }
}

TEST(PredicateFormatTest, RejectsWhatTheSyntaxDoesNotHave)
{
    // Keywords ignore case, yet the option letter and the selector names do not: [C] and
    // isnotcontain: are refused. A keyword cannot serve as a key without back quotes. A DATE has
    // to exist and end in Z, and a two-digit fraction is refused. Numbers have to fit:
    // 99999999999999999999 is above the unsigned 64-bit range, -9223372036854775809 is one below
    // the signed minimum, and 1e999 overflows a double. A list after BETWEEN needs exactly two
    // constants, and lists hold neither keys nor other lists.
    const char* inputs[] = {
        "", "   ", "FileName", "FileName ==", "== 1", R"("IMG" == FileName)", "1 == 1",
        // operators, options and selectors outside the fixed lists
        "a = 1", "a <> 1", "a =< 1", "a === 1", "a ~= 1", "a == 1 && b == 2", "a == 1 || b == 2", "!a == 1",
        "a UTI-CONFORMS-TO \"x\"", "a CONTAINS[d] \"x\"", "a CONTAINS[cd] \"x\"", "a CONTAINS[C] \"x\"",
        "a CONTAINS[] \"x\"", "a CONTAINS[c \"x\"", "a[c] == 1", "AND[c] (a == 1)",
        "a isContain: \"x\"", "a isnotcontain: \"x\"", "a isNotContain \"x\"", "a isNotContain:[c] \"x\"",
        "a performSelector: \"x\"", "a isNotContain: isNotContain: \"x\"",
        // modifiers, functions and variables
        "ANY a == 1", "ALL a == 1", "SOME a == 1", "NONE a == 1", "a == FUNCTION(b, \"foo\")",
        "a == CAST(1, \"NSDate\")", "a == NOW()", "a == SELF", "SUBQUERY(a, $x, $x == 1)", "a == $x",
        "a == @count", "a.b == 1", "`a.b` == 1", "`` == 1", "`unterminated == 1", "a == b.c",
        // structure
        "a == 1 b == 2", "a == 1)", "(a == 1", "a == 1 AND", "a == 1 OR", "NOT", "AND (a == 1", "AND a == 1",
        "OR (a == 1) )", "NOT (a == 1 OR)", "TRUEPREDICATE == 1", "a == TRUEPREDICATE", "AND == 1", "a == AND",
        "a CONTAINS CONTAINS", "a == 1,", "(a == 1) (b == 2)",
        // constants
        R"(a == "unterminated)", R"(a == "bad \q escape")", "a == \"raw\ttab\"", R"(a == "\u12")",
        R"(a == "\u12G4")", "a == 'single'", "a == 1.", "a == .5", "a == 1e", "a == 1e+", "a == 0x10",
        "a == 12abc", "a == 1.5.5", "a == --1", "a == -", "a == 99999999999999999999",
        "a == -9223372036854775809", "a == 1e999", R"(a == DATE("2024-02-30T00:00:00Z"))",
        R"(a == DATE("2024-05-01"))", R"(a == DATE("2024-05-01T10:30:00+02:00"))",
        R"(a == DATE("2024-05-01T10:30:00.25Z"))", "a == DATE(123)", R"(a == DATE "2024-05-01T10:30:00Z")",
        "a BETWEEN {1}", "a BETWEEN {1, 2, 3}", "a BETWEEN 5", "a == {1, {2}}", "a == {1, b}", "a == {1,}",
        "a == {,}", "a == {1 2}", "a == {",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(Predicate::predicateWithFormat(QString::fromUtf8(input)));
    }
    // Read up to the NUL, the text would be the valid a == 1, so this shows that the parser looks
    // at the full length.
    EXPECT_FALSE(Predicate::predicateWithFormat(QStringLiteral("a == 1") + QChar(0) + QStringLiteral(" AND b == 2")));
    // A key may have 256 characters; one more is refused.
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("k"), 257) + QStringLiteral(" == 1")));
    EXPECT_TRUE(Predicate::predicateWithFormat(repeated(QStringLiteral("k"), 256) + QStringLiteral(" == 1")));
}

// Hostile nesting fails fast instead of exhausting the stack; the printed
// form of the deepest allowed predicate still reads back.
TEST(PredicateFormatTest, NestingIsBounded)
{
    const int hostile = 100000;
    const QString comparison = QStringLiteral("a == 1");
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("("), hostile)));
    // Balanced and otherwise valid, so nothing but the depth is a reason to refuse it.
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("("), hostile) + comparison
                                                + repeated(QStringLiteral(")"), hostile)));
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("NOT "), hostile) + comparison));
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("AND ("), hostile) + comparison
                                                + repeated(QStringLiteral(")"), hostile)));

    // The comparison itself counts as one level, which leaves maximumDepth - 1 for the NOTs in
    // front of it.
    const int deepest = Predicate::maximumDepth - 1;
    const PredicatePtr notChain = Predicate::predicateWithFormat(repeated(QStringLiteral("NOT "), deepest) + comparison);
    ASSERT_TRUE(notChain);
    EXPECT_EQ(notChain->depth(), Predicate::maximumDepth);
    // The builder keeps the same limit as the parser: one more NOT would make a depth of
    // maximumDepth + 1.
    EXPECT_FALSE(Predicate::notPredicate(notChain));
    EXPECT_FALSE(Predicate::predicateWithFormat(repeated(QStringLiteral("NOT "), deepest + 1) + comparison));

    // Alternating AND / OR levels, each printed in parentheses.
    PredicatePtr nested = Predicate::predicateWithFormat(comparison);
    // The depth starts at 1 and grows by one each round, so maximumDepth - 1 rounds end exactly at
    // the limit.
    for (int level = 1; level < Predicate::maximumDepth; ++level) {
        // The second member keeps a level from being printed in the single-member form.
        const QList<PredicatePtr> members{nested, Predicate::predicateWithFormat(QStringLiteral("b == 2"))};
        nested = level % 2 ? Predicate::andPredicate(members) : Predicate::orPredicate(members);
        ASSERT_TRUE(nested);
    }
    // If the parser counted the printed parentheses as levels of their own, this text would exceed
    // the limit and not read back.
    const PredicatePtr reread = Predicate::predicateWithFormat(nested->predicateFormat());
    ASSERT_TRUE(reread);
    EXPECT_TRUE(*reread == *nested);

    // Long flat lists are no nesting.
    const PredicatePtr wide = Predicate::predicateWithFormat(
        comparison + repeated(QStringLiteral(" OR a == 2"), 20000));
    ASSERT_TRUE(wide);
    // The leading comparison plus 20000 repeats, all members of one OR. Chained in pairs they
    // would be about 20000 levels deep instead of 2.
    EXPECT_EQ(wide->subpredicates().size(), 20001);
    EXPECT_EQ(wide->depth(), 2);
}

// The shapes the smart filter rows build, made through the API and read back.
TEST(PredicateFormatTest, BuildsAndInspectsComparisons)
{
    // A custom selector takes no options: CaseInsensitive is passed here, but options() answers 0
    // and no [c] is printed.
    const PredicatePtr notContain = Predicate::comparisonPredicate(
        key("QV?-FileName"), Operator::CustomSelector, constant(QStringLiteral("IMG")), Predicate::CaseInsensitive,
        QStringLiteral("isNotContain:"));
    ASSERT_TRUE(notContain);
    EXPECT_EQ(notContain->predicateFormat(), R"(QV?-FileName isNotContain: "IMG")");
    EXPECT_EQ(notContain->options(), 0u);
    EXPECT_EQ(notContain->customSelector(), QStringLiteral("isNotContain:"));
    EXPECT_EQ(notContain->predicateOperatorType(), Operator::CustomSelector);

    const PredicatePtr size = Predicate::comparisonPredicate(key("FileSize"), Operator::GreaterThan,
                                                             key("KB-1_500000"), Predicate::CaseInsensitive);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->predicateFormat(), "FileSize >[c] KB-1_500000");
    EXPECT_TRUE(size->rightExpression().isKeyPath());
    EXPECT_EQ(size->rightExpression().keyPath(), "KB-1_500000");

    // An invalid QVariant becomes the nil constant and is not refused as a missing value.
    const PredicatePtr empty = Predicate::comparisonPredicate(key("Tag"), Operator::EqualTo, constant(QVariant()),
                                                              Predicate::CaseInsensitive);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->predicateFormat(), "Tag ==[c] nil");
    EXPECT_TRUE(platform::isNull(empty->rightExpression().constantValue()));

    // 12:30 two hours ahead of UTC prints as 10:30Z. The comparison with local still holds because
    // QDateTime equality goes by the instant, whatever the time zone.
    const QDateTime local(QDate(2024, 5, 1), QTime(12, 30), QTimeZone(2 * 3600));
    const PredicatePtr date = Predicate::comparisonPredicate(key("Date Taken"), Operator::LessThan, constant(local));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->predicateFormat(), R"(`Date Taken` < DATE("2024-05-01T10:30:00.000Z"))");
    EXPECT_EQ(date->rightExpression().constantValue().toDateTime(), local);

    // None of the integer types survives as such: they all read back alike.
    const std::pair<QVariant, int> numbers[] = {
        {QVariant(int(3)), QMetaType::LongLong},
        {QVariant(uint(3)), QMetaType::LongLong},
        {QVariant(qulonglong(3)), QMetaType::LongLong},
        {QVariant(std::numeric_limits<qulonglong>::max()), QMetaType::ULongLong},
        {QVariant(1.5f), QMetaType::Double},
        {QVariant(true), QMetaType::Bool},
    };
    // Whole numbers end up as LongLong when they fit, whatever type they came in; the unsigned
    // maximum does not fit and stays ULongLong. A float widens to Double, and a Bool is not turned
    // into a number.
    for (const auto& [value, type] : numbers)
        EXPECT_EQ(constant(value).constantValue().typeId(), type) << value.typeName();

    const PredicatePtr list = Predicate::comparisonPredicate(
        key("UTIType"), Operator::In, constant(QStringList{QStringLiteral("public.jpeg"), QStringLiteral("public.png")}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->predicateFormat(), R"(UTIType IN {"public.jpeg", "public.png"})");
}

TEST(PredicateFormatTest, BuildsAndInspectsCompounds)
{
    const PredicatePtr parsed = Predicate::predicateWithFormat(
        R"(NOT (FileName CONTAINS[c] "a" OR QV?-FileName isNotContain: "b"))");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind(), Predicate::Kind::Compound);
    EXPECT_EQ(parsed->compoundPredicateType(), Predicate::CompoundType::Not);
    ASSERT_EQ(parsed->subpredicates().size(), 1);
    const PredicatePtr orPart = parsed->subpredicates().front();
    EXPECT_EQ(orPart->compoundPredicateType(), Predicate::CompoundType::Or);
    ASSERT_EQ(orPart->subpredicates().size(), 2);
    const PredicatePtr contains = orPart->subpredicates().at(0);
    EXPECT_TRUE(contains->isComparison());
    EXPECT_EQ(contains->leftExpression().expressionType(), PredicateExpression::ExpressionType::KeyPath);
    EXPECT_EQ(contains->leftExpression().keyPath(), "FileName");
    EXPECT_EQ(contains->predicateOperatorType(), Operator::Contains);
    EXPECT_EQ(contains->options(), unsigned(Predicate::CaseInsensitive));
    EXPECT_EQ(contains->rightExpression().expressionType(), PredicateExpression::ExpressionType::ConstantValue);
    EXPECT_EQ(contains->rightExpression().constantValue(), QVariant(QStringLiteral("a")));
    EXPECT_TRUE(contains->customSelector().isEmpty());
    EXPECT_EQ(orPart->subpredicates().at(1)->customSelector(), "isNotContain:");

    // Built from the parsed OR's own members, and equal by structure to the tree they came from.
    const PredicatePtr rebuilt = Predicate::notPredicate(Predicate::orPredicate(orPart->subpredicates()));
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(*rebuilt == *parsed);
    // Without members no compound is made: AND collapses to the constant true and OR to the
    // constant false, matching what they answer when evaluated.
    EXPECT_EQ(Predicate::andPredicate({})->kind(), Predicate::Kind::True);
    EXPECT_EQ(Predicate::orPredicate({})->kind(), Predicate::Kind::False);

    const PredicatePtr same = Predicate::predicateWithFormat("a == 1");
    // Equality goes by structure and not by outcome: an added option, a 1.0 in place of 1, or a
    // single-member AND around the comparison each make a different predicate.
    EXPECT_FALSE(*same == *Predicate::predicateWithFormat("a ==[c] 1"));
    EXPECT_FALSE(*same == *Predicate::predicateWithFormat("a == 1.0"));
    EXPECT_FALSE(*same == *Predicate::predicateWithFormat("AND (a == 1)"));

    EXPECT_EQ(Predicate::fromVariant(Predicate::toVariant(parsed)), parsed);
    // Format text in a variant is not parsed; the variant has to hold a predicate.
    EXPECT_FALSE(Predicate::fromVariant(QVariant(QStringLiteral("a == 1"))));
    EXPECT_FALSE(Predicate::toVariant(nullptr).isValid());
    EXPECT_EQ(QVariant::fromValue(key("FileName")).value<PredicateExpression>(), key("FileName"));
}

TEST(PredicateFormatTest, BuildersRefuseInvalidParts)
{
    const PredicatePtr valid = Predicate::predicateWithFormat("a == 1");
    const PredicateExpression one = constant(1);
    // The left side has to be a key path, and a default-constructed expression is refused on
    // either side.
    EXPECT_FALSE(Predicate::comparisonPredicate(constant(1), Operator::EqualTo, one));
    EXPECT_FALSE(Predicate::comparisonPredicate(PredicateExpression(), Operator::EqualTo, one));
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::EqualTo, PredicateExpression()));
    // A key path expression checks its text when it is made: empty, a dot, an é, a back quote, a
    // double quote, or 257 characters leave it invalid.
    for (const QString& bad : {QString(), QStringLiteral("a.b"), QStringLiteral("é"), QStringLiteral("a`b"),
                               QStringLiteral("a\"b"), QString(257, u'k')})
        EXPECT_FALSE(key(bad).isValid()) << qPrintable(bad);
    // The selector has to come from a fixed list; a similar name or another method's name is
    // refused.
    EXPECT_FALSE(Predicate::customSelectorPredicate(key("a"), QStringLiteral("isContain:"), one));
    EXPECT_FALSE(Predicate::customSelectorPredicate(key("a"), QStringLiteral("description"), one));
    // Operator and selector name go together: CustomSelector without a name is refused, and so is
    // a name with an ordinary operator.
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::CustomSelector, one));
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::EqualTo, one, 0, QStringLiteral("isNotContain:")));
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::EqualTo, one, 2));
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator(42), one));
    // A constant for BETWEEN has to be a list of exactly two, so a number and a list of three
    // fail.
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::Between, one));
    EXPECT_FALSE(Predicate::comparisonPredicate(key("a"), Operator::Between, constant(QVariantList{1, 2, 3})));
    // A key path passes, since its value is not known until evaluation.
    EXPECT_TRUE(Predicate::comparisonPredicate(key("a"), Operator::Between, key("Range")));
    // NOT takes exactly one member, so none and two are both refused.
    EXPECT_FALSE(Predicate::compoundPredicate(Predicate::CompoundType::Not, {}));
    EXPECT_FALSE(Predicate::compoundPredicate(Predicate::CompoundType::Not, {valid, valid}));
    // One missing member refuses the whole compound instead of being skipped.
    EXPECT_FALSE(Predicate::andPredicate({valid, nullptr}));
    EXPECT_FALSE(Predicate::notPredicate(nullptr));
    EXPECT_FALSE(Predicate::compoundPredicate(Predicate::CompoundType(7), {valid}));

    // NaN, infinity, an invalid date, a year past 9999, a list inside a list, and types such as
    // QSize or QByteArray give an invalid expression instead of being converted to something
    // close.
    const QVariant unsupported[] = {
        QVariant(QSize(1, 2)), QVariant(std::nan("")), QVariant(INFINITY), QVariant(QDateTime()),
        QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc())),
        QVariant(QVariantList{1, QVariantList{2}}), QVariant(QByteArray("x")),
    };
    for (const QVariant& value : unsupported)
        EXPECT_FALSE(constant(value).isValid()) << value.typeName();
}
