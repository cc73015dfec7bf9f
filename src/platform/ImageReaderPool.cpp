#include "platform/ImageReaderPool.h"

#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderProcess.h"
#include "platform/ImageSource.h"
#include "platform/OperationQueue.h"
#include "platform/TypeIdentifier.h"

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
// The bounds stand on the slowest real photos read through a reader
// (bench/reader_deadline_bench, on a loaded 15-core machine): the type and
// properties of a 100-megapixel JPEG take 13 ms and of a 60-megapixel DNG
// 1 ms, so 5 s leaves room for a slow disk waking up; the whole image of
// that JPEG takes 2.6 s and the developed DNG 3.9 s, so 20 s leaves room
// for a machine five times slower. A file that holds a reader longer is
// lost on it, and is not asked about again (ImageReaderLostFiles).
constexpr int kDefaultMetadataTimeoutMs = 5000;
// Longer than the bound the EPS reader sets its Ghostscript child, so that
// a slow drawing stops there and costs no reader.
constexpr int kDefaultImageTimeoutMs = 20000;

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

// What is known of a file the readers were lost on without asking one: the
// type its name gives, when that is an image type.
QString typeByName(const QString& path)
{
    const QString type = TypeIdentifier::preferredIdentifierForExtension(QFileInfo(path).suffix());
    return TypeIdentifier::isDeclared(type) && TypeIdentifier::conformsTo(type, QLatin1String(TypeIdentifier::image))
        ? type
        : QString();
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

    QString currentProgram()
    {
        const std::lock_guard lock(mutex);
        return program;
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

    void giveBack(std::unique_ptr<ImageReaderProcess> reader, const QString& from = {})
    {
        {
            const std::lock_guard lock(mutex);
            --leased;
            if (reader && from == program && leased + int(idle.size()) < maxReaders)
                idle.push_back(std::move(reader));
        }
        freed.notify_one();
        // A reader beyond the count ends here, outside the lock.
    }

    // Carries out `request` on a reader. A reader found gone before the
    // request is replaced once; one lost on the request is not asked again.
    std::optional<Answer> perform(const Request& request, int timeoutMs, Outcome* outcome = nullptr)
    {
        const QString program = currentProgram();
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
                giveBack(std::move(reader), program);
                // A renderer the reader stopped at its own bound held it up.
                if (answer.timedOut) {
                    ImageSource::noteTimedOutCall();
                    noteLost(request.path, Outcome::TimedOut);
                }
                return answer;
            }
            if (result == Outcome::TimedOut)
                ImageSource::noteTimedOutCall();
            reader.reset();
            ++dropped;
            if (result != Outcome::NotSent) {
                noteLost(request.path, result);
                break;
            }
        }
        giveBack(nullptr);
        return std::nullopt;
    }

    // One metadata() call, shared by the parts its files went to: the
    // caller's delivery and note, and how many parts handed off are still
    // going (the call returns once none is).
    struct BatchCall {
        const ImageReaderPool::MetadataDelivery& deliver;
        const ImageReaderPool::HeldUpNote& heldUp;
        std::mutex mutex;
        std::condition_variable ended;
        int handedOff = 0;
    };

    // Carries out Metadata requests for `paths` (those of `call` from
    // `offset` on): a new one for the files after any file its reader was
    // lost on, and one on another reader for the files after a file that
    // holds its reader up, so that they need not wait for its time bound.
    // Each file's answers go to the delivery as they arrive; files that
    // cannot be asked answer nothing.
    void performPart(BatchCall& call, const QStringList& paths, qsizetype offset)
    {
        qsizetype next = 0;
        const QString program = currentProgram();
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
                bool handedOff = false;
                while (next < end) {
                    const auto heldUp = [&] {
                        if (call.heldUp)
                            call.heldUp(offset + next);
                        if (!handedOff && next + 1 < end) {
                            handedOff = true;
                            handOff(call, paths.mid(next + 1, end - next - 1), offset + next + 1);
                        }
                    };
                    ImageReaderPool::FileMetadata file;
                    const Outcome outcome = receiveFile(*reader, &file, heldUp);
                    if (outcome != Outcome::Answered) {
                        noteLost(paths.at(next), outcome);
                        file.typeIdentifier = typeByName(paths.at(next));
                    }
                    call.deliver(offset + next++, std::move(file));
                    if (outcome != Outcome::Answered) {
                        reader.reset();
                        ++dropped;
                        break;
                    }
                    // What the reader still owes on the files handed off is
                    // not waited for.
                    if (handedOff) {
                        reader.reset();
                        break;
                    }
                }
                if (handedOff)
                    next = end;
            }
            giveBack(std::move(reader), program);
        }
        for (; next < paths.size(); ++next)
            call.deliver(offset + next, {});
    }

    void handOff(BatchCall& call, const QStringList& paths, qsizetype offset)
    {
        {
            const std::lock_guard lock(call.mutex);
            ++call.handedOff;
        }
        handOffQueue->addOperation([this, &call, paths, offset] {
            performPart(call, paths, offset);
            const std::lock_guard lock(call.mutex);
            --call.handedOff;
            call.ended.notify_all();
        });
    }

    void performBatch(const QStringList& paths, const ImageReaderPool::MetadataDelivery& deliver,
                      const ImageReaderPool::HeldUpNote& heldUp)
    {
        BatchCall call{deliver, heldUp, {}, {}, 0};
        performPart(call, paths, 0);
        std::unique_lock lock(call.mutex);
        call.ended.wait(lock, [&] { return call.handedOff == 0; });
    }

    // A file that a reader was lost on is not asked about again in this
    // run, and for good when it crashed the reader (see
    // ImageReaderLostFiles).
    static void noteLost(const QString& path, Outcome outcome)
    {
        if (path.isEmpty())
            return;
        if (outcome == Outcome::TimedOut)
            ImageReaderLostFiles::noteHeldUp(path);
        else
            ImageReaderLostFiles::noteCrashed(path);
    }

    // The next answer of a Metadata request; `heldUp` runs once when it has
    // not come within ImageReaderPool::heldUpMs.
    Outcome receiveWatched(ImageReaderProcess& reader, Call expected, Answer* answer, bool* told,
                           const std::function<void()>& heldUp)
    {
        const int bound = metadataTimeoutMs;
        if (*told || bound <= ImageReaderPool::heldUpMs)
            return reader.receive(expected, answer, bound);
        const Outcome outcome = reader.receive(expected, answer, ImageReaderPool::heldUpMs);
        if (outcome != Outcome::TimedOut)
            return outcome;
        *told = true;
        heldUp();
        return reader.receive(expected, answer, bound - ImageReaderPool::heldUpMs);
    }

    // The two answers of one file of a Metadata request.
    Outcome receiveFile(ImageReaderProcess& reader, ImageReaderPool::FileMetadata* file,
                        const std::function<void()>& heldUp)
    {
        Answer answer;
        bool told = false;
        Outcome outcome = receiveWatched(reader, Call::TypeIdentifier, &answer, &told, heldUp);
        if (outcome != Outcome::Answered) {
            file->timedOut = outcome == Outcome::TimedOut;
            return outcome;
        }
        file->typeIdentifier = std::move(answer.typeIdentifier);
        outcome = receiveWatched(reader, Call::Properties, &answer, &told, heldUp);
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
    QString program; // under the mutex

    // The workers of the parts of metadata calls handed off.
    const std::shared_ptr<OperationQueue> handOffQueue = OperationQueue::create(0);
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

// A call on a file the readers were lost on answers at once what a lost
// call answers.
std::optional<Answer> call(const Request& request, int timeoutMs)
{
    if (ImageReaderLostFiles::isLost(request.path))
        return std::nullopt;
    return pool().perform(request, timeoutMs);
}

std::optional<Answer> metadataCall(Call call, const QString& path, int index = 0)
{
    return ::platform::call(Request{call, absolute(path), index, 0}, pool().metadataTimeoutMs);
}

} // namespace

