#pragma once

#include <mutex>
#include <utility>

namespace platform {

// A value that threads read and replace whole under its own lock: a reader
// gets a copy of either the old or the new value, never a half-written one.
// Also the holder of a process-wide hook: a function installed once and
// read (copied out, then called without the lock) from any thread.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }
    // Changes the value in place under the lock.
    template <typename Change>
    void update(Change change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace platform
