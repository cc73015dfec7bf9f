/*
 * Keeps the files opened in one folder and turns a match by name into a match by id. An opened
 * file starts with id 0 by default; matchFileByName gives it the id of the catalogue file bearing
 * its name, and an id that fits no name goes into the second list. Later queries bisect the two
 * lists, which therefore have to be in id order. The lists and the focus file are read and written
 * under the object's mutex.
 */
#include "core/QVOpenFolderObject.h"

#include <algorithm>

namespace {

bool containsId(const QVOpenFolderObject::FileList& list, qint64 fileId)
{
    const auto probe = std::make_shared<QVOpenFileObject>(QString(), fileId);
    return QVSortFind::sortIndexOfObject(list, probe, QVariant(), false) != QVNotFound;
}

} // namespace

QVOpenFileObjectPtr QVOpenFolderObject::focusOpenFileObj() const
{
    std::lock_guard lock(m_mutex);
    return m_focusOpenFileObj;
}

void QVOpenFolderObject::setFocusOpenFileObj(const QVOpenFileObjectPtr& file)
{
    std::lock_guard lock(m_mutex);
    m_focusOpenFileObj = file;
}

std::optional<QVOpenFolderObject::FileList> QVOpenFolderObject::fileArray() const
{
    std::lock_guard lock(m_mutex);
    return m_fileArray;
}

void QVOpenFolderObject::setFileArray(std::optional<FileList> files)
{
    std::lock_guard lock(m_mutex);
    m_fileArray = std::move(files);
}

void QVOpenFolderObject::addFile(const QVOpenFileObjectPtr& file)
{
    std::lock_guard lock(m_mutex);
    if (!m_fileArray)
        m_fileArray.emplace();
    m_fileArray->append(file);
}

bool QVOpenFolderObject::hasFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_fileArray && !m_fileArray->isEmpty();
}

std::optional<QVOpenFolderObject::FileList> QVOpenFolderObject::notFileArray() const
{
    std::lock_guard lock(m_mutex);
    return m_notFileArray;
}

bool QVOpenFolderObject::fileArrayContainsFileId(qint64 fileId) const
{
    std::lock_guard lock(m_mutex);
    // Files not yet matched hold id 0, so without the test for a positive id a query for 0 would
    // find one of them.
    return fileId > 0 && m_fileArray && containsId(*m_fileArray, fileId);
}

bool QVOpenFolderObject::notFileArrayContainsFileId(qint64 fileId) const
{
    std::lock_guard lock(m_mutex);
    return fileId > 0 && m_notFileArray && containsId(*m_notFileArray, fileId);
}

bool QVOpenFolderObject::matchFileByName(qint64 fileId, const QString& fileName)
{
    std::lock_guard lock(m_mutex);
    if (m_fileArray) {
        for (const QVOpenFileObjectPtr& file : std::as_const(*m_fileArray)) {
            // Names are matched exactly: names that differ only in letter
            // case are two files here.
            if (file->fileId() == 0 && file->fileName() == fileName) {
                // Without a catalogue id the name still answers the query, but the file stays
                // unmatched and can take an id later.
                if (fileId > 0) {
                    file->setFileId(fileId);
                    // The new id moves the file's place: with ids 0, 0, 7, giving the first one 9
                    // makes the order 0, 7, 9. The sort also moves the elements the loop walks, so
                    // the method has to return right after it.
                    std::stable_sort(m_fileArray->begin(), m_fileArray->end(),
                                     [](const auto& a, const auto& b) { return a->fileId() < b->fileId(); });
                }
                return true;
            }
        }
    }
    if (fileId > 0) {
        if (!m_notFileArray)
            m_notFileArray.emplace();
        QVSortAdd::sortAddObject(*m_notFileArray, std::make_shared<QVOpenFileObject>(QString(), fileId), QVariant(),
                                 false, false);
    }
    return false;
}

int QVOpenFolderObject::sortCompare(const QVSortCompare& other, const QVariant&) const
{
    if (&other == this)
        return 0;
    const auto* o = dynamic_cast<const QVOpenFolderObject*>(&other);
    if (!o)
        return -2;
    const qint64 mine = folderId();
    const qint64 theirs = o->folderId();
    return mine > theirs ? 1 : (mine == theirs ? 0 : -1);
}
