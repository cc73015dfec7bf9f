/*
 * Hands out a snapshot of the program's services by trying an override, then an installed source,
 * then a bare default, with both settable slots held in guarded function-local statics that are
 * created on first use.
 */
#include "scan/QVScanEnvironment.h"

#include "platform/Guarded.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterManager.h"

namespace {

platform::Guarded<QVScanEnvironment::Source>& source()
{
    static platform::Guarded<QVScanEnvironment::Source> value;
    return value;
}

platform::Guarded<std::optional<QVScanEnvironment>>& override()
{
    static platform::Guarded<std::optional<QVScanEnvironment>> value;
    return value;
}

} // namespace

QVScanEnvironment QVScanEnvironment::current()
{
    if (std::optional<QVScanEnvironment> environment = override().get())
        return *environment;
    // The source runs anew on each call, so two snapshots can differ; an operation that needs one
    // consistent view should keep the one it took.
    if (const Source installed = source().get())
        return installed();
    QVScanEnvironment environment;
    environment.imageImporterManager = QVImageImporterManager::sharedManager();
    environment.exifToolManager = QVExifToolManager::sharedManager();
    return environment;
}

void QVScanEnvironment::setSource(Source value) { source().set(std::move(value)); }

void QVScanEnvironment::setOverride(std::optional<QVScanEnvironment> environment)
{
    override().set(std::move(environment));
}

bool QVScanEnvironment::isReadableFileExt(const QString& extension) const
{
    return exifToolManager && exifToolManager->isReadableFileExt(extension);
}
