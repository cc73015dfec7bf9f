#pragma once

#include <functional>

class QObject;

namespace platform {

// Non-waiting call of `fn` on the main thread (the QCoreApplication's) at a
// later turn of its event loop, also when called from the main thread. Safe
// from any thread; calls from one thread run in the order they were made.
// When `context` (an object of the main thread) is given and destroyed
// before the call runs, the call is dropped. Without an application object
// the call is dropped.
void performOnMainThread(std::function<void()> fn, const QObject* context = nullptr);

// The same, but "in the default run-loop mode only": while a modal dialog, a
// popup menu, a drag or a mouse-tracking loop runs, the call is held back and
// runs only once the main loop is back at its top level. Held calls keep
// their order among themselves.
void performOnMainThreadInDefaultMode(std::function<void()> fn, const QObject* context = nullptr);

// Whether the main thread is inside such a nested loop now (main thread
// only; false elsewhere): a modal widget or popup is active, a widget grabs
// the mouse or a mouse button is held, or an event loop runs inside the
// application's main loop (QDrag::exec, QMenu::exec, QDialog::exec, a plain
// nested QEventLoop). The main loop is the outermost QEventLoop
// (QApplication::exec); where none runs, as in tests that only process
// events, a loop started from there counts as the main loop and only the
// widget checks apply.
bool isInNestedEventLoop();

bool isMainThread();

} // namespace platform
