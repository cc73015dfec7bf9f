#pragma once

#include <functional>

#include <sys/types.h>

namespace platform {

// Starts child processes on one thread that lives as long as the program.
// A child's parent-death signal follows the thread that started it, not the
// process, and the callers' threads (queue workers) come and go.
class ProcessSpawner {
public:
    // Runs `start` on the spawning thread and answers what it answered.
    static pid_t spawn(const std::function<pid_t()>& start);
};

} // namespace platform
