/*
 * Works through file items on the main thread, handing the copying, moving, duplicating and
 * replacing to a background queue and pumping events until each operation ends. A transfer reports
 * success as a boolean, while stopping travels separately through m_sessionStopped, which runItem
 * reads before and after the transfer. beginRun has to come first because it creates the progress
 * window and clears the stop flag; endRun closes the sheet. An alert takes the sheet down, so
 * askAlert must be followed by resumeAfterAlert, which brings the sheet back or stops the run.
 */
#include "mainwindow/QVFileTransferRun.h"

#include "controls/QVProgressBar.h"
#include "controls/QVSheet.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVFileProgressWindowController.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTransform>

#include <atomic>

namespace {

// Side of the square the image must fit in. The aspect ratio is kept, so a 640 x 480 thumbnail
// becomes 64 x 48.
constexpr int kImageSide = 64;

QString parentFolder(const QString& path) { return QFileInfo(path).path(); }

bool isGone(const QString& path) { return platform::FileAttributes::lookup(path, false).isGone(); }

// The alert comes without buttons. Callers add them in a deliberate order, because the answer
// codes they compare against count the buttons from the first one added.
QMessageBox* makeAlert(QWidget* window, QMessageBox::Icon icon, const QString& text, const char* name)
{
    auto* alert = new QMessageBox(icon, platform::localized("Larkspin"), text, QMessageBox::NoButton, window);
    alert->setObjectName(QString::fromLatin1(name));
    // Descriptions can contain file names, and Qt would otherwise guess whether the text is rich
    // text and might interpret characters such as < in it.
    alert->setTextFormat(Qt::PlainText);
    return alert;
}

} // namespace

QVFileTransferRun::QVFileTransferRun(QWidget* window, std::shared_ptr<QVDatabase> thumbDb)
    : m_window(window), m_thumbDb(std::move(thumbDb))
{
}

QVFileTransferRun::~QVFileTransferRun()
{
    // The sheet's callback captures `this` and its window belongs to m_progress, so the sheet is
    // ended while the members still exist.
    takeSheetDown();
}

// ---- The sheet and its session ------------------------------------------------------------

void QVFileTransferRun::showSheet()
{
    // A second call while the sheet is up does nothing, which lets resumeAfterAlert call this
    // without knowing whether an alert was really shown. m_window is a QPointer and reads as null
    // once the window is destroyed.
    if (m_sheetShown || !m_window || !m_progress)
        return;
    m_sheetShown = true;
    // However the sheet ends, the callback records that it is down. It stops the session only
    // while m_sheetActive is set, which is how a Cancel is told apart from takeSheetDown.
    QVSheet::qvBeginSheet(m_window, m_progress->window(), [this](qint64) {
        m_sheetShown = false;
        if (m_sheetActive)
            stopSession();
    });
}

void QVFileTransferRun::takeSheetDown()
{
    if (!m_sheetShown || !m_progress)
        return;
    // Lowered just around the call, so that the callback run by qvEndSheet does not take this for
    // a Cancel. Raised again afterwards, so that the next sheet can stop the session.
    m_sheetActive = false;
    QVSheet::qvEndSheet(m_progress->window());
    m_sheetActive = true;
}

qint64 QVFileTransferRun::runSession()
{
    // Handles what is pending and returns without waiting. A click on Cancel is delivered here, so
    // the flag is read only afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return m_sessionStopped ? kSessionStop : kSessionContinue;
}

// Only raises a flag. An operation already under way runs to its end, and the loop notices the
// stop at its next runSession.
void QVFileTransferRun::stopSession() { m_sessionStopped = true; }

void QVFileTransferRun::beginRun()
{
    // A new run gets a new progress window and a cleared stop flag. The conflict answer, the
    // touched folders and the moved pairs are not reset, so they carry over when the same object
    // starts another run.
    m_progress = std::make_unique<QVFileProgressWindowController>();
    m_sheetActive = true;
    m_sessionStopped = false;
    showSheet();
}

// `k` counts from 1. A false result can also come after the transfer was carried out, so it means
// "stop walking the items", not "this item failed". The transfer returns nothing, so a skipped
// file does not end the run by itself.
bool QVFileTransferRun::runItem(qint64 k, qint64 total, const QString& labelKey, const Item& item,
                                const Transfer& transfer)
{
    if (m_progress) {
        m_progress->progressLabel()->setText(platform::localizedFormat(labelKey, k, total));
        m_progress->filePathLabel()->setText(item.path);
        m_progress->imageView()->setPixmap(itemImage(item));
        // The bar counts the current item as done: item 1 of 4 shows 25, and the last one shows
        // 100 while it is still being transferred. A total of 0 gives 100 instead of dividing by
        // zero.
        m_progress->progressIndicator()->setDoubleValue(total > 0 ? double(k) * 100.0 / double(total) : 100.0);
    }
    // Lets the new labels appear and takes a waiting Cancel before the file is touched.
    if (runSession() != kSessionContinue)
        return false;
    if (transfer)
        transfer(item);
    return runSession() == kSessionContinue;
}

