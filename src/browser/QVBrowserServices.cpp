/*
 * Ties the delegate's service slots and the preload hand-back to the main photo browser. The
 * functions look that browser up when they are called and hold no pointer to it, so they can be
 * installed before it exists. Data flows one way: the group list's leaf groups go into the
 * browser, and whether the browser then has groups decides the tip shown in its container.
 */
#include "browser/QVBrowserServices.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserTipView.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVPreloadThumbnailOperation.h"
#include "browser/QVThumbnailBufferManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVAppDelegateStandIns.h"
#include "model/QVGroupTreeDataSource.h"

void QVBrowserServices::install(QVAppDelegateServices& services)
{
    services.makeThumbnailBufferManager = [](int bufferCount) {
        auto buffer = std::make_shared<QVThumbnailBufferManager>(quint64(bufferCount));
        buffer->setBrowserProvider([]() -> QVThumbnailBufferBrowser* {
            // Asked again at each lookup, so the buffer follows whichever browser is the main one
            // at that moment.
            return QVImageBrowserView::mainImageBrowserView();
        });
        QVThumbnailBufferManager::installPushThumbnailHook(buffer);
        return buffer;
    };
    services.clearThumbnailBuffer = [](QVThumbnailBufferManager& buffer) { buffer.clearThumbnailBuffer(); };
    services.resetImageBrowserView = [](QVAppDelegate&) {
        if (QVImageBrowserView* browser = QVImageBrowserView::mainImageBrowserView())
            browser->reset();
    };
    services.updateImageBrowserViewData = &QVBrowserServices::updateImageBrowserViewData;
    services.updateImageBrowserTipView = &QVBrowserServices::updateImageBrowserTipView;
}

void QVBrowserServices::installHooks(QVAppDelegate&)
{
    QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler(
        [](const QVPreloadThumbnailObject::Ptr& object) {
            // With a browser up, the finished object goes through it; without one the object
            // applies itself, so the result of the preload is not lost.
            if (QVImageBrowserView* browser = QVImageBrowserView::mainImageBrowserView())
                browser->preloadThumbnailFinished(object);
            else
                object->applyToImageFileItem();
        });
}

// An empty handler takes the place of the one set by installHooks().
void QVBrowserServices::removeHooks() { QVPreloadThumbnailOperation::setPreloadThumbnailFinishedHandler({}); }

qint64 QVBrowserServices::imageBrowserTipKind(const QVAppDelegate& delegate, bool showsGroups)
{
    const int tip = QVAppDelegateStandIns::imageBrowserTip(delegate);
    // These two tips win over groups still on show: with groups, tip 1 stays 1 while tip 3 becomes
    // 0.
    if (tip == QVImageBrowserTipView::NoRoot || tip == QVImageBrowserTipView::NoSelection)
        return tip;
    return showsGroups ? qint64(QVImageBrowserTipView::None) : qint64(tip);
}

void QVBrowserServices::updateImageBrowserTipView(QVAppDelegate& delegate)
{
    QVImageBrowserView* browser = QVImageBrowserView::mainImageBrowserView();
    QVImageBrowserContainerView* container = QVImageBrowserContainerView::containerOf(browser);
    if (!container)
        return;
    container->tipView()->setTipKind(imageBrowserTipKind(delegate, !browser->leafGroupItemArray().isEmpty()));
}

void QVBrowserServices::updateImageBrowserViewData(QVAppDelegate&)
{
    QVImageBrowserView* browser = QVImageBrowserView::mainImageBrowserView();
    if (!browser)
        return;
    // Without a data source the browser is given an empty list, which replaces the groups it held
    // before.
    const QVGroupTreeDataSource* source = browser->groupTreeDataSource();
    browser->updateImageBrowserViewData(source ? source->leafGroupItemArray() : QVGroupItem::List());
}
