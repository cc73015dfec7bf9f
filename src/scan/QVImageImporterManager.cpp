/*
 * Finds the reader for a file: the file's type is read, the classes are tried in registry order,
 * and the first whose type list fits makes the reader. The static wrappers call a given reader
 * and, when it yields nothing, go through retryAfterCoordination, which waits for the file to open
 * and asks a new reader from the shared registry. The entries and their type lists sit behind
 * m_mutex; the shared registry and the retry's wait function are process-wide.
 */
#include "scan/QVImageImporterManager.h"

#include "core/QVStringExt.h"
#include "platform/Guarded.h"
#include "platform/ImageSource.h"
#include "scan/QVAIImageImporter.h"
#include "scan/QVEPSImageImporter.h"
#include "scan/QVExifToolWriteRecord.h"
#include "scan/QVImageImporter.h"
#include "scan/QVImageImporterDrawing.h"
#include "scan/QVImageImporterProtocol.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

platform::Guarded<std::shared_ptr<QVImageImporterManager>> g_sharedManager;
platform::Guarded<QVImageImporterManager::RetryWait> g_retryWait;

// Blocks the calling thread. The function is held in a local, so a setRetryWait meanwhile does not
// disturb a wait under way.
void retryWait(int milliseconds)
{
    if (const QVImageImporterManager::RetryWait wait = g_retryWait.get())
        wait(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The second try of a wrapped call: up to retryAttempts times, while the
// callback does not ask to stop, wait and open the file with a shared lock;
// once that succeeds, `call` on a new reader for the file answers (none
// when no reader can be made). Otherwise `first` stands. A first call that
// ran into a time bound (the count of the calling thread's timed-out calls
// moved past `bounds`) is not tried again: the file would only overrun
// once more.
template <class Result, class Call>
Result retryAfterCoordination(const QVImageImporterManager::Importer& importer, Result first, quint64 bounds,
                              const QVImporterProgressBlock& progressBlock, Call call)
{
    const QString path = importer->imagePath();
    if (path.isEmpty() || platform::ImageSource::timedOutCallCount() != bounds)
        return first;
    // At worst this waits 4 x 500 ms, two seconds in all, before giving up.
    for (int attempt = 0; attempt < QVImageImporterManager::retryAttempts; ++attempt) {
        if (isStopRequested(progressBlock))
            return first;
        retryWait(QVImageImporterManager::retryDelayMs);
        // Asked a second time because a stop may have come during the wait.
        if (isStopRequested(progressBlock))
            return first;
        if (QVImageImporterManager::openWithSharedLock(path)) {
            // The lock is already released here: it only showed that the file can be had. This is
            // the one further try, whatever it yields. Without a reader the answer is an empty
            // Result and not `first`, so properties lacking a pixel size are dropped.
            const auto fresh = QVImageImporterManager::sharedManager()->imageImporterForImageURL(path);
            return fresh ? call(*fresh) : Result();
        }
    }
    return first;
}

// Tests for the keys and not their values: one of the two is enough, and a stored 0 counts too.
bool hasPixelSize(const QVariantMap& properties)
{
    return properties.contains(QStringLiteral("PixelWidth")) || properties.contains(QStringLiteral("PixelHeight"));
}

} // namespace

QVImageImporterManager::QVImageImporterManager()
    : QVImageImporterManager(defaultClasses())
{
}

QVImageImporterManager::QVImageImporterManager(QList<QVImageImporterClass> classes)
    : m_classes(std::move(classes))
{
    loadImageImporter();
}

// The order matters: where two classes claim a type, the earlier one gets the file.
QList<QVImageImporterClass> QVImageImporterManager::defaultClasses()
{
    return {QVImageImporterClass::of<QVImageImporter>(QStringLiteral("QVImageImporter")),
            QVImageImporterClass::of<QVEPSImageImporter>(QStringLiteral("QVEPSImageImporter")),
            QVImageImporterClass::of<QVAIImageImporter>(QStringLiteral("QVAIImageImporter"))};
}

// Looks and creates within one update, so that concurrent first callers share one registry. The
// returned pointer keeps that registry alive even if setSharedManager replaces it later.
std::shared_ptr<QVImageImporterManager> QVImageImporterManager::sharedManager()
{
    std::shared_ptr<QVImageImporterManager> shared;
    g_sharedManager.update([&](std::shared_ptr<QVImageImporterManager>& manager) {
        if (!manager)
            manager = std::make_shared<QVImageImporterManager>();
        shared = manager;
    });
    return shared;
}

// Setting null makes the next sharedManager() call create a default registry.
void QVImageImporterManager::setSharedManager(std::shared_ptr<QVImageImporterManager> manager)
{
    g_sharedManager.set(std::move(manager));
}

void QVImageImporterManager::setRetryWait(RetryWait wait)
{
    g_retryWait.set(std::move(wait));
}

void QVImageImporterManager::loadImageImporter()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    for (const QVImageImporterClass& importerClass : m_classes)
        m_entries.append(Entry{importerClass, std::nullopt});
}

// The caller must hold m_mutex. A class that answers none leaves the entry unfilled and is asked
// again next time, while an empty list is kept as an answer. The class is asked under the lock,
// which is not recursive, so its typeIdentifiers must not call back into this registry's locking
// operations.
QStringList QVImageImporterManager::typeList(Entry& entry)
{
    if (!entry.typeList)
        entry.typeList = entry.importerClass.typeIdentifiers();
    return entry.typeList.value_or(QStringList());
}

