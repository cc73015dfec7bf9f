/*
 * Paints the two transition pictures procedurally, each on the first call of its accessor, and
 * hands out the same image afterwards. The shine is layered from QPainter gradients. The mask is
 * computed pixel by pixel: hashed lattice values are blended into wrapping noise, octaves of that
 * noise are summed, and the sum is stretched to a grey byte.
 */
#include "viewer/QVSlideshowTransitionImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// A fixed lattice of values in [0, 1) for the value noise of the mask.
float latticeValue(int x, int y, int octave)
{
    // The casts to unsigned make the products wrap, where signed overflow would be undefined.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(octave) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFu) / 65536.0f;
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease; 0.25 gives
// 0.15625.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise that wraps every `period` cells, so the mask tiles.
float noise(float x, float y, int period, int octave)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const float fx = smooth(x - float(x0));
    const float fy = smooth(y - float(y0));
    auto at = [&](int ix, int iy) {
        // The second modulo keeps negative indices in range: with period 4, -1 becomes 3 and 4
        // becomes 0.
        return latticeValue(((ix % period) + period) % period, ((iy % period) + period) % period, octave);
    };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

QImage makeShine()
{
    const int n = QVSlideshowTransitionImages::kShineSize;
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the gradients below blend over what is there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Diagonal bands of light over a faint base.
    QLinearGradient bands(0, 0, n, n);
    const std::array<std::pair<double, int>, 9> stops{
        {{0.0, 40}, {0.18, 150}, {0.26, 60}, {0.42, 230}, {0.5, 90}, {0.64, 170}, {0.72, 50}, {0.86, 200}, {1.0, 70}}};
    for (const auto& [at, alpha] : stops)
        bands.setColorAt(at, QColor(255, 255, 255, alpha));
    painter.fillRect(image.rect(), bands);
    // A brighter spot, as a light above the page would leave.
    QRadialGradient spot(QPointF(n * 0.35, n * 0.3), n * 0.45);
    spot.setColorAt(0.0, QColor(255, 255, 255, 120));
    spot.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(image.rect(), spot);
    painter.end();
    return image;
}

QImage makeMask()
{
    const int n = QVSlideshowTransitionImages::kMaskSize;
    QImage image(n, n, QImage::Format_Grayscale8);
    for (int y = 0; y < n; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < n; ++x) {
            // Four octaves of cloud noise, then stretched to the full range.
            float value = 0, weight = 0.5f, total = 0;
            int cells = 4;
            for (int octave = 0; octave < 4; ++octave) {
                // Octave 0 has 4 cells of 128 pixels, octave 3 has 32 cells of 16. The cell count
                // is also the wrap period, so the right and bottom edges continue into the left
                // and top ones.
                const float scale = float(cells) / float(n);
                value += weight * noise(float(x) * scale, float(y) * scale, cells, octave);
                total += weight;
                weight *= 0.5f;
                cells *= 2;
            }
            value /= total;
            // Averaged noise gathers around the middle, so 0.2 and below become black and 0.8 and
            // above white; 0.65 gives 0.75, stored as 191.
            const float stretched = std::clamp((value - 0.2f) / 0.6f, 0.0f, 1.0f);
            line[x] = uchar(std::lround(stretched * 255.0f));
        }
    }
    return image;
}

} // namespace

const QImage& QVSlideshowTransitionImages::restrictedShine()
{
    static const QImage image = makeShine();
    return image;
}

const QImage& QVSlideshowTransitionImages::transitionMask()
{
    static const QImage image = makeMask();
    return image;
}
