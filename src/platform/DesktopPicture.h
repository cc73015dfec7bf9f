#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// The desktop picture of the main screen, set the way the running desktop
// keeps it: GNOME, Budgie and Cinnamon in their settings ("gsettings", the
// light and the dark picture), KDE Plasma through its shell's script call
// on the session bus, XFCE in its settings channel ("xfconf-query"). Every
// program is started directly with an argument list, never through a
// shell, and found on PATH. Main thread only (the calls wait for the
// programs, at most a few seconds each).
class DesktopPicture {
public:
    enum class Desktop { Other, Gnome, Cinnamon, Plasma, Xfce };

    // The desktop named by XDG_CURRENT_DESKTOP (a list separated by ":",
    // ignoring case), else by DESKTOP_SESSION.
    static Desktop currentDesktop();
    static Desktop desktopNamed(const QString& names);

    struct Command {
        QString program;
        QStringList arguments;
        // A command whose failure is no failure of the whole (a key that
        // older versions of the desktop lack).
        bool optional = false;
    };
    // The commands that set the picture on the desktops kept by gsettings.
    static QList<Command> gsettingsCommands(Desktop desktop, const QString& path);
    // The commands that set the picture on XFCE, given the properties the
    // channel lists: every main-screen backdrop's "last-image" (one made for
    // the first monitor when none is listed).
    static QList<Command> xfceCommands(const QString& path, const QStringList& listedProperties);
    // The shell script that sets the picture of the main screen's desktops.
    static QString plasmaScript(const QString& path);

    // Sets the picture of the file at `path` on the current desktop. On
    // failure (another desktop, a missing program, a refusal) answers false
    // and a text for the user in `error`.
    static bool setDesktopImage(const QString& path, QString* error);
    static bool setDesktopImage(const QString& path, Desktop desktop, QString* error);

    // How long one program may take.
    static constexpr int timeoutMs = 10000;
};

} // namespace platform
