#pragma once

#include <QString>

namespace platform {

// The files a reader process was lost on: a call about the file ran past
// its time bound, or the reader crashed (or answered nonsense) on it. Each
// is remembered with its size, modification time and inode, and the readers
// are not asked about it again (metadata, thumbnail or large view) until it
// changes: ImageReaderPool answers such a call at once with what a lost
// call answers (its type is the one its name gives), and counts no time
// bound for it. A file that changed or went is forgotten when it is next
// asked about.
//
// The list is kept in a small file of its own (beside the catalogue) so
// that the next run does not pay for the file again: rewritten whole,
// through a temporary file renamed over it, after each change (outside the
// lock the reader calls take, so a slow disk holds up no reader call). At
// most maxFiles are kept, the oldest dropped first. Any thread.
class ImageReaderLostFiles {
public:
    // Keeps the list in `filePath` from now on, starting from what that file
    // holds; an empty path keeps it in memory only (and forgets it).
    static void setStorePath(const QString& filePath);
    static QString storePath();

    // Whether `path` is a file the readers were lost on, unchanged since. A
    // file that cannot be looked at now (no permission, an I/O error, a
    // stale mount) is not known to have changed: it stays lost.
    static bool isLost(const QString& path);
    // Remembers `path` as it is now; nothing when it cannot be looked at.
    static void noteLost(const QString& path);

    // How many files are remembered (for tests).
    static int count();

    static constexpr int maxFiles = 4096;
};

} // namespace platform
