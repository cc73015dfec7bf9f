#pragma once

#include <functional>

class QObject;

namespace platform {

// Non-waiting call of `fn` on the main thread at a later turn of its event
// loop. Safe from any thread. When `context` is given and destroyed before
// the call runs, the call is dropped.
void performOnMainThread(std::function<void()> fn, const QObject* context = nullptr);

// The same, but "in the default run-loop mode only": while a modal dialog, a
// popup menu, a drag or a mouse-tracking loop runs, the call re-posts itself
// and runs only once the main loop is back at its top level.
void performOnMainThreadInDefaultMode(std::function<void()> fn, const QObject* context = nullptr);

// Whether the main thread is inside such a nested loop now (main thread only).
bool isInNestedEventLoop();

bool isMainThread();

} // namespace platform
