/*
 * Decides whether a menu or toolbar command is enabled, which title key it takes and whether it
 * carries a mark, by putting questions to the state object. Menu rules are small functions in a
 * hash that is built on first use; validateCommand finds and runs one, and validateMenuItem copies
 * the result to the QAction before it applies the binding test. Toolbar items have branches of
 * their own: toolbarItemSelectStatus tells how many photos an item needs, beginValidateToolbarItem
 * reads them into a snapshot, and validateToolbarItem judges the items against it. The two paths
 * can differ for one command, as they do for image_compareClicked, so a changed rule has to be
 * considered in both.
 */
#include "mainwindow/QVMenuValidation.h"

#include "controls/QVNamedImage.h"
#include "controls/QVSegmentedControl.h"
#include "platform/Localized.h"

#include <QAction>
#include <QHash>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <functional>

namespace {

using State = QVMenuValidationState;
using Answer = QVMenuValidation::Answer;

// Leaves title and mark empty, which validateMenuItem takes as "do not touch", so whatever the
// item showed before stays.
Answer enabled(bool on) { return Answer{on, std::nullopt, std::nullopt}; }
// The mark is passed on even when the item is disabled, so a greyed item still shows the current
// setting.
Answer checked(bool on, bool mark) { return Answer{on, std::nullopt, mark}; }
// The title names what a click will do, so something now shown gets the hide key. The key is
// translated later, when it is applied to an item.
Answer titled(bool on, bool hideTitle, const char* hide, const char* show)
{
    return Answer{on, QString::fromLatin1(hideTitle ? hide : show), std::nullopt};
}

// The rows of the table by command.
using Row = std::function<Answer(const State& s)>;

// Rows receive the state as an argument and hold none of it, so one table, built at the first
// call, serves every QVMenuValidation object.
const QHash<QString, Row>& table()
{
    static const QHash<QString, Row> rows = [] {
        QHash<QString, Row> t;
        // The row is copied for each command of the list. QHash::insert replaces an existing
        // entry, so if a command were added twice the later row would count.
        auto add = [&t](std::initializer_list<const char*> commands, const Row& row) {
            for (const char* command : commands)
                t.insert(QString::fromLatin1(command), row);
        };
        // The rows outlive the lambda that builds the table, so they capture this helper and the
        // next one by value; a reference would dangle after the first call.
        auto inBrowser = [](const State& s) { return !s.isLargeViewMode(); };
        // In the large view the strip's photos, in the browser the selection.
        auto stripOrSelection = [](const State& s, bool includeCollapse) {
            return s.isLargeViewMode() ? s.stripCount() > 0 : s.hasSelect(includeCollapse);
        };

        // ---- Source list ----------------------------------------------------------------
        add({"addFolderAlias"}, [=](const State& s) { return enabled(inBrowser(s)); });
        // In the large view the item is disabled but keeps its mark, because the two arguments are
        // worked out separately.
        add({"recurseSubFolder"}, [=](const State& s) { return checked(inBrowser(s), s.recurseSubFolder()); });
        add({"removeFolderAlias"},
            [=](const State& s) { return enabled(inBrowser(s) && s.sourceSelectionCount() > 0); });
        add({"revealInFinder"}, [](const State& s) {
            if (s.isLargeViewMode())
                return enabled(s.stripCount() > 0);
            // In the browser mode the command acts on the list that has the keyboard, so a
            // selection in the other list does not enable it.
            switch (s.firstResponder()) {
            case State::FirstResponder::Browser:
                return enabled(s.hasSelect(true));
            case State::FirstResponder::SourceList:
                return enabled(s.sourceSelectionCount() > 0);
            case State::FirstResponder::Other:
                break;
            }
            return enabled(false);
        });

        // ---- Edit ---------------------------------------------------------------------------
        add({"deleteClicked", "copy"}, [=](const State& s) { return enabled(stripOrSelection(s, true)); });
        // A row count of 1 is not enough, since a heading is one row without a folder path. The
        // clipboard is asked last, so the question is skipped when an earlier condition already
        // fails.
        add({"paste"}, [=](const State& s) {
            return enabled(inBrowser(s) && s.sourceSelectionCount() == 1 && !s.singleSourceFolderPath().isEmpty()
                           && s.pasteboardHasImageFiles());
        });
        add({"selectAll", "find"}, [=](const State& s) { return enabled(inBrowser(s)); });
        add({"selectAllInSameFolder", "selectAllInSameGroup", "selectAllInSameGroupAndFolder"},
            [=](const State& s) { return enabled(inBrowser(s) && s.hasSelect(true)); });
        // The in-place rename needs its one photo in view.
        add({"rename"}, [=](const State& s) {
            // The first count includes collapsed groups and the second does not. One photo in a
            // collapsed group gives 1 and 0, and one open plus one collapsed gives 2 and 1; both
            // disable the item.
            return enabled(inBrowser(s) && s.selectCount(true) == 1 && s.selectCount(false) == 1);
        });

        // ---- Browser display and sort ----------------------------------------------------------
        const std::pair<const char*, quint64> styles[] = {{"view_Shadow", 1},   {"view_FileName", 2},
                                                          {"view_FileSize", 4}, {"view_ImageSize", 8},
                                                          {"view_EnlargeSmallPhoto", 16}};
        // The numbers are single bits of browserStyle, so the marks are independent: a style of 5
        // marks view_Shadow (1) and view_FileSize (4). The rows below copy the bit by an init
        // capture, as C++17 lambdas cannot capture a structured binding directly.
        for (const auto& [command, bit] : styles)
            add({command}, [=, bit = bit](const State& s) {
                return checked(inBrowser(s), (s.browserStyle() & bit) != 0);
            });
        // The spacing slider and the sort submenu are the browser's.
        add({"view_ThumbSpaceSlide", "arrangeMenu"}, [=](const State& s) { return enabled(inBrowser(s)); });
        // The position in this array is the sortType value it stands for, so the order must be
        // kept: arrange_Kind at index 5 is marked when sortType is 5. The loop bound has to match
        // the array's length.
        const char* const sorts[] = {"arrange_None",     "arrange_FileName", "arrange_FileSize", "arrange_DateModified",
                                     "arrange_DateTaken", "arrange_Kind",     "arrange_ImageSize"};
        for (qint32 type = 0; type < 7; ++type)
            add({sorts[type]}, [=](const State& s) { return checked(inBrowser(s), s.sortType() == type); });
        for (const bool descending : {false, true})
            add({descending ? "arrange_Dscending" : "arrange_Ascending"}, [=](const State& s) {
                // Sort type 0 belongs to arrange_None and has no direction, so both items are then
                // disabled and unmarked whatever descendingSort answers.
                const bool sorted = s.sortType() != 0;
                return checked(sorted && inBrowser(s), sorted && s.descendingSort() == descending);
            });

        // ---- Filter ---------------------------------------------------------------------------------
        const std::pair<const char*, quint64> filters[] = {
            {"filter_Flag", 1}, {"filter_Star", 2}, {"filter_Duplicate", 4}, {"filter_SmartFilter", 8}};
        // Filters combine as bits too: a filter value of 3 marks filter_Flag and filter_Star
        // together.
        for (const auto& [command, bit] : filters)
            add({command}, [=, bit = bit](const State& s) { return checked(inBrowser(s), (s.filter() & bit) != 0); });
        add({"smartFilterMenuClicked"}, [=](const State& s) { return enabled(inBrowser(s)); });
        add({"editSelectedSmartFilter"}, [](const State& s) { return enabled(s.hasSelectedSmartFilter()); });

        // ---- Badges, grid and compare ------------------------------------------------------------------
        for (const auto& [command, bit] : {std::pair<const char*, quint64>{"view_Flag", 32}, {"view_Rating", 64}})
            add({command}, [bit = bit](const State& s) {
                // Browser and large view keep separate style values, so the same command shows the
                // badge setting of the mode on screen and stays enabled in both.
                const quint64 style = s.isLargeViewMode() ? s.largeViewStyle() : s.browserStyle();
                return checked(true, (style & bit) != 0);
            });
        const char* const grids[] = {"view_Grid_One", "view_Grid_VTwo", "view_Grid_HTwo", "view_Grid_Four"};
        // As with the sort names, the index is the gridType value, so view_Grid_HTwo is marked for
        // grid type 2.
        for (qint32 grid = 0; grid < 4; ++grid)
            add({grids[grid]}, [=](const State& s) { return checked(s.isLargeViewMode(), s.gridType() == grid); });
        add({"image_compareClicked"},
            [](const State& s) { return checked(s.isLargeViewMode(), (s.compareMode() & 1) != 0); });

        // ---- Zoom and modes -------------------------------------------------------------------------------
        add({"view_zoomIn"}, [](const State& s) {
            // The large view asks about the focused photo, the browser about its thumbnail size.
            // The size limits are strict: at 256 zooming in is off, and at 64 zooming out is.
            return enabled(s.isLargeViewMode() ? s.stripCount() > 0 && s.focusCanZoomIn() : s.thumbnailSize() < 256);
        });
        add({"view_zoomOut"}, [](const State& s) {
            return enabled(s.isLargeViewMode() ? s.stripCount() > 0 && s.focusCanZoomOut() : s.thumbnailSize() > 64);
        });
        add({"view_fitIn", "view_ActualSize"},
            [](const State& s) { return enabled(s.isLargeViewMode() && s.stripCount() > 0); });
        // No second show while one runs.
        add({"view_SlideshowView"}, [](const State& s) {
            return enabled(s.isLargeViewMode() && s.stripCount() > 0 && !s.isSlideShowMode());
        });
        add({"view_ThumbnailView"}, [](const State& s) { return enabled(s.isLargeViewMode()); });
        // Photos in collapsed groups do not count here, so a selection lying wholly in such groups
        // leaves the item disabled.
        add({"view_BrowserView"}, [=](const State& s) { return enabled(inBrowser(s) && s.hasSelect(false)); });
        add({"openWithDefaultApp", "openWithExternalEditor"},
            [](const State& s) { return enabled(s.hasSelect(false)); });
        // Their submenus list applications for the browser's selection only.
        add({"openWith", "shareService"}, [=](const State& s) { return enabled(inBrowser(s)); });

        // ---- Panes and bars ------------------------------------------------------------------------------------
        add({"view_toolbar"},
            [](const State& s) { return titled(true, s.isToolbarVisible(), "HideToolbar", "ShowToolbar"); });
        add({"view_SideBar"}, [=](const State& s) {
            return titled(inBrowser(s), s.isSidebarShown(), "HideSidebar", "ShowSidebar");
        });
        add({"view_Folder"}, [=](const State& s) {
            return titled(inBrowser(s), s.isFolderShown(), "HideFolder", "ShowFolder");
        });
        add({"view_Group"}, [=](const State& s) {
            return titled(inBrowser(s), s.isGroupShown(), "HideGroup", "ShowGroup");
        });
        add({"view_Info"}, [](const State& s) { return titled(true, s.isInfoShown(), "HideInfo", "ShowInfo"); });
        add({"view_PhotoBin"}, [](const State& s) {
            return titled(s.isLargeViewMode(), s.isPhotoBinShown(), "HidePhotoBin", "ShowPhotoBin");
        });
        add({"view_StatusBar"}, [](const State& s) {
            // The state answers whether the bar is hidden, while titled expects whether it is
            // shown, hence the negation; view_Navigation below does the same.
            return titled(true, !s.hideStatusBar(), "HideStatusBar", "ShowStatusBar");
        });
        add({"view_Navigation"}, [](const State& s) {
            return titled(s.isLargeViewMode() && s.focusShouldShowNavigation(), !s.isNavigationHidden(),
                          "HideNavigation", "ShowNavigation");
        });

        // ---- Commands on photos ---------------------------------------------------------------------------------
        add({"rotateLeft", "rotateRight", "automaticRotate", "resetRotate", "rating0", "rating1", "rating2", "rating3",
             "rating4", "rating5", "copyTo", "moveTo", "duplicate", "setDesktop", "syncFromIPTC", "syncToIPTC",
             "syncTagsFromFinderTags", "syncTagsToFinderTags"},
            [=](const State& s) { return enabled(stripOrSelection(s, false)); });
        add({"exportImage"}, [](const State& s) {
            // The browser demands exactly one selected photo outside collapsed groups, while the
            // large view is content with a strip that is not empty.
            return enabled(s.isLargeViewMode() ? s.stripCount() > 0 : s.selectCount(false) == 1);
        });
        add({"flagClicked"}, [=](const State& s) {
            // Read straight from the state, not from the toolbar snapshot, since a menu can be
            // validated with no toolbar pass running. The test for an empty list is needed because
            // all_of is true for one, which would mark the item with nothing selected.
            const QVGroupItem::ImageList photos = s.selectedFileArray(false);
            const bool all = !photos.isEmpty()
                && std::all_of(photos.cbegin(), photos.cend(), [](const auto& photo) { return photo->flagged(); });
            return checked(stripOrSelection(s, false), all);
        });

        // ---- Go ------------------------------------------------------------------------------------------------------
        const char* const items[] = {"go_PreviousItem", "go_NextItem", "go_FirstItem", "go_LastItem"};
        // The strip and the browser number these four targets alike, so one index serves both
        // questions.
        for (int target = 0; target < 4; ++target)
            add({items[target]}, [=](const State& s) {
                return enabled(s.isLargeViewMode() ? s.stripCanGo(target) : s.hasBrowserTarget(target));
            });
        const char* const groups[] = {"go_PreviousGroup", "go_NextGroup", "go_FirstGroupItem", "go_LastGroupItem"};
        // Adding 4 moves into the group half of the browser's numbering: go_FirstGroupItem at
        // index 2 asks for target 6.
        for (int target = 0; target < 4; ++target)
            add({groups[target]}, [=](const State& s) { return enabled(inBrowser(s) && s.hasBrowserTarget(4 + target)); });
        return t;
    }();
    return rows;
}

// Toolbar items by identifier: their command.
const QHash<QString, QString>& toolbarCommands()
{
    // Two identifiers may lead to one command, as flag and image_flag do, and are then validated
    // alike.
    static const QHash<QString, QString> commands = {
        {QStringLiteral("back"), QStringLiteral("back")},
        {QStringLiteral("flag"), QStringLiteral("flagClicked")},
        {QStringLiteral("image_flag"), QStringLiteral("flagClicked")},
        {QStringLiteral("rating"), QStringLiteral("ratingMenuClicked")},
        {QStringLiteral("rotate"), QStringLiteral("rotate")},
        {QStringLiteral("delete"), QStringLiteral("deleteClicked")},
        {QStringLiteral("share"), QStringLiteral("shareClicked")},
        {QStringLiteral("image_zoom"), QStringLiteral("image_zoomClicked")},
        {QStringLiteral("image_rotate"), QStringLiteral("image_rotateClicked")},
        {QStringLiteral("image_compare"), QStringLiteral("image_compareClicked")},
        {QStringLiteral("image_slideshow"), QStringLiteral("view_SlideshowView")},
    };
    return commands;
}

// A button item shows its image itself; an item with a view of its own
// (the rating pop-up) in its view.
void showImage(QAction* item, QWidget* view, const QString& name)
{
    // For a QWidgetAction without a view the target is null and nothing is changed.
    QObject* target = qobject_cast<QWidgetAction*>(item) ? static_cast<QObject*>(view) : item;
    if (!target || target->property("imageName").toString() == name)
        return;
    // The property records the name shown, lets the next validation skip loading the same icon
    // again, and is what imageName reads back.
    target->setProperty("imageName", name);
    if (auto* action = qobject_cast<QAction*>(target))
        action->setIcon(QVNamedImage::imageNamed(name));
    else if (auto* button = qobject_cast<QToolButton*>(target))
        button->setIcon(QVNamedImage::imageNamed(name));
}

} // namespace

