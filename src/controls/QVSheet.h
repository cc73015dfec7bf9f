#pragma once

#include <QtGlobal>

#include <functional>

class QMessageBox;
class QWidget;

// Sheets with completion callbacks: a window-modal dialog shown on a window,
// ended with a return code that is handed to the callback. A window shows
// one sheet at a time; a sheet or alert begun while another one is on the
// same window waits until that one has ended. Main thread only.
namespace QVSheet {

using CompletionHandler = std::function<void(qint64 returnCode)>;

// The return codes by which the system's dialogs end.
constexpr qint64 ReturnPlainEnd = -1000; // closed by the program when its work is done
constexpr qint64 ReturnCancel = -1001;
constexpr qint64 ReturnOK = -1002;
constexpr qint64 ReturnFirstAlertButton = 1000; // then 1001, 1002, ... in the order added

// Shows `sheet` window-modal on `window`. When the sheet ends, it is hidden
// and then `handler` runs with the return code, before the call that ended
// it returns. With `orderOutSheetLaterWhenCancel`, a Cancel (-1001) runs the
// handler while the sheet is still shown and hides it afterwards. A QDialog
// that ends itself (accept, reject, done) ends the sheet with -1002 for
// accepted, -1001 for rejected, other results as they are; by then Qt has
// already hidden it.
void qvBeginSheet(QWidget* window, QWidget* sheet, CompletionHandler handler,
                  bool orderOutSheetLaterWhenCancel = false);

// Ends a begun sheet with `returnCode` (the plain end by default).
void qvEndSheet(QWidget* sheet, qint64 returnCode = ReturnPlainEnd);

// Runs the end of a sheet: hides it (unless a late Cancel), calls the
// handler exactly once, hides it after a late Cancel, releases the context
// and begins the next waiting sheet of its window. A sheet that was not
// begun, or has already ended, is only hidden.
void sheetDidEnd(QWidget* sheet, qint64 returnCode);

// Shows the message box as a sheet on `window`; when a button ends it, the
// box is hidden and then `handler` gets 1000 for the first button added,
// 1001 for the second, and so on (-1001 when it closed without a button).
void qvBeginSheetModalForWindow(QMessageBox* alert, QWidget* window, CompletionHandler handler);

// The sheet shown on `window` now, or nullptr; and how many wait behind it.
QWidget* currentSheet(QWidget* window);
int waitingSheetCount(QWidget* window);

} // namespace QVSheet
