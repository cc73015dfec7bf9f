#pragma once

#include "controls/QVToolbar.h"
#include "core/QVAppDelegateMainWindow.h"
#include "viewer/QVViewerMainWindow.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVAnimationGroup;
class QVBackgroundBar;
class QVColorView;
class QVContentBaseView;
class QVContentView;
class QVDisplayCommands;
class QVExportCommands;
class QVFilterCommands;
class QVGroupBackgroundBar;
class QVGroupOutlineView;
class QVGroupTreeDataSource;
class QVGroupView;
class QVGeneralInfoView;
class QVMainMenu;
class QVMainSplitView;
class QVMainWindowValidationState;
class QVMenuValidation;
class QVMoreInfoContainerView;
class QVModalTextField;
class QVImageBrowserContainerView;
class QVImageBrowserView;
class QVImageFileItem;
class QVLargeViewCommands;
class QVOpenWithCommands;
class QVOutlineScrollView;
class QVOutlineView;
class QVPathControl;
class QVSourceOutlineView;
class QVProgressIndicator;
class QVScrollView;
class QVSearchField;
class QVShareCommands;
class QVSourceView;
class QVSplitView;
class QVStatusBarLabel;
class QVStatusBarSelectionLabel;
class QVStatusBarView;
class QVTabButton;
namespace platform {
class WindowFrameAutosave;
}

