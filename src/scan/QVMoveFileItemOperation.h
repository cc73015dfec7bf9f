#pragma once

#include "scan/QVScanAttachOperation.h"

#include <functional>
#include <memory>

// Photos and folders that moved on disk, carried in the catalogue, queued on
// the attach list ahead of the check and the re-scans that follow a move.
// "MovedPathArray" lists [old path, new path] pairs, each pair one move (a
// file or a folder, whatever is at the new path when the edit runs). A
// photo's row, or a folder's rows with those of its subfolders, take the
// new folder and name, so that everything stored of them stays (the
// catalogue's connection and the thumbnail queue from the dictionary, as in
// a check dictionary). A move from or to a place outside the roots changes
// nothing: the check and the passes then see a photo gone and a new one.
// `finished` runs on the main thread afterwards, in the default run-loop
// mode, told whether any row moved.
class QVMoveFileItemOperation : public QVScanAttachOperation {
public:
    using Finished = std::function<void(bool moved)>;

    QVMoveFileItemOperation(QVariantMap dictionary, Finished finished);

    void runWithOwnerNSOperation(platform::Operation& owner, bool isLast) override;

private:
    Finished m_finished;
};
