#pragma once

#include "browser/QVThumbnailBufferBrowser.h"

#include <QHash>
#include <QList>

// A browser for the thumbnail buffer made of plain values: the photo counts
// of its leaf groups and the positions of the photos it shows. Serves until
// the photo browser answers these questions itself.
class QVThumbnailBufferStandInBrowser : public QVThumbnailBufferBrowser {
public:
    explicit QVThumbnailBufferStandInBrowser(QList<qint64> leafGroupCounts = {});

    void setLeafGroupCounts(const QList<qint64>& counts) { m_counts = counts; }
    void setIndex(const std::shared_ptr<QVImageFileItem>& item, QVImageBrowserIndex index);
    void removeIndex(const std::shared_ptr<QVImageFileItem>& item);

    QVImageBrowserIndex indexForImageFile(const std::shared_ptr<QVImageFileItem>& item) const override;
    qint64 leafGroupCount() const override;
    qint64 imageFileCountOfLeafGroup(qint64 group) const override;

private:
    QList<qint64> m_counts;
    QHash<const QVImageFileItem*, QVImageBrowserIndex> m_indexes;
};
