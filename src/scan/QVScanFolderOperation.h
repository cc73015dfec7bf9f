#pragma once

#include "platform/OperationQueue.h"

#include <QVariantMap>

#include <memory>

// The disk pass of one folder as an operation of the scan queue: runs a
// QVScanFolderTask made from its dictionary with itself as owner.
class QVScanFolderOperation : public platform::Operation {
public:
    explicit QVScanFolderOperation(QVariantMap dictionary);

    static std::shared_ptr<QVScanFolderOperation> scanFolderOperationWithDictionary(const QVariantMap& dictionary);

    void main() override;

    const QVariantMap& dictionary() const { return m_dictionary; }

private:
    const QVariantMap m_dictionary;
};
