#pragma once

#include "model/QVImageFileItem.h"

#include <QObject>

class QVAppDelegate;
class QVMainWindowController;

// The main window's side of the slideshow: the View menu's Slideshow
// command, which plays the large view's strip from its focus photo full
// screen on the primary screen, and the way back when the show ends (the
// large view takes the keyboard again; the slideshow has given its strip
// the photo last shown).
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

    // Whether the command can start a show now: the large view is shown
    // with photos in its strip and no show runs.
    bool canStart() const;
    void view_SlideshowView();
    // The end of a show: the window takes the keyboard back.
    void slideshowDidExit(const QVImageFileItem::Ptr& lastShown);

private:
    QVMainWindowController& m_controller;
};
