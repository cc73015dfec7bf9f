#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

// Reads the type identifiers and the properties of image 0 of files that a
// thread is about to ask for, ahead of its asking and in parallel: several
// files a request, to several reader processes at once (on worker threads
// of this process when the readers are off). While it lives, the thread
// that made it gets these answers from its ImageSource::typeIdentifier(path)
// and ImageSource::properties(path, 0) calls for those paths, each answer
// once, waiting for one that is still being read; all other calls go on as
// usual. A file read ahead answers what the call would have answered then,
// and a read that ran into a time bound is counted for the thread that
// takes it (ImageSource::timedOutCallCount()).
//
// Files are read in the order given and at most window() files beyond the
// last one asked for, so that a thread that stops early (a cancelled scan)
// leaves little read for nothing. Made and destroyed on one thread, which
// may hold several at once (the newest answers first).
//
// A preparation, when given, runs on the worker with each file's non-empty
// properties as they arrive, so that work the thread would do with them is
// done ahead too; the thread takes its result with takePrepared(), which
// hands it over only with the very properties it was made from.
class ImageSourceReadAhead {
public:
    // Must be safe to run on any thread, several at once.
    using Preparation = std::function<std::shared_ptr<const void>(const QString& path, const QVariantMap& properties)>;

    explicit ImageSourceReadAhead(const QStringList& paths, Preparation preparation = {});
    // One whose files are given later through its path setter (when they
    // are listed off this thread): until then it holds none.
    explicit ImageSourceReadAhead(Preparation preparation);

    // Gives a read-ahead made without them its files and starts reading
    // them; any thread, the first call only, nothing once the read-ahead is
    // gone.
    using PathSetter = std::function<void(const QStringList& paths)>;
    PathSetter pathSetter() const;
    ~ImageSourceReadAhead();
    ImageSourceReadAhead(const ImageSourceReadAhead&) = delete;
    ImageSourceReadAhead& operator=(const ImageSourceReadAhead&) = delete;

    // Files of one request to a reader.
    static constexpr int batchSize = 8;
    // How far ahead of the thread's asking files are read: two requests for
    // each reader.
    static qsizetype window();

    // For ImageSource: the answer read ahead for the calling thread, or
    // false when none is (the path is not read ahead, or its answer was
    // taken already).
    static bool takeTypeIdentifier(const QString& path, QString* typeIdentifier);
    static bool takeProperties(const QString& path, QVariantMap* properties);
    // Whether a reader is held up on `path` for the calling thread's
    // read-ahead: waits until its answer is in (false) or a reader has
    // spent ImageReaderPool::heldUpMs on it (true), so that the thread may
    // take the files after it first. False for a path not read ahead.
    static bool isHeldUp(const QString& path);
    // The preparation's result for `path` when the calling thread took its
    // properties from a read-ahead and `properties` is that answer itself
    // (the same shared map, not one rebuilt or read again); taken once. Null
    // otherwise, and a result that does not belong to `properties` is
    // dropped.
    static std::shared_ptr<const void> takePrepared(const QString& path, const QVariantMap& properties);

    // How many requests were made so far (for tests).
    static int requestCount();

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace platform
