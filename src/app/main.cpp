// Larkspin's entry: creates the application and its delegate, runs the
// start-up in order and then the main event loop. Folders and image files
// named on the command line are opened as the file manager's "Open With"
// hands them over; when Larkspin already runs, they go to that instance
// and this one exits.
#include "app/QVAppComposition.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVSingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("larkspin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("larkspin")));
    QApplication::setQuitOnLastWindowClosed(QVAppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    const QStringList paths = pathArguments(QCoreApplication::arguments());
    if (QVSingleInstance::sendToRunningInstance(paths))
        return 0;
    QVSingleInstance instance;
    // An instance that started meanwhile listens first: hand it the paths.
    if (!instance.listen() && QVSingleInstance::sendToRunningInstance(paths))
        return 0;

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
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
