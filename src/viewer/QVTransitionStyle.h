#pragma once

#include <QtGlobal>

// The slideshow's transitions, in the order of its transition menu; the
// value is stored as "SlideshowTransition".
enum QVTransitionStyle : qint32 {
    QVTransitionFade = 0,
    QVTransitionMoveIn = 1,
    QVTransitionPush = 2,
    QVTransitionReveal = 3,
    QVTransitionCopyMachine = 4,
    QVTransitionDisintegrate = 5,
    QVTransitionDissolve = 6,
    QVTransitionFlash = 7,
    QVTransitionMod = 8,
    QVTransitionPageCurl = 9,
    QVTransitionRipple = 10,
    QVTransitionSwipe = 11,
};

inline constexpr qint32 kTransitionStyleCount = 12;
