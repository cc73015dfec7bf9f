// The menu and toolbar validation table, driven by fake states: enabled
// states, titles, check marks, the toolbar's three passes with the one
// read of the selection, and the toolbar's setting written once.
#include "support/TestSupport.h"

#include "controls/QVSegmentedControl.h"
#include "controls/QVToolbar.h"
#include "mainwindow/QVMenuValidation.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// Runs QVMenuValidation against plain fields instead of a live window: FakeState answers its
// queries from public members that a test sets just before it asks, or from constants.
// MenuValidationTest looks up single commands by name. ToolbarValidationTest adds a real QVToolbar
// and, as its delegate, forwards the toolbar's calls to the same validation object. A changed
// field takes effect at the next lookup or toolbar pass, with no refresh in between. The last test
// uses none of this and checks what QVToolbar itself writes to the user defaults.
class FakeState : public QVMenuValidationState {
public:
    // Commands count as connected unless a test lists them in unbound.
    bool isCommandBound(const QString& command) const override { return !unbound.contains(command); }
    bool isLargeViewMode() const override { return largeView; }
    bool isSlideShowMode() const override { return slideShow; }
    bool recurseSubFolder() const override { return recurse; }
    qint32 sortType() const override { return sort; }
    bool descendingSort() const override { return descending; }
    quint64 filter() const override { return filterBits; }
    bool hasSelectedSmartFilter() const override { return false; }
    // Derived from selectCount so that the two can't disagree.
    bool hasSelect(bool includeCollapse) const override { return selectCount(includeCollapse) > 0; }
    quint64 selectCount(bool includeCollapse) const override
    {
        // With two photos in selected and selectedCollapsed at 1, this gives 3 when collapsed
        // groups are included and 2 otherwise.
        return quint64(includeCollapse ? selected.size() + selectedCollapsed : selected.size());
    }
    // Ignores its argument and leaves out the collapsed photos, which exist here only as a number.
    // The read is counted for the toolbar tests.
    QVGroupItem::ImageList selectedFileArray(bool) const override
    {
        ++selectionReads;
        return selected;
    }
    // Counts as a read of the selection too, so fetching the first photo separately would show up
    // in selectionReads.
    QVImageFileItem::Ptr firstSelectedFileItem() const override
    {
        ++selectionReads;
        return selected.isEmpty() ? nullptr : selected.first();
    }
    quint64 browserStyle() const override { return style; }
    double thumbnailSize() const override { return size; }
    bool hasBrowserTarget(int target) const override { return targets.contains(target); }
    FirstResponder firstResponder() const override { return responder; }
    qint64 sourceSelectionCount() const override { return sources; }
    // Gives the path for exactly one selected source. With none or several it is empty, even if
    // folder is set.
    QString singleSourceFolderPath() const override { return sources == 1 ? folder : QString(); }
    bool pasteboardHasImageFiles() const override { return pasteboard; }
    bool canBack() const override { return back; }
    bool canForward() const override { return forward; }
    bool isToolbarVisible() const override { return toolbar; }
    bool isSidebarShown() const override { return true; }
    bool isFolderShown() const override { return true; }
    // Fixed as hidden while the folder pane is fixed as shown, so the title test sees one pane of
    // each kind.
    bool isGroupShown() const override { return false; }
    bool isInfoShown() const override { return info; }
    bool hideStatusBar() const override { return statusBarHidden; }
    qint64 stripCount() const override { return strip; }
    bool stripCanGo(int target) const override { return stripTargets.contains(target); }
    QVImageFileItem::Ptr focusImageFileItem() const override { return focus; }
    bool focusCanZoomIn() const override { return canZoomIn; }
    bool focusCanZoomOut() const override { return canZoomOut; }
    bool focusShouldShowNavigation() const override { return navigation; }
    bool isNavigationHidden() const override { return navigationHidden; }
    bool isPhotoBinShown() const override { return true; }
    qint32 gridType() const override { return grid; }
    quint64 compareMode() const override { return compare; }
    quint64 largeViewStyle() const override { return largeStyle; }