void QVFileTransferRun::endRun(bool finished)
{
    // The sheet's end stops the session, so the run below answers at once.
    if (finished && m_sheetShown && m_progress)
        QVSheet::qvEndSheet(m_progress->window(), QVSheet::ReturnPlainEnd);
    runSession();
    // Does nothing if the plain end above already brought the sheet down; after a stopped run it
    // closes a sheet that is still up.
    takeSheetDown();
}

void QVFileTransferRun::transferFilesWithProgress(const QList<Item>& items, const QString& labelKey,
                                                  const Transfer& transfer)
{
    beginRun();
    const qint64 total = items.size();
    // Stays true for an empty list, so the sheet is opened and then closed with the plain end.
    bool finished = true;
    for (qint64 k = 1; k <= total; ++k) {
        if (!runItem(k, total, labelKey, items.at(k - 1), transfer)) {
            finished = false;
            break;
        }
    }
    endRun(finished);
}

QPixmap QVFileTransferRun::itemImage(const Item& item) const
{
    if (item.photo && m_thumbDb) {
        QImage thumbnail = item.photo->thumbnailImage_NoBuffer_NoPreload(m_thumbDb.get());
        if (!thumbnail.isNull()) {
            // QTransform turns clockwise on screen for positive angles, so with the sign reversed
            // an angle of 90 turns the thumbnail a quarter counter-clockwise. This happens before
            // scaling, so that the turned shape is what gets fitted into the square.
            if (const double angle = item.photo->rotateAngle(); angle != 0)
                thumbnail = thumbnail.transformed(QTransform().rotate(-angle), Qt::SmoothTransformation);
            return QPixmap::fromImage(
                thumbnail.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    // Reached without a photo, without a thumbnail database, or when the stored thumbnail is null.
    return QFileIconProvider().icon(QFileInfo(item.path)).pixmap(kImageSide, kImageSide);
}

// Blocks its caller but keeps events flowing, so other main-thread code, such as the sheet's
// callback, can run before it returns. Results that `work` writes to the caller's variables can be
// read afterwards.
void QVFileTransferRun::runInBackground(const std::function<void()>& work)
{
    // The operation refers to this local and to `work` by reference, so this function must not
    // return before the operation has finished.
    std::atomic<bool> done{false};
    const std::shared_ptr<platform::Operation> operation =
        platform::OperationQueue::globalDefault()->addOperation([&work, &done] {
            work();
            done.store(true, std::memory_order_release);
            // Wakes the wait below.
            platform::performOnMainThread([] {});
        });
    // Wakes it at least this often whatever happens.
    QTimer wake;
    wake.start(20);
    // WaitForMoreEvents sleeps until an event arrives; the flag alone would not wake it. The
    // acquire load pairs with the release store, which makes the writes of `work` visible here.
    while (!done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // `done` is set before the operation has posted its wake-up call, so its last steps may still
    // be running at this point.
    operation->waitUntilFinished();
}

// ---- Transfers --------------------------------------------------------------------------------

void QVFileTransferRun::touchFolder(const QString& folder)
{
    // The set answers the duplicate check and the list keeps the order. Folders are compared as
    // strings, so two spellings of one folder count as two.
    if (folder.isEmpty() || m_touchedSet.contains(folder))
        return;
    m_touchedSet.insert(folder);
    m_touchedFolders.append(folder);
}

void QVFileTransferRun::noteMoved(const QString& source, const QString& destination)
{
    m_moved = true;
    // The explicit QVariant keeps the pair together: appending a bare QVariantList would add its
    // two paths as separate entries.
    m_movedPathPairs.append(QVariant(QVariantList{source, destination}));
}

bool QVFileTransferRun::transferFile(const QString& source, const QString& destination, bool move)
{
    // Compares cleaned path text, so /a/./b.jpg equals /a/b.jpg. Symbolic links are not resolved
    // here.
    const bool same = QDir::cleanPath(source) == QDir::cleanPath(destination);
    if (move && same)
        return false;
    if (isGone(source))
        return false;
    if (same)
        return duplicateFile(source);
    // Stays empty on success and otherwise holds the error. It is written on the background queue
    // and read only after runInBackground has returned.
    platform::FileOperations::Result failed;
    runInBackground([&] {
        failed = move ? platform::FileOperations::moveFile(source, destination)
                      : platform::FileOperations::copyFile(source, destination);
    });
    if (!failed) {
        // Only the receiving folder is noted. For a move, the source's folder can be found through
        // the recorded pair.
        touchFolder(parentFolder(destination));
        if (move)
            noteMoved(source, destination);
        return true;
    }
    if (failed->isFileExists())
        return resolveCopyMoveConflict(source, destination, move, failed->description);
    alertErrorAndStop(failed->description);
    return false;
}

bool QVFileTransferRun::duplicateFile(const QString& source)
{
    // Checked here as well because this method can be called directly, without transferFile's own
    // check.
    if (isGone(source))
        return false;
    bool made = false;
    QString error;
    runInBackground([&] { made = QVUtilities::duplicateItemWithFileManager(source, &error); });
    if (made) {
        touchFolder(parentFolder(source));
        return true;
    }
    alertErrorAndStop(error);
    return false;
}

bool QVFileTransferRun::resolveCopyMoveConflict(const QString& source, const QString& destination, bool move,
                                                const QString& description)
{
    // No alert has been shown on this path, so the sheet is still up and needs no resuming.
    if (m_conflictAnswer == SkipAll)
        return false;
    bool stop = false;
    if (m_conflictAnswer == ReplaceAll) {
        // The removal-error alert may have taken the sheet down.
        const bool replaced = replaceFile(source, destination, move, &stop);
        resumeAfterAlert(stop);
        return replaced;
    }
    QMessageBox* alert = makeAlert(m_window, QMessageBox::Critical, description, "FileExistsAlert");
    // The order fixes the codes tested below: Replace is the first button, Stop the first plus 1,
    // Skip the first plus 2.
    alert->addButton(platform::localized("Replace"), QMessageBox::AcceptRole);
    QPushButton* stopButton = alert->addButton(platform::localized("Stop"), QMessageBox::RejectRole);
    alert->addButton(platform::localized("Skip"), QMessageBox::ActionRole);
    alert->setEscapeButton(stopButton);
    alert->setCheckBox(new QCheckBox(platform::localized("Apply to All"), alert));
    const qint64 answer = askAlert(alert);
    const bool applyToAll = alert->checkBox()->isChecked();
    alert->deleteLater();
    bool replaced = false;
    if (answer == QVSheet::ReturnFirstAlertButton) {
        // Remembered before replacing, so it holds for later conflicts even if this replacement
        // fails.
        if (applyToAll)
            m_conflictAnswer = ReplaceAll;
        replaced = replaceFile(source, destination, move, &stop);
    } else if (answer == QVSheet::ReturnFirstAlertButton + 2) {
        if (applyToAll)
            m_conflictAnswer = SkipAll;
    } else {
        // Covers the Stop button, Escape and the ReturnCancel that askAlert gives without a
        // window. "Apply to All" has no effect here.
        stop = true;
    }
    resumeAfterAlert(stop);
    return replaced;
}

// May leave the sheet down after its own alert, so the caller has to call resumeAfterAlert. `stop`
// is only ever set to true, never cleared, so the caller must initialise it.
bool QVFileTransferRun::replaceFile(const QString& source, const QString& destination, bool move, bool* stop)
{
    platform::FileOperations::ReplaceResult result;
    runInBackground([&] { result = platform::FileOperations::replaceFile(source, destination, move); });
    using Outcome = platform::FileOperations::ReplaceOutcome;
    switch (result.outcome) {
    case Outcome::Replaced:
        touchFolder(parentFolder(destination));
        if (move)
            noteMoved(source, destination);
        return true;
    case Outcome::SameFile:
        // The destination is the source itself: it is there already.
        return false;
    case Outcome::Failed:
        // Not reported; the old file is still there.
        touchFolder(parentFolder(destination));
        return false;
    case Outcome::NotReplaceable:
        break;
    }
    QMessageBox* alert = makeAlert(m_window, QMessageBox::Warning,
                                   result.error ? result.error->description : QString(), "ReplaceErrorAlert");
    alert->addButton(platform::localized("Skip"), QMessageBox::AcceptRole);
    QPushButton* stopButton = alert->addButton(platform::localized("Stop"), QMessageBox::RejectRole);
    alert->setEscapeButton(stopButton);
    const qint64 answer = askAlert(alert);
    alert->deleteLater();
    // Everything except Skip stops the run, including an alert that could not be shown.
    if (answer != QVSheet::ReturnFirstAlertButton)
        *stop = true;
    return false;
}

// ---- Alerts --------------------------------------------------------------------------------------

qint64 QVFileTransferRun::askAlert(QMessageBox* alert)
{
    takeSheetDown();
    // Without a window to show it on nobody can answer: it stops.
    if (!m_window)
        return QVSheet::ReturnCancel;
    QEventLoop loop;
    qint64 answer = QVSheet::ReturnCancel;
    bool answered = false;
    QVSheet::qvBeginSheetModalForWindow(alert, m_window, [&loop, &answer, &answered](qint64 code) {
        answer = code;
        answered = true;
        loop.quit();
    });
    // If the answer came while the sheet was being opened, quit() has already run without effect,
    // and entering the loop now would wait for an answer that never comes.
    if (!answered)
        loop.exec();
    return answer;
}

void QVFileTransferRun::resumeAfterAlert(bool stop)
{
    if (stop)
        stopSession();
    else
        showSheet();
}

void QVFileTransferRun::alertErrorAndStop(const QString& description)
{
    QMessageBox* alert = makeAlert(m_window, QMessageBox::Warning, description, "FileErrorAlert");
    alert->addButton(QMessageBox::Ok);
    askAlert(alert);
    alert->deleteLater();
    resumeAfterAlert(true);
}
