#pragma once

#include "core/QVCatalogueReadBack.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QVDatabase;

// The opening of the catalogue files at start-up, before anything else
// touches them. Each file is looked at first (QVCatalogueFileCheck), fully
// only when it changed after the last clean quit: a thumbnail store that
// cannot be used is removed; a "files.db" that cannot be used is moved
// aside whole, with its write-ahead log, and a new one is started, which is
// given what can still be read of the old one (QVCatalogueReadBack): its
// root folders, and its photos' marks, which wait for the scan to give them
// back. Something that is not a file at either name is never opened, nor
// moved. Then the five connections open; the two main ones run the table
// checks. What went wrong is told in alerts, once the window is there.
//
// A read-back is owed from before the move until its alert is shown: the
// kept copy's name is recorded beside the catalogue ("read-back-owed")
// before the file moves, and goes from the record only after the new
// catalogue committed all it gave (in steps, each recorded in the row that
// names the copy) and the alert told it. A start cut short anywhere in
// between (a kill, a power cut) leaves it owed, and the next start
// finishes the move and gives the rest then, once, or shows the alert the
// last one could not.
//
// The record of the last clean quit ("closed-cleanly" beside the files) is
// taken as it is read, and written at quit for the files closed whole. It
// and the record of the read-backs owed are read and replaced only when
// they are regular files (a link is not followed, a named pipe never
// opened); anything else there is logged once and left alone. Main thread,
// but readBack(), which runs beside the window.
class QVCatalogueOpening {
public:
    struct Connections {
        std::shared_ptr<QVDatabase> mainFileDb;
        std::shared_ptr<QVDatabase> mainThumbDb;
        std::shared_ptr<QVDatabase> scanFileDb;
        std::shared_ptr<QVDatabase> preloadThumbDb;
        std::shared_ptr<QVDatabase> buildThumbDb;
    };
    struct Alert {
        QString message;
        QString text;
    };

    // Looks at the files, sets aside or removes what cannot be used, and
    // opens the connections. Once.
    void open(const QDate& today = QDate::currentDate());
    // Whether kept copies wait to be read back into the new catalogue.
    bool readBackOwed() const;
    // Gives the new catalogue what the kept copies hold, on a connection of
    // its own (any thread, after open(), once; nothing else of the opening
    // is used meanwhile). `cancelled` is asked as it goes: what is not
    // given stays owed. `progress`: photos stored of those read.
    void readBack(const std::function<bool()>& cancelled = {},
                  const std::function<void(qint64 done, qint64 total)>& progress = {});

    const Connections& connections() const { return m_connections; }
    // The catalogue files whose connection could not be opened and set up.
    QStringList failedCatalogueFiles() const { return m_failedFiles; }
    // "thumbnail.db" is as the last clean quit left it: its pages need not
    // be walked this run.
    bool thumbnailStoreKnownGood() const { return m_thumbnailStoreKnownGood; }
    // What to run once the read-backs' alerts were seen: the read-backs
    // given leave the record of those owed (until then a start cut short
    // shows them again). It holds none of the connections.
    std::function<void()> readBackAlertsShown() const;
    // What start-up tells of the catalogue, in order: the read-backs'
    // alerts, then the opening's.
    QList<Alert> alerts() const { return readBackAlerts() + openingAlerts(); }
    // What the read-backs gave (none for one cut short).
    QList<Alert> readBackAlerts() const;
    // What the opening found: a file that could not be moved, what is not a
    // file, the connections that failed.
    QList<Alert> openingAlerts() const;

    // At quit, after the connections closed: records `paths` (catalogue
    // files known whole) as they are now.
    static void recordCleanQuit(const QStringList& paths);

private:
    // A kept copy to be read back, as the record holds it.
    struct Owed {
        QString keptName;
        QString reason;
        // What the new catalogue was given of it; none when it was not
        // read (the new catalogue cannot be written, the read was cut
        // short).
        std::optional<QVCatalogueReadBack::Result> readBack;
    };
    // A "files.db" found unusable that could not be moved.
    struct Unmoved {
        QString path;
        QString reason;
        QString moveError;
    };
    // Answers the files that must not be opened.
    QStringList lookAtFiles(const QDate& today);
    // The owed read-backs of the record whose copy is there, each with its
    // move finished.
    void takeOwed(const QString& files);
    void setAside(const QString& files, const QString& reason, const QDate& today, QStringList& blocked);
    void openConnections(const QStringList& blocked);
    // Drops the owed read-backs this catalogue was given.
    void settleOwed();
    // Writes the record of these read-backs owed (removes it for none).
    bool record(const QList<Owed>& owed) const;
    Alert readBackAlert(const Owed& owed) const;

    Connections m_connections;
    QStringList m_failedFiles;
    bool m_thumbnailStoreKnownGood = false;
    QString m_files;
    QList<Owed> m_owed;
    bool m_setAsideNow = false;
    bool m_readBackCutShort = false;
    std::optional<Unmoved> m_unmoved;
    // Files that are not files at all, each a clause of an alert.
    QStringList m_notFiles;
    QStringList m_notFileNames;
};
