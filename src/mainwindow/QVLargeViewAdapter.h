/*
 * Shares ownership of the viewer's controller and offers it to the window through the large-view
 * interface. The viewer's types are only declared ahead and the pane wrapper is a private nested
 * class, so users of this header meet panes as the interface type. The Pane pointers handed out
 * belong to this object and are good no longer than it lives.
 */
#pragma once

#include "mainwindow/QVMainWindowLargeView.h"

#include <memory>

class QVImageView;
class QVImageViewController;

// The main window's view of the large view (QVMainWindowLargeView) over the
// viewer's controller: its panes, grid, navigator, strip and image loading
// as the window's commands use them. Made with the controller and kept
// while the controller lives. Main thread only.
class QVLargeViewAdapter : public QVMainWindowLargeView {
public:
    explicit QVLargeViewAdapter(std::shared_ptr<QVImageViewController> controller);
    ~QVLargeViewAdapter() override;

    // Dereferences without a check, which holds because the constructor already needs a
    // controller. Use the reference at once; a caller that keeps the controller or watches it
    // through a weak pointer takes sharedController instead.
    QVImageViewController& controller() const { return *m_controller; }
    std::shared_ptr<QVImageViewController> sharedController() const { return m_controller; }

    QWidget* view() const override;
    QWidget* infoView() const override;
    QList<QAction*> imageViewToolbarItems() const override;
    quint64 style() const override;
    void setStyle(quint64 style) override;

    bool isCompareMode() const override;
    Pane* focusImageView() const override;
    QList<Pane*> visibleImageView() const override;
    QList<Pane*> allImageView() const override;
    void setGridType(int gridType) override;
    void updateGridSegmentControl() override;
    void clearAllImageViewFixedFileItem(bool includePinned) override;
    void clearAllImageViewPin() override;
    bool isNavigationViewHidden() const override;
    void setNavigationViewHidden(bool hidden) override;
    void image_View_PhotoBin(QObject* sender) override;
    void showPrevNextButton(bool show, double delay) override;

    QVGroupItem::ImageList fileItemArray1() const override;
    void setFileItemArray1(const QVGroupItem::ImageList& list) override;
    void clearFileItemArray() override;
    QVGroupItem::Ptr groupItem() const override;
    void setGroupItem(const QVGroupItem::Ptr& groupItem) override;
    qint64 focusIndex() const override;
    void navigateToPreviousImage() override;
    void navigateToNextImage() override;
    void navigateToFirstImage() override;
    void navigateToLastImage() override;

    quint64 compareMode() const override;
    qint32 gridType() const override;
    bool isPhotoBinShown() const override;
    bool isInfoViewShown() const override;
    QVImageFileItem::Ptr focusImageFileItem() const override;
    bool canGo(int target) const override;

    void cancelAllImageLoading() override;
    void clearImageBuffers() override;

private:
    class PaneAdapter;
    Pane* paneFor(const QVImageView* pane) const;
    QList<Pane*> panesFor(const QList<QVImageView*>& panes) const;

    std::shared_ptr<QVImageViewController> m_controller;
    // Filled in the constructor and not changed afterwards, so a Pane pointer stays the same for
    // the adapter's whole life. Being declared after m_controller, the wrappers are destroyed
    // before the hold on the controller is released.
    std::vector<std::unique_ptr<PaneAdapter>> m_panes;
};
