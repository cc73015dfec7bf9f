#pragma once

#include <QString>
#include <QStringList>

class QMessageBox;
class QPlainTextEdit;

// A read-only, scrollable details area under an alert's texts and above
// its buttons: one line per entry, long lines wrapped anywhere so that
// nothing runs past the alert's edge, at most `visibleLines` lines tall
// before it scrolls. Set it after the alert's texts and icon (they lay the
// alert out again). Main thread only.
class QVAlertDetails {
public:
    static constexpr int defaultVisibleLines = 8;
    static constexpr int width = 420;

    // The area on `alert`, made when missing; an empty list removes it.
    static QPlainTextEdit* setDetails(QMessageBox* alert, const QStringList& lines,
                                      int visibleLines = defaultVisibleLines);
    // The area of `alert`, or nullptr.
    static QPlainTextEdit* details(const QMessageBox* alert);
};
