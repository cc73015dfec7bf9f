#pragma once
#include "model/QVGroupItem.h"
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

class QVDatabase;
class QVFolderMetadataRows;
class QVGroupTreeDataSource;

// The grouping steps that every scan pass and catalogue edit runs on the scan
// queue: the group values of a photo, its insertion into the working tree and
// the publication of copies of that tree to the main thread.
struct QVGroupTreeBuilder {
    // The photo's value at each level of `groupTypes` from its catalogue row
    // (the "ImageFile" columns, or a new file's "baseProperty") and the
    // metadata tables (from `folderRows` when given: the rows of the photo's
    // folder); sets the photo's sortData for sort types 4 and 5.
    static QVariantList buildGroupDataArray(const QVImageFileItem::Ptr& item, const QVariantMap& row,
                                            const QString& folderPath, const QVariantList& groupTypes,
                                            qint32 sortType, QVDatabase* db,
                                            QVFolderMetadataRows* folderRows = nullptr);

    // Everything one photo needs: the group values, the early place-name
    // request (groupings without a place level) and the insertion.
    struct Step {
        QVariantList groupTypeArray;
        qint32 sortType = 0;
        bool descendingSort = false;
        QVariantMap groupOrderDict;
        QVDatabase* database = nullptr;
        // The metadata rows of the folder the photos come from, read once for
        // all of them; none: each photo's rows are read on their own.
        QVFolderMetadataRows* folderRows = nullptr;
    };
    // `knownLocation`, when given, is the photo's position as its GPS row
    // would give it (none: it has no row), so the catalogue is not asked.
    static void pushImageFileItem(const QVImageFileItem::Ptr& item, const QVariantMap& row, const QString& folderPath,
                                  const Step& step, QVGroupItem::List& work,
                                  const std::optional<std::optional<QVLocation>>& knownLocation = std::nullopt);

    // Asks for the place name of a position off the calling thread, unless it
    // is cached.
    static void ensureAddressForLocation(const QVLocation& location);

    // While one lives, the place-name checks this thread asks for gather and
    // go to the background together when the last one ends, waking it once
    // and not once a photo.
    class AddressRequestHold {
    public:
        AddressRequestHold();
        ~AddressRequestHold();
        AddressRequestHold(const AddressRequestHold&) = delete;
        AddressRequestHold& operator=(const AddressRequestHold&) = delete;
    };

    // Copies of the working tree's top-level nodes (under the duplicates
    // level, groups of fewer than two photos are left out), posted to
    // `target` on the main thread in the default run-loop mode only.
    // `operationDict` gives "UpdateScrollCapture" and "UpdateSelect" when it
    // holds them. Without a target the main data source is used.
    static void publishWorkGroupItemArray(const std::shared_ptr<QVGroupItem::List>& work,
                                          const QVariantList& groupTypes, const QVariantMap& operationDict,
                                          QVGroupTreeDataSource* target = nullptr);

    // Whether the window has not yet taken the copies of `work` waiting for
    // it, as many as may wait (see QVGroupTreePublicationQueue): a copy
    // published now would only replace the newest one. Without a target the
    // main data source is asked; false without one.
    static bool isWindowBehind(const std::shared_ptr<QVGroupItem::List>& work,
                               QVGroupTreeDataSource* target = nullptr);

    // Whether a grouping is exactly the duplicates level.
    static bool isDuplicateGrouping(const QVariantList& groupTypes);
};
