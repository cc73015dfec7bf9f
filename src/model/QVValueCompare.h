#pragma once

#include <QString>
#include <QVariant>

// The orderings the model sorts photos and groups by. Each answers -1, 0 or
// 1 for the first argument against the second. Any thread.
struct QVValueCompare {
    // The desktop's order of names: case ignored, runs of digits by value.
    static int standardCompare(const QString& a, const QString& b);
    // Character by character with case folded.
    static int caseInsensitiveCompare(const QString& a, const QString& b);
    // A value's own comparison: numbers (booleans included) by value, texts
    // character by character, dates by instant; values of different kinds
    // by their texts.
    static int valueCompare(const QVariant& a, const QVariant& b);

    template <typename T>
    static int threeWay(const T& a, const T& b)
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
};