// The binding of the command is not tested here, so an unbound command can be answered as enabled;
// validateMenuItem adds that test.
QVMenuValidation::Answer QVMenuValidation::validateCommand(const QString& command) const
{
    const auto row = table().constFind(command);
    return row == table().constEnd() ? Answer{} : (*row)(m_state);
}

// The enabled state is returned, not set, so the caller has to apply it. Title and mark are
// updated even when the result is false.
bool QVMenuValidation::validateMenuItem(QAction* item) const
{
    if (!item)
        return false;
    const QString command = item->objectName();
    const Answer answer = validateCommand(command);
    if (answer.titleKey)
        item->setText(platform::localized(*answer.titleKey));
    if (answer.checked && item->isCheckable())
        item->setChecked(*answer.checked);
    return answer.enabled && m_state.isCommandBound(command);
}

// ---- Toolbar ----------------------------------------------------------------------------------

QString QVMenuValidation::toolbarCommand(const QAction* item)
{
    if (!item)
        return {};
    // An explicit property wins even when it holds an empty string, because isValid is false just
    // when the property was not set. Such an item has no command, and validateToolbarItem leaves
    // it enabled.
    const QVariant command = item->property("command");
    if (command.isValid())
        return command.toString();
    return toolbarCommands().value(item->objectName());
}

