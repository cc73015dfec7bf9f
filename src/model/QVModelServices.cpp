#include "model/QVModelServices.h"

#include "core/QVAppDelegate.h"

#include <mutex>

namespace {

struct Hooks {
    QVModelServices::IsVectorType isVectorType;
    QVModelServices::HasImageImporter hasImageImporter;
    QVModelServices::Connection mainFileDb;
    QVModelServices::Connection mainThumbDb;
    QVModelServices::PushThumbnail pushThumbnail;
    QVModelServices::ColorSpace colorSpace;
    QVModelServices::ShownGroups shownGroups;
    QVModelServices::GroupTypes groupTypes;
    QVModelServices::AddressForLocation addressForLocation;
    QVModelServices::RequestAddress requestAddress;
};

std::mutex hooksMutex;

Hooks& hooks()
{
    static Hooks value;
    return value;
}

template <typename Hook>
void install(Hook Hooks::*slot, Hook hook)
{
    const std::lock_guard lock(hooksMutex);
    hooks().*slot = std::move(hook);
}

template <typename Hook>
Hook installed(Hook Hooks::*slot)
{
    const std::lock_guard lock(hooksMutex);
    return hooks().*slot;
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
    const std::lock_guard lock(hooksMutex);
    hooks() = Hooks();
}

bool QVModelServices::isVectorType(const QString& typeIdentifier)
{
    const IsVectorType hook = installed(&Hooks::isVectorType);
    return hook && hook(typeIdentifier);
}

bool QVModelServices::hasImageImporter(const QString& path)
{
    const HasImageImporter hook = installed(&Hooks::hasImageImporter);
    return !hook || hook(path);
}

QVDatabase* QVModelServices::mainFileDb()
{
    const Connection hook = installed(&Hooks::mainFileDb);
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
    if (const GroupTypes hook = installed(&Hooks::groupTypes))
        return hook();
    const QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (!delegate)
        return {};
    if (delegate->filter() & 4)
        return {65};
    const auto groups = delegate->groupTypeArray();
    return groups ? *groups : QVariantList();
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