    QStringList unbound;
    bool largeView = false;
    bool slideShow = false;
    bool recurse = false;
    // 0 stands for no sort: it marks arrange_None and turns the two directions off.
    qint32 sort = 1;
    bool descending = false;
    quint64 filterBits = 0;
    QVGroupItem::ImageList selected;
    int selectedCollapsed = 0;
    // With this default view_FileName is marked and view_Shadow is not, which the title and mark
    // test relies on.
    quint64 style = 2 | 32;
    // Lies between the zoom bounds of 64 and 256, so neither direction is blocked by default.
    double size = 160;
    QList<int> targets;
    FirstResponder responder = FirstResponder::Browser;
    qint64 sources = 0;
    QString folder;
    bool pasteboard = false;
    bool back = false;
    bool forward = false;
    bool toolbar = true;
    bool info = true;
    bool statusBarHidden = false;
    qint64 strip = 0;
    QList<int> stripTargets;
    QVImageFileItem::Ptr focus;
    bool canZoomIn = true;
    bool canZoomOut = true;
    bool navigation = false;
    bool navigationHidden = true;
    qint32 grid = 0;
    quint64 compare = 0;
    quint64 largeStyle = 32 | 64;
    // Mutable because the const getters above increment it.
    mutable int selectionReads = 0;
};

// Builds a photo in memory whose name follows from its id: photo(3, false) is p3.jpg, unflagged
// and with 0 stars.
QVImageFileItem::Ptr photo(qint64 id, bool flagged, quint32 stars = 0)
{
    QVImageFileItem::Ptr item = QVImageFileItem::imageFileItemWithId(id, 1, QStringLiteral("p%1.jpg").arg(id), 1, 1);
    item->setFlagged(flagged);
    item->setStar(stars);
    return item;
}

class MenuValidationTest : public ::testing::Test {
protected:
    // Asks the validation table directly, without the check for a connected command that
    // validateMenuItem adds.
    bool enabled(const char* command) const { return validation.validateCommand(QString::fromLatin1(command)).enabled; }
    // Stays optional so that a command without a mark differs from an unmarked one: comparing with
    // false fails when there is no value.
    std::optional<bool> checked(const char* command) const
    {
        return validation.validateCommand(QString::fromLatin1(command)).checked;
    }
    // A command without a title of its own reads as an empty string.
    QString title(const char* command) const
    {
        return validation.validateCommand(QString::fromLatin1(command)).titleKey.value_or(QString());
    }

    FakeState state;
    // Must stay declared after state, since members are built in the order of declaration and this
    // one is given state.
    QVMenuValidation validation{state};
};

TEST_F(MenuValidationTest, WithoutASelectionThePhotoCommandsAreDisabledInTheBrowser)
{
    for (const char* command : {"flagClicked", "rotateLeft", "rating3", "copyTo", "syncToIPTC", "exportImage", "copy",
                                "deleteClicked", "selectAllInSameGroup", "view_BrowserView", "openWithDefaultApp",
                                "rename"})
        EXPECT_FALSE(enabled(command)) << command;
    for (const char* command : {"selectAll", "find", "addFolderAlias", "view_toolbar", "view_Info"})
        EXPECT_TRUE(enabled(command)) << command;
    // A photo selected in a collapsed group counts for copy and trash only.
    state.selectedCollapsed = 1;
    // selected is still empty, so selectCount(true) is 1 and selectCount(false) is 0. Commands
    // that go by the first turn on, selectAllInSameFolder among them; the rest stay off.
    EXPECT_TRUE(enabled("copy"));
    EXPECT_TRUE(enabled("deleteClicked"));
    EXPECT_TRUE(enabled("selectAllInSameFolder"));
    EXPECT_FALSE(enabled("rotateLeft"));
    EXPECT_FALSE(enabled("view_BrowserView"));
    EXPECT_FALSE(enabled("rename"));
    // A command whose row says yes but that is not connected stays off.
    state.selected = {photo(1, false)};
    state.unbound = {QStringLiteral("copyTo")};
    QAction copyTo;
    // The object name is the key by which validateMenuItem finds the command of an action.
    copyTo.setObjectName(QStringLiteral("copyTo"));
    // The two calls differ on purpose: the table allows copyTo for the selected photo, while
    // validateMenuItem also finds it in unbound.
    EXPECT_TRUE(enabled("copyTo"));
    EXPECT_FALSE(validation.validateMenuItem(&copyTo));
    // A command no row names is enabled.
    EXPECT_TRUE(enabled("showPreferencesWindow"));
}

