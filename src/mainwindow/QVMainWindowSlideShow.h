#pragma once

#include "model/QVGroupItem.h"

#include <functional>

class QWidget;

// What the main window uses of the slideshow: its photos and start index,
// the view put into full screen, and the start. The viewer's slideshow
// controller provides it through setProvider(); until one is installed
// there is no slideshow and starting one does nothing. Main thread only.
class QVMainWindowSlideShow {
public:
    virtual ~QVMainWindowSlideShow() = default;

    // The made-on-first-use slideshow of the run, or null without one.
    using Provider = std::function<QVMainWindowSlideShow*()>;
    static void setProvider(Provider provider);
    static QVMainWindowSlideShow* current();

    virtual void setFileItemArray(const QVGroupItem::ImageList& list) = 0;
    virtual void setFileIndex(qint64 index) = 0;
    virtual QWidget* view() const = 0;
    virtual void play() = 0;
};