// The main window and its frame. From the outside in: the content view
// (mainContentView) holds the content above the status bar
// (contentBaseView) and the status bar (statusBarView, with the scan
// spinner, the status line and the four pane buttons). The content is the
// base split view: the sidebar (groupSplitView: the folder pane above the
// group pane) beside the browser region (thumbnailContainerView, holding
// thumbnailSplitView: the browser's pane beside the info pane with its two
// tabs). Above them the toolbar; the main menu with its one registry of
// actions (QVMainMenu).
//
// The controller is the delegate of the three split views (limits while
// dragging, collapse rules, custom resizing, saved positions), of the
// toolbar (items supplied by identifier) and the status bar's host. It owns
// the group list's data source, made the main data source, so that scan
// publications land there. Settings are read where the window loads and
// written at once, synchronised, when the user changes them. Main thread
// only.
class QVMainWindowController : public QObject,
                               public QVAppDelegateMainWindow,
                               public QVToolbarDelegate,
                               public QVViewerMainWindow {
    Q_OBJECT
public:
    // The split views by their role.
    enum class SplitRole { Other, Base, Group, Thumbnail };

    QVMainWindowController();
    ~QVMainWindowController() override;

    // Builds the window and its panes once, then sets them up from the
    // settings (windowDidLoad).
    void loadWindow();
    void showWindow() override;
    QMainWindow* window() const override { return m_window; }
    // Keeps the window's frame (name "MainWindow") across runs.
    platform::WindowFrameAutosave* frameAutosave() const { return m_frameAutosave; }

    // ---- Frame pieces ------------------------------------------------------------
    QVContentView* mainContentView() const override { return m_mainContentView; }
    QVContentBaseView* contentBaseView() const { return m_contentBaseView; }
    QVStatusBarView* statusBarView() const { return m_statusBarView; }
    QVProgressIndicator* progressIndicatorInStatusBar() const override { return m_progressIndicator; }
    QVStatusBarSelectionLabel* itemCountLabel() const { return m_itemCountLabel; }
    QVMainSplitView* baseSplitView() const { return m_baseSplitView; }
    QVMainSplitView* groupSplitView() const { return m_groupSplitView; }
    QVMainSplitView* thumbnailSplitView() const { return m_thumbnailSplitView; }
    QVSourceView* sourceContainerView() const { return m_sourceContainerView; }
    QVGroupView* groupContainerView() const { return m_groupContainerView; }
    QVContentBaseView* thumbnailContainerView() const { return m_thumbnailContainerView; }
    // The browser's pane: its view and what the window asks of it.
    QVContentBaseView* thumbnailView() const { return m_thumbnailView; }
    QVImageBrowserContainerView* imageBrowserContainerView() const { return m_imageBrowserContainerView; }
    QVSourceView* infoView() const { return m_infoView; }
    QWidget* infoContainView() const override;
    QVBackgroundBar* sourceBar() const { return m_sourceBar; }
    QVGroupBackgroundBar* groupBar() const { return m_groupBar; }
    QVBackgroundBar* infoBackgroundBar() const { return m_infoBackgroundBar; }
    QVTabButton* generalInfoButton() const { return m_generalInfoButton; }
    QVTabButton* moreInfoButton() const { return m_moreInfoButton; }
    QWidget* generalInfoContainView() const { return m_generalInfoContainView; }
    QWidget* moreInfoContainView() const { return m_moreInfoContainView; }
    QVScrollView* generalInfoScrollView() const { return m_generalInfoScrollView; }
    QVScrollView* moreInfoScrollView() const { return m_moreInfoScrollView; }
    // The two panels: the general facts and the metadata.
    QVGeneralInfoView* generalInfoView() const { return m_generalInfoView; }
    QVMoreInfoContainerView* moreInfoContainerView() const { return m_moreInfoContainerView; }
    QVColorView* generalColorView() const { return m_generalColorView; }
    QVColorView* generalInfoSeperatorColorView() const { return m_generalInfoSeperatorColorView; }
    QVColorView* moreInfoColorView() const { return m_moreInfoColorView; }
    QVColorView* moreInfoSeperatorColorView() const { return m_moreInfoSeperatorColorView; }
    QToolButton* showHideSidebarBtn() const { return m_showHideSidebarBtn; }
    QToolButton* showHideSourceBtn() const { return m_showHideSourceBtn; }
    QToolButton* showHideGroupBtn() const { return m_showHideGroupBtn; }
    QToolButton* showHideInfoBtn() const { return m_showHideInfoBtn; }
    QVToolbar* mainToolbar() const override { return m_mainToolbar; }
    const QList<QAction*>& mainToolbarItems() const { return m_mainToolbarItems; }
    QVSearchField* searchField() const { return m_searchField; }
    // The folder list of the folder pane (empty until the source list fills it).
    QVSourceOutlineView* sourceOutlineView() const { return m_sourceOutlineView; }
    QVOutlineScrollView* sourceScrollView() const { return m_sourceScrollView; }
    QVMainMenu* mainMenu() const { return m_mainMenu; }
    QAction* menuAction(int topTag, int itemTag) const override;

    // The group list and the browser (null before loadWindow).
    QVGroupTreeDataSource* groupTreeDataSource() const { return m_groupTreeDataSource; }
    QVGroupView* groupView() const { return m_groupContainerView; }
    QVOutlineScrollView* groupScrollView() const { return m_groupScrollView; }
    QVGroupOutlineView* groupOutlineView() const { return m_groupOutlineView; }
    // The group bar's path of grouping levels and its menu button.
    QVPathControl* groupPathControl() const { return m_groupPathControl; }
    QToolButton* groupMenuButton() const { return m_groupMenuButton; }
    // The photo browser of the browser's pane (null before loadWindow).
    QVImageBrowserView* imageBrowserView() const override;

    // ---- State -------------------------------------------------------------------
    bool hideStatusBar() const override { return m_hideStatusBar; }
    // Stores a changed value, shows or hides the status bar and writes
    // "ShowHideStatusBar".
    void setHideStatusBar(bool hide);
    bool isFullScreen() const override { return m_isFullScreen; }
    void setIsFullScreen(bool fullScreen) { m_isFullScreen = fullScreen; }
    bool ignoreSearchAction() const { return m_ignoreSearchAction; }
    void setIgnoreSearchAction(bool ignore) { m_ignoreSearchAction = ignore; }
    // The export settings (type, quality, metadata left out, TIFF compression).
    QString saveUti() const { return m_saveUti; }
    void setSaveUti(const QString& type) { m_saveUti = type; }
    double saveQuality() const { return m_saveQuality; }
    void setSaveQuality(double quality) { m_saveQuality = quality; }
    bool removeMetadata() const { return m_removeMetadata; }
    void setRemoveMetadata(bool remove) { m_removeMetadata = remove; }
    qint64 tiffCompression() const { return m_tiffCompression; }
    void setTiffCompression(qint64 compression) { m_tiffCompression = compression; }
    // Running status-bar animations that suspended the content's layout
    // (one count for the whole process).
    static quint64 runningStatusBarAnimationCount();

    // ---- Status bar and status line ---------------------------------------------------
    // Moves the status bar of the current mode in or out, the content above
    // it following; animated when asked, the content's layout suspended
    // while it moves when asked. Nothing when both are where they should be.
    void doShowHideStatusBar(bool show, bool animation, bool ignoreContentLayout) override;
    // Shown, without animation, unless the user hid it or in full screen.
    void updateStatusBarShowHide() override;
    bool isStatusBarAnimating() const;
    void setItemCount(qint64 itemCount) override;
    void setStartWorkText(const QString& text) override;

    // ---- Panes and split views -----------------------------------------------------
    // The pane toggles, animated; a toggle while its split view animates is
    // ignored.
    void view_SideBar();
    void view_Folder();
    void view_Group();
    void view_Info();
    void view_StatusBar();
    // Each pane button shows its pane's state ("_s" visible, "_n" collapsed).
    void updateStatusBarBtn();

    SplitRole splitRole(const QVSplitView* splitView) const;
    bool splitViewShouldAdjustSizeOfSubview(const QVSplitView* splitView, const QWidget* subview) const;
    // Divider limits; "dragging" is the primary button alone held down.
    double splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin, int dividerIndex,
                                           bool dragging) const;
    double splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax, int dividerIndex,
                                           bool dragging) const;
    double splitViewConstrainMinCoordinate(const QVSplitView* splitView, double proposedMin,
                                           int dividerIndex) const;
    double splitViewConstrainMaxCoordinate(const QVSplitView* splitView, double proposedMax,
                                           int dividerIndex) const;
    static bool isDragging();
    // Where a divider dragged to `proposed` goes: within the limits, or
    // collapsing a collapsible pane dragged past half its limit.
    int splitViewConstrainDragPosition(QVMainSplitView* splitView, int proposed, int dividerIndex) const;
    bool splitViewCanCollapseSubview(const QVSplitView* splitView, const QWidget* subview) const;
    bool splitViewShouldHideDividerAtIndex(const QVMainSplitView* splitView, int dividerIndex) const;
    void splitViewDidResizeSubviews(QVMainSplitView* splitView);
    // Lays the panes out after the split view was resized from `oldSize`;
    // false leaves it to the split view's own resizing (a collapsed pane,
    // another split view, the first layout).
    bool splitViewResizeSubviewsWithOldSize(QVMainSplitView* splitView, const QSize& oldSize);
    // When a divider drag starts: the position before the drag is saved.
    void splitViewSavePosition(QVSplitView* splitView);

    // ---- Info pane ---------------------------------------------------------------------
    void selectInfo(int tab);
    void generalInfo();
    void moreInfo();
    // Refreshes the visible tab.
    void updateInfo() override;
    void updateGeneralInfoView();
    void updateMoreInfoContainerView();

    // ---- Toolbar -------------------------------------------------------------------------
    QAction* toolbarItemForItemIdentifier(QVToolbar* toolbar, const QString& identifier) override;
    QAction* toolbarItemWithIdentifier(const QString& identifier) const override;
    void validateVisibleToolbarItems() override;
    void view_toolbar();
    QMenu* toolbarMenuInWindow(QMainWindow* window) const;
    // Keeps the context menu's entries 0, 1 and 3.
    void setupToolbarMenu();

    // ---- Full screen and the window's state --------------------------------------------
    void toggleFullScreen();
    // In full screen the menu bar and the toolbar are hidden; they come
    // while the pointer is at the top edge (within kFullScreenBarsEdge) and
    // go when it moves kFullScreenBarsMargin below them; leaving full
    // screen brings them back as they were.
    static constexpr double kFullScreenBarsEdge = 2;
    static constexpr double kFullScreenBarsMargin = 20;
    void windowWillEnterFullScreen();
    void windowWillExitFullScreen();
    bool fullScreenBarsShown() const { return m_fullScreenBarsShown; }
    // The tracked pointer at `y` points below the window's top edge.
    void fullScreenPointerMoved(double y);
    void windowDidEnterFullScreen() {}
    void windowDidExitFullScreen() {}
    // Key and main window changes: the bars and the browser's group heads
    // redraw for the window's new state.
    void windowDidChangeActive();

    // ---- The window's own title -------------------------------------------
    // One folder gives its last path component (and the folder as the
    // window's file path), several the "Multiple Folders" text with their
    // count, none "Larkspin".
    void updateWindowTitleWithFolderPaths(const QStringList& folderPaths) override;

    // ---- Commands built with the frame -----------------------------------------------------
    // The folder panel, then the folder added as a root folder.
    void addFolderAlias();
    // The source-list commands: remove the selected roots from the list,
    // switch subfolders in or out of the scans, the recursion button's
    // image, and back (segment 0) or forward (1) in the folder history.
    void removeFolderAlias();
    void recurseSubFolder();
    void updateSourceBarBtn();
    void back(int segment);
    // Quits: the window closes and the application ends in order.
    void terminate();
    void showAboutPanel();
    static QString aboutText();
    // The smart filter editor for a new filter, or for the selected one.
    void createSmartFilter();
    void editSelectedSmartFilter();
    // The search field's action: its text becomes the search, forcing a scan.
    void search();
    // Shows the stored search text, starting no scan.
    void updateSearchField();
    // The selection changed: the status line's selected count, the info
    // pane and the toolbar follow.
    void selectDidChange();

    // ---- Grouping (QVGroupCommands) ----------------------------------------------------------
    // A new Group menu from the stored presets.
    QMenu* groupMenu();
    void groupMenuBtnClicked(QWidget* sender);
    // The Group menu's preset commands and the path bar's level commands.
    void groupContextMenuClicked(QAction* sender);
    void groupMenuClicked(QAction* sender);
    void updateGroupMenuButton();
    void updateGroupPathControl();
    void updateGroupOutlineView() {}

    // ---- Metadata edits (their bodies are QVMetadataEditCommands') ---------------------------
    // (Also the large view's Space.)
    void flagClicked() override;
    // The Photo menu's rotations: the large view's pane turns with its photo
    // while it is shown.
    void rotateLeft() override;
    void rotateRight() override;
    void automaticRotate();
    void resetRotate();
    // The toolbar's rotate segments (0 left, 1 right), always in the browser's form.
    void rotate(int segment);
    bool doRotate(qint64 kind);
    bool image_doRotate(qint64 kind);
    void ratingWithStar(qint64 rating);
    // The information panel's rating indicator (0 to 5) and keyword field.
    void ratingIndicatorAction(int value) override { ratingWithStar(value); }
    void ratingMenuClicked() {}
    void tagChanged(const QStringList& tokens) override;

    // ---- Synchronisation with the files and their tags (bodies in QVSyncCommands) -------------
    // The options sheet, then the command with the chosen types (1 rating, 2 tags).
    void syncToIPTC();
    void syncFromIPTC();
    void doSyncToIPTC(quint64 types);
    void doSyncFromIPTC(quint64 types);
    void syncTagsToFinderTags();
    void syncTagsFromFinderTags();

    // ---- View modes, display, filter and smart-filter commands ------------------------------
    // Their bodies are QVDisplayCommands' and QVFilterCommands' (made with
    // the commands' binding).
    QVDisplayCommands* displayCommands() const { return m_displayCommands; }
    QVFilterCommands* filterCommands() const { return m_filterCommands; }
    void updateFilterSegmentControl();
    void updateFilterSegmentControlSmartFilterText();
    void updateSmartFilter();
    void smartFilterMenuClicked(QAction* item) override;
    void updateThumbSizeSlider();
    // Leaves the large view for the browser (the large view sends it too).
    void view_ThumbnailView() override;
    // The refreshes after a regrouping: the browser's leaf groups, its tip
    // and the large view's strip.
    void updateImageBrowserViewData();
    void updateImageBrowserTipView();
    void updateLargeViewData();

    // ---- Menu and toolbar validation (the table is QVMenuValidation's) -----------------------
    // The item's enabled state from the validation table, its title and
    // check mark set on the way.
    bool validateMenuItem(QAction* item) const;
    // Every item of the main menu, now; and once at the next turn.
    void validateMenuItems();
    void setNeedsValidateMenuItems();
    QVMenuValidation* validation() const { return m_validation.get(); }
    int toolbarItemSelectStatus(QAction* item) override;
    void beginValidateToolbarItem(QVToolbar* toolbar, int selectionStatus) override;
    bool validateToolbarItem(QAction* item) override;
    void endValidateToolbarItem(QVToolbar* toolbar) override;

    // ---- Rename, clipboard, selection and place names (bodies in QVEditCommands) -------------
    // A name committed in a name field (the browser's carries its photo as
    // the context object; the general info panel's none: the one selected
    // photo): renames the file.
    void textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text) override;
    // The browser's name field on the one selected photo.
    void rename();
    void copy();
    void selectAll();
    void selectAllInSameGroup();
    void selectAllInSameFolder();
    void selectAllInSameGroupAndFolder();
    void find();
    // The regroup of the photos still waiting for a place.
    void reverseGeoFinished();

    // ---- File operations (their bodies are QVFileCommands' and QVTrashCommands') ------------
    // Copy To, Move To (a folder panel first) and Duplicate of the selected
    // photos, and the same by groups into folders named after them.
    void copyTo() { doCopyMoveTo(false); }
    void moveTo() { doCopyMoveTo(true); }
    void duplicate() { doDuplicate(); }
    void doCopyMoveTo(bool move);
    void doGroupCopyMoveTo(bool move);
    void doDuplicate();
    // The clipboard's image files into the folder selected in the source list.
    void paste() { doPaste(); }
    void doPaste();
    // Move to Trash of the selected photos (asking first by the rules), and
    // without asking.
    void deleteClicked();
    void doDelete(const QList<std::shared_ptr<QVImageFileItem>>& photos);

    // ---- The large view -------------------------------------------------------------------------
    // Entering it, the compare command, its toolbar items and its part of
    // the frame are QVLargeViewCommands' (made with the commands' binding).
    QVLargeViewCommands* largeViewCommands() const { return m_largeViewCommands; }
    void openFilesEnterToLargeView();

    // ---- Open with, reveal and the dynamic menus (their bodies are QVOpenWithCommands') --------
    QVOpenWithCommands* openWithCommands() const { return m_openWithCommands; }
    void openWith(QAction* item);
    void openWithDefaultApp();
    void openWithExternalEditor();
    void revealInFinder();

    // ---- Export, desktop picture and share (bodies in QVExportCommands, QVShareCommands) -------
    QVExportCommands* exportCommands() const { return m_exportCommands; }
    QVShareCommands* shareCommands() const { return m_shareCommands; }
    void exportImage();
    void setDesktop();
    void shareClicked(QWidget* sender);
    void shareService(QAction* item);
    static void deleteShareItems(const QStringList& items);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildSidebar();
    void buildBrowserRegion();
    void buildInfoPane();
    void buildStatusBar();
    void buildToolbar();
    void bindCommands();
    void bindMetadataEditCommands();
    void bindSyncCommands();
    void bindEditCommands();
    // Validation on every menu's opening, after each command and on the
    // changes of state that the table reads.
    void setUpValidation();
    // The keyboard goes back to the view that had it when a menu of the
    // menu bar closes without a command taking it elsewhere.
    void keepFocusThroughMenus();
    void windowDidLoad();
    void togglePane(QVMainSplitView* splitView, double position);
    void setFullScreenBarsShown(bool shown);
    // The content and the status bar after the content view's size changed.
    void layoutMainContentView();

    QMainWindow* m_window = nullptr;
    platform::WindowFrameAutosave* m_frameAutosave = nullptr;
    QVMainMenu* m_mainMenu = nullptr;
    QVContentView* m_mainContentView = nullptr;
    QVContentBaseView* m_contentBaseView = nullptr;
    QVStatusBarView* m_statusBarView = nullptr;
    QVProgressIndicator* m_progressIndicator = nullptr;
    QVStatusBarSelectionLabel* m_itemCountLabel = nullptr;
    // The line of long work of the start, shown in the photo count's place.
    QVStatusBarLabel* m_startWorkLabel = nullptr;
    QToolButton* m_showHideSidebarBtn = nullptr;
    QToolButton* m_showHideSourceBtn = nullptr;
    QToolButton* m_showHideGroupBtn = nullptr;
    QToolButton* m_showHideInfoBtn = nullptr;
    QVMainSplitView* m_baseSplitView = nullptr;
    QVMainSplitView* m_groupSplitView = nullptr;
    QVMainSplitView* m_thumbnailSplitView = nullptr;
    QVSourceView* m_sourceContainerView = nullptr;
    QVBackgroundBar* m_sourceBar = nullptr;
    QVSourceOutlineView* m_sourceOutlineView = nullptr;
    QVOutlineScrollView* m_sourceScrollView = nullptr;
    QVGroupView* m_groupContainerView = nullptr;
    QVGroupBackgroundBar* m_groupBar = nullptr;
    QVOutlineScrollView* m_groupScrollView = nullptr;
    QVGroupOutlineView* m_groupOutlineView = nullptr;
    QVPathControl* m_groupPathControl = nullptr;
    QToolButton* m_groupMenuButton = nullptr;
    QVContentBaseView* m_thumbnailContainerView = nullptr;
    QVContentBaseView* m_thumbnailView = nullptr;
    QVImageBrowserContainerView* m_imageBrowserContainerView = nullptr;
    QVSourceView* m_infoView = nullptr;
    QVBackgroundBar* m_infoBackgroundBar = nullptr;
    QVTabButton* m_generalInfoButton = nullptr;
    QVTabButton* m_moreInfoButton = nullptr;
    QPointer<QStackedWidget> m_infoContainView;
    QWidget* m_generalInfoContainView = nullptr;
    QWidget* m_moreInfoContainView = nullptr;
    QVScrollView* m_generalInfoScrollView = nullptr;
    QVScrollView* m_moreInfoScrollView = nullptr;
    QVGeneralInfoView* m_generalInfoView = nullptr;
    QVMoreInfoContainerView* m_moreInfoContainerView = nullptr;
    QVColorView* m_generalColorView = nullptr;
    QVColorView* m_generalInfoSeperatorColorView = nullptr;
    QVColorView* m_moreInfoColorView = nullptr;
    QVColorView* m_moreInfoSeperatorColorView = nullptr;
    QVToolbar* m_mainToolbar = nullptr;
    QList<QAction*> m_mainToolbarItems;
    QVSearchField* m_searchField = nullptr;
    QVGroupTreeDataSource* m_groupTreeDataSource = nullptr;
    QVDisplayCommands* m_displayCommands = nullptr;
    QVFilterCommands* m_filterCommands = nullptr;
    std::unique_ptr<QVMainWindowValidationState> m_validationState;
    std::unique_ptr<QVMenuValidation> m_validation;
    QVLargeViewCommands* m_largeViewCommands = nullptr;
    QVOpenWithCommands* m_openWithCommands = nullptr;
    QVExportCommands* m_exportCommands = nullptr;
    QVShareCommands* m_shareCommands = nullptr;

    bool m_hideStatusBar = false;
    // Set while the window is taken down: closing it moves the focus, and
    // nothing may then look at the half-destroyed window.
    bool m_tearingDown = false;
    bool m_isFullScreen = false;
    bool m_fullScreenBarsShown = true;
    QMetaObject::Connection m_fullScreenPointer;
    QPointer<QWidget> m_focusBeforeMenu;
    bool m_ignoreSearchAction = false;
    QString m_saveUti;
    double m_saveQuality = 0;
    bool m_removeMetadata = false;
    qint64 m_tiffCompression = 0;
    // Whether the status bar is (or goes) in, and the running animation
    // with the frame it moves the bar to.
    bool m_statusBarShown = true;
    QPointer<QVAnimationGroup> m_statusBarAnimation;
    QRect m_statusBarAnimationTarget;
};
