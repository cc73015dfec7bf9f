/*
 * Turns predicate format text into a Predicate by recursive descent. The lexer keeps one token of
 * lookahead in m_token; advance() replaces it with the next one, so a grammar method must take
 * what it needs from the token before it moves on. The parse methods start on their first token
 * and, when they succeed, leave m_token on the one after their part. Failure travels up as
 * nullptr, an invalid expression or nullopt, and the Error token fits no rule, so bad text ends
 * the parse. The Predicate and PredicateExpression builders make the parts and can refuse them
 * too.
 */
#include "platform/PredicateParser.h"

#include "platform/Null.h"
#include "platform/PredicateSyntax.h"

#include <cmath>
#include <optional>

namespace platform {

namespace {

using namespace PredicateSyntax;

// One token, built afresh by advance(). text holds symbols, words, selectors and backquoted key
// paths; value holds what String and Number tokens decode to. A default Token is End, which is how
// the end of the text shows.
struct Token {
    enum class Type {
        End,
        Error,
        LeftParen,
        RightParen,
        LeftBrace,
        RightBrace,
        Comma,
        Symbol,   // < <= > >= == !=
        Word,     // key words and bare key paths
        Selector, // a word followed by ":"
        QuotedKeyPath,
        String,
        Number,
    };
    Type type = Type::End;
    QString text;
    QVariant value;
    bool hasOptions = false; // "[...]" right after a symbol or word
    QString options;
};

// Grammar (AND binds tighter than OR, NOT tighter than both):
//   predicate  := and ("OR" and)*
//   and        := not ("AND" not)*
//   not        := "NOT" not | primary
//   primary    := "(" predicate ")" | "TRUEPREDICATE" | "FALSEPREDICATE"
//               | ("AND" | "OR") "(" predicate ")" | comparison
//   comparison := keypath (operator options? | selector) right
//   right      := keypath | scalar | "{" (scalar ("," scalar)*)? "}"
//   scalar     := string | number | YES | NO | TRUE | FALSE | NIL | NULL
//               | "DATE" "(" string ")"
class Parser {
public:
    // Reads the first token, so m_token is filled before the first grammar method looks at it.
    // Only a reference to the text is kept, so the text must outlive the parser.
    explicit Parser(const QString& text)
        : m_text(text)
    {
        advance();
    }

    PredicatePtr parseAll()
    {
        PredicatePtr predicate = parseOr();
        // A valid start is not enough: Stars > 3 Flagged leaves a word behind, and the whole text
        // is refused.
        if (!predicate || m_token.type != Token::Type::End)
            return nullptr;
        return predicate;
    }

private:
    // Bounds the recursion before any builder can check a depth. NOT (p) counts twice, once for
    // NOT and once for the parentheses, so twice the maximum depth leaves room for both: level 200
    // is still allowed, 201 is not.
    static constexpr int maximumNesting = 2 * Predicate::maximumDepth;

    // Counts one level of parentheses, NOT or one-member compound.
    class Nesting {
    public:
        explicit Nesting(Parser& parser)
            : m_parser(parser)
        {
            // Raised for the lifetime of the object and lowered by the destructor, so each early
            // return in the callers restores the count. The constructor does not refuse; callers
            // must ask allowed() before they recurse.
            ++m_parser.m_nesting;
        }
        ~Nesting() { --m_parser.m_nesting; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        bool allowed() const { return m_parser.m_nesting <= maximumNesting; }

    private:
        Parser& m_parser;
    };

    // --- Tokens ---

    QChar at(qsizetype i) const { return i < m_text.size() ? m_text.at(i) : QChar(); }

