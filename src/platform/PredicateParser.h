#pragma once

#include "platform/Predicate.h"

#include <QString>

namespace platform {

// The strict reader of the predicate format syntax (see Predicate): a fixed
// set of operators, key words, options ([c] only) and custom selectors, key
// paths of the allowed characters, one function (DATE), and a bounded
// nesting of parentheses and NOTs. Anything else, and any trailing text,
// answers nullptr. Runs in time and stack linear in the input's nesting,
// never deeper than 2 * Predicate::maximumDepth levels.
class PredicateParser {
public:
    static PredicatePtr parse(const QString& format);
};

} // namespace platform
