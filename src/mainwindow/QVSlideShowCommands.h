#pragma once

#include "model/QVImageFileItem.h"

#include <QObject>

class QVAppDelegate;
class QVMainWindowController;

// The main window's side of the slideshow: the View menu's Slideshow
// command and the way back when the show ends.
//
// The show starts from the large view: its strip's photos from the focus
// photo on. Until the large view is built (no QVMainWindowLargeView is
// installed) the browser stands in for it: the show plays the selected
// photos when several are selected, else the group of the first selected
// photo, else every photo shown, from the first selected one; on leaving,
// the photo last shown is selected in the browser and scrolled to.
//
// install() gives the window its QVMainWindowSlideShow (set with
// setProvider) over the application delegate's slideshow controller, made
// on the first show. Main thread only.
class QVSlideShowCommands : public QObject {
    Q_OBJECT
public:
    explicit QVSlideShowCommands(QVMainWindowController& controller);

    static void install(QVAppDelegate& delegate);
    static void remove();

    // Whether the command can start a show now: the large view shows photos,
    // or, while there is no large view, the browser does.
    bool canStart() const;
    // The View menu's Slideshow item follows canStart().
    void updateMenuItem() const;
    void view_SlideshowView();
    // The end of a show: the large view (or the browser) takes the keyboard
    // back, the browser with the photo last shown selected.
    void slideshowDidExit(const QVImageFileItem::Ptr& lastShown);

private:
    QVMainWindowController& m_controller;
};