TEST_F(MenuValidationTest, FlagIsCheckedOnlyWhenEverySelectedPhotoIsFlagged)
{
    // With nothing selected the mark must be off, although "all are flagged" would hold trivially
    // for an empty list.
    EXPECT_EQ(checked("flagClicked"), false);
    state.selected = {photo(1, true), photo(2, false)};
    EXPECT_EQ(checked("flagClicked"), false);
    state.selected = {photo(1, true), photo(2, true)};
    EXPECT_EQ(checked("flagClicked"), true);
    // In the large view too the mark follows the browser's selection.
    state.largeView = true;
    // The strip needs a photo for the command to be enabled. focus stays null, so the mark can't
    // come from the focus pane.
    state.strip = 1;
    EXPECT_TRUE(enabled("flagClicked"));
    EXPECT_EQ(checked("flagClicked"), true);
}

TEST_F(MenuValidationTest, SortDirectionsNeedASortAndMarksFollowTheSettings)
{
    // descending is false here, which would mark the ascending item if there were a sort; without
    // one both directions stay unmarked.
    state.sort = 0;
    for (const char* command : {"arrange_Ascending", "arrange_Dscending"}) {
        EXPECT_FALSE(enabled(command)) << command;
        EXPECT_EQ(checked(command), false) << command;
    }
    EXPECT_EQ(checked("arrange_None"), true);
    state.sort = 4;
    state.descending = true;
    EXPECT_TRUE(enabled("arrange_Ascending"));
    EXPECT_EQ(checked("arrange_Ascending"), false);
    EXPECT_EQ(checked("arrange_Dscending"), true);
    EXPECT_EQ(checked("arrange_DateTaken"), true);
    EXPECT_EQ(checked("arrange_None"), false);
    // The sort is still 4, so it is the large view that turns these commands off.
    state.largeView = true;
    EXPECT_FALSE(enabled("arrange_Dscending"));
    EXPECT_FALSE(enabled("arrange_FileName"));
}

TEST_F(MenuValidationTest, BrowserZoomStopsAtItsBounds)
{
    // The bounds themselves block one direction each: 64 allows zooming in only, 256 zooming out
    // only, and one step inside, at 65 or 255, both work.
    const struct {
        double size;
        bool in;
        bool out;
    } cases[] = {{64, true, false}, {65, true, true}, {255, true, true}, {256, false, true}};
    for (const auto& c : cases) {
        state.size = c.size;
        EXPECT_EQ(enabled("view_zoomIn"), c.in) << c.size;
        EXPECT_EQ(enabled("view_zoomOut"), c.out) << c.size;
    }
    // In the large view the focus pane decides, with photos in the strip.
    state.largeView = true;
    // At 256 the browser's own rule would refuse to zoom in. The command turning on once the strip
    // has photos shows that the rule no longer applies.
    state.size = 256;
    EXPECT_FALSE(enabled("view_zoomIn"));
    state.strip = 2;
    EXPECT_TRUE(enabled("view_zoomIn"));
    state.canZoomIn = false;
    EXPECT_FALSE(enabled("view_zoomIn"));
    EXPECT_TRUE(enabled("view_zoomOut"));
}

TEST_F(MenuValidationTest, ExportWantsOnePhotoInTheBrowserAndAnyInTheStrip)
{
    state.selected = {photo(1, false)};
    EXPECT_TRUE(enabled("exportImage"));
    state.selected = {photo(1, false), photo(2, false)};
    EXPECT_FALSE(enabled("exportImage"));
    // Two photos are still selected, which had just disabled the command, so the strip's count is
    // what enables it now.
    state.largeView = true;
    state.strip = 5;
    EXPECT_TRUE(enabled("exportImage"));
}

