#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>

class QVAppDelegate;

// The names a scan met that are not valid UTF-8 (old cameras' and archives'
// Latin-1 names): the program cannot open what they name, so those files
// stay out of the catalogue, and the user is told once. The passes add
// what they find on any thread; at the end of a scan request the main
// thread tells of the folders not told of before: one line on standard
// error and one notice naming the folders, how many files, and the names
// escaped.
class QVUndecodableNameReport {
public:
    static QVUndecodableNameReport& shared();

    // The escaped names of `folderPath` that are not UTF-8.
    void add(const QString& folderPath, const QStringList& names);
    // The folders and names found since the last call that were not
    // answered before (a folder whose names changed counts again).
    QMap<QString, QStringList> takeNew();
    void clear();

    // The notice's informative text and the standard-error line.
    static QString noticeText(const QMap<QString, QStringList>& found);
    static QString errorLine(const QMap<QString, QStringList>& found);
    // Main thread, at the end of a scan request: the line and the notice
    // when there is anything new.
    static void tell(QVAppDelegate& delegate);

private:
    std::mutex m_mutex;
    QMap<QString, QStringList> m_found;
    QMap<QString, QStringList> m_told;
};