// Flag and rating need the whole selection in the browser because their image tells whether all
// photos are flagged or starred; in the large view the focused photo stands for them.
int QVMenuValidation::toolbarItemSelectStatus(const QAction* item) const
{
    const QString command = toolbarCommand(item);
    if (command == QLatin1String("flagClicked") || command == QLatin1String("ratingMenuClicked"))
        return m_state.isLargeViewMode() ? 1 : 2;
    if (command == QLatin1String("rotate") || command == QLatin1String("deleteClicked")
        || command == QLatin1String("shareClicked") || command == QLatin1String("image_rotateClicked")
        || command == QLatin1String("view_SlideshowView") || command == QLatin1String("image_zoomClicked"))
        return 1;
    return 0;
}

void QVMenuValidation::beginValidateToolbarItem(int selectionStatus)
{
    // Status 0 leaves no snapshot at all, which selectedFileArray tells apart from an empty
    // selection. A snapshot for status 2 also serves items of status 1, since those just ask
    // whether it holds a photo.
    m_selectedFileArray.reset();
    if (selectionStatus >= 2) {
        m_selectedFileArray = m_state.selectedFileArray(false);
    } else if (selectionStatus == 1) {
        const QVImageFileItem::Ptr photo =
            m_state.isLargeViewMode() ? m_state.focusImageFileItem() : m_state.firstSelectedFileItem();
        // A missing photo becomes an empty list and not a list with a null entry, because the flag
        // and rating tests dereference each entry.
        m_selectedFileArray = photo ? QVGroupItem::ImageList{photo} : QVGroupItem::ImageList{};
    }
}

