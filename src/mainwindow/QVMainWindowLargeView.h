#pragma once

#include "model/QVGroupItem.h"

#include <QList>
#include <QPointF>

#include <functional>
#include <optional>

class QAction;
class QObject;
class QWidget;

// What the main window's commands use of the large view: its root view
// (the window's content view while it is shown), its badge style, its image
// panes, grid, navigator, photo strip, toolbar items and info area, and the
// image loading it drives. The viewer's large view controller provides it
// through setProvider(); until one is installed there is no large view: the
// window never shows one and the commands that act on it do nothing.
// Main thread only.
class QVMainWindowLargeView {
public:
    // One image pane.
    class Pane {
    public:
        virtual ~Pane() = default;
        // One zoom step about `point` (the pane's centre when none), animated.
        virtual void zoomInAtPoint(const std::optional<QPointF>& point) = 0;
        virtual void zoomOutAtPoint(const std::optional<QPointF>& point) = 0;
        virtual void fitInWithAnimation(bool animation) = 0;
        // Scale 1.0.
        virtual void actualSize() = 0;
        // Stops and hides the pane's spinner.
        virtual void stopProgressIndicator() = 0;
        // What the menu and toolbar validation read of the pane.
        virtual bool canZoomIn() const { return true; }
        virtual bool canZoomOut() const { return true; }
        virtual bool shouldShowNavigation() const { return false; }
    };

    virtual ~QVMainWindowLargeView() = default;

    // The made-on-first-use large view of the run, or null without one.
    using Provider = std::function<QVMainWindowLargeView*()>;
    static void setProvider(Provider provider);
    static QVMainWindowLargeView* current();

    virtual QWidget* view() const = 0;
    // The area that takes the main window's info pane container.
    virtual QWidget* infoView() const = 0;
    // The toolbar items the large view shows in place of the browser's.
    virtual QList<QAction*> imageViewToolbarItems() const = 0;
    // The badge bits (32 flag, 64 star), stored by the large view.
    virtual quint64 style() const = 0;
    virtual void setStyle(quint64 style) = 0;

    // ---- Image panes ------------------------------------------------------------
    virtual bool isCompareMode() const = 0;
    virtual Pane* focusImageView() const = 0;
    virtual QList<Pane*> visibleImageView() const = 0;
    virtual QList<Pane*> allImageView() const = 0;
    // QVImageGridType: 0 one pane, 1 two side by side, 2 two stacked, 3 four.
    virtual void setGridType(int gridType) = 0;
    virtual void updateGridSegmentControl() = 0;
    // `includePinned`: the pinned panes drop their photo too.
    virtual void clearAllImageViewFixedFileItem(bool includePinned) = 0;
    virtual void clearAllImageViewPin() = 0;
    virtual bool isNavigationViewHidden() const = 0;
    virtual void setNavigationViewHidden(bool hidden) = 0;
    // Shows or hides the photo strip, animated.
    virtual void image_View_PhotoBin(QObject* sender) = 0;
    // After `delay` seconds fades the previous/next buttons in or out.
    virtual void showPrevNextButton(bool show, double delay) = 0;

    // ---- Photo strip --------------------------------------------------------------
    virtual QVGroupItem::ImageList fileItemArray1() const = 0;
    // Replaces the strip's list (none: empty) and reloads it and the panes.
    virtual void setFileItemArray1(const QVGroupItem::ImageList& list) = 0;
    virtual void clearFileItemArray() = 0;
    // The group the list was taken from; null for a selection or opened files.
    virtual QVGroupItem::Ptr groupItem() const = 0;
    virtual void setGroupItem(const QVGroupItem::Ptr& groupItem) = 0;
    virtual qint64 focusIndex() const = 0;
    virtual void navigateToPreviousImage() = 0;
    virtual void navigateToNextImage() = 0;
    virtual void navigateToFirstImage() = 0;
    virtual void navigateToLastImage() = 0;

    // ---- What the menu and toolbar validation read -------------------------------
    // The compare bits (bit 0: compare mode) and QVImageGridType.
    virtual quint64 compareMode() const { return isCompareMode() ? 1 : 0; }
    virtual qint32 gridType() const { return 0; }
    virtual bool isPhotoBinShown() const { return true; }
    virtual bool isInfoViewShown() const { return false; }
    // The focus pane's photo, or null.
    virtual QVImageFileItem::Ptr focusImageFileItem() const { return nullptr; }
    // The strip can move to the previous, next, first, last photo (0..3).
    virtual bool canGo(int target) const { Q_UNUSED(target); return false; }

    // ---- Image loading of the large view and the slideshow ---------------------
    // Cancels every image loading operation.
    virtual void cancelAllImageLoading() = 0;
    // Empties the fitted and the full-size decoded-image buffers.
    virtual void clearImageBuffers() = 0;
};
