#pragma once

#include <functional>
#include <memory>

struct QVAppDelegateServices;
class QVScanAttachOperation;

// The scan layer's part of the application delegate's services and the
// links between the passes: the delegate makes the passes, the edits, the
// completion manager, the reader registry, the root-folder manager (whose
// removed roots lose their thumbnails on the build queue), the geocoding
// manager and the ExifTool bridge; the catalogue pass queues the disk passes, and the
// existence check hands its regroup request to the delegate's attach list.
struct QVScanServices {
    using EnqueueAttachOperation = std::function<void(const std::shared_ptr<QVScanAttachOperation>& operation)>;

    // Installs the links between the passes (process-wide; any thread):
    // regroup requests go to `enqueue`; an empty one unlinks them.
    static void install(EnqueueAttachOperation enqueue);
    // Fills the delegate's scan hooks of `services`.
    static void install(QVAppDelegateServices& services);
};
