/*
 * Finds the applications for a file or MIME type by weighing association lists against what the
 * installed desktop entries declare. A type is first widened to all its names; explicitDefaultId()
 * then looks for a stated default, associatedIds() collects the other candidates, and installed()
 * turns ids into applications. These steps share one Index, built at first use and filled further
 * by const methods, so even const calls change state. Priority is carried by order alone, of
 * folders, lists and names, and the first find is kept throughout.
 */
#include "platform/DesktopApplications.h"

#include "platform/DesktopKeyFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <functional>

namespace platform {

namespace {

const QString kDefaults = QStringLiteral("Default Applications");
const QString kAdded = QStringLiteral("Added Associations");
const QString kRemoved = QStringLiteral("Removed Associations");
const QString kCache = QStringLiteral("MIME Cache");
const QString kCatchAll = QStringLiteral("application/octet-stream");

// The fallback applies only when no absolute folder is left: "share:/opt/share/" gives just
// "/opt/share", while "share" alone gives the fallback.
QStringList absoluteFolders(const QByteArray& variable, const QStringList& fallback)
{
    const QString value = qEnvironmentVariable(variable.constData());
    QStringList folders;
    for (const QString& folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    return folders.isEmpty() ? fallback : folders;
}

QString homeFolder(const QByteArray& variable, const QString& belowHome)
{
    const QString value = qEnvironmentVariable(variable.constData());
    // An unset variable reads as an empty string, which is not absolute, and so takes the default
    // below the home folder too.
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + belowHome);
}

// Keeps the first position of an entry. Since lists are filled from the weightiest source down, a
// later mention cannot change the rank.
void appendOnce(QStringList& list, const QString& entry)
{
    if (!list.contains(entry))
        list.append(entry);
}

} // namespace

// The first three tables are filled together by index() and stay fixed afterwards; the last two
// grow as entries and lists are asked for.
struct DesktopApplications::Index {
    QHash<QString, QString> pathById;
    QHash<QString, QString> dataDirById;
    QHash<QString, QStringList> idsByDataDir;
    // An empty optional records that an id is unknown or its entry was refused, so the file is not
    // read again.
    QHash<QString, std::optional<DesktopApplication>> applications;
    QHash<QString, DesktopKeyFile> keyFiles;

    // The reference points into the hash. Use it before the next call with another path, since an
    // insertion may move the elements.
    const DesktopKeyFile& keyFile(const QString& path)
    {
        auto found = keyFiles.find(path);
        if (found == keyFiles.end())
            found = keyFiles.insert(path, DesktopKeyFile::load(path));
        return *found;
    }
};

DesktopApplications::Folders DesktopApplications::Folders::fromEnvironment()
{
    Folders folders;
    folders.configDirs = QStringList{homeFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))}
        + absoluteFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    folders.dataDirs = QStringList{homeFolder("XDG_DATA_HOME", QStringLiteral(".local/share"))}
        + absoluteFolders("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    // Desktop-specific lists have lower-case file names: "Ubuntu:GNOME" becomes "ubuntu" and
    // "gnome", which leads to "gnome-mimeapps.list".
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        appendOnce(folders.desktops, desktop.toLower());
    return folders;
}

DesktopApplications::DesktopApplications(Folders folders, QString locale)
    : m_folders(std::move(folders)), m_locale(std::move(locale))
{
}

// The destructor and the moves are defined here because unique_ptr needs the complete Index to
// delete it, and the header only declares that type.
DesktopApplications::~DesktopApplications() = default;
DesktopApplications::DesktopApplications(DesktopApplications&&) noexcept = default;
DesktopApplications& DesktopApplications::operator=(DesktopApplications&&) noexcept = default;

