#include "platform/ImageReaderServer.h"

#include "platform/FileDescriptor.h"
#include "platform/ImageReaderChannel.h"
#include "platform/ImageReaderInProcess.h"
#include "platform/ImageSourceOpenFile.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageReaderProtocol.h"
#include "platform/ImageSource.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

using Call = ImageReaderProtocol::Call;
using Result = ImageReaderProtocol::Result;

// Runs before each file is read (a test reader's own step); none by default.
ImageReaderServer::BeforeReading g_beforeReading;

void beforeReading(const QString& path)
{
    if (g_beforeReading)
        g_beforeReading(path);
}

ImageReaderProtocol::Answer answerTo(const ImageReaderProtocol::Request& request)
{
    ImageReaderProtocol::Answer answer;
    answer.call = request.call;
    if (!request.path.isEmpty())
        beforeReading(request.path);
    switch (request.call) {
    case Call::TypeIdentifier: answer.typeIdentifier = ImageReaderInProcess::typeIdentifier(request.path); break;
    case Call::ImageCount: answer.imageCount = ImageReaderInProcess::imageCount(request.path); break;
    case Call::Properties:
        answer.properties = ImageReaderInProcess::properties(request.path, request.index);
        break;
    case Call::Image: {
        const quint64 bounds = ImageSource::timedOutCallCount();
        answer.image = ImageReaderInProcess::image(request.path, request.index, request.maxSize);
        answer.timedOut = ImageSource::timedOutCallCount() != bounds;
        break;
    }
    case Call::Crash:
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        std::abort();
    case Call::Hang:
        for (;;)
            ::pause();
    case Call::Metadata: break; // answered by answerBatch()
    }
    return answer;
}

// The answers of a Metadata request, sent file by file as they are read:
// a file that crashes or hangs the reader costs the files after it nothing
// but a new request.
Result answerBatch(ImageReaderChannel& channel, const ImageReaderProtocol::Request& request)
{
    for (const QString& path : request.paths) {
        beforeReading(path);
        // The type and the properties from one open of the file.
        ImageSourceOpenFile file(path, ImageSourceOpenFile::Reads::Parts);
        ImageReaderProtocol::Answer type;
        type.call = Call::TypeIdentifier;
        type.typeIdentifier = ImageReaderInProcess::typeIdentifier(path);
        if (const Result sent = ImageReaderProtocol::send(channel, type); sent != Result::Done)
            return sent;
        ImageReaderProtocol::Answer properties;
        properties.call = Call::Properties;
        if (!type.typeIdentifier.isEmpty())
            properties.properties = ImageReaderInProcess::properties(path, 0);
        if (const Result sent = ImageReaderProtocol::send(channel, properties); sent != Result::Done)
            return sent;
    }
    return Result::Done;
}

// The address space a reader may use: enough for the largest image the
// layer decodes (2^28 pixels) with its copies, and far from what the
// machine has, so that no file can take the memory of the program or of
// the machine. A decode that needs more fails in this reader alone.
constexpr rlim_t kAddressSpaceLimit = rlim_t(4) << 30;

void limitAddressSpace()
{
    // AddressSanitizer reserves far more address space than it uses; its
    // builds run without the limit.
#if !defined(__SANITIZE_ADDRESS__)
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    const rlim_t bound =
        limit.rlim_max == RLIM_INFINITY ? kAddressSpaceLimit : std::min(limit.rlim_max, kAddressSpaceLimit);
    limit.rlim_cur = bound;
    limit.rlim_max = bound;
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

} // namespace

int ImageReaderServer::main(int argc, char** argv, BeforeReading before)
{
    g_beforeReading = std::move(before);
    if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "--image-reader") != 0)
        return 2;
    bool isSocket = false;
    bool isParent = false;
    bool isMemory = argc == 4;
    const int socket = QByteArray(argv[2]).toInt(&isSocket);
    const qint64 parent = QByteArray(argv[3]).toLongLong(&isParent);
    FileDescriptor memory(argc == 5 ? QByteArray(argv[4]).toInt(&isMemory) : -1);
    if (!isSocket || !isParent || !isMemory)
        return 2;
    // The reader ends with the thread that started it; if that is gone
    // already, the reader has been handed to another parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;
    // Nothing the reader starts (a renderer) gains privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // A crash leaves no core file of a hostile image behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    limitAddressSpace();
    std::signal(SIGPIPE, SIG_IGN);
    ImageReaderPool::setOutOfProcess(false);
    // For the image plugins and the Ghostscript child; no event loop runs.
    QCoreApplication application(argc, argv);

    // Without its memory (a start by hand) the reader talks through the socket alone.
    ImageReaderChannel channel(socket, memory, ImageReaderChannel::End::Reader);
    memory.reset(); // the mapping stays
    for (;;) {
        ImageReaderProtocol::Request request;
        const Result received =
            ImageReaderProtocol::receive(channel, &request, -1, ImageReaderProtocol::requestSpinMicroseconds);
        if (received == Result::Closed)
            return 0;
        if (received != Result::Done)
            return 1;
        const Result sent = request.call == Call::Metadata ? answerBatch(channel, request)
                                                           : ImageReaderProtocol::send(channel, answerTo(request));
        if (sent != Result::Done)
            return 1;
    }
}

} // namespace platform
