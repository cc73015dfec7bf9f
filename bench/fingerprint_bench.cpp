// What knowing a photo's file again costs a scan: the content fingerprint of
// a camera-size file (its size and first and last 64 KiB through XXH3),
// beside the bare reads of the same bytes and the MD5 digest of the whole
// file that duplicates are told apart by, from the page cache ("warm") and
// with the file's pages dropped first ("cold", where the kernel lets a
// clean page go).

#include "core/QVFileIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 64;
constexpr qint64 kFileSize = 6 * 1024 * 1024;

struct Files {
    QTemporaryDir dir;
    QStringList paths;
    Files()
    {
        QByteArray bytes(kFileSize, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (int i = 0; i < kFiles; ++i) {
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            const QString path = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            file.flush();
            ::fsync(file.handle());
            paths.append(path);
        }
    }
};

const Files& files()
{
    static const Files made;
    return made;
}

void dropPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

template <typename Work>
void perFile(benchmark::State& state, Work work)
{
    const bool cold = state.range(0) != 0;
    qint64 done = 0;
    for (auto _ : state) {
        const QString& path = files().paths.at(int(done++ % kFiles));
        if (cold) {
            state.PauseTiming();
            dropPages(path);
            state.ResumeTiming();
        }
        work(path);
    }
    state.SetItemsProcessed(done);
}

void BM_Fingerprint(benchmark::State& state)
{
    perFile(state, [](const QString& path) { benchmark::DoNotOptimize(QVFileIdentity::fingerprintOfFile(path)); });
}

// The same two spans read and nothing else: the floor of any fingerprint
// of them.
void BM_ReadHeadAndTail(benchmark::State& state)
{
    QByteArray buffer(int(QVFileIdentity::fingerprintSpan), Qt::Uninitialized);
    perFile(state, [&buffer](const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), size_t(buffer.size()), 0));
        benchmark::DoNotOptimize(
            ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(kFileSize - QVFileIdentity::fingerprintSpan)));
        ::close(fd);
    });
}

void BM_Md5OfWholeFile(benchmark::State& state)
{
    perFile(state, [](const QString& path) { benchmark::DoNotOptimize(QVFileIdentity::digestOfFile(path)); });
}

} // namespace

BENCHMARK(BM_Fingerprint)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadHeadAndTail)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Md5OfWholeFile)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The files are made before anything is timed (and not for --help).
    benchmark::Initialize(&argc, argv);
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