bool QVMenuValidation::validateToolbarItem(QAction* item, QWidget* view) const
{
    const QString command = toolbarCommand(item);
    if (command.isEmpty())
        return true;
    // An unbound command returns before its image or segments are touched, so they keep their last
    // state.
    if (!m_state.isCommandBound(command))
        return false;
    // Gives the reference something to bind to when no snapshot was taken; items that need a photo
    // then come out disabled.
    const QVGroupItem::ImageList none;
    const QVGroupItem::ImageList& photos = m_selectedFileArray ? *m_selectedFileArray : none;
    const bool any = !photos.isEmpty();
    auto* segments = qobject_cast<QVSegmentedControl*>(view);
    if (command == QLatin1String("back")) {
        if (segments) {
            segments->setEnabled(0, m_state.canBack());
            segments->setEnabled(1, m_state.canForward());
        }
        // The item stays enabled as long as one direction works, and the segments above grey out
        // the other one.
        return m_state.canBack() || m_state.canForward();
    }
    if (command == QLatin1String("flagClicked")) {
        const bool all = any && std::all_of(photos.cbegin(), photos.cend(), [](const auto& p) { return p->flagged(); });
        showImage(item, view, all ? QStringLiteral("flag_16_s") : QStringLiteral("flag_16_n"));
        return any;
    }
    if (command == QLatin1String("ratingMenuClicked")) {
        // Having stars is enough and the numbers need not agree: photos of 1 and 5 stars show the
        // filled image, while one unrated photo among them brings back the plain one.
        const bool all = any && std::all_of(photos.cbegin(), photos.cend(), [](const auto& p) { return p->star() > 0; });
        showImage(item, view, all ? QStringLiteral("star_16_s") : QStringLiteral("star_16_n"));
        return any;
    }
    if (command == QLatin1String("image_zoomClicked")) {
        if (segments) {
            segments->setEnabled(0, m_state.focusCanZoomOut());
            segments->setEnabled(1, m_state.focusCanZoomIn());
            segments->setEnabled(2, true);
            segments->setEnabled(3, true);
        }
        return any;
    }
    if (command == QLatin1String("image_compareClicked")) {
        // The image is updated before the answer is known, so it shows the compare mode even on a
        // disabled item. Grid type 0, which is view_Grid_One in the table, disables it.
        showImage(item, view,
                  (m_state.compareMode() & 1) ? QStringLiteral("compare_s") : QStringLiteral("compare_n"));
        return m_state.gridType() != 0;
    }
    // Reached by rotate, deleteClicked, shareClicked, image_rotateClicked and view_SlideshowView,
    // which need one photo and have no image or segments to update.
    if (toolbarItemSelectStatus(item) == 1)
        return any;
    return true;
}

QString QVMenuValidation::imageName(const QObject* itemOrView)
{
    return itemOrView ? itemOrView->property("imageName").toString() : QString();
}
