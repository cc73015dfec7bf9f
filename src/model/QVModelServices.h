#pragma once

#include "model/QVLocation.h"

#include <QColorSpace>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class QVDatabase;
class QVGroupItem;
class QVImageFileItem;
struct QVImageBrowserIndex;

// The services of other subsystems that photo items and groups call: the
// image reader registry, the main-thread connections, the thumbnail buffer,
// the main window, the group list and the geocoding manager. Each owner
// installs its hook once at start-up; until then a hook answers its stated
// default. Hooks are read under a lock and called without it, so they may be
// installed or replaced from any thread; each is called on the thread the
// calling operation states.
class QVModelServices {
public:
    // Whether photos of a type identifier are drawn as vectors (the reader
    // registry). Default: NO.
    using IsVectorType = std::function<bool(const QString& typeIdentifier)>;
    // Whether some image reader opens the file at a path (the reader
    // registry). Default: YES.
    using HasImageImporter = std::function<bool(const QString& path)>;
    // The main-thread connections to "files.db" and "thumbnail.db".
    // Default: none.
    using Connection = std::function<QVDatabase*()>;
    // The thumbnail buffer takes a photo that has just cached its thumbnail,
    // with its browser position or none. Default: nothing.
    using PushThumbnail = std::function<void(const std::shared_ptr<QVImageFileItem>& item,
                                             const QVImageBrowserIndex* index)>;
    // The colour space of the main window. Default: sRGB.
    using ColorSpace = std::function<QColorSpace()>;
    // The top-level groups the group list shows now. Default: none.
    using ShownGroups = std::function<QList<std::shared_ptr<QVGroupItem>>()>;
    // The grouping of the current scan (the delegate's groupTypeArrayForScan:
    // [65] in the duplicates view, else the grouping levels). Default: [].
    using GroupTypes = std::function<QVariantList()>;
    // The cached place of a position: none when no place is cached near it,
    // the null object when geocoding found none, else an address dictionary.
    // Default: none.
    using AddressForLocation = std::function<QVariant(const QVLocation& location)>;
    // Queues a position for reverse geocoding; must not block. Default:
    // nothing.
    using RequestAddress = std::function<void(const QVLocation& location)>;

    static void setIsVectorType(IsVectorType hook);
    static void setHasImageImporter(HasImageImporter hook);
    static void setMainFileDb(Connection hook);
    static void setMainThumbDb(Connection hook);
    static void setPushThumbnail(PushThumbnail hook);
    static void setMainWindowColorSpace(ColorSpace hook);
    static void setShownGroupItemArray(ShownGroups hook);
    static void setGroupTypeArrayForScan(GroupTypes hook);
    static void setAddressForLocation(AddressForLocation hook);
    static void setRequestAddress(RequestAddress hook);
    // Every hook back to its default (tests).
    static void reset();

    static bool isVectorType(const QString& typeIdentifier);
    static bool hasImageImporter(const QString& path);
    static QVDatabase* mainFileDb();
    static QVDatabase* mainThumbDb();
    static void pushThumbnail(const std::shared_ptr<QVImageFileItem>& item, const QVImageBrowserIndex* index);
    static QColorSpace mainWindowColorSpace();
    static QList<std::shared_ptr<QVGroupItem>> shownGroupItemArray();
    static QVariantList groupTypeArrayForScan();
    static QVariant addressForLocation(const QVLocation& location);
    static void requestAddress(const QVLocation& location);
};
