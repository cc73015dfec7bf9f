/*
 * Orders names and variant values for sorting; valueCompare picks the comparison from the kinds of
 * both arguments, trying numbers, then dates, then texts.
 */
#include "model/QVValueCompare.h"

#include "core/QVStringExt.h"
#include "model/QVCriterionNumberText.h"

#include <QDateTime>

int QVValueCompare::standardCompare(const QString& a, const QString& b) { return QVStringExt::standardCompare(a, b); }

int QVValueCompare::caseInsensitiveCompare(const QString& a, const QString& b)
{
    // QString::compare promises only the sign of its result, so the size is folded away.
    const int r = QString::compare(a, b, Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int QVValueCompare::valueCompare(const QVariant& a, const QVariant& b)
{
    if (QVCriterionNumberText::isNumber(a) && QVCriterionNumberText::isNumber(b)) {
        const bool aFloat = a.typeId() == QMetaType::Double || a.typeId() == QMetaType::Float;
        const bool bFloat = b.typeId() == QMetaType::Double || b.typeId() == QMetaType::Float;
        // One floating value turns both into doubles, so 2 against 2.5 is not cut to 2 against 2.
        if (aFloat || bFloat)
            return threeWay(a.toDouble(), b.toDouble());
        if (a.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULongLong) {
            // Converted to unsigned, -1 would become 18446744073709551615 and sort last; the sign
            // is therefore settled before any unsigned comparison.
            const bool aNegative = a.typeId() != QMetaType::ULongLong && a.toLongLong() < 0;
            const bool bNegative = b.typeId() != QMetaType::ULongLong && b.toLongLong() < 0;
            if (aNegative || bNegative)
                return aNegative && bNegative ? threeWay(a.toLongLong(), b.toLongLong()) : (aNegative ? -1 : 1);
            return threeWay(a.toULongLong(), b.toULongLong());
        }
        return threeWay(a.toLongLong(), b.toLongLong());
    }
    // Instants are compared, so equal moments in different time zones answer 0.
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    const int r = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