    void advance()
    {
        m_token = Token{};
        while (m_pos < m_text.size()
               && (at(m_pos) == u' ' || at(m_pos) == u'\t' || at(m_pos) == u'\n' || at(m_pos) == u'\r'))
            ++m_pos;
        if (m_pos >= m_text.size())
            return;
        const QChar c = at(m_pos);
        switch (c.unicode()) {
        case u'(':
            single(Token::Type::LeftParen);
            return;
        case u')':
            single(Token::Type::RightParen);
            return;
        case u'{':
            single(Token::Type::LeftBrace);
            return;
        case u'}':
            single(Token::Type::RightBrace);
            return;
        case u',':
            single(Token::Type::Comma);
            return;
        case u'<':
        case u'>':
        case u'=':
        case u'!':
            // Symbols and words leave by break, the others by return, since only these two may
            // carry options. The bracket must follow at once: in == [c] the [ starts a token of
            // its own, which is an Error.
            lexSymbol();
            break;
        case u'"':
            lexString();
            return;
        case u'`':
            lexQuotedKeyPath();
            return;
        default:
            // A minus starts a number only before a digit. The minus in KB-1 is not seen here, as
            // lexWord has taken it as part of the word. Past the end at() gives a null character,
            // which is no digit.
            if ((c >= u'0' && c <= u'9') || (c == u'-' && at(m_pos + 1) >= u'0' && at(m_pos + 1) <= u'9')) {
                lexNumber();
                return;
            }
            if (isIdentifierStart(c)) {
                lexWord();
                break;
            }
            m_token.type = Token::Type::Error;
            return;
        }
        if ((m_token.type == Token::Type::Symbol || m_token.type == Token::Type::Word) && at(m_pos) == u'[')
            lexOptions();
    }

    void single(Token::Type type)
    {
        m_token.type = type;
        ++m_pos;
    }

    void lexSymbol()
    {
        const QChar first = at(m_pos);
        const bool withEquals = at(m_pos + 1) == u'=';
        if ((first == u'=' || first == u'!') && !withEquals) {
            m_token.type = Token::Type::Error;
            return;
        }
        m_token.type = Token::Type::Symbol;
        m_token.text = m_text.mid(m_pos, withEquals ? 2 : 1);
        m_pos += m_token.text.size();
    }

    void lexOptions()
    {
        const qsizetype close = m_text.indexOf(u']', m_pos);
        if (close < 0) {
            m_token.type = Token::Type::Error;
            return;
        }
        m_token.hasOptions = true;
        m_token.options = m_text.mid(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
    }

    void lexWord()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isIdentifierCharacter(at(m_pos)))
            ++m_pos;
        m_token.text = m_text.mid(start, m_pos - start);
        m_token.type = Token::Type::Word;
        // The colon must touch the word and stays in the text, because the custom selector names
        // end with it.
        if (at(m_pos) == u':') {
            ++m_pos;
            m_token.text += u':';
            m_token.type = Token::Type::Selector;
        }
    }

