#pragma once

#include "core/QVOpenFileObject.h"
#include "core/QVSortCompare.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// One folder opened from outside, with the files opened in it (none or an
// empty list: the whole folder), the file to focus on in the large view, and
// the ids of files known not to be among its opened files. Ordered by
// folder id.
//
// The scan thread reads the fields while the main thread's match queries
// teach the object ids, so every field is either fixed at creation (the
// path), atomic (the id) or guarded by the object's own small lock (the
// lists and the focus file); accessors answer copies.
class QVOpenFolderObject : public QVSortCompare {
public:
    using FileList = QList<QVOpenFileObjectPtr>;

    explicit QVOpenFolderObject(QString folderPath = QString(), qint64 folderId = 0)
        : m_folderId(folderId)
        , m_folderPath(std::move(folderPath))
    {
    }

    qint64 folderId() const { return m_folderId.load(std::memory_order_acquire); }
    void setFolderId(qint64 folderId) { m_folderId.store(folderId, std::memory_order_release); }
    const QString& folderPath() const { return m_folderPath; }

    QVOpenFileObjectPtr focusOpenFileObj() const;
    void setFocusOpenFileObj(const QVOpenFileObjectPtr& file);

    // nullopt: no file list.
    std::optional<FileList> fileArray() const;
    void setFileArray(std::optional<FileList> files);
    // Appends a file to the list, making the list when there is none.
    void addFile(const QVOpenFileObjectPtr& file);
    // Whether the list holds at least one file (else the whole folder).
    bool hasFiles() const;
    std::optional<FileList> notFileArray() const;

    // Match steps of QVOpenFiles (ids above 0 only): whether the file list
    // holds the id; whether the id is recorded as not opened; and the match
    // by name: the first file not yet matched whose name is `fileName` takes
    // the id (the list is re-sorted by id) and YES is answered, else the id
    // is recorded as not opened and NO is answered.
    bool fileArrayContainsFileId(qint64 fileId) const;
    bool notFileArrayContainsFileId(qint64 fileId) const;
    bool matchFileByName(qint64 fileId, const QString& fileName);

    int sortCompare(const QVSortCompare& other, const QVariant& context) const override;

private:
    std::atomic<qint64> m_folderId;
    const QString m_folderPath;
    mutable std::mutex m_mutex; // guards the three fields below
    QVOpenFileObjectPtr m_focusOpenFileObj;
    std::optional<FileList> m_fileArray;
    std::optional<FileList> m_notFileArray;
};

using QVOpenFolderObjectPtr = std::shared_ptr<QVOpenFolderObject>;