TEST_F(MenuValidationTest, LargeViewCommandsAreItsOwn)
{
    // One photo is selected, so the commands below are off because of the view and not for want of
    // a selection.
    state.selected = {photo(1, false)};
    for (const char* command : {"view_SlideshowView", "view_fitIn", "view_ActualSize", "view_ThumbnailView",
                                "view_Grid_One", "image_compareClicked", "view_PhotoBin", "view_Navigation"})
        EXPECT_FALSE(enabled(command)) << command;
    EXPECT_TRUE(enabled("openWith"));
    EXPECT_TRUE(enabled("shareService"));
    state.largeView = true;
    // An empty strip: nothing to show, fit or play.
    for (const char* command : {"view_SlideshowView", "view_fitIn", "view_ActualSize"})
        EXPECT_FALSE(enabled(command)) << command;
    state.strip = 1;
    for (const char* command : {"view_SlideshowView", "view_fitIn", "view_ActualSize", "view_ThumbnailView"})
        EXPECT_TRUE(enabled(command)) << command;
    // Blocks only the start of another show; fitting the photo stays possible while one runs.
    state.slideShow = true;
    EXPECT_FALSE(enabled("view_SlideshowView")) << "one show at a time";
    EXPECT_TRUE(enabled("view_fitIn"));
    state.slideShow = false;
    // The browser's own commands wait for it; open-with stays for the selection.
    for (const char* command : {"view_BrowserView", "selectAll", "find", "addFolderAlias", "view_FileName", "arrangeMenu",
                                "view_SideBar", "go_NextGroup", "openWith", "shareService", "rename"})
        EXPECT_FALSE(enabled(command)) << command;
    // Stays on because photo 1 is still selected, unlike openWith, which the large view turns off.
    EXPECT_TRUE(enabled("openWithDefaultApp"));
    state.grid = 2;
    EXPECT_EQ(checked("view_Grid_HTwo"), true);
    EXPECT_EQ(checked("view_Grid_One"), false);
    // The navigator's item wants a pane that can show it; its title is set either way.
    EXPECT_FALSE(enabled("view_Navigation"));
    // The title goes by navigationHidden, still true by default, even though the item itself is
    // disabled.
    EXPECT_EQ(title("view_Navigation"), "ShowNavigation");
    state.navigation = true;
    state.navigationHidden = false;
    EXPECT_TRUE(enabled("view_Navigation"));
    EXPECT_EQ(title("view_Navigation"), "HideNavigation");
    // Go: the strip's moves.
    state.stripTargets = {1};
    // The fake strip allows target 1 alone. The next item asks for that one, the previous item for
    // another.
    EXPECT_TRUE(enabled("go_NextItem"));
    EXPECT_FALSE(enabled("go_PreviousItem"));
    // Badges: the large view's style while it is shown.
    state.style = 0;
    // The browser's style was just cleared to 0, so the mark can only come from largeStyle. Back
    // in the browser the same command reads style and loses its mark.
    EXPECT_EQ(checked("view_Flag"), true);
    state.largeView = false;
    EXPECT_EQ(checked("view_Flag"), false);
}

TEST_F(MenuValidationTest, RevealFollowsTheKeyboardInTheBrowser)
{
    state.selected = {photo(1, false)};
    state.responder = FakeState::FirstResponder::Browser;
    EXPECT_TRUE(enabled("revealInFinder"));
    state.responder = FakeState::FirstResponder::SourceList;
    // The selected photo no longer counts once the source list has the keyboard; it needs a
    // selected source, and sources is still 0.
    EXPECT_FALSE(enabled("revealInFinder"));
    state.sources = 1;
    EXPECT_TRUE(enabled("revealInFinder"));
    state.responder = FakeState::FirstResponder::Other;
    // A photo and a source are both selected here, but the keyboard is in neither list.
    EXPECT_FALSE(enabled("revealInFinder"));
    state.largeView = true;
    state.strip = 1;
    // The responder is still Other, so the large view goes by its strip and not by the keyboard.
    EXPECT_TRUE(enabled("revealInFinder"));
}

