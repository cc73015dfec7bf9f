#pragma once

#include "core/QVAppDelegateAttachList.h"
#include "platform/OperationQueue.h"

#include <memory>

// The small operation queued on the scan queue behind every catalogue edit:
// it drains the attach list with itself as owner. When a scan step or an
// earlier checker has already emptied the list, it does nothing. It keeps
// the list alive.
class QVCheckScanAttachOperationOperation : public platform::Operation {
public:
    explicit QVCheckScanAttachOperationOperation(QVAppDelegateAttachListPtr attachList);

    static std::shared_ptr<QVCheckScanAttachOperationOperation> checkScanAttachOperation(const QVAppDelegateAttachListPtr& attachList);

    void main() override;
    void checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList);

private:
    const QVAppDelegateAttachListPtr m_attachList;
};
