#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QSlider;
class QVAppDelegate;
class QVMainMenu;
class QVMainWindowController;
class QVMainWindowLargeView;
class QVSlideShowCommands;

// The main window's view modes and display commands: the browser's style
// toggles, the thumbnail size slider (in the status bar) and the zoom
// steps, the spacing slider (in the View menu), the sort menu, entering and
// leaving the large view, the slideshow, the large view's grid, navigator,
// strip and zoom commands, the go-to commands, and the three refreshes
// that put new grouping results into the browser, its tip and the large
// view's strip. The controller makes one when it binds its commands and
// keeps it; the menu's check marks and mode-dependent items follow the
// state each time a menu opens, after each command and when the window's
// content view changes. Main thread only.
class QVDisplayCommands : public QObject {
    Q_OBJECT
public:
    explicit QVDisplayCommands(QVMainWindowController& controller);

    // ---- Slider mappings and steps (pure) ------------------------------------------
    // Size slider 0..100 <-> thumbnail edge 64..256 with the detent 45..55
    // meaning 160; spacing slider 0..100 <-> spacing scale 0.2..3.0 with
    // 50 meaning 1.0. Rounding is to the nearest integer, halves to even.
    static double thumbSizeToSlider(double size);
    static double sliderToThumbSize(double value);
    static double thumbSpaceScaleToSlider(double scale);
    static double sliderToThumbSpaceScale(double value);
    // One zoom step of 9 points from `size`, stopping once at 160 and held
    // within 64..256.
    static double zoomedInThumbnailSize(double size);
    static double zoomedOutThumbnailSize(double size);
    // The style bit of a View menu tag (1 file name .. 7 enlarge); 0 for
    // any other tag.
    static quint64 styleBitForTag(qint64 tag);
    // The sort type and direction after the sort menu's item `tag` from
    // `sortType` and `descending`; false for a tag that is no sort item.
    static bool arrangedSort(qint64 tag, qint32* sortType, bool* descending);
    // QVImageBrowserTipKind from what the window shows, first match wins.
    static qint64 imageBrowserTipKind(bool hasFolderAliasItem, bool hasSelectedItem, bool showsGroups,
                                      qint64 isScanning);

    // The large view when the window shows it, else null.
    static QVMainWindowLargeView* shownLargeView(const QVMainWindowController& controller);

    // Connects the View and Go items (and the size slider) to the commands.
    void bindCommands(QVMainMenu& menu);
    QSlider* thumbnailSizeSlider() const { return m_thumbnailSizeSlider; }
    // The View menu's spacing slider (the item's view's slider tagged 1).
    QSlider* thumbSpaceSlider() const;

    // ---- Browser display ----------------------------------------------------------
    // Toggles one style bit (tags of the View menu items 1..7).
    void doThumbnailAndInfoMenu(qint64 tag);
    void thumbnailSizeSlide(QSlider* slider);
    void view_zoomIn();
    void view_zoomOut();
    void view_fitIn();
    void view_ActualSize();
    void view_ThumbSpaceSlide(QSlider* slider);
    void updateThumbSizeSlider();
    void updateThumbSpaceScaleSlider(QSlider* slider);
    // Sort items: 1 name, 2 file size, 3 modification date, 4 date taken,
    // 5 kind, 6 pixel count, 8 catalogue order, 10 ascending, 11 descending.
    void doArrangeMenu(qint64 tag);

    // ---- Mode switches --------------------------------------------------------------
    void view_BrowserView();
    void view_ThumbnailView();
    // The slideshow (QVSlideShowCommands).
    void view_SlideshowView();

    // ---- Large view commands ---------------------------------------------------------
    void view_Grid(int gridType);
    // The large view's grid control: segments 0..3 choose the grid.
    void view_Grid_Clicked(int segment);
    void updateGridSegmentControl();
    void view_Navigation();
    void view_PhotoBin(QObject* sender);

    // ---- Go-to commands ------------------------------------------------------------------
    enum class GoTo { PreviousItem, NextItem, FirstItem, LastItem, PreviousGroup, NextGroup, FirstGroupItem,
                      LastGroupItem };
    void go(GoTo target);

    // ---- Refreshes ----------------------------------------------------------------------
    void updateImageBrowserViewData();
    void updateImageBrowserTipView();
    void updateLargeViewData();

    // Check marks of the style, sort and spacing items, and the items that
    // only one mode offers.
    void updateMenuItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVAppDelegate* delegate() const;
    // "ThumbnailSize" written, the browser reloaded and the thumbnail
    // buffer sized to three pages.
    void thumbnailSizeDidChange();

    QVMainWindowController& m_controller;
    QVMainMenu* m_menu = nullptr;
    QVSlideShowCommands* m_slideShowCommands = nullptr;
    QPointer<QSlider> m_thumbnailSizeSlider;
};
