#pragma once

#include <QString>

// The form in which a name from the disk (a file or folder name) is drawn:
// the name itself, with what would make it draw as another name made
// visible. Control characters become their symbols of the U+2400 block (a
// newline "␤", a tab "␉", carriage return "␍", ...; C1 controls and the
// other line separators too), and the direction controls (embeddings,
// overrides, isolates and marks) become U+FFFD, so that no part of a name
// is drawn out of order and its extension is the one it has. A name that
// holds such characters or right-to-left letters is wrapped in a
// first-strong isolate, so that it neither reorders the text around it nor
// is reordered by it; any other name is answered as it is. Only for drawing:
// the name on disk and in the catalogue stays as it is. Any thread.
class QVDisplayName {
public:
    static QString of(const QString& name);
    // Whether `name` holds anything that of() replaces.
    static bool needsEscaping(const QString& name);
};