QStringList QVImageImporterManager::supportImageTypes()
{
    const std::lock_guard lock(m_mutex);
    QStringList types;
    for (Entry& entry : m_entries)
        types += typeList(entry);
    return types;
}

// Stops at the first match, so the lists of later classes may stay unasked. The class is returned
// as a copy, usable after the lock is released and the entries are reloaded.
std::optional<QVImageImporterClass> QVImageImporterManager::imageImporterClassForImageUTI(const QString& typeIdentifier)
{
    if (typeIdentifier.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    for (Entry& entry : m_entries)
        if (QVStringExt::conformsToUTIArray(typeIdentifier, typeList(entry)))
            return entry.importerClass;
    return std::nullopt;
}

QVImageImporterManager::Importer QVImageImporterManager::imageImporterForImageURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return nullptr;
    return imageImporterForImageURL(url.toLocalFile());
}

QVImageImporterManager::Importer QVImageImporterManager::imageImporterForImageURL(const QString& path)
{
    // The tool's temporary file of a write holds a photo's bytes, but is none.
    if (path.isEmpty() || QVExifToolWriteRecord::isTemporaryFile(path))
        return nullptr;
    // Reading the type and making the reader both run outside m_mutex, so a slow file does not
    // hold up other lookups. An empty type finds no class and ends in null.
    const QString type = platform::ImageSource::typeIdentifier(path);
    const auto importerClass = imageImporterClassForImageUTI(type);
    if (!importerClass)
        return nullptr;
    return importerClass->initWithImagePath(path, type);
}

bool QVImageImporterManager::isVector(const QString& typeIdentifier)
{
    const auto importerClass = imageImporterClassForImageUTI(typeIdentifier);
    return importerClass && importerClass->isVector();
}

// A stop drops even complete properties, since the callback is asked before the result is looked
// at. The image and drawing wrappers below do it the other way round and return a result they
// already have.
QVariantMap QVImageImporterManager::propertiesAtIndex(quint64 index, const Importer& imageImporter,
                                                      bool ignoreExifTool, const QVImporterProgressBlock& progressBlock)
{
    if (!imageImporter)
        return {};
    // Must be taken before the call: retryAfterCoordination compares it with the count afterwards
    // to see whether this call timed out.
    const quint64 bounds = platform::ImageSource::timedOutCallCount();
    const QVariantMap properties = imageImporter->propertiesAtIndex(index, ignoreExifTool, progressBlock);
    if (isStopRequested(progressBlock))
        return {};
    if (hasPixelSize(properties))
        return properties;
    return retryAfterCoordination(imageImporter, properties, bounds, progressBlock,
                                  [&](QVImageImporterProtocol& fresh) {
                                      // The references captured here stay valid because the retry
                                      // runs on this thread before the wrapper returns.
                                      return fresh.propertiesAtIndex(index, ignoreExifTool, progressBlock);
                                  });
}

QImage QVImageImporterManager::createImageWithMaxSize(quint64 maxSize, quint64 index, const Importer& imageImporter,
                                                      const QVImporterProgressBlock& progressBlock)
{
    if (!imageImporter)
        return {};
    const quint64 bounds = platform::ImageSource::timedOutCallCount();
    QImage image = imageImporter->createImageWithMaxSize(maxSize, index, progressBlock);
    if (!image.isNull())
        return image;
    // Reached only with a null image, so a stop costs no finished work, only the retry.
    if (isStopRequested(progressBlock))
        return {};
    return retryAfterCoordination(imageImporter, image, bounds, progressBlock, [&](QVImageImporterProtocol& fresh) {
        return fresh.createImageWithMaxSize(maxSize, index, progressBlock);
    });
}

std::shared_ptr<QVImageImporterDrawing> QVImageImporterManager::nsImageAtIndex(
    quint64 index, const Importer& imageImporter, const QVImporterProgressBlock& progressBlock)
{
    // Readers without drawings leave here, so their null is not taken for a failure and retried
    // for two seconds.
    if (!imageImporter || !imageImporter->respondsToNSImageAtIndex())
        return nullptr;
    const quint64 bounds = platform::ImageSource::timedOutCallCount();
    auto drawing = imageImporter->nsImageAtIndex(index, progressBlock);
    if (drawing)
        return drawing;
    if (isStopRequested(progressBlock))
        return nullptr;
    return retryAfterCoordination(imageImporter, drawing, bounds, progressBlock, [&](QVImageImporterProtocol& fresh) {
        return fresh.nsImageAtIndex(index, progressBlock);
    });
}

// A probe and not a hold: the descriptor is closed before returning, so another process may lock
// the file again before the caller reads it.
bool QVImageImporterManager::openWithSharedLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. A signal may interrupt the call, which is then
    // repeated.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int locked;
    // With LOCK_NB a conflicting exclusive lock fails at once instead of blocking; only an
    // interrupted call is repeated here, as the spacing of attempts belongs to
    // retryAfterCoordination.
    do
        locked = ::flock(fd, LOCK_SH | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    ::close(fd); // closing the last descriptor releases the lock
    return locked == 0;
}
