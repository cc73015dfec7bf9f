// The slideshow's transitions: one frame of each style over two 1600 x 1000
// snapshots, drawn as the stage draws it (a painter on a window-sized RGB32
// picture), the slowest of the frames at 0.25, 0.5 and 0.75. Beside them, in the same run, the bare limit of
// the painter: one plain copy of a 1600 x 1000 picture onto another. A
// frame has 16 ms at 60 frames a second; the end prints each style's best
// time against that and against the bare copy.
#include "viewer/QVSlideshowTransition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr QSize kSize(1600, 1000);

const char* const kNames[] = {"fade",    "move in", "push",      "reveal", "copy machine", "disintegrate",
                              "dissolve", "flash",  "mod",       "page curl", "ripple",     "swipe"};

// A photograph-like picture: two gradients crossed.
QImage picture(QColor a, QColor b)
{
    QImage image(kSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient across(0, 0, kSize.width(), 0);
    across.setColorAt(0, a);
    across.setColorAt(1, b);
    painter.fillRect(image.rect(), across);
    QLinearGradient down(0, 0, 0, kSize.height());
    down.setColorAt(0, QColor(255, 255, 255, 60));
    down.setColorAt(1, QColor(0, 0, 0, 90));
    painter.fillRect(image.rect(), down);
    return image;
}

std::map<int, double>& best()
{
    static std::map<int, double> times;
    return times;
}

void record(int row, double seconds)
{
    auto [it, added] = best().emplace(row, seconds);
    if (!added)
        it->second = std::min(it->second, seconds);
}

void BM_TransitionFrame(benchmark::State& state)
{
    const int style = int(state.range(0));
    const QImage from = picture(QColor(200, 60, 40), QColor(240, 200, 80));
    const QImage to = picture(QColor(30, 80, 200), QColor(60, 200, 160));
    const QVSlideshowTransition transition(style, 1.0, QSizeF(kSize));
    QImage target(kSize, QImage::Format_RGB32);
    for (auto _ : state) {
        // The slowest of a frame early, half way and late in the transition.
        double seconds = 0;
        for (const double t : {0.25, 0.5, 0.75}) {
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&target);
            transition.render(painter, from, to, t);
            painter.end();
            seconds = std::max(seconds, double(timer.nsecsElapsed()) / 1e9);
        }
        state.SetIterationTime(seconds);
        record(style, seconds);
    }
    state.SetLabel(kNames[style]);
}

void BM_BareCopy(benchmark::State& state)
{
    const QImage from = picture(QColor(200, 60, 40), QColor(240, 200, 80));
    QImage target(kSize, QImage::Format_RGB32);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&target);
        painter.drawImage(QPointF(0, 0), from);
        painter.end();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        record(-1, seconds);
    }
}

BENCHMARK(BM_TransitionFrame)->DenseRange(0, 11)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCopy)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto bare = best().find(-1);
    for (int style = 0; style < 12; ++style) {
        const auto it = best().find(style);
        if (it == best().end())
            continue;
        std::printf("%-13s %6.2f ms of 16 ms", kNames[style], it->second * 1e3);
        if (bare != best().end())
            std::printf(", %5.1fx the bare copy (%.2f ms)", it->second / bare->second, bare->second * 1e3);
        std::printf("\n");
    }
    return 0;
}
