#include "scan/QVScanFolderListing.h"

#include "core/QVStringExt.h"
#include "platform/RawFileNames.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanSteps.h"
#include "scan/QVUndecodableNameReport.h"

#include <QDir>
#include <QFile>

#include <dirent.h>

using platform::FileAttributes;

QVScanFolderListing::Kind QVScanFolderListing::kindOf(const QString& path, std::optional<FileAttributes>* file,
                                                      const QVScanEnvironment& environment)
{
    std::optional<FileAttributes> own = FileAttributes::of(path, false);
    if (!own)
        return Kind::Other;
    if (own->isDirectory)
        return Kind::Folder;
    if (own->isSymbolicLink) {
        own = FileAttributes::of(path, true);
        if (own && !own->isDirectory && QVScanSteps::leadsOutOfRoots(environment, path))
            return Kind::Other;
        if (!own)
            return Kind::Other;
        if (own->isDirectory)
            return Kind::LinkToFolder;
    }
    if (!own->isRegularFile)
        return Kind::Other;
    *file = own;
    return Kind::File;
}

QString QVScanFolderListing::childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

QList<QVScanFolderListing::Entry> QVScanFolderListing::list(const QString& folderPath,
                                                            const QVScanEnvironment& environment,
                                                            const std::function<bool()>& cancelled,
                                                            bool* readable)
{
    if (readable) {
        DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
        *readable = dir != nullptr;
        if (dir)
            ::closedir(dir);
        if (!*readable)
            return {};
    }
    const QStringList names =
        QDir(folderPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<Entry> entries;
    entries.reserve(names.size());
    QStringList tooLong;
    for (const QString& name : names) {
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
