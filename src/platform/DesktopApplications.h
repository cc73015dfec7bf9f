#pragma once

#include "platform/DesktopApplication.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// Which applications of the desktop open which files: a snapshot of the
// desktop entries and the lists of default applications, taken from the
// folders the environment names when it is made.
//
// Desktop entries are the ".desktop" files below "applications" of each
// data folder ($XDG_DATA_HOME, then $XDG_DATA_DIRS), known by their desktop
// file id (the path below "applications" with "/" turned into "-"); an id
// found in an earlier folder hides the same id in later ones.
//
// The lists of default applications ("mimeapps.list", and for each desktop
// of $XDG_CURRENT_DESKTOP "<desktop>-mimeapps.list" before it) are read in
// this order: the config folders ($XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS),
// then the "applications" folder of each data folder. Between the lists of
// one data folder and those of the next come the entries of that folder
// that declare the type ("MimeType", read from its "mimeinfo.cache" where
// there is one). Earlier ones weigh more: "Added Associations" add an
// application, "Removed Associations" take it away from every later list
// and folder, and the first installed application of a type's "Default
// Applications" is its default; without one the default is the type's
// first associated application.
//
// Types come from QMimeDatabase; a type's aliases and parent types count as
// the type (the catch-all "application/octet-stream" only for itself).
// Entries are read once per snapshot. Make one where it is used; not shared
// between threads.
class DesktopApplications {
public:
    struct Folders {
        QStringList configDirs;
        QStringList dataDirs;
        // Lower-case desktop names of $XDG_CURRENT_DESKTOP, in its order.
        QStringList desktops;
        // $XDG_CONFIG_HOME (else ~/.config) then $XDG_CONFIG_DIRS (else
        // /etc/xdg); $XDG_DATA_HOME (else ~/.local/share) then
        // $XDG_DATA_DIRS (else /usr/local/share and /usr/share). Relative
        // folders are ignored.
        static Folders fromEnvironment();
    };

    // The desktop file id of this program's own entry.
    static constexpr const char* ownDesktopId = "larkspin.desktop";

    explicit DesktopApplications(Folders folders = Folders::fromEnvironment(), QString locale = QString());
    ~DesktopApplications();
    DesktopApplications(DesktopApplications&&) noexcept;
    DesktopApplications& operator=(DesktopApplications&&) noexcept;

    const Folders& folders() const { return m_folders; }
    // The lists of default applications that exist, in the order they weigh.
    QStringList mimeAppsLists() const;

    // The entry's file for a desktop file id, or empty.
    QString pathForId(const QString& id) const;
    std::optional<DesktopApplication> applicationForId(const QString& id) const;
    // An application at a path: a desktop entry (with its id when it is the
    // one of a data folder) or an executable.
    std::optional<DesktopApplication> applicationAtPath(const QString& path) const;
    // The application at `path` when another program can be handed files
    // there: it is one, it is not this program and it has a name.
    std::optional<DesktopApplication> otherApplicationAtPath(const QString& path) const;

    // The file's type by its name and contents.
    static QString mimeTypeForFile(const QString& path);
    // The type, its aliases and its parent types, in that order.
    static QStringList mimeTypeNames(const QString& mimeType);

    std::optional<DesktopApplication> defaultApplicationForMimeType(const QString& mimeType) const;
    // The applications that open the type, the default one first, each once.
    QList<DesktopApplication> applicationsForMimeType(const QString& mimeType) const;
    std::optional<DesktopApplication> defaultApplicationForFile(const QString& path) const;
    QList<DesktopApplication> applicationsForFile(const QString& path) const;

    // Whether the application is this program: its own entry, or one that
    // starts this program's executable, or the executable itself.
    static bool isThisProgram(const DesktopApplication& application);

private:
    struct Index;
    // The lists of default applications in `folder` that exist, the
    // desktop-specific ones first.
    QStringList listsOf(const QString& folder) const;
    // The installed application of an id (cached), or null.
    const DesktopApplication* installed(const QString& id) const;
    // The ids of the data folder's own entries that declare one of `names`.
    QStringList declaredIds(const QString& dataDir, const QStringList& names) const;
    // The associated ids of the type names, by weight.
    QStringList associatedIds(const QStringList& names) const;
    QString explicitDefaultId(const QStringList& names) const;
    Index& index() const;

    Folders m_folders;
    QString m_locale;
    mutable std::unique_ptr<Index> m_index;
};

} // namespace platform
