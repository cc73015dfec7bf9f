#pragma once

#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVMenuValidationState.h"

#include <array>
#include <optional>

class QVAppDelegate;
class QVImageBrowserView;
class QVMainWindowController;

// What the menu and toolbar validation read, answered from the main
// window: its menu's bindings and frame, the browser, the large view shown
// (QVMainWindowLargeView), the source list, the folder history, the
// clipboard and the application delegate's settings. Main thread only.
//
// A pass validates the whole menu or toolbar over one selection: while one
// is open the browser's selection is read once for each question (whether
// there is one, its count, its photos) and the answer kept until the pass
// ends, instead of going over every photo for each item.
class QVMainWindowValidationState : public QVMenuValidationState {
public:
    explicit QVMainWindowValidationState(const QVMainWindowController& controller) : m_controller(controller) {}

    // Passes nest; the answers go when the outermost one ends.
    void beginPass() { ++m_passDepth; }
    void endPass();
    // Opens a pass for its lifetime.
    class Pass {
    public:
        explicit Pass(QVMainWindowValidationState* state) : m_state(state)
        {
            if (m_state)
                m_state->beginPass();
        }
        ~Pass()
        {
            if (m_state)
                m_state->endPass();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        QVMainWindowValidationState* m_state;
    };

    bool isCommandBound(const QString& command) const override;

    bool isLargeViewMode() const override;
    bool isSlideShowMode() const override;
    bool recurseSubFolder() const override;
    qint32 sortType() const override;
    bool descendingSort() const override;
    quint64 filter() const override;
    bool hasSelectedSmartFilter() const override;

    bool hasSelect(bool includeCollapse) const override;
    quint64 selectCount(bool includeCollapse) const override;
    QVGroupItem::ImageList selectedFileArray(bool includeCollapse) const override;
    QVImageFileItem::Ptr firstSelectedFileItem() const override;
    quint64 browserStyle() const override;
    double thumbnailSize() const override;
    bool hasBrowserTarget(int target) const override;
    FirstResponder firstResponder() const override;

    qint64 sourceSelectionCount() const override;
    QString singleSourceFolderPath() const override;
    bool pasteboardHasImageFiles() const override;
    bool canBack() const override;
    bool canForward() const override;

    bool isToolbarVisible() const override;
    bool isSidebarShown() const override;
    bool isFolderShown() const override;
    bool isGroupShown() const override;
    bool isInfoShown() const override;
    bool hideStatusBar() const override;

    qint64 stripCount() const override;
    bool stripCanGo(int target) const override;
    QVImageFileItem::Ptr focusImageFileItem() const override;
    bool focusCanZoomIn() const override;
    bool focusCanZoomOut() const override;
    bool focusShouldShowNavigation() const override;
    bool isNavigationHidden() const override;
    bool isPhotoBinShown() const override;
    qint32 gridType() const override;
    quint64 compareMode() const override;
    quint64 largeViewStyle() const override;

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    // The large view while the window shows it.
    QVMainWindowLargeView* largeView() const;
    QVMainWindowLargeView::Pane* focusPane() const;

    const QVMainWindowController& m_controller;
    // The pass's answers, by includeCollapse (0 or 1).
    struct SelectionAnswers {
        std::array<std::optional<quint64>, 2> count;
        std::array<std::optional<QVGroupItem::ImageList>, 2> photos;
    };
    int m_passDepth = 0;
    mutable SelectionAnswers m_answers;
};
