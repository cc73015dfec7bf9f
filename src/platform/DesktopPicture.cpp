/*
 * Sets the desktop picture by working out which desktop is running and handing the file to that
 * desktop's own settings tool or script interface. The functions that build commands and the
 * script only compose text and argument lists; running them is left to run, runAll and the session
 * bus call in setDesktopImage. Paths are quoted for the language that will read them: a GVariant
 * literal for gsettings, a JavaScript literal for Plasma, and the bare path for XFCE. The calls
 * block, and a failure travels back as a localised text through the optional error pointer.
 */
#include "platform/DesktopPicture.h"

#include "platform/Localized.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

// The file's URL, every character outside the unreserved set encoded.
QString fileUri(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

// A text as a GVariant string literal, which gsettings parses.
QString gvariantString(const QString& text)
{
    QString quoted = text;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the literal. The name "it's"
    // becomes 'it\'s'.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A text as a JavaScript string literal (JSON's form).
QString scriptString(const QString& text)
{
    // The text is serialised as an array of one element, and the enclosing brackets are then cut
    // off: ["a"] leaves "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

struct Run {
    bool ok = false;
    QString output;
    QString error;
};

// Runs one program to its end and collects what it printed. The result is ok only after a normal
// exit with status 0; otherwise error holds a text for the user.
Run run(const QString& program, const QStringList& arguments)
{
    Run result;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        result.error = localizedFormat(QStringLiteral("ProgramNotInstalled"), program);
        return result;
    }
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    // False both when the program could not be started and when it ran out of time. The kill
    // covers the second case, and the short wait after it lets the process end before the QProcess
    // is destroyed.
    if (!process.waitForFinished(DesktopPicture::timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.error = localizedFormat(QStringLiteral("DesktopPictureProgramFailed"), program,
                                       process.errorString());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The program's own words are preferred as the reason; a silent failure is reported by its
        // exit status.
        QString reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (reason.isEmpty())
            reason = QStringLiteral("exit status %1").arg(process.exitCode());
        result.error = localizedFormat(QStringLiteral("DesktopPictureProgramFailed"), program, reason);
        return result;
    }
    result.ok = true;
    return result;
}

// Runs the commands in order and stops at the first required one that fails. Those already run are
// not undone, a failed optional command is passed over, and an empty list succeeds.
bool runAll(const QList<DesktopPicture::Command>& commands, QString* error)
{
    for (const DesktopPicture::Command& command : commands) {
        const Run result = run(command.program, command.arguments);
        if (!result.ok && !command.optional) {
            if (error)
                *error = result.error;
            return false;
        }
    }
    return true;
}

} // namespace

DesktopPicture::Desktop DesktopPicture::currentDesktop()
{
    const Desktop desktop = desktopNamed(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // The session name is consulted when the first variable is unset or names no desktop known
    // here.
    return desktop != Desktop::Other ? desktop : desktopNamed(qEnvironmentVariable("DESKTOP_SESSION"));
}

DesktopPicture::Desktop DesktopPicture::desktopNamed(const QString& names)
{
    // Whole list entries are compared, in lower case, which is why "gnome-classic" needs a test of
    // its own beside "gnome". The order of the tests decides, not the order of the list:
    // "X-Cinnamon:GNOME" is Cinnamon, and "ubuntu:GNOME" is Gnome.
    const QStringList list = names.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto has = [&list](const char* name) { return list.contains(QLatin1String(name)); };
    if (has("x-cinnamon") || has("cinnamon"))
        return Desktop::Cinnamon;
    if (has("kde") || has("plasma"))
        return Desktop::Plasma;
    if (has("xfce"))
        return Desktop::Xfce;
    if (has("gnome") || has("budgie") || has("unity") || has("gnome-classic") || has("ubuntu"))
        return Desktop::Gnome;
    return Desktop::Other;
}

QList<DesktopPicture::Command> DesktopPicture::gsettingsCommands(Desktop desktop, const QString& path)
{
    const QString schema = desktop == Desktop::Cinnamon ? QStringLiteral("org.cinnamon.desktop.background")
                                                        : QStringLiteral("org.gnome.desktop.background");
    // Quoted because gsettings parses its value argument as GVariant text; no shell is involved
    // that would strip the quotes.
    const QString value = gvariantString(fileUri(path));
    const QString gsettings = QStringLiteral("gsettings");
    return {
        {gsettings, {QStringLiteral("set"), schema, QStringLiteral("picture-uri"), value}, false},
        // The dark style's picture (GNOME 42 and later).
        {gsettings, {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), value}, true},
    };
}

QList<DesktopPicture::Command> DesktopPicture::xfceCommands(const QString& path, const QStringList& listedProperties)
{
    // Matches each monitor and workspace of screen0, such as
    // "/backdrop/screen0/monitorHDMI-1/workspace0/last-image", and leaves the other backdrop
    // properties alone.
    static const QRegularExpression mainScreenImage(QStringLiteral("^/backdrop/screen0/monitor[^/]+/workspace[0-9]+/last-image$"));
    const QString program = QStringLiteral("xfconf-query");
    const QStringList channel{QStringLiteral("-c"), QStringLiteral("xfce4-desktop")};
    QList<Command> commands;
    for (const QString& property : listedProperties)
        if (mainScreenImage.match(property.trimmed()).hasMatch())
            commands.append({program, channel + QStringList{QStringLiteral("-p"), property.trimmed(),
                                                            QStringLiteral("-s"), path}});
    // With nothing to overwrite, the property has to be created, which is what "-n" with an
    // explicit type asks of xfconf-query.
    if (commands.isEmpty())
        commands.append({program, channel + QStringList{QStringLiteral("-p"),
                                                        QStringLiteral("/backdrop/screen0/monitor0/workspace0/last-image"),
                                                        QStringLiteral("-n"), QStringLiteral("-t"),
                                                        QStringLiteral("string"), QStringLiteral("-s"), path}});
    return commands;
}

QString DesktopPicture::plasmaScript(const QString& path)
{
    // Only the desktops of screen 0 are changed. The plugin is chosen before its configuration
    // group is selected, and the image is written into that group. The address is inserted by a
    // single arg call because it may contain sequences such as "%20": a further arg call would
    // take those for place markers.
    return QStringLiteral("var uri = %1;\n"
                          "var all = desktops();\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "    if (d.screen !== 0)\n"
                          "        continue;\n"
                          "    d.wallpaperPlugin = \"org.kde.image\";\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                          "    d.writeConfig(\"Image\", uri);\n"
                          "}\n")
        .arg(scriptString(fileUri(path)));
}

bool DesktopPicture::setDesktopImage(const QString& path, QString* error)
{
    return setDesktopImage(path, currentDesktop(), error);
}

bool DesktopPicture::setDesktopImage(const QString& path, Desktop desktop, QString* error)
{
    // Each supported desktop returns from its own case, so the code after the switch is reached
    // only for an unsupported one.
    switch (desktop) {
    case Desktop::Gnome:
    case Desktop::Cinnamon:
        return runAll(gsettingsCommands(desktop, path), error);
    case Desktop::Xfce: {
        // XFCE keeps one property per monitor and workspace, so the existing ones are listed
        // first. If the listing fails, nothing is changed.
        const Run listed = run(QStringLiteral("xfconf-query"),
                               {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")});
        if (!listed.ok) {
            if (error)
                *error = listed.error;
            return false;
        }
        return runAll(xfceCommands(path, listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)), error);
    }
    case Desktop::Plasma: {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"), QStringLiteral("org.kde.PlasmaShell"),
            QStringLiteral("evaluateScript"));
        call << plasmaScript(path);
        // Blocks for the answer at most as long as one program may take; anything but a normal
        // reply, a timeout included, counts as a failure.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        if (error)
            *error = localizedFormat(QStringLiteral("DesktopPictureProgramFailed"), QStringLiteral("plasmashell"),
                                     reply.errorMessage());
        return false;
    }
    case Desktop::Other:
        break;
    }
    if (error)
        *error = localized("DesktopPictureNotSupported");
    return false;
}

} // namespace platform