TEST_F(MenuValidationTest, PasteWantsOneFolderAndImageFilesOnTheClipboard)
{
    state.sources = 1;
    state.pasteboard = true;
    // One source is selected but folder is empty, so there is no path to paste into.
    EXPECT_FALSE(enabled("paste")); // a heading: no folder
    state.folder = QStringLiteral("/photos");
    EXPECT_TRUE(enabled("paste"));
    state.pasteboard = false;
    EXPECT_FALSE(enabled("paste"));
    state.pasteboard = true;
    state.sources = 2;
    // folder is still set, but singleSourceFolderPath returns an empty path for two sources.
    EXPECT_FALSE(enabled("paste"));
}

TEST_F(MenuValidationTest, TitlesAndMarksFollowThePanesAndSettings)
{
    // A title names what a click would do next, so a visible toolbar offers to hide it.
    EXPECT_EQ(title("view_toolbar"), "HideToolbar");
    state.toolbar = false;
    EXPECT_EQ(title("view_toolbar"), "ShowToolbar");
    EXPECT_EQ(title("view_Group"), "ShowGroup");
    EXPECT_EQ(title("view_Folder"), "HideFolder");
    EXPECT_EQ(title("view_StatusBar"), "HideStatusBar");
    // This field is stated the other way round from toolbar: true means hidden, so the title turns
    // to Show.
    state.statusBarHidden = true;
    EXPECT_EQ(title("view_StatusBar"), "ShowStatusBar");
    state.recurse = true;
    EXPECT_EQ(checked("recurseSubFolder"), true);
    // The value is 10, two bits set at once, so several filter marks can be on together.
    state.filterBits = 2 | 8;
    EXPECT_EQ(checked("filter_Star"), true);
    EXPECT_EQ(checked("filter_SmartFilter"), true);
    EXPECT_EQ(checked("filter_Flag"), false);
    EXPECT_EQ(checked("view_FileName"), true);
    EXPECT_EQ(checked("view_Shadow"), false);

    // Applied to an item: its title text and mark.
    QAction item;
    item.setObjectName(QStringLiteral("view_StatusBar"));
    EXPECT_TRUE(validation.validateMenuItem(&item));
    // The table holds a key, and validateMenuItem puts its localized text on the item. The status
    // bar is still hidden from above, hence the Show title.
    EXPECT_EQ(item.text(), platform::localized("ShowStatusBar"));
    QAction recurse;
    recurse.setObjectName(QStringLiteral("recurseSubFolder"));
    // Needed because only a checkable action can be checked.
    recurse.setCheckable(true);
    validation.validateMenuItem(&recurse);
    EXPECT_TRUE(recurse.isChecked());
}

// ---- Toolbar -------------------------------------------------------------------------------------

class ToolbarValidationTest : public MenuValidationTest, public QVToolbarDelegate {
protected:
    // Builds four items by hand in the order flag, rating, rotate, search. The order matters: the
    // toolbar asks the items in turn, and a test expects the pass to end at the first.
    void SetUp() override
    {
        toolbar.setDelegate(this);
        auto* flag = new QAction(&toolbar);
        // Toolbar items are found by this identifier, where menu items go by their object name.
        QVToolbar::setItemIdentifier(flag, QStringLiteral("flag"));
        auto* rating = new QWidgetAction(&toolbar);
        QVToolbar::setItemIdentifier(rating, QStringLiteral("rating"));
        // A widget action's image is set on its widget, so rating needs one. The action takes
        // ownership of it.
        rating->setDefaultWidget(new QToolButton);
        auto* rotate = new QAction(&toolbar);
        QVToolbar::setItemIdentifier(rotate, QStringLiteral("rotate"));
        auto* search = new QAction(&toolbar);
        QVToolbar::setItemIdentifier(search, QStringLiteral("search"));
        for (QAction* item : {flag, static_cast<QAction*>(rating), rotate, search})
            toolbar.addAction(item);
    }
    QAction* item(const char* identifier) const { return toolbar.itemWithIdentifier(QString::fromLatin1(identifier)); }
    // Reads the image name from the place the validation writes it: the view for a widget action,
    // the action itself for a plain one.
    QString image(const char* identifier) const
    {
        QAction* action = item(identifier);
        return qobject_cast<QWidgetAction*>(action) ? QVMenuValidation::imageName(toolbar.viewOfItem(action))
                                                     : QVMenuValidation::imageName(action);
    }

