#pragma once

namespace platform {

// The loop of a reader process (`larkspin-reader --image-reader <fd>
// <parent pid>`): answers each request on its socket with the in-process
// image-source calls, one at a time, and ends when the socket closes or its
// parent is gone. Keeps nothing between calls but the libraries' caches.
// Its address space is limited to a few GiB, so that no file can exhaust
// the machine's memory.
struct ImageReaderServer {
    // The reader program's main; answers its exit status (2 when started
    // without the reader arguments).
    static int main(int argc, char** argv);
};

} // namespace platform