bool ImageReaderPool::handles(const QString& path)
{
    return isOutOfProcess() && !path.startsWith(QLatin1Char(':')) && !path.startsWith(QLatin1String("qrc:"));
}

bool ImageReaderPool::isAvailable()
{
    return !isOutOfProcess() || !pool().currentProgram().isEmpty();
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
    return pool().currentProgram();
}

void ImageReaderPool::setProgram(const QString& path)
{
    Pool& shared = pool();
    std::vector<std::unique_ptr<ImageReaderProcess>> ended;
    {
        const std::lock_guard lock(shared.mutex);
        shared.program = isProgram(path) ? path : QString();
        ended.swap(shared.idle);
    }
    // The readers of the program before end here, outside the lock; a
    // leased one ends when it is given back.
}

QString ImageReaderPool::typeIdentifier(const QString& path)
{
    const QString absolutePath = absolute(path);
    if (ImageReaderLostFiles::isLost(absolutePath))
        return typeByName(absolutePath);
    const std::optional<Answer> answer = metadataCall(Call::TypeIdentifier, absolutePath);
    if (answer)
        return answer->typeIdentifier;
    return ImageReaderLostFiles::isLost(absolutePath) ? typeByName(absolutePath) : QString();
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
    const std::optional<Answer> answer = call(Request{Call::Image, absolute(path), index, maxSize}, pool().imageTimeoutMs);
    return answer ? answer->image : QImage();
}

void ImageReaderPool::metadata(const QStringList& paths, const MetadataDelivery& deliver, const HeldUpNote& heldUp)
{
    // Files the readers were lost on answer at once; the others go to the
    // readers, each answer handed on under its place in `paths`.
    QStringList asked;
    QList<qsizetype> places;
    asked.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = absolute(paths.at(i));
        if (ImageReaderLostFiles::isLost(path)) {
            FileMetadata file;
            file.typeIdentifier = typeByName(path);
            deliver(i, std::move(file));
            continue;
        }
        asked.append(path);
        places.append(i);
    }
    pool().performBatch(
        asked, [&](qsizetype index, FileMetadata&& file) { deliver(places.at(index), std::move(file)); },
        [&](qsizetype index) {
            if (heldUp)
                heldUp(places.at(index));
        });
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
