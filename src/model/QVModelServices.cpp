/*
 * Keeps one replaceable callback for each service that photo items and groups need from elsewhere,
 * and answers a fixed default while none is installed. The setters store a hook through install();
 * the service calls fetch a copy through installed() and run that copy, so a hook that is replaced
 * meanwhile still finishes its call. All hooks live in one process-wide Hooks object. An empty
 * std::function stands for "no hook", which is how reset() clears them and why each service call
 * tests its hook before running it.
 */
#include "model/QVModelServices.h"

#include "platform/Guarded.h"

namespace {

template <typename Hook>
using Slot = platform::Guarded<Hook>;

// An empty function in a slot means that no hook is installed. A new service needs a slot here, a
// setter, a call with its default and a line in reset().
struct Hooks {
    Slot<QVModelServices::IsVectorType> isVectorType;
    Slot<QVModelServices::HasImageImporter> hasImageImporter;
    Slot<QVModelServices::Connection> mainFileDb;
    Slot<QVModelServices::Connection> mainThumbDb;
    Slot<QVModelServices::PushThumbnail> pushThumbnail;
    Slot<QVModelServices::ColorSpace> colorSpace;
    Slot<QVModelServices::ShownGroups> shownGroups;
    Slot<QVModelServices::GroupTypes> groupTypes;
    Slot<QVModelServices::AddressForLocation> addressForLocation;
    Slot<QVModelServices::RequestAddress> requestAddress;
};

Hooks& hooks()
{
    // Built on the first call, so hooks can be installed during static initialisation whatever the
    // order of the source files. C++ runs this initialisation once even when several threads
    // arrive together.
    static Hooks value;
    return value;
}

template <typename Hook>
void install(Slot<Hook> Hooks::*slot, Hook hook)
{
    (hooks().*slot).set(std::move(hook));
}

template <typename Hook>
Hook installed(Slot<Hook> Hooks::*slot)
{
    // The hook is returned by value: it runs after the slot's lock is released, so it may itself
    // install hooks or call other services.
    return (hooks().*slot).get();
}

} // namespace

void QVModelServices::setIsVectorType(IsVectorType hook) { install(&Hooks::isVectorType, std::move(hook)); }
void QVModelServices::setHasImageImporter(HasImageImporter hook) { install(&Hooks::hasImageImporter, std::move(hook)); }
void QVModelServices::setMainFileDb(Connection hook) { install(&Hooks::mainFileDb, std::move(hook)); }
void QVModelServices::setMainThumbDb(Connection hook) { install(&Hooks::mainThumbDb, std::move(hook)); }
void QVModelServices::setPushThumbnail(PushThumbnail hook) { install(&Hooks::pushThumbnail, std::move(hook)); }
void QVModelServices::setMainWindowColorSpace(ColorSpace hook) { install(&Hooks::colorSpace, std::move(hook)); }
void QVModelServices::setShownGroupItemArray(ShownGroups hook) { install(&Hooks::shownGroups, std::move(hook)); }
void QVModelServices::setGroupTypeArrayForScan(GroupTypes hook) { install(&Hooks::groupTypes, std::move(hook)); }
void QVModelServices::setAddressForLocation(AddressForLocation hook)
{
    install(&Hooks::addressForLocation, std::move(hook));
}
void QVModelServices::setRequestAddress(RequestAddress hook) { install(&Hooks::requestAddress, std::move(hook)); }

void QVModelServices::reset()
{
    // The hooks are cleared one after the other, not in one step: a thread calling services
    // meanwhile can meet defaults and installed hooks side by side.
    setIsVectorType({});
    setHasImageImporter({});
    setMainFileDb({});
    setMainThumbDb({});
    setPushThumbnail({});
    setMainWindowColorSpace({});
    setShownGroupItemArray({});
    setGroupTypeArrayForScan({});
    setAddressForLocation({});
    setRequestAddress({});
}

bool QVModelServices::isVectorType(const QString& typeIdentifier)
{
    const IsVectorType hook = installed(&Hooks::isVectorType);
    return hook && hook(typeIdentifier);
}

bool QVModelServices::hasImageImporter(const QString& path)
{
    const HasImageImporter hook = installed(&Hooks::hasImageImporter);
    // No hook counts as yes here, the opposite of isVectorType(): before a registry is installed,
    // no file is reported as unreadable.
    return !hook || hook(path);
}

QVDatabase* QVModelServices::mainFileDb()
{
    const Connection hook = installed(&Hooks::mainFileDb);
    // Callers must expect null, which is the answer until a connection hook is installed.
    return hook ? hook() : nullptr;
}

QVDatabase* QVModelServices::mainThumbDb()
{
    const Connection hook = installed(&Hooks::mainThumbDb);
    return hook ? hook() : nullptr;
}

void QVModelServices::pushThumbnail(const std::shared_ptr<QVImageFileItem>& item, const QVImageBrowserIndex* index)
{
    if (const PushThumbnail hook = installed(&Hooks::pushThumbnail))
        hook(item, index);
}

QColorSpace QVModelServices::mainWindowColorSpace()
{
    const ColorSpace hook = installed(&Hooks::colorSpace);
    return hook ? hook() : QColorSpace(QColorSpace::SRgb);
}

QList<std::shared_ptr<QVGroupItem>> QVModelServices::shownGroupItemArray()
{
    const ShownGroups hook = installed(&Hooks::shownGroups);
    return hook ? hook() : QList<std::shared_ptr<QVGroupItem>>();
}

QVariantList QVModelServices::groupTypeArrayForScan()
{
    const GroupTypes hook = installed(&Hooks::groupTypes);
    return hook ? hook() : QVariantList();
}

QVariant QVModelServices::addressForLocation(const QVLocation& location)
{
    const AddressForLocation hook = installed(&Hooks::addressForLocation);
    return hook ? hook(location) : QVariant();
}

void QVModelServices::requestAddress(const QVLocation& location)
{
    if (const RequestAddress hook = installed(&Hooks::requestAddress))
        hook(location);
}