    void lexQuotedKeyPath()
    {
        // There are no escapes between backquotes, so the next backquote ends the key path. What
        // stands between is checked later by expressionForKeyPath, which refuses an empty one.
        const qsizetype close = m_text.indexOf(u'`', m_pos + 1);
        if (close < 0) {
            m_token.type = Token::Type::Error;
            return;
        }
        m_token.type = Token::Type::QuotedKeyPath;
        m_token.text = m_text.mid(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
    }

    void lexString()
    {
        ++m_pos;
        QString value;
        while (true) {
            if (m_pos >= m_text.size()) {
                m_token.type = Token::Type::Error;
                return;
            }
            const QChar c = at(m_pos++);
            if (c == u'"')
                break;
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                m_token.type = Token::Type::Error;
                return;
            }
            if (c != u'\\') {
                value += c;
                continue;
            }
            const QChar escaped = at(m_pos++);
            switch (escaped.unicode()) {
            case u'"':
            case u'\\':
                value += escaped;
                break;
            case u'n':
                value += u'\n';
                break;
            case u'r':
                value += u'\r';
                break;
            case u't':
                value += u'\t';
                break;
            case u'u': {
                const QString hex = m_text.mid(m_pos, 4);
                bool ok = hex.size() == 4;
                // The digits are checked one by one because toUShort() ignores whitespace around a
                // number, so a blank followed by 041 would pass as a code. 0041 gives 65, the
                // letter A; two escapes in a row can form a surrogate pair.
                for (QChar h : hex)
                    ok = ok
                        && ((h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F'));
                const ushort code = ok ? hex.toUShort(&ok, 16) : 0;
                if (!ok) {
                    m_token.type = Token::Type::Error;
                    return;
                }
                value += QChar(code);
                m_pos += 4;
                break;
            }
            default:
                m_token.type = Token::Type::Error;
                return;
            }
        }
        m_token.type = Token::Type::String;
        m_token.value = value;
    }

    void lexNumber()
    {
        // Tells whether at least one digit was read. The first call ignores this, since advance()
        // has already seen a digit there; after a point or exponent it makes 1. and 1e errors.
        auto digits = [&] {
            const qsizetype start = m_pos;
            while (at(m_pos) >= u'0' && at(m_pos) <= u'9')
                ++m_pos;
            return m_pos > start;
        };
        const qsizetype start = m_pos;
        const bool negative = at(m_pos) == u'-';
        if (negative)
            ++m_pos;
        digits();
        bool integral = true;
        bool ok = true;
        if (at(m_pos) == u'.') {
            ++m_pos;
            integral = false;
            ok = digits();
        }
        if (ok && (at(m_pos) == u'e' || at(m_pos) == u'E')) {
            ++m_pos;
            integral = false;
            if (at(m_pos) == u'+' || at(m_pos) == u'-')
                ++m_pos;
            ok = digits();
        }
        // The number must end here: 3abc and 1.2.3 are errors and not two tokens.
        if (!ok || isIdentifierCharacter(at(m_pos)) || at(m_pos) == u'.') {
            m_token.type = Token::Type::Error;
            return;
        }
        const QString text = m_text.mid(start, m_pos - start);
        m_token.type = Token::Type::Number;
        if (integral) {
            // Integers beyond qint64 are read as quint64 when positive.
            const qint64 i = text.toLongLong(&ok);
            if (ok) {
                m_token.value = QVariant(i);
                return;
            }
            // 9223372036854775808 fails as qint64 and is read here; -9223372036854775809 fits
            // neither type and is an Error.
            const quint64 u = text.toULongLong(&ok);
            if (ok && !negative)
                m_token.value = QVariant(u);
            else
                m_token.type = Token::Type::Error;
            return;
        }
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            m_token.value = QVariant(d);
        else
            m_token.type = Token::Type::Error;
    }

    // --- Grammar ---

    bool isWord(const char* word) const
    {
        return m_token.type == Token::Type::Word && !m_token.hasOptions
            && m_token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool expect(Token::Type type)
    {
        // Moves on only when the type fits, so a caller can try one type and then another, as
        // parseRight does with the closing brace and the comma.
        if (m_token.type != type)
            return false;
        advance();
        return true;
    }

    // In p OR q AND r, parseAnd returns p, then OR is met and the next parseAnd takes q AND r as
    // one member.
    PredicatePtr parseOr() { return parseJoined("OR", &Parser::parseAnd, Predicate::CompoundType::Or); }
    PredicatePtr parseAnd() { return parseJoined("AND", &Parser::parseNot, Predicate::CompoundType::And); }

    // member (word member)*: one member alone, or a compound of all of them.
    PredicatePtr parseJoined(const char* word, PredicatePtr (Parser::*member)(), Predicate::CompoundType type)
    {
        PredicatePtr first = (this->*member)();
        if (!first || !isWord(word))
            return first;
        // The members of a chain go into one list, so p AND q AND r is one compound of three and
        // adds one level of depth, not two.
        QList<PredicatePtr> members{first};
        while (isWord(word)) {
            advance();
            PredicatePtr next = (this->*member)();
            if (!next)
                return nullptr;
            members.append(next);
        }
        return Predicate::compoundPredicate(type, members);
    }

    PredicatePtr parseNot()
    {
        if (!isWord("NOT"))
            return parsePrimary();
        const Nesting nesting(*this);
        if (!nesting.allowed())
            return nullptr;
        advance();
        // Takes only the next member, so NOT p AND q negates p alone; NOT NOT p nests one call in
        // the other.
        PredicatePtr sub = parseNot();
        return sub ? Predicate::notPredicate(sub) : nullptr;
    }

    PredicatePtr parsePrimary()
    {
        if (m_token.type == Token::Type::LeftParen) {
            const Nesting nesting(*this);
            if (!nesting.allowed())
                return nullptr;
            advance();
            PredicatePtr inner = parseOr();
            return inner && expect(Token::Type::RightParen) ? inner : nullptr;
        }
        if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
            // Chosen before advance(), which replaces the word that tells the two apart.
            PredicatePtr constant = isWord("TRUEPREDICATE") ? Predicate::truePredicate() : Predicate::falsePredicate();
            advance();
            return constant;
        }
        // A joining AND or OR is consumed by parseJoined, so one met where a member should start
        // is the prefix form, which makes a one-member compound.
        if (isWord("AND") || isWord("OR")) {
            const Nesting nesting(*this);
            if (!nesting.allowed())
                return nullptr;
            const auto type = isWord("AND") ? Predicate::CompoundType::And : Predicate::CompoundType::Or;
            advance();
            if (!expect(Token::Type::LeftParen))
                return nullptr;
            PredicatePtr inner = parseOr();
            if (!inner || !expect(Token::Type::RightParen))
                return nullptr;
            return Predicate::compoundPredicate(type, {inner});
        }
        return parseComparison();
    }

    // A key path token, or an invalid expression.
    PredicateExpression keyPathExpression() const
    {
        // Backquotes lift the key word test, so a reserved word can still name a key. The token is
        // not consumed; callers advance.
        if (m_token.type == Token::Type::QuotedKeyPath
            || (m_token.type == Token::Type::Word && !m_token.hasOptions && !isReservedWord(m_token.text)))
            return PredicateExpression::expressionForKeyPath(m_token.text);
        return {};
    }

    PredicatePtr parseComparison()
    {
        const PredicateExpression left = keyPathExpression();
        if (!left.isValid())
            return nullptr;
        advance();

        Predicate::Operator op;
        QString selector;
        if (m_token.type == Token::Type::Symbol || m_token.type == Token::Type::Word) {
            const std::optional<Predicate::Operator> word = operatorForWord(m_token.text);
            if (!word)
                return nullptr;
            op = *word;
        } else if (m_token.type == Token::Type::Selector && Predicate::isCustomSelectorName(m_token.text)) {
            op = Predicate::Operator::CustomSelector;
            selector = m_token.text;
        } else {
            return nullptr;
        }
        unsigned options = 0;
        if (m_token.hasOptions) {
            // Only a lone c is known: [], [C] and [cd] are refused.
            if (m_token.options != QLatin1String("c"))
                return nullptr;
            options = Predicate::CaseInsensitive;
        }
        advance();

        const PredicateExpression right = parseRight();
        if (!right.isValid())
            return nullptr;
        return Predicate::comparisonPredicate(left, op, right, options, selector);
    }

    PredicateExpression parseRight()
    {
        if (const PredicateExpression keyPath = keyPathExpression(); keyPath.isValid()) {
            advance();
            return keyPath;
        }
        if (m_token.type == Token::Type::LeftBrace) {
            advance();
            QVariantList list;
            if (!expect(Token::Type::RightBrace)) {
                // After each element comes a closing brace or a comma. {1, 3} gives two elements,
                // {1,} is refused because no scalar follows the comma, and {} never enters the
                // loop.
                while (true) {
                    const std::optional<QVariant> element = parseScalar();
                    if (!element)
                        return {};
                    list.append(*element);
                    if (expect(Token::Type::RightBrace))
                        break;
                    if (!expect(Token::Type::Comma))
                        return {};
                }
            }
            return PredicateExpression::expressionForConstantValue(list);
        }
        const std::optional<QVariant> scalar = parseScalar();
        return scalar ? PredicateExpression::expressionForConstantValue(*scalar) : PredicateExpression();
    }

    std::optional<QVariant> parseScalar()
    {
        std::optional<QVariant> value;
        if (m_token.type == Token::Type::String || m_token.type == Token::Type::Number)
            value = m_token.value;
        else if (isWord("YES") || isWord("TRUE"))
            value = QVariant(true);
        else if (isWord("NO") || isWord("FALSE"))
            value = QVariant(false);
        else if (isWord("NIL") || isWord("NULL"))
            value = null();
        else if (isWord("DATE"))
            return parseDate();
        // The token is consumed only when it was a scalar. DATE has returned above, since
        // parseDate moves past its own closing parenthesis; nil counts as a value because the
        // optional holds the null object.
        if (value)
            advance();
        return value;
    }

    std::optional<QVariant> parseDate()
    {
        advance();
        if (!expect(Token::Type::LeftParen) || m_token.type != Token::Type::String)
            return std::nullopt;
        // The text must be read before advance() drops it; whether it is a valid date is judged
        // below.
        const QDateTime date = dateFromLiteralText(m_token.value.toString());
        advance();
        if (!date.isValid() || !expect(Token::Type::RightParen))
            return std::nullopt;
        return QVariant(date);
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    Token m_token;
    int m_nesting = 0;
};

} // namespace

PredicatePtr PredicateParser::parse(const QString& format)
{
    return Parser(format).parseAll();
}

} // namespace platform
