// Larkspin's entry: creates the application and its delegate, runs the
// start-up in order and then the main event loop.
#include "core/QVAppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    QApplication::setQuitOnLastWindowClosed(QVAppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    QVAppDelegate delegate;
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QVAppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &QVAppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
