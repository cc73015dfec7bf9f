#include "scan/QVThumbnailSweepOperation.h"

#include "core/QVDatabase.h"

void QVThumbnailSweepOperation::main()
{
    if (isCancelled() || !m_db || m_filesDbPath.isEmpty())
        return;
    m_removed = m_db->removeThumbnailsWithoutImageFile(m_filesDbPath);
    if (!isCancelled())
        m_db->reclaimFreePages(minFreePages);
}
