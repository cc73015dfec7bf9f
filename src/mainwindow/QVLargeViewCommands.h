#pragma once

#include "browser/QVImageBrowserView.h"

#include <QObject>

#include <memory>

class QVAppDelegate;
class QVContentBaseView;
class QVImageView;
class QVImageViewController;
class QVMainMenu;
class QVMainWindowController;

// The main window's side of the large view: entering it (from the browser,
// or with the files opened from outside) and leaving it, each in its
// order; the View menu's large-view commands (fit, actual size, zoom, back
// to the browser, open in the large view, the strip, the navigator,
// compare, the four grids) and the large view's toolbar items; the strip's
// new list after a regrouping; the frame's large-view branches (the info
// toggle, the status bar pair). The main window controller makes one when
// it binds its commands and keeps it. The large view controller is the
// hub's, made on the first entry. Main thread only.
class QVLargeViewCommands : public QObject {
    Q_OBJECT
public:
    explicit QVLargeViewCommands(QVMainWindowController& controller);
    ~QVLargeViewCommands() override;

    // The large view once it was entered (null before).
    std::shared_ptr<QVImageViewController> imageViewController() const { return m_imageViewController.lock(); }
    // Whether the window shows the large view.
    bool isLargeViewMode() const;

    // Connects the View items 9, 10, 12, 13, 22, 23 and 25 to 31.
    void bindCommands(QVMainMenu& menu);
    // The items of one mode enabled, the other's disabled; titles and
    // check marks follow the large view.
    void updateMenuItems();
    // The large view's toolbar item with that identifier (null before the
    // first entry).
    QAction* toolbarItemForItemIdentifier(const QString& identifier) const;
    // The content and status bar pair of the mode shown: the large view's
    // while it is shown, else unchanged.
    void statusBarPair(QVContentBaseView** content, QWidget** bar) const;

    // ---- Mode switches ---------------------------------------------------------------
    // The browser hands over its entry (the position, the list for the
    // strip and the strip's group).
    void enterToLargeView(const QVImageBrowserView::LargeViewEntry& entry);
    // The opened files (nothing without): the browser's photos they take,
    // in browser order, become the strip.
    void openFilesEnterToLargeView();
    // At the browser's first selected photo of the open groups.
    void view_BrowserView();
    void view_ThumbnailView();
    // The window is going away while the large view may be shown: the
    // browser's content and the info container go back to the window, with
    // nothing else of the leaving order.
    void detach();

    // ---- Large-view commands ------------------------------------------------------------
    // The focus pane, or every visible pane in compare mode.
    void view_zoomIn();
    void view_zoomOut();
    void view_fitIn();
    void view_ActualSize();
    // Toolbar: 0 zoom out, 1 zoom in, 2 actual size, 3 fit in.
    void image_zoomClicked(int segment);
    // Toolbar: 0 left, 1 right, 2 automatic, 3 reset (the Photo menu's).
    void image_rotateClicked(int segment);
    void image_compareClicked();
    void view_Grid(int gridType);
    void view_Grid_Clicked(int segment);
    void view_Navigation();
    void view_PhotoBin();
    void view_Info();

    // After a regrouping: the strip's list again from the browser's groups.
    void updateLargeViewData();

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    // Made by the hub on first use; its toolbar items are connected then.
    std::shared_ptr<QVImageViewController> makeImageViewController();
    void connectToolbarItems(QVImageViewController& largeView);
    void updateToolbarItems();
    void switchToLargeView(QVImageViewController& largeView);
    void switchToBrowser(QVImageViewController& largeView);
    // Puts the items named at the front, then drops `removeCount` items
    // after them.
    void swapToolbarItems(const QStringList& identifiers, qsizetype removeCount);
    void moveInfoContainerBack();
    QList<QVImageView*> commandPanes() const;
    // The browser's photos, in browser order, that the opened files take.
    QVGroupItem::ImageList openedFilePhotos() const;

    QVMainWindowController& m_controller;
    QVMainMenu* m_menu = nullptr;
    std::weak_ptr<QVImageViewController> m_imageViewController;
    bool m_toolbarItemsConnected = false;
};
