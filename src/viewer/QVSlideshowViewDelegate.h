#pragma once

#include <QPointF>

// What the slideshow's stage tells its controller: the end of each
// transition (finished is false when a newer slide or a clearing cut it
// short) and the pointer's movement over the stage. Main thread only.
class QVSlideshowViewDelegate {
public:
    virtual void animationDidStop(bool finished) = 0;
    virtual void mouseMoved(QPointF globalPosition) = 0;

protected:
    ~QVSlideshowViewDelegate() = default;
};
