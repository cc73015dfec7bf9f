#include "platform/ImageReaderPool.h"

#include "platform/ImageReaderProcess.h"
#include "platform/ImageSource.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace {

using Call = ImageReaderProtocol::Call;
using Request = ImageReaderProtocol::Request;
using Answer = ImageReaderProtocol::Answer;
using Outcome = ImageReaderProcess::Outcome;

// One reader per core the program may run on, within these bounds: at
// least two, so that one file that hangs a reader does not hold every
// call, and at most 16, which keeps a many-core machine's memory for
// other work (a reader holds its own copy of the decoding libraries).
constexpr int kMinReaders = 2;
constexpr int kMaxDefaultReaders = 16;
constexpr int kDefaultMetadataTimeoutMs = 10000;
// Longer than the bound the EPS reader sets its Ghostscript child, so that
// a slow drawing stops there and costs no reader.
constexpr int kDefaultImageTimeoutMs = 40000;

bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString expectedPath()
{
    const QString named = qEnvironmentVariable("LARKSPIN_READER_PATH");
    if (!named.isEmpty())
        return named;
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
        .dir()
        .filePath(QStringLiteral("larkspin-reader"));
}

QString findProgram()
{
    const QString path = expectedPath();
    return isProgram(path) ? path : QString();
}

struct Pool {
    Pool()
    {
        const QString setting = qEnvironmentVariable("LARKSPIN_READERS");
        bool isCount = false;
        const int count = setting.toInt(&isCount);
        maxReaders = std::clamp(QThread::idealThreadCount(), kMinReaders, kMaxDefaultReaders);
        if (setting == QLatin1String("inprocess"))
            outOfProcess = false;
        else if (isCount && count > 0)
            maxReaders = count;
        program = findProgram();
    }

    // A reader for one call, or null when the caller is to start one; waits
    // while maxReaders are in use.
    std::unique_ptr<ImageReaderProcess> lease()
    {
        std::unique_lock lock(mutex);
        freed.wait(lock, [this] { return !idle.empty() || leased < maxReaders; });
        ++leased;
        if (idle.empty())
            return nullptr;
        std::unique_ptr<ImageReaderProcess> reader = std::move(idle.back());
        idle.pop_back();
        return reader;
    }

    void giveBack(std::unique_ptr<ImageReaderProcess> reader)
    {
        {
            const std::lock_guard lock(mutex);
            --leased;
            if (reader && leased + int(idle.size()) < maxReaders)
                idle.push_back(std::move(reader));
        }
        freed.notify_one();
        // A reader beyond the count ends here, outside the lock.
    }

    // Carries out `request` on a reader. A reader found gone before the
    // request is replaced once; one lost on the request is not asked again.
    std::optional<Answer> perform(const Request& request, int timeoutMs, Outcome* outcome = nullptr)
    {
        if (program.isEmpty())
            return std::nullopt;
        std::unique_ptr<ImageReaderProcess> reader = lease();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!reader)
                reader = ImageReaderProcess::start(program);
            if (!reader)
                break;
            Answer answer;
            const Outcome result = reader->call(request, &answer, timeoutMs);
            if (outcome)
                *outcome = result;
            if (result == Outcome::Answered) {
                giveBack(std::move(reader));
                if (answer.timedOut)
                    ImageSource::noteTimedOutCall();
                return answer;
            }
            if (result == Outcome::TimedOut)
                ImageSource::noteTimedOutCall();
            reader.reset();
            ++dropped;
            if (result != Outcome::NotSent)
                break;
        }
        giveBack(nullptr);
        return std::nullopt;
    }

    // Carries out one Metadata request for `paths` (a new one for the files
    // after any file its reader was lost on), handing each file's answers
    // to `deliver` as they arrive. Files that cannot be asked answer nothing.
    void performBatch(const QStringList& paths, const ImageReaderPool::MetadataDelivery& deliver)
    {
        qsizetype next = 0;
        if (!program.isEmpty() && !paths.isEmpty()) {
            std::unique_ptr<ImageReaderProcess> reader = lease();
            bool replaced = false;
            while (next < paths.size()) {
                if (!reader)
                    reader = ImageReaderProcess::start(program);
                if (!reader)
                    break;
                const Request request{Call::Metadata, {}, 0, 0, paths.mid(next, ImageReaderProtocol::maxBatchPaths)};
                const Outcome sent = reader->send(request);
                if (sent != Outcome::Answered) {
                    reader.reset();
                    ++dropped;
                    // A reader found gone before the request is replaced once.
                    if (sent == Outcome::NotSent && !replaced) {
                        replaced = true;
                        continue;
                    }
                    break;
                }
                replaced = false;
                const qsizetype end = next + request.paths.size();
                while (next < end) {
                    ImageReaderPool::FileMetadata file;
                    const Outcome outcome = receiveFile(*reader, &file);
                    deliver(next++, std::move(file));
                    if (outcome != Outcome::Answered) {
                        reader.reset();
                        ++dropped;
                        break;
                    }
                }
            }
            giveBack(std::move(reader));
        }
        for (; next < paths.size(); ++next)
            deliver(next, {});
    }

    // The two answers of one file of a Metadata request.
    Outcome receiveFile(ImageReaderProcess& reader, ImageReaderPool::FileMetadata* file)
    {
        Answer answer;
        Outcome outcome = reader.receive(Call::TypeIdentifier, &answer, metadataTimeoutMs);
        if (outcome != Outcome::Answered) {
            file->timedOut = outcome == Outcome::TimedOut;
            return outcome;
        }
        file->typeIdentifier = std::move(answer.typeIdentifier);
        outcome = reader.receive(Call::Properties, &answer, metadataTimeoutMs);
        if (outcome == Outcome::Answered)
            file->properties = std::move(answer.properties);
        file->propertiesTimedOut = outcome == Outcome::TimedOut;
        return outcome;
    }

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<ImageReaderProcess>> idle;
    int leased = 0;
    int maxReaders = kMinReaders;
    std::atomic<bool> outOfProcess{true};
    std::atomic<int> metadataTimeoutMs{kDefaultMetadataTimeoutMs};
    std::atomic<int> imageTimeoutMs{kDefaultImageTimeoutMs};
    std::atomic<int> dropped{0};
    QString program;
};

