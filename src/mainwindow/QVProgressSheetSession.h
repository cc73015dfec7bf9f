#pragma once

#include "controls/QVSheet.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QDialog;
class QVFileProgressWindowController;
class QWidget;

// The progress sheet of one run of a metadata command, from the moment it
// is shown to its end: a bar from 0 to 1 with a count line, no image, and
// a Cancel button. The sheet is shown only when the run's total reaches a
// threshold; without it every call here does nothing, so a command drives
// the same steps either way.
//
// While it is shown the main thread serves only the sheet: one turn
// handles the waiting events, a wait sleeps until the next one (and wakes
// at least every 20 ms). Main thread only.
class QVProgressSheetSession {
public:
    // Shows the sheet on `window` when `total` is `threshold` or more, with
    // the count line `labelKey` filled with (0, total). The sheet's Cancel
    // runs `completion` with -1001 while the sheet is still shown; ending the
    // sheet otherwise runs it with the plain end.
    QVProgressSheetSession(QWidget* window, qint64 total, QString labelKey, qint64 threshold,
                           QVSheet::CompletionHandler completion);
    ~QVProgressSheetSession();
    QVProgressSheetSession(const QVProgressSheetSession&) = delete;
    QVProgressSheetSession& operator=(const QVProgressSheetSession&) = delete;

    // Whether a sheet was shown, and whether it still is.
    bool isShown() const { return m_progress != nullptr; }
    bool isRunning() const { return m_progress && !m_ended; }
    qint64 total() const { return m_total; }
    QVFileProgressWindowController* progress() const { return m_progress.get(); }

    // When `value` differs from the bar: the bar set to it and the count
    // line to (count, total).
    void setProgress(double value, qint64 count);
    // The bar alone.
    void setBarValue(double value);

    // One turn: the events that are waiting now.
    void runOnce();
    // Sleeps until an event arrives, then handles it.
    void waitForEvents();
    // `turns` turns, `intervalMs` apart (the last state shown before the end).
    void runTurns(int turns, int intervalMs);
    // Ends the sheet (nothing when there is none, or it has ended).
    void end();

private:
    std::unique_ptr<QVFileProgressWindowController> m_progress;
    QPointer<QDialog> m_sheet;
    qint64 m_total = 0;
    QString m_labelKey;
    bool m_ended = false;
    QTimer m_wake;
};
