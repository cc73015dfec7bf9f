/*
 * Closes an owned descriptor, either quietly with errno preserved or with the result reported.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

void FileDescriptor::reset()
{
    if (m_fd < 0)
        return;
    const int saved = errno;
    ::close(m_fd);
    errno = saved;
    m_fd = -1;
}

bool FileDescriptor::close()
{
    // Released first, so the destructor cannot close the same number again.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

} // namespace platform
