#include "scan/QVUpdateFileItemOperation.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "scan/QVGroupItemChainArray.h"
#include "scan/QVRemoveFileItemOperation.h"
#include "scan/QVScanContext.h"

namespace {

// The photo's group values: its own fields for flag and rating, the
// columns read for it, and its folder's path (the null object when the
// folder or its root is not available).
QVariantList groupValues(const QVImageFileItem::Ptr& item, QVariantMap columns, const QVScanContext& context,
                         QVImageFileItem::FolderCache& folderCache)
{
    columns.insert(QStringLiteral("FileFlag"), qint64(item->flagged() ? 1 : 0));
    columns.insert(QStringLiteral("FileStars"), QVariant::fromValue<quint64>(item->star()));
    QVDatabase* db = context.database.get();
    const QString folderPath = item->folderPath(db, folderCache);
    QVariantList values = QVGroupTreeBuilder::buildGroupDataArray(item, columns, folderPath, context.groupTypeArray,
                                                                  context.sortType, db);
    if (folderPath.isEmpty()) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (context.groupTypeArray.value(i).toInt() == 5)
                values[i] = platform::null();
        }
    }
    return values;
}

} // namespace

QVUpdateFileItemOperation::QVUpdateFileItemOperation(QVariantMap dictionary)
    : QVScanAttachOperation(std::move(dictionary))
{
}

std::shared_ptr<QVUpdateFileItemOperation> QVUpdateFileItemOperation::updateFileItemOperationWithDictionary(
    const QVariantMap& dictionary)
{
    return std::make_shared<QVUpdateFileItemOperation>(dictionary);
}

bool QVUpdateFileItemOperation::needsColumns(const QVariantList& groupTypes, qint32 sortType)
{
    if (sortType == 5)
        return true;
    return std::any_of(groupTypes.cbegin(), groupTypes.cend(), [](const QVariant& type) {
        const int t = type.toInt();
        return t == 6 || t == 9 || t == 10 || t == 13;
    });
}

void QVUpdateFileItemOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    const QVScanContext context = QVScanContext::fromDictionary(dictionary());
    if (!context.workGroupItemArray)
        return;
    QVGroupItem::List& work = *context.workGroupItemArray;
    const auto chains = dictionary().value(QStringLiteral("UpdateFileItemArray")).value<QVGroupItemChainArray>();
    QVRemoveFileItemOperation::removeFileItemInGroupArray(work, chains, [&owner] { return owner.isCancelled(); });
    if (owner.isCancelled())
        return;

    // One record per edited photo, in chain order: the item and, when
    // needed, its four columns (none when its row is gone).
    QVDatabase* db = context.database.get();
    const bool readColumns = db && needsColumns(context.groupTypeArray, context.sortType);
    QList<std::pair<QVImageFileItem::Ptr, QVariantMap>> records;
    for (const QVGroupItem::Chain& chain : chains) {
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        for (const QVImageFileItem::Ptr& item : *chain.last()->imageFiles()) {
            QVariantMap columns;
            if (readColumns) {
                QVDatabaseResultSet row = db->executeQuery(
                    QStringLiteral("select UTIType,ImageDPI,ColorModel,Tag from ImageFile where Id = ?"),
                    {item->fileId()});
                if (row.next())
                    columns = row.rowDictionary();
                row.close();
            }
            records.append({item, columns});
        }
    }

    QVImageFileItem::FolderCache folderCache;
    QVGroupTreeDataSource::PushArgs push;
    push.workGroupItemArray = &work;
    push.groupTypeArray = context.groupTypeArray;
    push.sortType = context.sortType;
    push.descendingSort = context.descendingSort;
    push.pushDatabase = db;
    push.groupOrderDict = context.groupOrderDict;
    for (const auto& [item, columns] : std::as_const(records)) {
        if (owner.isCancelled())
            break;
        if (!item->isMatchedForSearchString(context.searchString, context.filter, context.smartFilterPredicate, db, 3))
            continue;
        push.groupDataArray = groupValues(item, columns, context, folderCache);
        if (!context.hasLocationLevel) {
            if (const std::optional<QVLocation> location = item->locationWithDatabase(db))
                QVGroupTreeBuilder::ensureAddressForLocation(*location);
        }
        push.imageFileItem = item;
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(push);
    }
    if (isLast)
        context.publish(dictionary());
}
