#pragma once

#include <functional>

// The progress callback of every image reader call: takes a progress value
// (the readers always pass 0.0) and answers true to stop. Operations hand the
// readers one that answers their cancelled flag; an empty callback never
// stops.
using QVImporterProgressBlock = std::function<bool(double progress)>;

// True when `progressBlock` is given and asks to stop.
inline bool isStopRequested(const QVImporterProgressBlock& progressBlock)
{
    return progressBlock && progressBlock(0.0);
}
