#pragma once

#include "scan/QVScanAttachOperation.h"

#include <memory>

// A folder re-scan queued on the attach list: when drained, runs the disk
// pass of its folder inside the draining operation, with that operation's
// cancelled flag. The walk's own drain points do nothing, since it already
// runs inside a drain; the end of its walk still drains (nested in the
// current drain).
class QVScanFolderAttachOperation : public QVScanAttachOperation {
public:
    using QVScanAttachOperation::QVScanAttachOperation;

    static std::shared_ptr<QVScanFolderAttachOperation> scanFolderAttachOperationWithDictionary(const QVariantMap& dictionary);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;
};
