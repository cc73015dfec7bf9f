/*
 * Connects hooks of the model and of the lists' scroll views to objects the delegate owns, through
 * callbacks that hold only weak references. A call looks its target up anew and gives null, false,
 * an invalid variant or no effect once the target is gone. The install step sets seven hooks and
 * the reset step empties the same seven, so a hook added to one belongs in the other.
 */
#include "core/QVAppDelegateModelHooks.h"

#include "core/QVAppDelegate.h"
#include "controls/QVScrollView.h"
#include "core/QVDatabase.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVModelServices.h"
#include "platform/OperationQueue.h"
#include "scan/QVGeoManager.h"
#include "scan/QVImageImporterManager.h"

#include <QPointer>

std::shared_ptr<QVDuplicateAutoMarkRules> QVAppDelegateModelHooks::makeAutoMarkRules()
{
    return std::make_shared<QVDuplicateAutoMarkRules>();
}

void QVAppDelegateModelHooks::install(QVAppDelegate& delegate)
{
    // The connections are asked of the delegate at each call, so one it replaces later is picked
    // up. The raw pointer handed out does not keep the connection alive.
    const QPointer<QVAppDelegate> self(&delegate);
    QVModelServices::setMainFileDb([self]() -> QVDatabase* { return self ? self->mainFileDb().get() : nullptr; });
    QVModelServices::setMainThumbDb([self]() -> QVDatabase* { return self ? self->mainThumbDb().get() : nullptr; });
    // Unlike the connections, the managers and the queue are taken once, here: one the delegate
    // makes after this call stays unknown to the hooks until install runs again.
    const std::weak_ptr<QVImageImporterManager> importers = delegate.imageImporterManager();
    QVModelServices::setIsVectorType([importers](const QString& type) {
        const auto manager = importers.lock();
        return manager && manager->isVector(type);
    });
    QVModelServices::setHasImageImporter([importers](const QString& path) {
        const auto manager = importers.lock();
        return manager && manager->imageImporterForImageURL(path) != nullptr;
    });
    // Place names come from the geocoding manager's cache; unknown positions
    // are queued for it.
    const std::weak_ptr<QVGeoManager> geo = delegate.geoManager();
    QVModelServices::setAddressForLocation([geo](const QVLocation& location) -> QVariant {
        const auto manager = geo.lock();
        return manager ? manager->addressDictionaryWithLocation(location) : QVariant();
    });
    QVModelServices::setRequestAddress([geo](const QVLocation& location) {
        if (const auto manager = geo.lock())
            manager->addLocationToReverseGeocoding(std::make_shared<const QVLocation>(location));
    });
    // Animated wheel scrolls of the lists hold the thumbnail builds.
    const std::weak_ptr<platform::OperationQueue> builds = delegate.buildThumbOperationQueue();
    // The flag is passed on as it is; nested holds are not counted here.
    QVScrollView::setBuildQueueSuspendHook([builds](bool suspend) {
        if (const auto queue = builds.lock())
            queue->setSuspended(suspend);
    });
}

void QVAppDelegateModelHooks::reset()
{
    QVModelServices::setMainFileDb({});
    QVModelServices::setMainThumbDb({});
    QVModelServices::setIsVectorType({});
    QVModelServices::setHasImageImporter({});
    QVModelServices::setAddressForLocation({});
    QVModelServices::setRequestAddress({});
    QVScrollView::setBuildQueueSuspendHook({});
}
