#pragma once

#include "platform/Predicate.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The lexical elements of the predicate format syntax, shared by the printer
// and the parser so that both read and write the same forms.
namespace platform::PredicateSyntax {

// Key words and the words kept free for them (case-insensitive): AND, OR,
// NOT, TRUEPREDICATE, FALSEPREDICATE, YES, NO, TRUE, FALSE, NIL, NULL,
// DATE, the operator words, and ANY, ALL, SOME, NONE, FUNCTION, CAST,
// SUBQUERY, SELF, FIRST, LAST, SIZE.
bool isReservedWord(const QString& word);

bool isIdentifierStart(QChar c);
bool isIdentifierCharacter(QChar c);
bool isKeyPathCharacter(QChar c);

// A key path bare or in backquotes.
QString keyPathFormat(const QString& keyPath);
// A text in double quotes with its escapes.
QString quotedString(const QString& text);
// A normalised constant (see PredicateExpression).
QString constantFormat(const QVariant& constant);

// DATE("yyyy-MM-ddTHH:mm:ss.zzzZ") and the inner text back (the fraction is
// optional when parsing); an invalid date when the text is not of that form.
QString dateLiteralText(const QDateTime& date);
QDateTime dateFromLiteralText(const QString& text);

// "<", "BEGINSWITH", ... ; the custom selector's name for CustomSelector.
QString operatorFormat(Predicate::Operator op, const QString& customSelector);
// The operator of a symbol or word (case-insensitive); nullopt for others.
std::optional<Predicate::Operator> operatorForWord(const QString& word);

} // namespace platform::PredicateSyntax
