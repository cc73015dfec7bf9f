/*
 * Fills the delegate's service slots with functions, which lets the core create viewer objects
 * through the slots. Installing builds nothing: each call of a factory makes a new object, so
 * whoever calls it must keep the result to share it.
 */
#include "viewer/QVViewerServices.h"

#include "viewer/QVImageBufferManager.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVLoadImageManager.h"
#include "viewer/QVSlideShowViewController.h"

#include "core/QVAppDelegateServices.h"

void QVViewerServices::install(QVAppDelegateServices& services)
{
    services.makeLoadImageManager = [] { return std::make_shared<QVLoadImageManager>(); };
    services.makeImageBufferManager = [](bool fitIn, int bufferCount) {
        return std::make_shared<QVImageBufferManager>(fitIn, bufferCount);
    };
    services.makeImageViewController = [] { return std::make_shared<QVImageViewController>(); };
    services.makeSlideShowViewController = [] { return std::make_shared<QVSlideShowViewController>(); };
    services.imageViewControllerScanFinished = [](QVImageViewController& controller) { controller.scanFinished(); };
}
