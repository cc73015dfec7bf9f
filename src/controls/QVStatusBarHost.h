#pragma once

// What a window's content view asks of the window controller that owns the
// status bar: whether the window is in full screen, whether the user hid
// the status bar, and showing or hiding it (animated or not, with the
// content's own layout suspended while it moves or not).
class QVStatusBarHost {
public:
    virtual ~QVStatusBarHost() = default;

    virtual bool isFullScreen() const = 0;
    virtual bool hideStatusBar() const = 0;
    virtual void doShowHideStatusBar(bool show, bool animation, bool ignoreContentLayout) = 0;
};
