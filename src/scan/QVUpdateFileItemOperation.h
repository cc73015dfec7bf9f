#pragma once

#include "scan/QVScanAttachOperation.h"

#include <QVariantList>

#include <memory>

// The regroup of edited photos (flag, rating, keywords, rotation, rename,
// place names, files changed on disk), run on the scan thread: the photos
// of "UpdateFileItemArray" (a QVGroupItemChainArray) leave the working tree,
// get their group values again and go back in when they still pass the
// quick filter, the search text and the smart filter. The last edit of a
// drained batch publishes the working tree. Its dictionary holds the scan
// keys "Database", "WorkGroupItemArray", "GroupTypeArray", "GroupOrderDict",
// "SortType", "DescendingSort", "Filter", the optional "SearchString" and
// "SmartFilterPredicate", and the optional "UpdateScrollCapture" and
// "UpdateSelect".
class QVUpdateFileItemOperation : public QVScanAttachOperation {
public:
    explicit QVUpdateFileItemOperation(QVariantMap dictionary);

    static std::shared_ptr<QVUpdateFileItemOperation> updateFileItemOperationWithDictionary(
        const QVariantMap& dictionary);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;

    // Whether the photos' "UTIType", "ImageDPI", "ColorModel" and "Tag"
    // columns are read: for sorting by file type, or a level of file type,
    // resolution, colour model or tags.
    static bool needsColumns(const QVariantList& groupTypes, qint32 sortType);
};
