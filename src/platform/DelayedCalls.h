#pragma once

#include <QString>

#include <functional>

class QObject;

namespace platform {

// Delayed calls keyed by (target, name): one restartable single-shot timer for
// each pair. Scheduling a call for a pair that already has a pending one
// replaces it and restarts the timer (the latest request wins); cancel()
// drops the pending call. A delay of 0 or less runs the call at a later turn
// of the event loop. Main thread only. A pending call dies with its target.
namespace DelayedCalls {

void perform(QObject* target, const QString& name, int delayMs, std::function<void()> fn);
void cancel(QObject* target, const QString& name);
bool isPending(QObject* target, const QString& name);

} // namespace DelayedCalls

} // namespace platform
