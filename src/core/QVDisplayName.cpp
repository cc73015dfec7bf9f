/*
 * Turns a name into the text drawn for it. symbolFor decides for each UTF-16 unit whether a symbol
 * stands in for it; needsEscaping and of both go by that one answer, so they agree on which names
 * change.
 */
#include "core/QVDisplayName.h"

#include <algorithm>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kNewlineSymbol = 0x2424;
constexpr char16_t kDeleteSymbol = 0x2421;
constexpr char16_t kSubstituteSymbol = 0x2426;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isDirectionControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The symbol drawn for `c`, or 0 when it is drawn as itself.
char16_t symbolFor(char16_t c)
{
    if (c == u'\n' || c == 0x0085 || c == 0x2028 || c == 0x2029)
        return kNewlineSymbol;
    // The newline test has to come first: 0x0A would otherwise become 0x240A here, while a tab,
    // 0x09, becomes 0x2409.
    if (c < 0x20)
        return char16_t(0x2400 + c);
    if (c == 0x7F)
        return kDeleteSymbol;
    if (c >= 0x80 && c < 0xA0)
        return kSubstituteSymbol;
    if (isDirectionControl(c))
        return kReplacement;
    return 0;
}

} // namespace

bool QVDisplayName::needsEscaping(const QString& name)
{
    for (const QChar c : name)
        if (symbolFor(c.unicode()) != 0)
            return true;
    return false;
}

QString QVDisplayName::of(const QString& name)
{
    // A name without controls and without right-to-left letters draws as
    // itself.
    const bool rightToLeft = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
    if (!rightToLeft && !needsEscaping(name))
        return name;
    QString shown;
    // Each unit is replaced by one unit, so the result is the name's length plus the two isolates.
    shown.reserve(name.size() + 2);
    shown.append(QChar(kFirstStrongIsolate));
    for (const QChar c : name) {
        const char16_t symbol = symbolFor(c.unicode());
        shown.append(symbol ? QChar(symbol) : c);
    }
    shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}
