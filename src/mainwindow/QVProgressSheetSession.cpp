/*
 * Runs an optional progress sheet for a command that works on the main thread. The constructor
 * either shows the sheet or leaves m_progress null, which turns the later calls into no-ops. The
 * command alternates setProgress() with runOnce() or waitForEvents(), and end(), also called by
 * the destructor, closes the sheet.
 */
#include "mainwindow/QVProgressSheetSession.h"

#include "controls/QVProgressBar.h"
#include "mainwindow/QVFileProgressWindowController.h"
#include "platform/Localized.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QThread>

QVProgressSheetSession::QVProgressSheetSession(QWidget* window, qint64 total, QString labelKey, qint64 threshold,
                                               QVSheet::CompletionHandler completion)
    : m_total(total), m_labelKey(std::move(labelKey))
{
    // With a threshold of 10, a total of 9 shows nothing and a total of 10 shows the sheet.
    if (total < threshold || !window)
        return;
    m_progress = std::make_unique<QVFileProgressWindowController>();
    m_sheet = m_progress->window();
    m_progress->hideImageView();
    m_progress->progressLabel()->setText(platform::localizedFormat(m_labelKey, qint64(0), m_total));
    QVProgressBar* bar = m_progress->progressIndicator();
    bar->setMinValue(0);
    bar->setMaxValue(1);
    bar->setDoubleValue(0);
    QVSheet::qvBeginSheet(
        window, m_sheet,
        [this, completion = std::move(completion)](qint64 returnCode) {
            // Set before the caller's handler runs, so isRunning() is already false inside it.
            m_ended = true;
            if (completion)
                completion(returnCode);
        },
        true);
    // The timer has no slot; its ticks merely give waitForEvents() an event to return on.
    m_wake.setInterval(20);
    m_wake.start();
}

QVProgressSheetSession::~QVProgressSheetSession() { end(); }

void QVProgressSheetSession::setProgress(double value, qint64 count)
{
    // A new count with an unchanged bar value is dropped, label included.
    if (!isRunning() || value == m_progress->progressIndicator()->doubleValue())
        return;
    m_progress->progressLabel()->setText(platform::localizedFormat(m_labelKey, count, m_total));
    m_progress->progressIndicator()->setDoubleValue(value);
}

void QVProgressSheetSession::setBarValue(double value)
{
    if (isRunning() && value != m_progress->progressIndicator()->doubleValue())
        m_progress->progressIndicator()->setDoubleValue(value);
}

void QVProgressSheetSession::runOnce()
{
    if (isShown())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QVProgressSheetSession::waitForEvents()
{
    if (isShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QVProgressSheetSession::runTurns(int turns, int intervalMs)
{
    if (!isShown())
        return;
    // Blocks for at least turns times intervalMs: 5 turns of 20 take 100 ms or more.
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(intervalMs);
    }
}

void QVProgressSheetSession::end()
{
    m_wake.stop();
    if (isRunning())
        QVSheet::qvEndSheet(m_sheet);
    m_ended = true;
}
