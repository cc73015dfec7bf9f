#pragma once

#include <QString>
#include <QVariant>

// Reading numbers out of what the user typed and writing them back, as the
// smart-filter rows and their stored forms do.
namespace QVCriterionNumberText {

// The leading decimal integer of `text`: leading white space, an optional
// sign, then digits up to the first other character; 0 when there are no
// digits; saturated at the 64-bit limits.
qint64 leadingInteger(const QString& text);

// The leading decimal number of `text`: leading white space, an optional
// sign, digits with an optional point and an optional exponent; 0.0 when
// there is none; saturated at the largest finite doubles.
double leadingDecimal(const QString& text);

// The text a number shows: integers in decimal, booleans as 1 or 0, doubles
// in their shortest form (1.5, 1536, 1e+20); other values their own text,
// none and the null object "".
QString numberText(const QVariant& value);

// Whether `value` holds a number (booleans count as numbers).
bool isNumber(const QVariant& value);

} // namespace QVCriterionNumberText
