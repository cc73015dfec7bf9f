#pragma once

namespace platform {

// On Linux a press and release of Alt with nothing in between puts the
// window's menu bar into keyboard mode. Alt held for a pointer gesture (a
// zoom with the wheel or a drag) belongs to the gesture instead: once it
// has been used so, its release leaves the menu bar alone. A later lone tap
// of Alt works as before. Main thread only.
void claimAltForGesture();

} // namespace platform
