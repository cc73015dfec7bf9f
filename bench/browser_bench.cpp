// The photo browser over 100,000 photos in 2,000 leaf groups of three
// levels (10 years, 10 months each, 20 folders each), offscreen, in a pane
// of 1600 x 1000 at the default size of 160: a reload (laying every row
// out), visible-range queries, hit tests and position lookups, a full
// repaint with every visible thumbnail decoded, one scroll step of 40
// points (moving the kept pixels and painting the strip), and the thumbnail
// buffer's size while every photo passes through it. Beside them the bare
// limits in the same run: one pass over the photos reading their display
// sizes, and painting the same thumbnails into an image without the
// browser.

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserScrollArea.h"
#include "browser/QVImageBrowserView.h"
#include "browser/QVThumbnailBufferManager.h"
#include "model/QVGroupItem.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <cmath>

#include <benchmark/benchmark.h>

namespace {

constexpr int kYears = 10, kMonths = 10, kFolders = 20, kPerFolder = 50;

struct Catalogue {
    QVGroupItem::List tops;
    QVGroupItem::List leaves;
    QVGroupItem::ImageList photos;
};

const Catalogue& catalogue()
{
    static const Catalogue made = [] {
        Catalogue c;
        QRandomGenerator random(7);
        const QSizeF sizes[] = {{6000, 4000}, {4000, 6000}, {4000, 3000}, {3000, 3000}, {1920, 1080}};
        qint64 id = 1;
        for (int y = 0; y < kYears; ++y) {
            const auto year = QVGroupItem::groupItemWithParent(nullptr, 3, 2015 + y);
            c.tops.append(year);
            for (int m = 0; m < kMonths; ++m) {
                const auto month = QVGroupItem::groupItemWithParent(year, 4, m + 1);
                year->groupChildren().append(month);
                for (int f = 0; f < kFolders; ++f) {
                    const auto folder =
                        QVGroupItem::groupItemWithParent(month, 5, QStringLiteral("/photos/%1/%2/%3").arg(y).arg(m).arg(f));
                    month->groupChildren().append(folder);
                    QVGroupItem::ImageList files;
                    for (int p = 0; p < kPerFolder; ++p, ++id) {
                        auto photo = QVImageFileItem::imageFileItemWithId(id, id / kPerFolder,
                                                                          QStringLiteral("IMG_%1.JPG").arg(id),
                                                                          2000000 + random.bounded(6000000), 0);
                        photo->setImageSize(sizes[random.bounded(5)]);
                        photo->setRotateAngle(random.bounded(8) == 0 ? 90 : 0);
                        files.append(photo);
                        c.photos.append(photo);
                    }
                    folder->setImageFiles(files);
                    c.leaves.append(folder);
                }
            }
        }
        return c;
    }();
    return made;
}

// The pane at the default settings, shown offscreen, with the photos.
struct Pane {
    Pane()
    {
        container.resize(1600, 1000);
        QVImageBrowserView* b = browser();
        b->setStyle(111);
        b->setMinThumbnailSize(64);
        b->setMaxThumbnailSize(256);
        b->setThumbnailSize(160);
        b->setThumbnailSpaceScale(1);
        container.show();
        b->setLeafGroupItemArray(catalogue().leaves);
        b->reloadData();
        QApplication::processEvents();
    }
    QVImageBrowserView* browser() const { return container.imageBrowserView(); }
    QVImageBrowserScrollArea* scroll() const { return container.scrollView(); }
    void scrollTo(double y)
    {
        scroll()->setQvScrollPoint(QPointF(0, y));
        QApplication::processEvents();
    }

