#include "browser/QVBrowserServices.h"

#include "browser/QVThumbnailBufferManager.h"
#include "core/QVAppDelegateServices.h"

void QVBrowserServices::install(QVAppDelegateServices& services)
{
    services.makeThumbnailBufferManager = [](int bufferCount) {
        auto buffer = std::make_shared<QVThumbnailBufferManager>(quint64(bufferCount));
        QVThumbnailBufferManager::installPushThumbnailHook(buffer);
        return buffer;
    };
    services.clearThumbnailBuffer = [](QVThumbnailBufferManager& buffer) { buffer.clearThumbnailBuffer(); };
}
