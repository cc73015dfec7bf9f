#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>

class QVAppDelegate;

// The names a scan met that the program cannot open: names that are not
// valid UTF-8 (old cameras' and archives' Latin-1 names), and names whose
// path is longer than the system opens (PATH_MAX). What they name stays
// out of the catalogue, and the user is told once. The passes add what
// they find on any thread; at the end of a scan request the main thread
// tells of the folders not told of before: one line on standard error for
// each kind and one notice naming the folders, how many files, and the
// names (escaped when not UTF-8).
class QVUndecodableNameReport {
public:
    static QVUndecodableNameReport& shared();

    // The escaped names of `folderPath` that are not UTF-8.
    void add(const QString& folderPath, const QStringList& names);
    // The names of `folderPath` whose paths are too long to open.
    void addTooLong(const QString& folderPath, const QStringList& names);
    static bool isTooLongToOpen(const QString& path);
    // The folders and names found since the last call that were not
    // answered before (a folder whose names changed counts again).
    QMap<QString, QStringList> takeNew();
    QMap<QString, QStringList> takeNewTooLong();
    void clear();

    // The notice's informative texts and the standard-error lines.
    static QString noticeText(const QMap<QString, QStringList>& found);
    static QString errorLine(const QMap<QString, QStringList>& found);
    static QString tooLongNoticeText(const QMap<QString, QStringList>& found);
    static QString tooLongErrorLine(const QMap<QString, QStringList>& found);
    // Main thread, at the end of a scan request: the line and the notice
    // when there is anything new.
    static void tell(QVAppDelegate& delegate);

private:
    struct Kind {
        QMap<QString, QStringList> found;
        QMap<QString, QStringList> told;
    };
    void add(Kind& kind, const QString& folderPath, const QStringList& names);
    QMap<QString, QStringList> takeNew(Kind& kind);

    std::mutex m_mutex;
    Kind m_undecodable;
    Kind m_tooLong;
};
