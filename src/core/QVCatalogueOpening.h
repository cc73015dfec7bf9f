#pragma once

#include "core/QVCatalogueReadBack.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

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
// The record of the last clean quit ("closed-cleanly" beside the files) is
// taken as it is read, and written at quit for the files closed whole. It
// is read and replaced only when it is a regular file (a link is not
// followed, a named pipe never opened); anything else there is logged once
// and left alone. Main thread.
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

    // Looks at the files, sets aside or removes what cannot be used, opens
    // the connections and fills a new catalogue. Once.
    void open(const QDate& today = QDate::currentDate());

    const Connections& connections() const { return m_connections; }
    // The catalogue files whose connection could not be opened and set up.
    QStringList failedCatalogueFiles() const { return m_failedFiles; }
    // "thumbnail.db" is as the last clean quit left it: its pages need not
    // be walked this run.
    bool thumbnailStoreKnownGood() const { return m_thumbnailStoreKnownGood; }
    // What start-up tells of the catalogue, in order.
    QList<Alert> alerts() const;

    // At quit, after the connections closed: records `paths` (catalogue
    // files known whole) as they are now.
    static void recordCleanQuit(const QStringList& paths);

private:
    // A "files.db" found unusable.
    struct SetAside {
        QString path;
        QString reason;
        QString keptPath; // null: it could not be moved
        QString moveError;
        // What the new catalogue was given of it; none when nothing could
        // be given (the new catalogue cannot be written).
        std::optional<QVCatalogueReadBack::Result> readBack;
    };
    // Answers the files that must not be opened.
    QStringList lookAtFiles(const QDate& today);
    void openConnections(const QStringList& blocked);
    void startNewCatalogue();
    Alert setAsideAlert() const;

    Connections m_connections;
    QStringList m_failedFiles;
    bool m_thumbnailStoreKnownGood = false;
    std::optional<SetAside> m_setAside;
    // Files that are not files at all, each a clause of an alert.
    QStringList m_notFiles;
    QStringList m_notFileNames;
};
