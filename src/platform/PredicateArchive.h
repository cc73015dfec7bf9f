#pragma once

#include "platform/Predicate.h"

#include <QByteArray>

// Predicates as bytes, for settings records: a versioned, readable text in
// UTF-8, the line "LarkspinPredicate 1" followed by the predicate's format
// (one line, see Predicate) and a line end.
namespace platform::PredicateArchive {

// The archive of `predicate`; empty for nullptr.
QByteArray archivedData(const PredicatePtr& predicate);

// The predicate of an archive; nullptr for anything that is not an archive
// of this version with a format the parser accepts (no predicate).
PredicatePtr unarchivedPredicate(const QByteArray& data);

} // namespace platform::PredicateArchive