DesktopApplications::Index& DesktopApplications::index() const
{
    if (m_index)
        return *m_index;
    m_index = std::make_unique<Index>();
    for (const QString& dataDir : m_folders.dataDirs) {
        const QString root = dataDir + QStringLiteral("/applications");
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList ids;
        while (it.hasNext()) {
            const QString path = it.next();
            // The extra 1 skips the slash after the root:
            // "/usr/share/applications/kde/editor.desktop" leaves "kde/editor.desktop", which
            // becomes the id "kde-editor.desktop".
            QString id = path.mid(root.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // The entry's content is not looked at here. An entry marked Hidden in the user's
            // folder therefore still claims its id, and installed() then finds nothing for it,
            // which is how a user can switch off a system-wide entry.
            if (m_index->pathById.contains(id))
                continue;
            m_index->pathById.insert(id, path);
            m_index->dataDirById.insert(id, dataDir);
            ids.append(id);
        }
        // The directory iterator promises no order; sorting makes the candidates of declaredIds()
        // come out the same on each run.
        ids.sort();
        m_index->idsByDataDir.insert(dataDir, ids);
    }
    return *m_index;
}

QStringList DesktopApplications::listsOf(const QString& folder) const
{
    QStringList lists;
    for (const QString& desktop : m_folders.desktops)
        appendOnce(lists, folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
    appendOnce(lists, folder + QStringLiteral("/mimeapps.list"));
    QStringList existing;
    for (const QString& list : lists)
        if (QFileInfo(list).isFile())
            existing.append(list);
    return existing;
}

QStringList DesktopApplications::mimeAppsLists() const
{
    QStringList lists;
    for (const QString& folder : m_folders.configDirs)
        lists += listsOf(folder);
    for (const QString& folder : m_folders.dataDirs)
        lists += listsOf(folder + QStringLiteral("/applications"));
    return lists;
}

// The path may belong to an entry that applicationForId() refuses, since the index knows files by
// name only.
QString DesktopApplications::pathForId(const QString& id) const { return index().pathById.value(id); }

// Reads the entry at the first request and keeps the outcome. The pointer aims into the cache and
// may dangle after a later call inserts another id, so callers read or copy the application at
// once.
const DesktopApplication* DesktopApplications::installed(const QString& id) const
{
    Index& idx = index();
    auto found = idx.applications.find(id);
    if (found == idx.applications.end()) {
        const QString path = idx.pathById.value(id);
        found = idx.applications.insert(
            id, path.isEmpty() ? std::nullopt : DesktopApplication::fromDesktopFile(path, id, m_locale));
    }
    return found->has_value() ? &**found : nullptr;
}

std::optional<DesktopApplication> DesktopApplications::applicationForId(const QString& id) const
{
    const DesktopApplication* application = installed(id);
    return application ? std::optional<DesktopApplication>(*application) : std::nullopt;
}

std::optional<DesktopApplication> DesktopApplications::applicationAtPath(const QString& path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // An entry of a data folder keeps its id.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const Index& idx = index();
    // Comparing canonical paths as well lets a symbolic link to an installed entry find that
    // entry's id. A match is final: if the installed entry is refused, the result is none and the
    // file is not tried in another way.
    for (auto it = idx.pathById.constBegin(); it != idx.pathById.constEnd(); ++it)
        if (it.value() == path || (!canonical.isEmpty() && QFileInfo(it.value()).canonicalFilePath() == canonical))
            return applicationForId(it.key());
    // An entry outside the data folders has no id. It is read here rather than through atPath() so
    // that the name follows m_locale.
    if (path.endsWith(QLatin1String(".desktop")))
        return DesktopApplication::fromDesktopFile(path, QString(), m_locale);
    return DesktopApplication::fromExecutable(path);
}

std::optional<DesktopApplication> DesktopApplications::otherApplicationAtPath(const QString& path) const
{
    std::optional<DesktopApplication> application = applicationAtPath(path);
    if (!application || isThisProgram(*application) || application->name().isEmpty())
        return std::nullopt;
    return application;
}

QString DesktopApplications::mimeTypeForFile(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(path).name();
}

QStringList DesktopApplications::mimeTypeNames(const QString& mimeType)
{
    // The name asked for stays first even if the database does not know it, so associations for an
    // unregistered type can still be found.
    QStringList names{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid()) {
        appendOnce(names, type.name());
        for (const QString& alias : type.aliases())
            appendOnce(names, alias);
        // Parents let an editor for "text/plain" open "text/x-csrc". The catch-all is left out
        // because it would bring in the applications for arbitrary binary data; asked for
        // directly, it is still there as the first name.
        for (const QString& parent : type.allAncestors())
            if (parent != kCatchAll)
                appendOnce(names, parent);
    }
    return names;
}

QStringList DesktopApplications::declaredIds(const QString& dataDir, const QStringList& names) const
{
    Index& idx = index();
    QStringList ids;
    const DesktopKeyFile& cache = idx.keyFile(dataDir + QStringLiteral("/applications/mimeinfo.cache"));
    // A cache with its group answers alone, even when it lists nothing for these names; the
    // entries are then not searched. Ids come in the order of the type names here, but in
    // alphabetical order from the search below.
    if (cache.hasGroup(kCache)) {
        for (const QString& name : names)
            for (const QString& id : cache.listValue(kCache, name))
                // Only entries of this folder that no earlier folder hides.
                if (idx.dataDirById.value(id) == dataDir)
                    appendOnce(ids, id);
        return ids;
    }
    // Without a cache each entry of the folder has to be read once; installed() keeps them for
    // later queries.
    for (const QString& id : idx.idsByDataDir.value(dataDir)) {
        const DesktopApplication* application = installed(id);
        if (!application)
            continue;
        for (const QString& name : names)
            if (application->mimeTypes().contains(name)) {
                appendOnce(ids, id);
                break;
            }
    }
    return ids;
}

QStringList DesktopApplications::associatedIds(const QStringList& names) const
{
    Index& idx = index();
    QStringList ids;
    QSet<QString> removed;
    // Ids of entries that are gone or refused are dropped here, so the result holds only ids that
    // installed() can resolve.
    auto add = [&](const QStringList& candidates) {
        for (const QString& id : candidates)
            if (!removed.contains(id) && installed(id))
                appendOnce(ids, id);
    };
    auto readList = [&](const QString& path) {
        const DesktopKeyFile& list = idx.keyFile(path);
        // Additions are taken before this list's own removals are noted, so a list cannot cancel
        // what it adds itself. If the user's list adds a.desktop and removes b.desktop, and a data
        // folder declares both, only a.desktop remains. A removal under one name counts for all
        // the names of the query.
        for (const QString& name : names)
            add(list.listValue(kAdded, name));
        for (const QString& name : names)
            for (const QString& id : list.listValue(kRemoved, name))
                removed.insert(id);
    };
    for (const QString& folder : m_folders.configDirs)
        for (const QString& path : listsOf(folder))
            readList(path);
    // A data folder's lists are read before its declared entries, so that their removals already
    // apply to those entries.
    for (const QString& dataDir : m_folders.dataDirs) {
        for (const QString& path : listsOf(dataDir + QStringLiteral("/applications")))
            readList(path);
        add(declaredIds(dataDir, names));
    }
    return ids;
}

QString DesktopApplications::explicitDefaultId(const QStringList& names) const
{
    Index& idx = index();
    const QStringList lists = mimeAppsLists();
    // Names form the outer loop, so a closer type beats a weightier list: a default for
    // "text/x-csrc" in the last list wins over one for "text/plain" in the first. Ids that are not
    // installed are passed over, and the search goes on.
    for (const QString& name : names)
        for (const QString& path : lists)
            for (const QString& id : idx.keyFile(path).listValue(kDefaults, name))
                if (installed(id))
                    return id;
    return {};
}

std::optional<DesktopApplication> DesktopApplications::defaultApplicationForMimeType(const QString& mimeType) const
{
    if (mimeType.isEmpty())
        return std::nullopt;
    const QStringList names = mimeTypeNames(mimeType);
    QString id = explicitDefaultId(names);
    // The wider search runs only without a stated default; value(0) gives an empty id when it
    // finds nothing.
    if (id.isEmpty())
        id = associatedIds(names).value(0);
    return id.isEmpty() ? std::nullopt : applicationForId(id);
}

QList<DesktopApplication> DesktopApplications::applicationsForMimeType(const QString& mimeType) const
{
    if (mimeType.isEmpty())
        return {};
    const QStringList names = mimeTypeNames(mimeType);
    QStringList ids = associatedIds(names);
    // The stated default may be missing from the associated ids, or even be removed by a list,
    // because explicitDefaultId() does not look at removals. Taking it out and putting it in front
    // covers each case without a duplicate.
    if (const QString chosen = explicitDefaultId(names); !chosen.isEmpty()) {
        ids.removeAll(chosen);
        ids.prepend(chosen);
    }
    QList<DesktopApplication> applications;
    for (const QString& id : ids)
        if (const DesktopApplication* application = installed(id))
            applications.append(*application);
    return applications;
}

std::optional<DesktopApplication> DesktopApplications::defaultApplicationForFile(const QString& path) const
{
    return defaultApplicationForMimeType(mimeTypeForFile(path));
}

QList<DesktopApplication> DesktopApplications::applicationsForFile(const QString& path) const
{
    return applicationsForMimeType(mimeTypeForFile(path));
}

bool DesktopApplications::isThisProgram(const DesktopApplication& application)
{
    // The id settles it without touching files. An entry with another id, or with none, is still
    // recognised below by the program it starts.
    if (application.id() == QLatin1String(ownDesktopId))
        return true;
    const QString executable = QCoreApplication::applicationFilePath();
    if (!application.isDesktopEntry())
        return QFileInfo(application.path()).canonicalFilePath() == QFileInfo(executable).canonicalFilePath();
    return application.startsExecutable(executable);
}

} // namespace platform