    // Creates nothing, since SetUp adds the items directly.
    QAction* toolbarItemForItemIdentifier(QVToolbar*, const QString&) override { return nullptr; }
    // Records each answer in order, so a test can see which items were asked and where the pass
    // stopped.
    int toolbarItemSelectStatus(QAction* action) override
    {
        statuses << validation.toolbarItemSelectStatus(action);
        return statuses.last();
    }
    // Keeps the status the toolbar settled on; begun stays at -1 if this is never called.
    void beginValidateToolbarItem(QVToolbar*, int status) override
    {
        begun = status;
        validation.beginValidateToolbarItem(status);
    }
    bool validateToolbarItem(QAction* action) override
    {
        return validation.validateToolbarItem(action, toolbar.viewOfItem(action));
    }
    void endValidateToolbarItem(QVToolbar*) override { validation.endValidateToolbarItem(); }

    QVToolbar toolbar{QStringLiteral("MainToolbar")};
    QList<int> statuses;
    int begun = -1;
};

TEST_F(ToolbarValidationTest, WithoutASelectionRatingAndFlagAreOffAndShowTheirEmptyImages)
{
    toolbar.validateVisibleItems();
    EXPECT_FALSE(item("flag")->isEnabled());
    EXPECT_FALSE(item("rating")->isEnabled());
    EXPECT_FALSE(item("rotate")->isEnabled());
    // Search needs no photo, so it stays on while the other three go off.
    EXPECT_TRUE(item("search")->isEnabled());
    EXPECT_EQ(image("flag"), "flag_16_n");
    EXPECT_EQ(image("rating"), "star_16_n");
    EXPECT_FALSE(validation.selectedFileArray()); // released at the end
}

TEST_F(ToolbarValidationTest, TheSelectionIsReadOnceAndImagesFollowEveryPhoto)
{
    state.selected = {photo(1, true, 2), photo(2, false, 3)};
    toolbar.validateVisibleItems();
    // The first item wants every photo: the pass stops there.
    EXPECT_EQ(statuses, QList<int>{2});
    EXPECT_EQ(begun, 2);
    // Flag, rating and rotate are all validated in this pass, yet they share the one list fetched
    // at its beginning.
    EXPECT_EQ(state.selectionReads, 1);
    EXPECT_TRUE(item("flag")->isEnabled());
    EXPECT_EQ(image("flag"), "flag_16_n"); // one of them is not flagged
    // Both photos have stars, 2 and 3, so the rating shows its set image.
    EXPECT_EQ(image("rating"), "star_16_s");
    // Changes the photo that state.selected points to, so the next pass sees both photos flagged.
    state.selected.last()->setFlagged(true);
    toolbar.validateVisibleItems();
    EXPECT_EQ(image("flag"), "flag_16_s");

    // In the large view one photo, the focus pane's, is enough.
    statuses.clear();
    state.largeView = true;
    // Clears the count of the earlier passes, so that the 0 expected below covers this pass alone.
    state.selectionReads = 0;
    state.focus = photo(3, false);
    toolbar.validateVisibleItems();
    // No item asks for 2, so all four are asked; search wants no photo and answers 0. The pass
    // then begins with 1, the highest answer.
    EXPECT_EQ(statuses, (QList<int>{1, 1, 1, 0}));
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(state.selectionReads, 0);
    EXPECT_TRUE(item("rotate")->isEnabled());
    // Both selected photos are flagged by now, so the unset image shows that photo 3 from the
    // focus pane was used.
    EXPECT_EQ(image("flag"), "flag_16_n");
}

