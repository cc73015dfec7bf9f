#pragma once

// The photo strip in a shown large view: a strip area of a chosen size (the
// scroll view 2 points in from its container, the information pane
// collapsed), panes of 200 x 150, and the list and focus photo set as
// entering the large view sets them.

#include "ViewerTestSupport.h"

#include "viewer/QVImageViewSplitView.h"
#include "viewer/QVThumbContainerView.h"
#include "viewer/QVThumbnailScrollView.h"

#include <QApplication>
#include <QTest>

namespace viewertest {

inline QList<QVImageFileItem::Ptr> photos(int count)
{
    QList<QVImageFileItem::Ptr> list;
    for (int i = 0; i < count; ++i)
        list.append(photo(400, 300));
    return list;
}

struct StripView {
    // The strip area is `area` (W x s); the list is taken with `focus` (an
    // index into it, -1 for none) as the photo to show.
    explicit StripView(const QList<QVImageFileItem::Ptr>& items, qint32 gridType = QVImageGridOne,
                       qint64 focus = -1, QSize area = QSize(400, 40))
    {
        container().setGridType(gridType);
        // The grid asks for as many decodes at once as it shows panes; the
        // tests keep the count they chose.
        if (QVLoadImageManager* manager = loadImageManager())
            manager->setMaxConcurrentCount(concurrent);
        for (QVImageView* pane : container().allImageView())
            pane->resize(200, 150);
        thumbContainer()->setFixedHeight(area.height() + 2 * QVThumbnailScrollView::kInset);
        view()->resize(area.width() + 2 * QVThumbnailScrollView::kInset, 400);
        // The information pane collapsed: the strip spans the view.
        QVImageViewSplitView* info = controller.imageInfoSplitView();
        info->setSizes({info->length(), 0});
        controller.splitViewDidResizeSubviews(info);
        view()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view()));
        if (focus >= 0)
            strip()->setFocusImageFileItem(items.at(focus));
        setList(items);
    }
    ~StripView() { view()->hide(); }

    void setList(const QList<QVImageFileItem::Ptr>& photos)
    {
        list = photos;
        strip()->setFileItemArray1(std::make_shared<QList<QVImageFileItem::Ptr>>(photos));
    }

    QWidget* view() const { return controller.view(); }
    QVImageContainerView& container() const { return *controller.imageContainerView(); }
    QVThumbnailView* strip() const { return controller.thumbnailView(); }
    QVThumbnailScrollView* scrollView() const { return strip()->thumbnailScrollView(); }
    QVThumbContainerView* thumbContainer() const
    {
        return qobject_cast<QVThumbContainerView*>(scrollView()->parentWidget());
    }
    // The list indexes the visible panes show (-1 for none).
    QList<qint64> shown() const
    {
        QList<qint64> indexes;
        for (const QVImageView* pane : container().visibleImageView())
            indexes.append(list.indexOf(pane->imageFileItem()));
        return indexes;
    }
    double scrollX() const { return scrollView()->qvScrollPoint().x(); }

    static QVLoadImageManager* loadImageManager() { return QVViewerEnvironment::current().loadImageManager.get(); }

    // Taken before the large view sets its own.
    qint64 concurrent = loadImageManager() ? loadImageManager()->maxConcurrentCount() : 1;
    QVImageViewController controller;
    QList<QVImageFileItem::Ptr> list;
};

} // namespace viewertest
