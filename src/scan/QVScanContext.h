#pragma once

#include "core/QVAppDelegateAttachList.h"
#include "core/QVAppDelegateGroupList.h"
#include "model/QVGroupTreeBuilder.h"
#include "platform/Predicate.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QVAliasObject;
class QVDatabase;
class QVMutableNumber;
class QVOpenFiles;
class QVScanCataloguedSizes;
class QVScanMovedAway;

namespace platform {
class OperationQueue;
}

// The values of a scan dictionary, read once into their types. The
// connections, queues, counters, lists and the working tree are the shared
// objects themselves, so a context made from any copy of one request's
// dictionary works on the same ones. Scan queue.
struct QVScanContext {
    std::shared_ptr<QVDatabase> database;
    std::shared_ptr<QVDatabase> buildThumbDatabase;
    std::shared_ptr<platform::OperationQueue> operationQueue;
    std::shared_ptr<platform::OperationQueue> buildThumbOperationQueue;
    qint64 buildThumbSize = 0;
    std::shared_ptr<QVAliasObject> aliasObject;
    // Invalid when absent (the root folder itself).
    QString relativePath;
    bool recurseSubFolder = false;
    QVariantList groupTypeArray;
    QVariantMap groupOrderDict;
    QVWorkGroupItemArray workGroupItemArray;
    qint32 sortType = 0;
    bool descendingSort = false;
    quint64 filter = 0;
    QString searchString;
    platform::PredicatePtr smartFilterPredicate;
    std::shared_ptr<QVMutableNumber> pushImageFileItemTime;
    std::shared_ptr<QVMutableNumber> pushImageFileItemCount;
    QVAppDelegateAttachListPtr attachOperationArray;
    std::shared_ptr<QVOpenFiles> openFiles;
    std::shared_ptr<QVariantList> imageFilePropertyArray;
    bool isOpenFilesScanFolder = false;
    // The photos the catalogue passes of this scan found away from their
    // paths ("MovedAwayRows"), shared by the passes that follow them; null
    // when no walk of the root follows that could look for them.
    std::shared_ptr<QVScanMovedAway> movedAway;
    // The sizes of the files catalogued before the scan's first new file
    // ("CataloguedSizes"); null when the scan has none (every new file is
    // then looked for in the catalogue).
    std::shared_ptr<QVScanCataloguedSizes> cataloguedSizes;
    // Grouping exactly [65].
    bool isDuplicatesMode = false;
    // Some level is 14 (place).
    bool hasLocationLevel = false;

    static QVScanContext fromDictionary(const QVariantMap& dictionary);

    // The group step's arguments.
    QVGroupTreeBuilder::Step pushStep() const;

    // The shared publication counters (0 and 0.0 without them).
    quint64 pushCount() const;
    void setPushCount(quint64 count) const;
    void increasePushCount() const;
    double pushTime() const;
    void setPushTime(double seconds) const;

    // Publishes copies of the working tree with the dictionary's
    // "UpdateScrollCapture" and "UpdateSelect" (nothing without a tree).
    void publish(const QVariantMap& dictionary) const;
    // Publishes and records it: "IsPushedImageFile" YES in `dictionary`,
    // the shared time set to `time` and the shared count to 0.
    void publishAndRecord(QVariantMap& dictionary, double time) const;

    // Seconds since 1970 now.
    static double now();
    static bool isPushedImageFile(const QVariantMap& dictionary);
};
