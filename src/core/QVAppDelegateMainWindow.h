#pragma once

#include "controls/QVStatusBarHost.h"

#include <QString>
#include <QStringList>

class QAction;
class QMainWindow;
class QVContentView;
class QVProgressIndicator;
class QVToolbar;
class QWidget;

// What the application delegate, its stand-ins and the layers below the
// main window (the browser, the viewer) use of the main window controller
// (made by the main window layer): the window, showing it, the status
// spinner, the title; the frame's
// pieces the large view borrows (content view, toolbar and its items, the
// info pane's container); the status bar (its host role, shown or hidden
// by the mode); the status line's photo count, which the browser sets after
// each reload; the info pane's refresh; and the main menu's actions by
// (top-level tag, item tag), which context menus show as they are. The
// operations past the first four answer nothing and do nothing unless the
// controller provides them. Main thread only.
class QVAppDelegateMainWindow : public QVStatusBarHost {
public:
    ~QVAppDelegateMainWindow() override = default;

    virtual QMainWindow* window() const = 0;
    virtual void showWindow() = 0;
    // The spinner that runs while a scan has passes outstanding.
    virtual QVProgressIndicator* progressIndicatorInStatusBar() const = 0;
    virtual void updateWindowTitleWithFolderPaths(const QStringList& folderPaths) = 0;
    // The window's content view in browser mode.
    virtual QVContentView* mainContentView() const { return nullptr; }
    virtual QVToolbar* mainToolbar() const { return nullptr; }
    // The first item of the toolbar with that identifier.
    virtual QAction* toolbarItemWithIdentifier(const QString& identifier) const
    {
        Q_UNUSED(identifier);
        return nullptr;
    }
    // The container of the info pane's two tabs.
    virtual QWidget* infoContainView() const { return nullptr; }
    virtual void updateInfo() {}
    // The main menu's item `itemTag` of the menu `topTag`.
    virtual QAction* menuAction(int topTag, int itemTag) const
    {
        Q_UNUSED(topTag);
        Q_UNUSED(itemTag);
        return nullptr;
    }
    // The photos the browser shows (all its leaf groups, collapsed ones too).
    virtual void setItemCount(qint64 itemCount) { Q_UNUSED(itemCount); }
    // An entry of a smart-filter menu was chosen (its data [command, name]).
    virtual void smartFilterMenuClicked(QAction* item) { Q_UNUSED(item); }

    // The status bar: shown unless the user hid it or the window is in full
    // screen, and its show and hide (QVStatusBarHost).
    virtual void updateStatusBarShowHide() {}
    // Long work of the start that goes on beside the window (the read-back
    // of a catalogue set aside), as a line in the status bar in place of
    // the photo count, with the spinner; an empty text ends it.
    virtual void setStartWorkText(const QString& text) { Q_UNUSED(text); }
    bool isFullScreen() const override { return false; }
    bool hideStatusBar() const override { return false; }
    void doShowHideStatusBar(bool show, bool animation, bool ignoreContentLayout) override
    {
        Q_UNUSED(show);
        Q_UNUSED(animation);
        Q_UNUSED(ignoreContentLayout);
    }
};
