#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace platform {

// The photo one image-source call reads, opened once for all who read it
// in that call: the type sniffing, the pixel size, the metadata and the
// decoder take their bytes from one descriptor, and the first bytes of the
// file (its head, where the headers and metadata of most photos lie) are
// read once for all of them. While one lives, the calling thread's reads of
// its path (forPath()) go through it; one made for a path that an outer one
// of the thread holds is that outer one. Made, used and destroyed on one
// thread.
class ImageSourceOpenFile {
public:
    enum class Reads {
        Parts, // headers and metadata: only what is asked for is read
        Whole, // a decode reads it through: the kernel reads ahead
    };
    ImageSourceOpenFile(const QString& path, Reads reads);
    ~ImageSourceOpenFile();
    ImageSourceOpenFile(const ImageSourceOpenFile&) = delete;
    ImageSourceOpenFile& operator=(const ImageSourceOpenFile&) = delete;

    // The one that holds `path` open on the calling thread; null for none.
    static ImageSourceOpenFile* forPath(const QString& path);

    // Whether the path holds a regular file that could be opened.
    bool isOpen() const { return holder().m_file.isValid(); }
    const QString& path() const { return holder().m_path; }
    int descriptor() const { return holder().m_file.get(); }
    qint64 size() const { return holder().m_size; }

    // Up to `length` bytes at `offset` into `into`: how many (fewer where
    // the file ends), -1 on an error.
    qint64 read(qint64 offset, char* into, qint64 length);
    // Its first `length` bytes (fewer when it is smaller).
    QByteArray head(qint64 length);
    // A device reading it from its start (random access, unbuffered: it
    // reads through read()); valid only while this lives.
    std::unique_ptr<QIODevice> device();

    // The head is kept up to this length, read in whole pages as asked
    // (16 KiB at least at a time).
    static constexpr qint64 headLimit = 256 * 1024;

private:
    ImageSourceOpenFile& holder() { return m_outer ? *m_outer : *this; }
    const ImageSourceOpenFile& holder() const { return m_outer ? *m_outer : *this; }

    QString m_path;
    FileDescriptor m_file;
    qint64 m_size = 0;
    QByteArray m_head;
    ImageSourceOpenFile* m_outer = nullptr; // the one that holds the path
    ImageSourceOpenFile* m_previous = nullptr; // the thread's one before
};

} // namespace platform
