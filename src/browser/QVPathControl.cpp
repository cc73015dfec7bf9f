#include "browser/QVPathControl.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kIconSize = 16;
constexpr int kIconGap = 3;
constexpr int kChevronWidth = 14;
constexpr int kMinLimitedWidth = kIconSize + kIconGap + 24;

QFont pathFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

} // namespace

QVPathControl::QVPathControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVPathControl::insertItemWithTitle(const QString& title, const QIcon& image, qsizetype index, bool limitWidth)
{
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), Item{title, image, limitWidth});
    update();
}

void QVPathControl::removeAllItem()
{
    m_items.clear();
    update();
}

int QVPathControl::naturalWidth(const Item& item) const
{
    const int text = item.title.isEmpty() ? 0 : QFontMetrics(pathFont(font())).horizontalAdvance(item.title);
    return (item.image.isNull() ? 0 : kIconSize + kIconGap) + text;
}

QList<int> QVPathControl::itemWidths(int available) const
{
    QList<int> widths;
    int total = 0;
    for (const Item& item : m_items) {
        widths.append(naturalWidth(item));
        total += widths.last();
    }
    total += kChevronWidth * int(std::max<qsizetype>(m_items.size() - 1, 0));
    // Limited components shrink first, from the left, then all alike.
    for (qsizetype i = 0; i < m_items.size() && total > available; ++i) {
        if (!m_items.at(i).limitWidth)
            continue;
        const int cut = std::min(total - available, std::max(0, widths[i] - kMinLimitedWidth));
        widths[i] -= cut;
        total -= cut;
    }
    for (qsizetype i = 0; i < widths.size() && total > available; ++i) {
        const int cut = std::min(total - available, std::max(0, widths[i] - kIconSize));
        widths[i] -= cut;
        total -= cut;
    }
    return widths;
}

QSize QVPathControl::sizeHint() const
{
    int width = 0;
    for (const Item& item : m_items)
        width += naturalWidth(item);
    width += kChevronWidth * int(std::max<qsizetype>(m_items.size() - 1, 0));
    return {width, 20};
}

void QVPathControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = pathFont(this->font());
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QList<int> widths = itemWidths(width());
    // The bar behind is light in every palette: dark text reads on it.
    const QColor text(40, 40, 40);
    const QColor chevron(120, 120, 120);
    int x = 0;
    const int h = height();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        const int w = widths.at(i);
        int left = x;
        if (!item.image.isNull() && w >= kIconSize) {
            item.image.paint(&p, QRect(left, (h - kIconSize) / 2, kIconSize, kIconSize));
            left += kIconSize + kIconGap;
        }
        const int textWidth = x + w - left;
        if (textWidth > 0 && !item.title.isEmpty()) {
            p.setPen(text);
            p.drawText(QRect(left, 0, textWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(item.title, Qt::ElideMiddle, textWidth));
        }
        x += w;
        if (i + 1 < m_items.size()) {
            QPainterPath path;
            const double cx = x + kChevronWidth / 2.0, cy = h / 2.0;
            path.moveTo(cx - 2, cy - 4);
            path.lineTo(cx + 2, cy);
            path.lineTo(cx - 2, cy + 4);
            p.setPen(QPen(chevron, 1.3));
            p.drawPath(path);
            x += kChevronWidth;
        }
    }
}
