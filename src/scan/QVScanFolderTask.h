#pragma once

#include "core/QVAppDelegateAttachList.h"

#include <QVariantMap>

#include <memory>

namespace platform {
class Operation;
}

// The disk pass over one folder: finds the image files of the folder that
// are not in the catalogue yet, reads them, inserts them in batches, shows
// the new photos in the working tree and publishes it; subfolders are walked
// afterwards by child tasks, depth first, on the same thread. The end of the
// whole walk is counted by a tree of completion triggers whose root inserts
// what is left and sends the end of the pass.
//
// One level per enumeration, in name order. Hidden entries (names starting
// with ".") are skipped, and so are symbolic links to folders, so that a
// link loop cannot hold a scan; a symbolic link to a file is followed and
// the file catalogued under the link's name. Only regular files are given to
// the readers (a pipe or a device would block them). There are no packages
// on this system: every folder is walked.
//
// Runs on the thread of the owning operation (the scan queue), which is used
// for its cancelled flag, its drains and the completion tree.
class QVScanFolderTask {
public:
    explicit QVScanFolderTask(QVariantMap dictionary);

    static std::shared_ptr<QVScanFolderTask> scanFolderTaskWithDictionary(const QVariantMap& dictionary);

    void runWithOperation(platform::Operation& operation);
    // The drain of the attach list with `operation` as owner; nothing when
    // ignoreCheckAttachOperation is set.
    void checkAttachedOperation(const QVAppDelegateAttachListPtr& attachList, platform::Operation& operation);

    // Set on a task that itself runs inside a drain. Its child tasks drain
    // as usual.
    bool ignoreCheckAttachOperation() const { return m_ignoreCheckAttachOperation; }
    void setIgnoreCheckAttachOperation(bool ignore) { m_ignoreCheckAttachOperation = ignore; }

    const QVariantMap& dictionary() const { return m_dictionary; }

private:
    struct Walk;
    struct Prepared;

    QVariantMap m_dictionary;
    // Made by the parent's walk ahead of this one's.
    std::shared_ptr<Prepared> m_prepared;
    bool m_ignoreCheckAttachOperation = false;
};
