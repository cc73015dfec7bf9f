#pragma once

#include "scan/QVScanAttachOperation.h"

#include <memory>

// What the watcher saw change while the program runs, settled as a start
// settles a closed change (a catalogue edit queued for the scan thread):
// the folders moved whole carry their rows first; then each folder the
// change touched is listed and its part taken (QVScanFolderSettlement), and
// the change is settled once (QVScanChangeSettlement). Rows follow their
// files; the shown folders' new files are read and shown (taking the waiting
// marks they were found to be the photos of); the rows that got no file
// leave the shown photos and the catalogue, their marks waiting; the photos
// that came to shown files are shown anew at them, read again where their
// files changed.
//
// The dictionary is the change variant of the scan dictionary
// (QVAppDelegateScanDictionary::changeDictionary) with "ChangedFolderArray"
// ([path, whether with the folders below it] pairs), "MovedFolderArray"
// ([from, to] pairs of folders renamed inside the roots) and
// "SelectedFolderPathArray" (the shown folders).
class QVScanChangeOperation : public QVScanAttachOperation {
public:
    explicit QVScanChangeOperation(QVariantMap dictionary);
    static std::shared_ptr<QVScanChangeOperation> changeOperationWithDictionary(const QVariantMap& dictionary);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;
};
