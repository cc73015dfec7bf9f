#pragma once

#include "scan/QVBuildThumbOperation.h"

#include <memory>
#include <optional>

namespace platform {
class OperationQueue;
}

// The expensive part of thumbnail builds done ahead of them: while the
// build queue runs its builds one at a time in its own order, the decodes
// (through the reader processes) and encodes of the next window() waiting
// builds run in parallel, so that each build finds its thumbnail made when
// its turn comes and only stores it and tells the observers.
//
// A result belongs to its own build and to no other. Each build, as it
// starts, looks at the queue's next waiting builds: results of builds that
// were cancelled or are no longer among them (their priority changed) are
// thrown away, their decodes told to stop, and the builds that came in get
// their decodes started. A build whose thumbnail is stored already (it is
// only to be made when none is) decodes nothing. No decode starts while the
// queue is suspended. One per build queue (forQueue()); the builds made by
// the scan carry it.
class QVThumbnailDecodeAhead {
public:
    using Decoded = QVBuildThumbOperation::Decoded;

    // The decode-ahead of `queue`, made on first use and kept while any
    // build holds it.
    static std::shared_ptr<QVThumbnailDecodeAhead> forQueue(const std::shared_ptr<platform::OperationQueue>& queue);

    explicit QVThumbnailDecodeAhead(const std::shared_ptr<platform::OperationQueue>& queue);
    ~QVThumbnailDecodeAhead();
    QVThumbnailDecodeAhead(const QVThumbnailDecodeAhead&) = delete;
    QVThumbnailDecodeAhead& operator=(const QVThumbnailDecodeAhead&) = delete;

    // How many waiting builds are decoded ahead: two for each reader.
    static int window();

    // Called by `build` as it starts, on the build queue's thread (it may
    // ask the build queue's connection whether a waiting build's thumbnail
    // is stored): brings the window up to date and answers `build`'s own
    // result, waiting while its decode runs; none when it was not decoded
    // ahead (it then decodes itself).
    std::optional<Decoded> takeFor(QVBuildThumbOperation& build);

    // For tests: decodes made ahead so far, results thrown away, and
    // results waiting for their builds now.
    int decodedCount() const;
    int droppedCount() const;
    int heldCount() const;

private:
    struct State;
    std::shared_ptr<State> d;
};
