#pragma once

#include "platform/DesktopExec.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// One application of the desktop: a desktop entry (a ".desktop" file of
// type Application with a command line we can read) or a plain executable
// file. It carries its path, its desktop file id (entries found in the
// data folders), its name, its icon and the types it declares; it opens
// files by starting its program directly with the expanded arguments
// (QProcess::startDetached, never a shell). Value type, any thread except
// icon() (main thread).
class DesktopApplication {
public:
    // The entry at `path`, or none when it is not a usable application: not
    // readable, no "Desktop Entry" group, another type, hidden, a TryExec
    // that is not there, no command line or one DesktopExec refuses. `id`
    // is its desktop file id when it was found in a data folder. `locale`
    // (such as "de_AT") picks the name; the system's when empty.
    static std::optional<DesktopApplication> fromDesktopFile(const QString& path, const QString& id = QString(),
                                                             const QString& locale = QString());
    // An executable regular file, named by its file name without a
    // word-like extension.
    static std::optional<DesktopApplication> fromExecutable(const QString& path);
    // Either, by the path's form: a ".desktop" file is read as an entry.
    static std::optional<DesktopApplication> atPath(const QString& path);

    QString path() const { return m_path; }
    QString id() const { return m_id; }
    bool isDesktopEntry() const { return m_exec.has_value(); }
    // The entry's Name (in the locale), or the executable's name.
    QString name() const { return m_name; }
    // The entry's Icon: a theme name or an absolute path; empty for none.
    QString iconName() const { return m_iconName; }
    // The icon from the theme or the file; null when neither has it.
    QIcon icon() const;
    QStringList mimeTypes() const { return m_mimeTypes; }
    bool noDisplay() const { return m_noDisplay; }
    // The program the command line starts, as written ("" for none).
    QString program() const;
    // The entry's working folder ("Path"), empty for none.
    QString workingDirectory() const { return m_workingDirectory; }

    // The program and arguments for opening `paths`: the expanded command
    // line(s) of an entry, or the executable with the paths.
    QList<QStringList> commandLines(const QStringList& paths) const;
    // Starts them, each detached; a program that is not found (relative
    // names are looked up in PATH) or cannot start ends it with a failure,
    // whose reason goes to `error`.
    bool open(const QStringList& paths, QString* error = nullptr) const;

    // Whether the program this application starts is `executable`, by
    // their resolved files.
    bool startsExecutable(const QString& executable) const;

private:
    QString m_path;
    QString m_id;
    QString m_name;
    QString m_iconName;
    QStringList m_mimeTypes;
    QString m_workingDirectory;
    bool m_noDisplay = false;
    std::optional<DesktopExec> m_exec;
};

} // namespace platform
