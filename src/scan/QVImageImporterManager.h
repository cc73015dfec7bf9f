#pragma once

#include "scan/QVImageImporterClass.h"
#include "scan/QVImporterProgressBlock.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVImageImporterDrawing;
class QVImageImporterProtocol;

// The image reader registry: which files are images (a file is one exactly
// when a reader class handles its type), the reader for a file, the types
// the readers handle, whether a type is drawn as vectors, and reader calls
// that are tried once more when they yield nothing.
//
// One registry exists per process, made at start-up (sharedManager()). Its
// operations may run on any thread; the type lists are filled on first need
// under a lock and kept.
class QVImageImporterManager {
public:
    using Importer = std::shared_ptr<QVImageImporterProtocol>;

    // How the retry of a wrapped call waits: four attempts, each after
    // 0.5 s, to open the file with a shared lock.
    static constexpr int retryAttempts = 4;
    static constexpr int retryDelayMs = 500;

    // The registry of QVImageImporter, QVEPSImageImporter, QVAIImageImporter.
    QVImageImporterManager();
    // A registry of the given classes, in order (for tests).
    explicit QVImageImporterManager(QList<QVImageImporterClass> classes);

    QVImageImporterManager(const QVImageImporterManager&) = delete;
    QVImageImporterManager& operator=(const QVImageImporterManager&) = delete;

    // The process-wide registry: the one set at start-up, else a default one
    // made on first use. Thread-safe.
    static std::shared_ptr<QVImageImporterManager> sharedManager();
    static void setSharedManager(std::shared_ptr<QVImageImporterManager> manager);

    // Empties the registry and enters its reader classes again, in order,
    // their type lists not yet asked.
    void loadImageImporter();

    // The type lists of all classes, in registry order (duplicates stay).
    QStringList supportImageTypes();
    // The first class whose type list the identifier conforms to, or none.
    std::optional<QVImageImporterClass> imageImporterClassForImageUTI(const QString& typeIdentifier);
    // A new reader for the file, or null: no readable type, no class for the
    // type, or the class cannot open the file. The file's type is the one
    // the image-source layer reads from its content (and, for formats that
    // share a container, its extension). A temporary file of the ExifTool
    // bridge's writes ("*_exiftool_tmp") has none.
    Importer imageImporterForImageURL(const QUrl& url);
    Importer imageImporterForImageURL(const QString& path);
    // The class's isVector for that type; false without a class.
    bool isVector(const QString& typeIdentifier);

    // Reader calls with a retry. No reader answers none. When the callback
    // asks to stop after the call, none. When the call yields nothing (for
    // properties: neither "PixelWidth" nor "PixelHeight"), the file is
    // opened read-only with a non-blocking shared lock, up to four times
    // 0.5 s apart while the callback does not ask to stop; once it opens, a
    // new reader made for the path by the shared registry answers instead.
    // A call that ran into a time bound is not tried again: the file counts
    // as failed for this pass and is read again at the next scan of it.
    static QVariantMap propertiesAtIndex(quint64 index, const Importer& imageImporter, bool ignoreExifTool,
                                         const QVImporterProgressBlock& progressBlock);
    static QImage createImageWithMaxSize(quint64 maxSize, quint64 index, const Importer& imageImporter,
                                         const QVImporterProgressBlock& progressBlock);
    // Only for readers that have nsImageAtIndex (none for the others).
    static std::shared_ptr<QVImageImporterDrawing> nsImageAtIndex(quint64 index, const Importer& imageImporter,
                                                                  const QVImporterProgressBlock& progressBlock);

    // Opens `path` read-only (so read-only media work) with O_NONBLOCK and
    // takes a non-blocking shared lock, closing it at once: true when both
    // succeed, false while another process holds an exclusive lock.
    static bool openWithSharedLock(const QString& path);

    // How the retry waits between attempts; a null function restores the
    // real sleep. Process-wide, for tests.
    using RetryWait = std::function<void(int milliseconds)>;
    static void setRetryWait(RetryWait wait);

private:
    struct Entry {
        QVImageImporterClass importerClass;
        std::optional<QStringList> typeList; // none until first asked
    };
    static QList<QVImageImporterClass> defaultClasses();
    // The entry's type list, asked of its class when not yet known.
    QStringList typeList(Entry& entry);

    std::mutex m_mutex; // guards the entries and their type lists
    QList<QVImageImporterClass> m_classes;
    QList<Entry> m_entries;
};
