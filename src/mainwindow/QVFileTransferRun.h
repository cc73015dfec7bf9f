#pragma once

#include "model/QVImageFileItem.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QDialog;
class QMessageBox;
class QVDatabase;
class QVFileProgressWindowController;
class QWidget;

// One run of a file command (copy, move, duplicate, paste) under the
// progress sheet, and the steps those commands share: the sheet with its
// session, the transfer of one file, the name-conflict question with its
// remembered answer, and the alerts shown in the middle of the run.
//
// The session stands for the modal session of the sheet: while it runs the
// sheet is up window-modal on the main window, which then takes no input;
// each run of the session handles the events that are waiting (the sheet's
// Cancel button among them) and answers -1002 (go on) until something
// stopped it, then -1000. The sheet's end stops the session, except while
// the run takes the sheet down for an alert. Each file operation runs on a
// background queue while the main thread serves the sheet; it is not
// interrupted once begun. Main thread only.
class QVFileTransferRun {
public:
    // The remembered answer to name conflicts.
    enum ConflictAnswer : qint32 { Ask = -1, ReplaceAll = 0, SkipAll = 1 };
    static constexpr qint64 kSessionContinue = -1002;
    static constexpr qint64 kSessionStop = -1000;

    // A work item: the file's path, and the photo it is (none for a file
    // from the clipboard).
    struct Item {
        QString path;
        QVImageFileItem::Ptr photo;
    };
    using Transfer = std::function<void(const Item& item)>;

    QVFileTransferRun(QWidget* window, std::shared_ptr<QVDatabase> thumbDb);
    ~QVFileTransferRun();
    QVFileTransferRun(const QVFileTransferRun&) = delete;
    QVFileTransferRun& operator=(const QVFileTransferRun&) = delete;

    // ---- The run under the sheet ---------------------------------------------------
    // The items in order, each counted "k of total" in `labelKey`'s format
    // and handed to `transfer`; the run ends early on Cancel or a stop.
    void transferFilesWithProgress(const QList<Item>& items, const QString& labelKey, const Transfer& transfer);
    // Its pieces, for runs that walk their items their own way: the sheet
    // and the session begin; one item's turn (answers NO when the session
    // ended before or after its transfer); the end, with the sheet's plain
    // end when `finished` (every item had its turn).
    void beginRun();
    bool runItem(qint64 k, qint64 total, const QString& labelKey, const Item& item, const Transfer& transfer);
    void endRun(bool finished);
    // One run of the session.
    qint64 runSession();
    void stopSession();

    // ---- Transfers --------------------------------------------------------------------
    // Copies or moves `source` to `destination`, which is never replaced
    // unasked: a taken name asks (resolveCopyMoveConflict), any other error
    // is shown and stops the run. A copy onto itself duplicates the file
    // beside itself, a move onto itself does nothing, a missing source is
    // skipped. YES when the file reached the destination (also by Replace).
    bool transferFile(const QString& source, const QString& destination, bool move);
    // Duplicates `source` beside itself under a free name; an error is shown
    // and stops the run; a missing file is skipped.
    bool duplicateFile(const QString& source);
    // The taken name at `destination`: by the remembered answer, or by the
    // file-exists alert (Replace, Stop, Skip and "Apply to All"). Replace
    // puts the new file in place in one step and never touches the source
    // when `destination` is that very file. YES when the file was replaced.
    bool resolveCopyMoveConflict(const QString& source, const QString& destination, bool move,
                                 const QString& description);

    // ---- Alerts during the run --------------------------------------------------------
    // Takes the sheet down (leaving the session running), shows the alert as
    // a sheet on the main window and waits for its answer.
    qint64 askAlert(QMessageBox* alert);
    // After an alert: the sheet comes back, or with `stop` the session is
    // asked to stop and the sheet stays down.
    void resumeAfterAlert(bool stop);
    // The error's alert with its OK button, then the run stops.
    void alertErrorAndStop(const QString& description);

    // ---- State ----------------------------------------------------------------------------
    // The folders that received a file, in the order they first did.
    const QStringList& touchedFolders() const { return m_touchedFolders; }
    void touchFolder(const QString& folder);
    bool moved() const { return m_moved; }
    // [source, destination] of each file moved, in order.
    const QVariantList& movedPathPairs() const { return m_movedPathPairs; }
    ConflictAnswer conflictAnswer() const { return m_conflictAnswer; }
    QVFileProgressWindowController* progressSheet() const { return m_progress.get(); }
    QWidget* window() const { return m_window; }

    // The photo's stored thumbnail scaled into the sheet's image, else the
    // file's icon.
    QPixmap itemImage(const Item& item) const;
    // Runs `work` on a background queue, serving the main thread's events
    // until it has finished.
    static void runInBackground(const std::function<void()>& work);

private:
    void noteMoved(const QString& source, const QString& destination);
    void showSheet();
    void takeSheetDown();
    // The Replace of one taken name; `stop` set when its alert asked to stop.
    bool replaceFile(const QString& source, const QString& destination, bool move, bool* stop);

    QPointer<QWidget> m_window;
    std::shared_ptr<QVDatabase> m_thumbDb;
    std::unique_ptr<QVFileProgressWindowController> m_progress;
    bool m_sheetActive = true;
    bool m_sheetShown = false;
    bool m_sessionStopped = false;
    ConflictAnswer m_conflictAnswer = Ask;
    bool m_moved = false;
    QVariantList m_movedPathPairs;
    QStringList m_touchedFolders;
    QSet<QString> m_touchedSet;
};
