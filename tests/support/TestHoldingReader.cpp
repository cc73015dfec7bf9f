// larkspin-test-reader: the image reader process with a step of its own
// before each file it reads, for tests of files that hold a reader up.
// With LARKSPIN_TEST_READER_DIR set, it appends each file's name to
// "asked" in that folder, and holds a file while the folder has an entry of
// the file's own name (the test removes the entry to release it, or the
// program's time bound ends the reader).
#include "platform/ImageReaderServer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

void beforeReading(const QString& path)
{
    const QString folder = qEnvironmentVariable("LARKSPIN_TEST_READER_DIR");
    if (folder.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    const QByteArray line = QFile::encodeName(name) + '\n';
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/asked")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
        ::close(fd);
    }
    const QString hold = folder + QLatin1Char('/') + name;
    while (QFileInfo::exists(hold))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int main(int argc, char** argv)
{
    return platform::ImageReaderServer::main(argc, argv, beforeReading);
}
