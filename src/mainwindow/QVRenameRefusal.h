#pragma once

#include <QString>
#include <QVariant>

class QWidget;

// Renaming photo files is not built yet: a new name committed in the
// browser's name field is refused with an alert on the window. An empty
// name, or the photo's own name (ignoring case), is no rename and shows
// nothing. `contextObj` is the field's photo. Answers whether it alerted.
// Main thread only.
struct QVRenameRefusal {
    static bool refuse(QWidget* window, const QVariant& contextObj, const QString& text);
};
