/*
 * Builds a value for one application, from a desktop entry or from an executable file, and starts
 * it with files. The builders check their input first and return none on any failure, so a value
 * that exists is complete. m_exec is set only for desktop entries, and its presence decides later
 * whether the command line is the expanded Exec or simply the path followed by the files. open()
 * starts what commandLines() yields, and both open() and startsExecutable() turn a program name
 * into a file through the same helper.
 */
#include "platform/DesktopApplication.h"

#include "platform/DesktopKeyFile.h"
#include "platform/Localized.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {

const QString kGroup = QStringLiteral("Desktop Entry");

// The file a program name stands for: an absolute path as it is, a bare
// name looked up in PATH; nothing else.
QString resolvedProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    // A relative name with a slash, such as "bin/editor", would depend on the current folder, so
    // it gives an empty result. "/usr/bin/editor" comes back unchanged if it is an executable
    // file, and only a bare "editor" reaches the PATH search.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

std::optional<DesktopApplication> DesktopApplication::fromDesktopFile(const QString& path, const QString& id,
                                                                      const QString& locale)
{
    const DesktopKeyFile file = DesktopKeyFile::load(path);
    if (!file.hasGroup(kGroup) || file.stringValue(kGroup, QStringLiteral("Type")) != QLatin1String("Application")
        || file.boolValue(kGroup, QStringLiteral("Hidden")))
        return std::nullopt;
    // TryExec only tests whether the program is there; it is never started. An entry without one
    // passes.
    const QString tryExec = file.stringValue(kGroup, QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && resolvedProgram(tryExec).isEmpty())
        return std::nullopt;
    // An empty command line is refused by parse() as well, so an entry that gets past here has a
    // program word.
    std::optional<DesktopExec> exec = DesktopExec::parse(file.stringValue(kGroup, QStringLiteral("Exec")));
    if (!exec)
        return std::nullopt;

    DesktopApplication application;
    application.m_path = path;
    application.m_id = id;
    application.m_name = file.localeStringValue(kGroup, QStringLiteral("Name"),
                                                locale.isEmpty() ? QLocale::system().name() : locale);
    application.m_iconName = file.stringValue(kGroup, QStringLiteral("Icon"));
    application.m_mimeTypes = file.listValue(kGroup, QStringLiteral("MimeType"));
    application.m_workingDirectory = file.stringValue(kGroup, QStringLiteral("Path"));
    application.m_noDisplay = file.boolValue(kGroup, QStringLiteral("NoDisplay"));
    // Setting m_exec is what makes isDesktopEntry() true.
    application.m_exec = std::move(exec);
    return application;
}

std::optional<DesktopApplication> DesktopApplication::fromExecutable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    DesktopApplication application;
    application.m_path = path;
    // Without a word-like extension ("editor.AppImage" is "editor"; a
    // version such as "editor-2.10" stays).
    const QString suffix = info.suffix();
    const bool wordSuffix = !suffix.isEmpty() && std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetter(); });
    // The base name loses the last extension only, so "editor.tar.gz" becomes "editor.tar". A name
    // such as ".editor" has the suffix "editor" and an empty base name; it keeps its full file
    // name so that the name is not empty.
    application.m_name = wordSuffix && info.completeBaseName().size() > 0 ? info.completeBaseName() : info.fileName();
    return application;
}

std::optional<DesktopApplication> DesktopApplication::atPath(const QString& path)
{
    // The form of the path decides alone: a ".desktop" file that is refused as an entry is not
    // tried again as an executable.
    if (path.endsWith(QLatin1String(".desktop")))
        return fromDesktopFile(path);
    return fromExecutable(path);
}

QIcon DesktopApplication::icon() const
{
    if (m_iconName.isEmpty())
        return {};
    if (QFileInfo(m_iconName).isAbsolute()) {
        // A QIcon made from a file name is not null merely because the file is missing or is no
        // image, so both are checked before it is handed out.
        const QIcon icon(m_iconName);
        return QFileInfo::exists(m_iconName) && !icon.availableSizes().isEmpty() ? icon : QIcon();
    }
    return QIcon::hasThemeIcon(m_iconName) ? QIcon::fromTheme(m_iconName) : QIcon();
}

QString DesktopApplication::program() const
{
    if (!m_exec)
        return m_path;
    // With no paths there is exactly one line. Its first word holds no field code, which parse()
    // ensures, so the program is the same whichever files are opened later.
    return commandLines({}).value(0).value(0);
}

QList<QStringList> DesktopApplication::commandLines(const QStringList& paths) const
{
    if (!m_exec)
        return {QStringList{m_path} + paths};
    // All three Context fields are strings, so their order here must follow the struct; a swap
    // would still compile.
    return m_exec->commandLines(paths, DesktopExec::Context{m_iconName, m_name, m_path});
}

bool DesktopApplication::open(const QStringList& paths, QString* error) const
{
    // An entry with %f and three paths gives three lines, hence three processes. They start in
    // turn, and a failure at the second leaves the first running, so false does not mean that
    // nothing was opened.
    const QList<QStringList> lines = commandLines(paths);
    for (const QStringList& line : lines) {
        const QString program = resolvedProgram(line.value(0));
        if (program.isEmpty()) {
            if (error)
                *error = localizedFormat(QStringLiteral("LaunchProgramNotFound"), line.value(0));
            return false;
        }
        QProcess process;
        process.setProgram(program);
        process.setArguments(line.mid(1));
        // Without a folder of its own the new process inherits the current one.
        if (!m_workingDirectory.isEmpty())
            process.setWorkingDirectory(m_workingDirectory);
        if (!process.startDetached()) {
            if (error)
                *error = process.errorString();
            return false;
        }
    }
    return true;
}

bool DesktopApplication::startsExecutable(const QString& executable) const
{
    const QString program = resolvedProgram(this->program());
    if (program.isEmpty() || executable.isEmpty())
        return false;
    // Canonical paths follow symbolic links, so "/usr/local/bin/editor" linked to
    // "/opt/editor/editor" matches the latter. The path is empty for a file that does not exist,
    // and two empty ones must not count as equal.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(executable).canonicalFilePath();
}

} // namespace platform