Pool& pool()
{
    static Pool* shared = new Pool; // readers end with the program, not with static destruction
    return *shared;
}

// An absolute path, so that the reader needs no working folder of ours.
QString absolute(const QString& path)
{
    return path.isEmpty() || QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
}

std::optional<Answer> metadataCall(Call call, const QString& path, int index = 0)
{
    return pool().perform(Request{call, absolute(path), index, 0}, pool().metadataTimeoutMs);
}

} // namespace

bool ImageReaderPool::handles(const QString& path)
{
    return isOutOfProcess() && !path.startsWith(QLatin1Char(':')) && !path.startsWith(QLatin1String("qrc:"));
}

bool ImageReaderPool::isAvailable()
{
    return !isOutOfProcess() || !pool().program.isEmpty();
}

QString ImageReaderPool::expectedProgram()
{
    return expectedPath();
}

bool ImageReaderPool::isOutOfProcess()
{
    return pool().outOfProcess;
}

void ImageReaderPool::setOutOfProcess(bool outOfProcess)
{
    pool().outOfProcess = outOfProcess;
}

int ImageReaderPool::maxReaders()
{
    const std::lock_guard lock(pool().mutex);
    return pool().maxReaders;
}

void ImageReaderPool::setMaxReaders(int count)
{
    Pool& shared = pool();
    std::vector<std::unique_ptr<ImageReaderProcess>> surplus;
    {
        const std::lock_guard lock(shared.mutex);
        shared.maxReaders = std::max(count, 1);
        while (!shared.idle.empty() && shared.leased + int(shared.idle.size()) > shared.maxReaders) {
            surplus.push_back(std::move(shared.idle.back()));
            shared.idle.pop_back();
        }
    }
    shared.freed.notify_all();
}

int ImageReaderPool::metadataTimeoutMs()
{
    return pool().metadataTimeoutMs;
}

void ImageReaderPool::setMetadataTimeoutMs(int timeoutMs)
{
    pool().metadataTimeoutMs = std::max(timeoutMs, 1);
}

int ImageReaderPool::imageTimeoutMs()
{
    return pool().imageTimeoutMs;
}

void ImageReaderPool::setImageTimeoutMs(int timeoutMs)
{
    pool().imageTimeoutMs = std::max(timeoutMs, 1);
}

QString ImageReaderPool::program()
{
    return pool().program;
}

QString ImageReaderPool::typeIdentifier(const QString& path)
{
    const std::optional<Answer> answer = metadataCall(Call::TypeIdentifier, path);
    return answer ? answer->typeIdentifier : QString();
}

int ImageReaderPool::imageCount(const QString& path)
{
    const std::optional<Answer> answer = metadataCall(Call::ImageCount, path);
    return answer ? std::max(answer->imageCount, 0) : 0;
}

QVariantMap ImageReaderPool::properties(const QString& path, int index)
{
    const std::optional<Answer> answer = metadataCall(Call::Properties, path, index);
    return answer ? answer->properties : QVariantMap();
}

QImage ImageReaderPool::image(const QString& path, int index, int maxSize)
{
    const std::optional<Answer> answer
        = pool().perform(Request{Call::Image, absolute(path), index, maxSize}, pool().imageTimeoutMs);
    return answer ? answer->image : QImage();
}

void ImageReaderPool::metadata(const QStringList& paths, const MetadataDelivery& deliver)
{
    QStringList absolutePaths;
    absolutePaths.reserve(paths.size());
    for (const QString& path : paths)
        absolutePaths.append(absolute(path));
    pool().performBatch(absolutePaths, deliver);
}

bool ImageReaderPool::crashReaderForTesting()
{
    Outcome outcome = Outcome::Answered;
    pool().perform(Request{Call::Crash, {}, 0, 0}, pool().metadataTimeoutMs, &outcome);
    return outcome == Outcome::Lost;
}

bool ImageReaderPool::hangReaderForTesting()
{
    Outcome outcome = Outcome::Answered;
    pool().perform(Request{Call::Hang, {}, 0, 0}, pool().metadataTimeoutMs, &outcome);
    return outcome == Outcome::TimedOut;
}

QList<qint64> ImageReaderPool::idleReaderPids()
{
    const std::lock_guard lock(pool().mutex);
    QList<qint64> pids;
    for (const auto& reader : pool().idle)
        pids.append(reader->pid());
    return pids;
}

int ImageReaderPool::droppedReaders()
{
    return pool().dropped;
}

} // namespace platform
