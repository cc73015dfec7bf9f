#pragma once

#include "browser/QVImageBrowserView.h"

#include <QObject>

#include <memory>

class QVAppDelegate;
class QVContentBaseView;
class QVImageViewController;
class QVLargeViewAdapter;
class QVMainMenu;
class QVMainWindowController;

// The main window's side of the large view that the display commands
// (QVDisplayCommands, which leave it and carry its View commands through
// QVMainWindowLargeView) leave open: entering it, from the browser or with
// the files opened from outside, in its order; the compare command; the
// large view's toolbar items; the frame's large-view branches (the info
// toggle, the status bar pair); and the hooks by which the window's
// commands reach the large view (the display commands' QVMainWindowLargeView
// and the metadata edits' QVMetadataEditLargeView). The main window
// controller makes one when it binds its commands and keeps it; the large
// view controller is the hub's, made on the first entry. Main thread only.
class QVLargeViewCommands : public QObject {
    Q_OBJECT
public:
    explicit QVLargeViewCommands(QVMainWindowController& controller);
    ~QVLargeViewCommands() override;

    // The large view once it was entered (null before).
    std::shared_ptr<QVImageViewController> imageViewController() const;
    QVLargeViewAdapter* adapter() const { return m_adapter.get(); }
    // Whether the window shows the large view.
    bool isLargeViewMode() const;

    // Connects the View menu's compare item (27).
    void bindCommands(QVMainMenu& menu);
    // Compare enabled in the large view; the compare and grid marks and
    // the strip's, navigator's and info pane's titles follow it.
    void updateMenuItems();
    // The large view's toolbar item with that identifier (null before the
    // first entry).
    QAction* toolbarItemForItemIdentifier(const QString& identifier) const;
    // The content and status bar pair of the mode shown: the large view's
    // while it is shown, else unchanged.
    void statusBarPair(QVContentBaseView** content, QWidget** bar) const;

    // ---- Entering --------------------------------------------------------------------
    // The browser hands over its entry (the position, the list for the
    // strip and the strip's group).
    void enterToLargeView(const QVImageBrowserView::LargeViewEntry& entry);
    // The opened files (nothing without): the browser's photos they take,
    // in browser order, become the strip.
    void openFilesEnterToLargeView();
    // The window is going away while the large view may be shown: the
    // browser's content and the info container go back to the window, with
    // nothing else of the leaving order.
    void detach();

    // ---- Large-view commands ------------------------------------------------------------
    void image_compareClicked();
    void view_Info();

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    // Made by the hub on first use; its toolbar items and the commands'
    // hooks are connected then.
    std::shared_ptr<QVImageViewController> makeImageViewController();
    void connectToolbarItems(QVImageViewController& largeView);
    void installMetadataEditHooks();
    void updateToolbarItems();
    void switchToLargeView(QVImageViewController& largeView);
    // The strip's list, focus and spinners on entering.
    void fillStrip(QVImageViewController& largeView, const QVImageFileItem::Ptr& focus,
                   const QVGroupItem::Ptr& group, const QVGroupItem::ImageList& photos);
    // The browser's photos, in browser order, that the opened files take.
    QVGroupItem::ImageList openedFilePhotos() const;

    QVMainWindowController& m_controller;
    QVMainMenu* m_menu = nullptr;
    std::unique_ptr<QVLargeViewAdapter> m_adapter;
};
