// Larkspin's entry: creates the application and its delegate, runs the
// start-up in order and then the main event loop. Folders and image files
// named on the command line are opened as the file manager's "Open With"
// hands them over; when Larkspin already runs, they go to that instance
// and this one exits. A path that cannot be opened is named on standard
// error (and in the window); a start whose paths all were such ends with
// status 1. SIGTERM, SIGINT and SIGHUP end the program as closing its
// window does, and during the start within a couple of seconds.
#include "app/QVAppComposition.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVOpenPathCheck.h"
#include "core/QVSingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

// The paths among the arguments (Qt has taken its own options out): every
// argument after "--", and before it every one that is not an option.
QStringList pathArguments(const QStringList& arguments)
{
    QStringList paths;
    bool onlyPaths = false;
    for (const QString& argument : arguments.mid(1)) {
        if (!onlyPaths && argument == QLatin1String("--"))
            onlyPaths = true;
        else if (onlyPaths || !argument.startsWith(QLatin1Char('-')))
            paths.append(argument);
    }
    return paths;
}

// Names the paths that cannot be opened on standard error; true when
// paths were given and none of them can be opened.
bool reportRefusedPaths(const QStringList& paths)
{
    const QList<QVOpenPathCheck::Refused> refused = QVOpenPathCheck::refusedPaths(paths);
    for (const QVOpenPathCheck::Refused& r : refused)
        std::fprintf(stderr, "%s\n", QVOpenPathCheck::commandLineText(r).toLocal8Bit().constData());
    std::fflush(stderr);
    return !paths.isEmpty() && refused.size() == paths.size();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("larkspin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("larkspin")));
    QApplication::setQuitOnLastWindowClosed(QVAppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // The end a desktop session or a terminal asks for is the one closing
    // the window takes: every window closes, then the event loop ends.
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &app, [&app] {
        QMetaObject::invokeMethod(&app, [] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
    });

    const QStringList paths = pathArguments(QCoreApplication::arguments());
    const int status = reportRefusedPaths(paths) ? 1 : 0;
    // A running instance takes every path, also those it cannot open: its
    // window names them.
    if (QVSingleInstance::sendToRunningInstance(paths))
        return status;
    QVSingleInstance instance;
    // An instance that started meanwhile listens first: hand it the paths.
    if (!instance.listen() && QVSingleInstance::sendToRunningInstance(paths))
        return status;

    QVAppDelegate delegate(QVAppComposition::services());
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QVAppDelegate::applicationWillTerminate);
    QObject::connect(&instance, &QVSingleInstance::pathsReceived, &delegate, [&](const QStringList& handed) {
        if (handed.isEmpty()) {
            // Started again without paths: the running window comes forward.
            if (QVAppDelegateMainWindow* mainWindow = delegate.mainWindow())
                mainWindow->showWindow();
            return;
        }
        delegate.application(&app, handed);
    });
    if (!paths.isEmpty())
        delegate.application(&app, paths);
    // A start asked to end shows no window: the event loop ends it.
    QTimer::singleShot(0, &delegate, [&delegate] {
        if (!platform::TerminationSignals::requested())
            delegate.applicationDidFinishLaunching();
    });
    termination.takeInEventLoop();
    const int ended = app.exec();
    return ended != 0 ? ended : status;
}
