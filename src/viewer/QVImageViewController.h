#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;
class QVImageContainerView;
class QVImageView;
class QVThumbnailView;

// The controller of the large view: its view tree (the grid container of
// the image panes, the photo strip, the navigator), the compare mode and the
// badge style of the panes. The application delegate makes it on first use
// and keeps it for the whole run. While it lives it is the one that the
// held controls reach to switch the visible panes to fast drawing
// (QVImagePaneInterpolation). Main thread only.
//
// What the panes and the rest of the program call is here; the waking from
// the settings, the split views, the status bar, the previous and next
// buttons, the keys and the toolbar come with the controller's own work,
// until then those calls do nothing.
class QVImageViewController : public QObject {
    Q_OBJECT
public:
    explicit QVImageViewController(QObject* parent = nullptr);
    ~QVImageViewController() override;

    // The large view's root view; it becomes the main window's content.
    QWidget* view() const { return m_view; }
    QVImageContainerView* imageContainerView() const { return m_imageContainerView; }
    QVThumbnailView* thumbnailView() const { return m_thumbnailView; }
    // The navigator panel; its label with the "tag" property 100 shows the
    // focus pane's zoom.
    QWidget* navigationView() const { return m_navigationView; }
    // The base above the large view's status bar, the status bar, and the
    // area that takes the main window's information container.
    QWidget* contentBaseView() const { return m_contentBaseView; }
    QWidget* statusBarView() const { return m_statusBarView; }
    QWidget* infoView() const { return m_infoView; }
    // The toolbar items the main window shows in the large view.
    QList<QAction*> imageViewToolbarItems() const { return m_imageViewToolbarItems; }

    // Bit 0: compare mode, in force while more than one pane is shown.
    quint64 compareMode() const { return m_compareMode; }
    void setCompareMode(quint64 mode) { m_compareMode = mode; }
    bool isCompareMode() const;
    // The panes' badges: 32 the flag badge, 64 the star badge. A change
    // lays out the badges of the visible panes again.
    quint64 style() const { return m_style; }
    void setStyle(quint64 style);

    // Every visible pane draws with or without interpolation; with
    // `update` they redraw.
    void setImageViewInterpolationNone(bool none, bool update);
    // The end of the last running scan: the spinners of the visible panes
    // stop once, when the strip still marks them as running.
    void scanFinished();

    // ---- The controller's own work ------------------------------------------------
    void updateZoomSizeSlider();
    void updateInfoLabel();
    void updatePrevNextButton();
    void updateGridSegmentControl();
    void showPrevNextButton(bool show, double delay);
    // Animated show and hide of the information pane and the photo strip.
    void image_View_Info(QObject* sender = nullptr);
    void image_View_PhotoBin(QObject* sender = nullptr);

private:
    QPointer<QWidget> m_view;
    QVImageContainerView* m_imageContainerView = nullptr;
    QVThumbnailView* m_thumbnailView = nullptr;
    QWidget* m_navigationView = nullptr;
    QWidget* m_contentBaseView = nullptr;
    QWidget* m_statusBarView = nullptr;
    QWidget* m_infoView = nullptr;
    QList<QAction*> m_imageViewToolbarItems;
    quint64 m_compareMode = 0;
    quint64 m_style = 96;
};