    QVImageBrowserContainerView container;
};

Pane& pane()
{
    static Pane* made = new Pane; // kept to the end of the run
    return *made;
}

// A decoded thumbnail, shared by every photo (one image in memory).
const QImage& thumbnail()
{
    static const QImage image = [] {
        QImage made(256, 171, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&made);
        QLinearGradient gradient(0, 0, 256, 171);
        gradient.setColorAt(0, QColor(40, 90, 160));
        gradient.setColorAt(1, QColor(230, 180, 60));
        p.fillRect(made.rect(), gradient);
        return made;
    }();
    return image;
}

void decodeAll()
{
    static const bool done = [] {
        for (const QVImageFileItem::Ptr& photo : catalogue().photos)
            photo->applyPreloadThumbnail(thumbnail(), nullptr);
        return true;
    }();
    (void)done;
}

void BM_ReloadData(benchmark::State& state)
{
    QVImageBrowserView* b = pane().browser();
    for (auto _ : state) {
        b->setLeafGroupItemArray(catalogue().leaves);
        b->reloadData();
    }
    state.counters["photos"] = double(catalogue().photos.size());
    state.counters["rows"] = double(b->contentHeight());
}

// The bare limit of a layout: one pass reading each photo's display size.
void BM_BareDisplaySizeWalk(benchmark::State& state)
{
    for (auto _ : state) {
        double sum = 0;
        for (const QVGroupItem::Ptr& leaf : catalogue().leaves)
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                sum += photo->displaySize().height();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_VisibleRange(benchmark::State& state)
{
    QVImageBrowserView* b = pane().browser();
    QRandomGenerator random(1);
    const double height = b->contentHeight();
    for (auto _ : state) {
        const double y = random.bounded(height);
        benchmark::DoNotOptimize(b->visibleRange(y, y + 1000));
    }
}

void BM_HitTest(benchmark::State& state)
{
    QVImageBrowserView* b = pane().browser();
    QRandomGenerator random(2);
    const double height = b->contentHeight();
    for (auto _ : state)
        benchmark::DoNotOptimize(b->itemIndexByPoint(QPointF(random.bounded(1580.0), random.bounded(height))));
}

void BM_IndexForImageFile(benchmark::State& state)
{
    QVImageBrowserView* b = pane().browser();
    QRandomGenerator random(3);
    const auto& photos = catalogue().photos;
    for (auto _ : state)
        benchmark::DoNotOptimize(b->indexForImageFile(photos.at(random.bounded(int(photos.size())))));
}

// With the style of a first launch (111), without the shadow (110) and
// without shadow and texts (96).
void BM_Repaint(benchmark::State& state)
{
    decodeAll();
    Pane& p = pane();
    p.browser()->setStyle(quint64(state.range(0)));
    p.browser()->reloadData();
    p.scrollTo(p.browser()->contentHeight() / 2);
    for (auto _ : state) {
        p.browser()->setNeedsDisplay(true);
        p.browser()->repaint();
    }
    p.browser()->setStyle(111);
    p.browser()->reloadData();
    const auto range = p.browser()->visibleRange(p.browser()->visibleRect().top(), p.browser()->visibleRect().bottom());
    state.counters["groups"] = double(range.end.group - range.begin.group + 1);
}

// The bare limit: the same visible thumbnails drawn scaled into an image.
void BM_BarePaintThumbnails(benchmark::State& state)
{
    decodeAll();
    Pane& p = pane();
    QVImageBrowserView* b = p.browser();
    const QRectF visible = b->visibleRect();
    QList<QRectF> rects;
    const auto range = b->visibleRange(visible.top(), visible.bottom());
    for (qint64 g = range.begin.group; g <= range.end.group; ++g)
        for (qint64 i = 0; i < b->imageFileCountOfLeafGroup(g); ++i) {
            const QRectF cell = b->cellRectAtIndex({g, i});
            if (cell.intersects(visible))
                rects.append(QVImageBrowserLayout::thumbnailRectWithCellRect(cell, b->metrics())
                                 .translated(0, -visible.top()));
        }
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(target.rect(), QColor(230, 230, 230));
        for (const QRectF& r : rects)
            painter.drawImage(r, thumbnail());
    }
    state.counters["cells"] = double(rects.size());
}

void BM_ScrollStep(benchmark::State& state)
{
    decodeAll();
    Pane& p = pane();
    const double middle = p.browser()->contentHeight() / 2;
    p.scrollTo(middle);
    double y = middle;
    int step = 0;
    for (auto _ : state) {
        // Down 25 steps, up 25, and again.
        y += (step++ / 25) % 2 == 0 ? 40 : -40;
        p.scrollTo(y);
    }
}

// Every photo passes through the buffer in browser order, as when the user
// scrolls from the top to the end: the number of decoded thumbnails held.
void BM_BufferBound(benchmark::State& state)
{
    Pane& p = pane();
    QVThumbnailBufferManager buffer(3 * p.browser()->pageItemCount());
    buffer.setBrowserProvider([&p] { return p.browser(); });
    quint64 most = 0;
    for (auto _ : state) {
        buffer.clearThumbnailBuffer();
        for (qint64 g = 0; g < p.browser()->leafGroupCount(); ++g) {
            const QVGroupItem::ImageList& files = *catalogue().leaves.at(g)->imageFiles();
            for (qint64 i = 0; i < files.size(); ++i) {
                files.at(i)->applyPreloadThumbnail(thumbnail(), nullptr);
                const QVImageBrowserIndex index{g, i};
                buffer.pushImageFileItem(files.at(i), &index);
                most = std::max(most, buffer.imageFileItemCount());
            }
        }
    }
    qint64 decoded = 0;
    for (const QVImageFileItem::Ptr& photo : catalogue().photos)
        decoded += photo->thumbnailImage().isNull() ? 0 : 1;
    state.counters["capacity"] = double(buffer.bufferCount());
    state.counters["most_held"] = double(most);
    state.counters["decoded_after"] = double(decoded);
}

BENCHMARK(BM_ReloadData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareDisplaySizeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VisibleRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexForImageFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint)->ArgName("style")->Arg(111)->Arg(110)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePaintThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferBound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
