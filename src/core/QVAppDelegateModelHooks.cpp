#include "core/QVAppDelegateModelHooks.h"

#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "model/QVDuplicateAutoMarkRules.h"
#include "model/QVModelServices.h"
#include "scan/QVImageImporterManager.h"

#include <QPointer>

std::shared_ptr<QVDuplicateAutoMarkRules> QVAppDelegateModelHooks::makeAutoMarkRules()
{
    return std::make_shared<QVDuplicateAutoMarkRules>();
}

void QVAppDelegateModelHooks::install(QVAppDelegate& delegate)
{
    const QPointer<QVAppDelegate> self(&delegate);
    QVModelServices::setMainFileDb([self]() -> QVDatabase* { return self ? self->mainFileDb().get() : nullptr; });
    QVModelServices::setMainThumbDb([self]() -> QVDatabase* { return self ? self->mainThumbDb().get() : nullptr; });
    const std::weak_ptr<QVImageImporterManager> importers = delegate.imageImporterManager();
    QVModelServices::setIsVectorType([importers](const QString& type) {
        const auto manager = importers.lock();
        return manager && manager->isVector(type);
    });
    QVModelServices::setHasImageImporter([importers](const QString& path) {
        const auto manager = importers.lock();
        return manager && manager->imageImporterForImageURL(path) != nullptr;
    });
}

void QVAppDelegateModelHooks::reset()
{
    QVModelServices::setMainFileDb({});
    QVModelServices::setMainThumbDb({});
    QVModelServices::setIsVectorType({});
    QVModelServices::setHasImageImporter({});
}
