/*
 * Turns a folder's names into classified entries and decides which of them are photos. The listing
 * classifies each path as it goes and reports unusable names at the end; the photo test takes such
 * an entry, tries its name first and asks a reader only when the name does not settle it. Readers'
 * answers sit in one table shared by all threads under its own mutex.
 */
#include "scan/QVScanFolderListing.h"

#include "core/QVStringExt.h"
#include "platform/RawFileNames.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanSteps.h"
#include "scan/QVUndecodableNameReport.h"

#include "scan/QVExifToolWriteRecord.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <dirent.h>

#include <mutex>

using platform::FileAttributes;

QVScanFolderListing::Kind QVScanFolderListing::kindOf(const QString& path, std::optional<FileAttributes>* file,
                                                      const QVScanEnvironment& environment)
{
    // The first look does not follow a link, so that a link can be told from its target.
    std::optional<FileAttributes> own = FileAttributes::of(path, false);
    if (!own)
        return Kind::Other;
    if (own->isDirectory)
        return Kind::Folder;
    if (own->isSymbolicLink) {
        own = FileAttributes::of(path, true);
        // Only links to something other than a folder are held to the root folders here; a link to
        // a folder becomes LinkToFolder wherever it leads.
        if (own && !own->isDirectory && QVScanSteps::leadsOutOfRoots(environment, path))
            return Kind::Other;
        if (!own)
            return Kind::Other;
        if (own->isDirectory)
            return Kind::LinkToFolder;
    }
    // For a link these are the target's attributes by now, so a link to a pipe is also Other.
    if (!own->isRegularFile)
        return Kind::Other;
    *file = own;
    return Kind::File;
}

QString QVScanFolderListing::childPath(const QString& folderPath, const QString& name)
{
    // The test keeps "/" and "a" from becoming "//a"; "/p" and "a" give "/p/a".
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

QList<QVScanFolderListing::Entry> QVScanFolderListing::list(const QString& folderPath,
                                                            const QVScanEnvironment& environment,
                                                            const std::function<bool()>& cancelled,
                                                            bool* readable)
{
    if (readable) {
        // QDir gives an empty list both for an empty folder and for one it cannot read, so opening
        // the folder tells them apart.
        DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
        *readable = dir != nullptr;
        if (dir)
            ::closedir(dir);
        if (!*readable)
            return {};
    }
    // The System flag brings in pipes, devices and broken links, which end as Other.
    const QStringList names =
        QDir(folderPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<Entry> entries;
    entries.reserve(names.size());
    QStringList tooLong;
    for (const QString& name : names) {
        // A cancelled listing is returned incomplete, so a missing name then proves nothing.
        if (cancelled())
            break;
        Entry entry{name, childPath(folderPath, name)};
        entry.kind = kindOf(entry.path, &entry.file, environment);
        if (entry.kind == Kind::Other && QVUndecodableNameReport::isTooLongToOpen(entry.path))
            tooLong.append(name);
        entries.append(std::move(entry));
    }
    // The listing leaves out names that are not UTF-8 (they cannot be
    // opened by their text); the folder's raw names tell which they were.
    if (!cancelled()) {
        QVUndecodableNameReport::shared().add(folderPath, platform::RawFileNames::undecodableNamesIn(folderPath));
        QVUndecodableNameReport::shared().addTooLong(folderPath, tooLong);
    }
    return entries;
}

bool QVScanFolderListing::isImageName(const QVScanEnvironment& environment, const QString& name)
{
    const QString extension = QVStringExt::pathExtension(name);
    return !extension.isEmpty() && environment.imageImporterManager
        && environment.imageImporterManager->imageImporterClassForImageUTI(QVStringExt::extentionToUTI(extension));
}

bool QVScanFolderListing::isPhotoFile(const QVScanEnvironment& environment, const Entry& entry)
{
    if (entry.kind != Kind::File || !entry.file || QVExifToolWriteRecord::isTemporaryFile(entry.path))
        return false;
    if (isImageName(environment, entry.name))
        return true;
    if (!environment.imageImporterManager)
        return false;
    // A reader is asked once for a file as it is: its look keys the answer.
    const platform::FileAttributes& file = *entry.file;
    // A changed size or modification time makes a new key, so the reader is asked again. The path
    // is filled in last because a "%1" inside it would be replaced by a later argument.
    const QString key = QStringLiteral("%1:%2:%3:%4:%5")
                            .arg(file.device)
                            .arg(file.inode)
                            .arg(file.size)
                            .arg(file.modificationTimeNs)
                            .arg(entry.path);
    static std::mutex mutex;
    static QHash<QString, bool> answers;
    {
        // The lock is let go before the reader runs, so a slow file does not hold up other
        // threads; two of them may then ask about the same file.
        const std::lock_guard lock(mutex);
        if (const auto known = answers.constFind(key); known != answers.cend())
            return *known;
    }
    const bool photo = environment.imageImporterManager->imageImporterForImageURL(entry.path) != nullptr;
    const std::lock_guard lock(mutex);
    // Bounds the table: at 100001 answers it is emptied and the new one is stored alone.
    if (answers.size() > 100000)
        answers.clear();
    answers.insert(key, photo);
    return photo;
}
