#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Whether a path handed to the program to open (named on the command line,
// handed over by another start, dropped) can be opened, and if not, why:
// nothing is there, it cannot be read, or it is neither a folder nor a file
// (a device, a pipe, a socket). Any thread.
struct QVOpenPathCheck {
    enum Problem { None, Missing, Unreadable, NotFileOrFolder };

    // A path that cannot be opened and the reason shown for it.
    struct Refused {
        QString path;
        QString reason;
    };

    static Problem problemOfPath(const QString& path);
    // The reason of a problem as a phrase ("there is no file or folder
    // there"); empty for None.
    static QString reasonText(Problem problem);
    // The paths among `paths` that cannot be opened, in order; `good`
    // receives the others.
    static QList<Refused> refusedPaths(const QStringList& paths, QStringList* good = nullptr);
    // The alert naming them: its message and informative text.
    static QString alertMessage(const QList<Refused>& refused);
    static QString alertInformativeText(const QList<Refused>& refused);
    // The line of standard error naming one.
    static QString commandLineText(const Refused& refused);
};