TEST_F(ToolbarValidationTest, LargeViewItemsFollowPanesAndCompare)
{
    auto* compare = new QAction(&toolbar);
    QVToolbar::setItemIdentifier(compare, QStringLiteral("image_compare"));
    auto* zoom = new QWidgetAction(&toolbar);
    QVToolbar::setItemIdentifier(zoom, QStringLiteral("image_zoom"));
    auto* segments = new QVSegmentedControl;
    // The segments must exist before validation, because it sets the enabled state of each by
    // index.
    segments->setSegmentCount(4);
    zoom->setDefaultWidget(segments);
    auto* history = new QWidgetAction(&toolbar);
    QVToolbar::setItemIdentifier(history, QStringLiteral("back"));
    auto* backForward = new QVSegmentedControl;
    backForward->setSegmentCount(2);
    history->setDefaultWidget(backForward);
    toolbar.addActions({compare, zoom, history});
    state.largeView = true;
    state.focus = photo(1, false);
    state.compare = 1;
    state.canZoomIn = false;
    state.forward = true;
    toolbar.validateVisibleItems();
    // One pane: nothing to compare, and the image still follows the bit.
    EXPECT_FALSE(compare->isEnabled());
    // The item is off because grid is 0, while its image goes by compare alone. The second pass
    // turns both round: grid 1 enables it and compare 0 gives the unset image.
    EXPECT_EQ(QVMenuValidation::imageName(compare), "compare_s");
    EXPECT_TRUE(zoom->isEnabled());
    EXPECT_TRUE(segments->isEnabled(0));
    // Zooming in is refused, so its segment alone goes off while the item as a whole stays
    // enabled.
    EXPECT_FALSE(segments->isEnabled(1));
    EXPECT_TRUE(segments->isEnabled(2) && segments->isEnabled(3));
    // One direction is enough to keep the item on: back is false and forward true, so segment 0 is
    // off and segment 1 on.
    EXPECT_TRUE(history->isEnabled());
    EXPECT_FALSE(backForward->isEnabled(0));
    EXPECT_TRUE(backForward->isEnabled(1));
    state.grid = 1;
    state.compare = 0;
    toolbar.validateVisibleItems();
    EXPECT_TRUE(compare->isEnabled());
    EXPECT_EQ(QVMenuValidation::imageName(compare), "compare_n");
}

TEST(ToolbarSettingTest, ShowingOrHidingTwiceToTheSameStateWritesTheSettingOnce)
{
    namespace UD = platform::UserDefaults;
    QVToolbar toolbar(QStringLiteral("MainToolbar"));
    toolbar.setVisible(false);
    // The setting stores the hidden state. The default passed is the opposite of the expected
    // value, so a missing key fails the check.
    ASSERT_TRUE(UD::boolValue(QStringLiteral("ShowHideToolbar"), false));
    // Removing the key makes a second write visible: if the repeated call below wrote again, the
    // key would be back.
    UD::remove(QStringLiteral("ShowHideToolbar"));
    toolbar.setVisible(false);
    EXPECT_FALSE(UD::contains(QStringLiteral("ShowHideToolbar")));
    toolbar.setVisible(true);
    // The default is true here for the same reason: reading false proves that the key was written.
    EXPECT_FALSE(UD::boolValue(QStringLiteral("ShowHideToolbar"), true));
    UD::remove(QStringLiteral("ShowHideToolbar"));
    toolbar.setVisible(true);
    EXPECT_FALSE(UD::contains(QStringLiteral("ShowHideToolbar")));
    toolbar.setDisplayMode(QVToolbar::DisplayModeIconOnly);
    // The icon-only mode is stored as 2. The default of 0 keeps a missing key from passing.
    EXPECT_EQ(UD::integerValue(QStringLiteral("ToolbarDisplayMode"), 0), 2);
    UD::remove(QStringLiteral("ToolbarDisplayMode"));
    toolbar.setDisplayMode(QVToolbar::DisplayModeIconOnly);
    // The repeated mode wrote nothing, so the test also ends with its own keys removed from the
    // defaults.
    EXPECT_FALSE(UD::contains(QStringLiteral("ToolbarDisplayMode")));
}

} // namespace
