#pragma once

#include <QString>

#include <functional>

namespace platform {

// The loop of a reader process (`larkspin-reader --image-reader <fd>
// <parent pid>`): answers each request on its socket with the in-process
// image-source calls, one at a time, and ends when the socket closes or its
// parent is gone. Keeps nothing between calls but the libraries' caches.
// Its address space is limited to a few GiB, so that no file can exhaust
// the machine's memory.
struct ImageReaderServer {
    // Runs in the reader before each file a request names is read.
    using BeforeReading = std::function<void(const QString& path)>;

    // The reader program's main; answers its exit status (2 when started
    // without the reader arguments). `before`, when given, runs before each
    // file is read (a test reader's).
    static int main(int argc, char** argv, BeforeReading before = {});
};

} // namespace platform
