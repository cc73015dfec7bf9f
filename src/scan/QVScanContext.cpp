/*
 * Turns a scan's loosely typed dictionary into typed fields and keeps the state that decides when
 * results are shown. fromDictionary reads the keys once, takes the folder and its root through
 * QVScanRoot, and derives two flags from the group levels. pushStep bundles the grouping and
 * sorting fields for the tree builder. increasePushCount counts up in a shared number, and
 * publishAndRecord shows the tree, then sets that count back to zero and stores the time.
 */
#include "scan/QVScanContext.h"

#include "scan/QVScanCataloguedSizes.h"

#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVMutableNumber.h"
#include "core/QVOpenFiles.h"
#include "core/QVScanRoot.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanSteps.h"

#include <QDateTime>

namespace {

template <typename T>
T valueOf(const QVariantMap& dictionary, const char* key)
{
    // A missing key, or a value that cannot convert, yields a default T. For the shared pointers
    // that is null, so users of the context test the pointer and not the key.
    const QVariant value = dictionary.value(QLatin1String(key));
    return value.canConvert<T>() ? value.value<T>() : T();
}

} // namespace

QVScanContext QVScanContext::fromDictionary(const QVariantMap& d)
{
    QVScanContext c;
    c.database = valueOf<std::shared_ptr<QVDatabase>>(d, "Database");
    c.buildThumbDatabase = valueOf<std::shared_ptr<QVDatabase>>(d, "BuilidThumbDatabase");
    c.operationQueue = valueOf<std::shared_ptr<platform::OperationQueue>>(d, "OperationQueue");
    c.buildThumbOperationQueue = valueOf<std::shared_ptr<platform::OperationQueue>>(d, "BuilidThumbOperationQueue");
    c.buildThumbSize = d.value(QStringLiteral("BuildThumbSize")).toLongLong();
    const QVScanRoot root = QVScanRoot::fromDictionary(d);
    c.aliasObject = root.aliasObject;
    c.relativePath = root.relativePath;
    c.recurseSubFolder = d.value(QStringLiteral("RecurseSubFolder")).toBool();
    c.groupTypeArray = d.value(QStringLiteral("GroupTypeArray")).toList();
    c.groupOrderDict = d.value(QStringLiteral("GroupOrderDict")).toMap();
    c.workGroupItemArray = valueOf<QVWorkGroupItemArray>(d, "WorkGroupItemArray");
    c.sortType = static_cast<qint32>(d.value(QStringLiteral("SortType")).toLongLong());
    c.descendingSort = d.value(QStringLiteral("DescendingSort")).toBool();
    c.filter = d.value(QStringLiteral("Filter")).toULongLong();
    c.searchString = d.value(QStringLiteral("SearchString")).toString();
    c.smartFilterPredicate = valueOf<platform::PredicatePtr>(d, "SmartFilterPredicate");
    c.pushImageFileItemTime = valueOf<std::shared_ptr<QVMutableNumber>>(d, "PushImageFileItemTime");
    c.pushImageFileItemCount = valueOf<std::shared_ptr<QVMutableNumber>>(d, "PushImageFileItemCount");
    c.attachOperationArray = valueOf<QVAppDelegateAttachListPtr>(d, "AttachOperationArray");
    c.openFiles = valueOf<std::shared_ptr<QVOpenFiles>>(d, "OpenFiles");
    c.imageFilePropertyArray = valueOf<std::shared_ptr<QVariantList>>(d, "ImageFilePropertyArray");
    c.isOpenFilesScanFolder = d.value(QStringLiteral("IsOpenFilesScanFolder")).toBool();
    c.movedAway = d.value(QStringLiteral("MovedAwayRows")).value<std::shared_ptr<QVScanMovedAway>>();
    c.cataloguedSizes = valueOf<std::shared_ptr<QVScanCataloguedSizes>>(d, "CataloguedSizes");
    c.isDuplicatesMode = QVGroupTreeBuilder::isDuplicateGrouping(c.groupTypeArray);
    // One matching level is enough: [3, 14] gives true and an empty list gives false. A level that
    // cannot convert to an int counts as 0 and does not match.
    c.hasLocationLevel = std::any_of(c.groupTypeArray.cbegin(), c.groupTypeArray.cend(),
                                     [](const QVariant& type) { return type.toInt() == 14; });
    return c;
}

QVGroupTreeBuilder::Step QVScanContext::pushStep() const
{
    QVGroupTreeBuilder::Step step;
    step.groupTypeArray = groupTypeArray;
    step.sortType = sortType;
    step.descendingSort = descendingSort;
    step.groupOrderDict = groupOrderDict;
    // A plain pointer: the step does not keep the database alive, so it must not outlive the last
    // shared owner.
    step.database = database.get();
    return step;
}

quint64 QVScanContext::pushCount() const
{
    return pushImageFileItemCount ? pushImageFileItemCount->number().toULongLong() : 0;
}

// Const because the shared number changes and the context does not; other contexts holding the
// same number see the new count. Without a number the value is dropped, so pushCount stays 0 even
// after increasePushCount.
void QVScanContext::setPushCount(quint64 count) const
{
    if (pushImageFileItemCount)
        pushImageFileItemCount->setNumber(QVariant::fromValue<quint64>(count));
}

void QVScanContext::increasePushCount() const { setPushCount(pushCount() + 1); }

double QVScanContext::pushTime() const
{
    return pushImageFileItemTime ? pushImageFileItemTime->number().toDouble() : 0.0;
}

void QVScanContext::setPushTime(double seconds) const
{
    if (pushImageFileItemTime)
        pushImageFileItemTime->setNumber(seconds);
}

void QVScanContext::publish(const QVariantMap& dictionary) const
{
    // What is shown has its builds queued, for the browser to order.
    QVScanSteps::flushHeldThumbnailRequests();
    // The flush above happens even when there is no tree to publish.
    if (workGroupItemArray)
        QVGroupTreeBuilder::publishWorkGroupItemArray(workGroupItemArray, groupTypeArray, dictionary);
}

// Publishing comes first, so it sees the dictionary before the flag is inserted. The flag marks
// just the caller's dictionary, while the time and the count reach each context that shares the
// numbers.
void QVScanContext::publishAndRecord(QVariantMap& dictionary, double time) const
{
    publish(dictionary);
    dictionary.insert(QStringLiteral("IsPushedImageFile"), true);
    setPushTime(time);
    setPushCount(0);
}

// Dividing by a floating-point 1000.0 keeps the fraction: 1500 ms gives 1.5. This is wall-clock
// time, so it can jump when the system clock is set.
double QVScanContext::now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

bool QVScanContext::isPushedImageFile(const QVariantMap& dictionary)
{
    return dictionary.value(QStringLiteral("IsPushedImageFile")).toBool();
}
