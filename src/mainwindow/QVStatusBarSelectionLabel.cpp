/*
 * Builds the status line as a list of plain and bold segments and paints it centred on one
 * baseline, cut in the middle when it does not fit. A change of either count goes through
 * updateText, which reads the delegate's settings, stores the segments, hands the base label a
 * document made from them and has the parent bar lay itself out. Measuring and painting both
 * flatten the same segments into a Run, so the width asked for in sizeHint matches what paintEvent
 * draws.
 */
#include "mainwindow/QVStatusBarSelectionLabel.h"

#include "core/QVAppDelegate.h"
#include "mainwindow/QVStatusBarView.h"
#include "platform/Localized.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString labelText(const char* key) { return platform::formatString(QStringLiteral("%@: "), {platform::localized(key)}); }

// The characters of the segments with the boldness of each.
struct Run {
    // Both members must stay equally long: `bold` has one entry for each UTF-16 unit of `text`,
    // and the measuring and painting loops index it with positions in the text.
    QString text;
    QList<bool> bold;
};

Run runOfSegments(const QList<QVStatusBarSelectionLabel::Segment>& segments)
{
    Run run;
    for (const auto& segment : segments) {
        run.text += segment.text;
        for (qsizetype i = 0; i < segment.text.size(); ++i)
            run.bold.append(segment.bold);
    }
    return run;
}

// Adds up the widths of stretches of equal boldness, each measured whole in its own font. Empty
// text never enters the loop and gives 0.
double runWidth(const Run& run)
{
    double width = 0;
    const QFontMetricsF plain(QVStatusBarSelectionLabel::segmentFont(false));
    const QFontMetricsF bold(QVStatusBarSelectionLabel::segmentFont(true));
    qsizetype start = 0;
    for (qsizetype i = 1; i <= run.text.size(); ++i) {
        // The end test must come first, as it keeps bold.at(i) from being read past the list. With
        // flags plain, plain, bold, bold, bold, i = 2 closes the plain stretch 0 to 1 and i = 5
        // the bold one 2 to 4.
        if (i == run.text.size() || run.bold.at(i) != run.bold.at(start)) {
            width += (run.bold.at(start) ? bold : plain).horizontalAdvance(run.text.mid(start, i - start));
            start = i;
        }
    }
    return width;
}

} // namespace

QVStatusBarSelectionLabel::QVStatusBarSelectionLabel(QWidget* parent) : QVStatusBarLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

QFont QVStatusBarSelectionLabel::segmentFont(bool bold)
{
    QFont font = labelFont();
    font.setBold(bold);
    return font;
}

// An unchanged count still rebuilds the text, which also picks up delegate settings changed since
// the last call.
void QVStatusBarSelectionLabel::setItemCount(qint64 count)
{
    m_itemCount = count;
    updateText();
    update();
}

void QVStatusBarSelectionLabel::setSelectedItemCount(qint64 count)
{
    m_selectedItemCount = count;
    updateText();
    update();
}

QList<QVStatusBarSelectionLabel::Segment> QVStatusBarSelectionLabel::segmentsForState(const State& state)
{
    QList<Segment> line;
    const QString items = humanStringOfCount(state.itemCount);
    // The noun agrees with the count of photos: one photo, else photos.
    const bool one = state.itemCount == 1;
    if (state.selectedItemCount >= 1)
        line.append({platform::localizedFormat(
            one ? QStringLiteral("OneItemCountInfoWithSelection") : QStringLiteral("ItemCountInfoWithSelection"),
            humanStringOfCount(state.selectedItemCount), items)});
    else
        line.append({platform::localizedFormat(one ? QStringLiteral("OneItemCountInfo") : QStringLiteral("ItemCountInfo"),
                                               items)});
    // The subfolder part is always there, so the parentheses are never empty; the filter and
    // search parts follow only when they have something to show.
    line.append({QStringLiteral(" (")});
    line.append({labelText("Recursive Subfolders"), true});
    line.append({platform::localized(state.recurseSubFolder ? "On" : "Off")});

    // The filter is a set of bits, and the names of those set are joined with plus signs: 5 (1 and
    // 4) gives the names for Flagged and Duplicate. Bit 8 adds a name only when a smart filter
    // record is present.
    QList<Segment> filterPart;
    if (state.filter != 0) {
        filterPart.append({labelText("Filter"), true});
        QStringList names;
        if (state.filter & 1)
            names << platform::localized("Flagged");
        if (state.filter & 2)
            names << platform::localized("Starred");
        if (state.filter & 4)
            names << platform::localized("Duplicate");
        if ((state.filter & 8) && state.selectedSmartFilter.isValid())
            names << quoted(state.selectedSmartFilter.toMap().value(QStringLiteral("name")).toString());
        if (!names.isEmpty())
            filterPart.append({names.join(QStringLiteral(" + "))});
    }
    QList<Segment> searchPart;
    if (!state.searchString.isEmpty())
        searchPart = {{labelText("Search"), true}, {quoted(state.searchString)}};
    for (const QList<Segment>* part : {&filterPart, &searchPart}) {
        if (part->isEmpty())
            continue;
        // The separator goes in front of each part that is not empty, so none is left hanging when
        // one or both are missing.
        line.append({QStringLiteral(" | ")});
        line.append(*part);
    }
    line.append({QStringLiteral(")")});
    return line;
}

void QVStatusBarSelectionLabel::updateText()
{
    State state;
    state.itemCount = m_itemCount;
    state.selectedItemCount = m_selectedItemCount;
    // Without a delegate the defaults of State stand: subfolders off, no filter, no search.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate()) {
        state.recurseSubFolder = delegate->recurseSubFolder();
        state.filter = delegate->filter();
        state.selectedSmartFilter = delegate->selectedSmartFilter();
        state.searchString = delegate->searchString();
    }
    // The segments must be stored before the bar is asked for a new layout below, because sizeHint
    // measures them.
    m_segments = segmentsForState(state);

    auto document = std::make_shared<QTextDocument>();
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    for (const Segment& segment : std::as_const(m_segments)) {
        QTextCharFormat format;
        format.setFont(segmentFont(segment.bold));
        format.setForeground(Qt::black);
        cursor.insertText(segment.text, format);
    }
    setAttributedText(document);
    if (auto* bar = qobject_cast<QVStatusBarView*>(parentWidget()))
        bar->adjustSubViewFrame();
}

QString QVStatusBarSelectionLabel::plainText() const
{
    QString text;
    for (const Segment& segment : m_segments)
        text += segment.text;
    return text;
}

QSize QVStatusBarSelectionLabel::sizeHint() const
{
    // Rounding up and the extra 8 pair with the `width() - 8` in paintEvent: a text 200.3 wide
    // asks for 209, which leaves 201 to draw in, so it is not cut.
    return {int(std::ceil(runWidth(runOfSegments(m_segments)))) + 8, QVStatusBarLabel::sizeHint().height()};
}

void QVStatusBarSelectionLabel::paintEvent(QPaintEvent*)
{
    Run run = runOfSegments(m_segments);
    // Too long for the label: characters go from the middle, an ellipsis
    // in their place.
    const double available = width() - 8;
    if (runWidth(run) > available) {
        const Run whole = run;
        // Each pass starts again from the whole text and keeps one character fewer, the odd one
        // going to the head: 7 kept are 4 in front and 3 behind. If nothing fits, the loop ends
        // with the ellipsis alone.
        for (qsizetype keep = whole.text.size() - 1; keep >= 0; --keep) {
            const qsizetype head = keep - keep / 2;
            const qsizetype tail = keep / 2;
            run.text = whole.text.left(head) + QChar(0x2026) + whole.text.right(tail);
            // The flags are cut exactly as the text is, with a plain one for the ellipsis, so that
            // both lists keep the same length.
            run.bold = whole.bold.mid(0, head);
            run.bold.append(false);
            run.bold.append(whole.bold.mid(whole.bold.size() - tail));
            if (runWidth(run) <= available)
                break;
        }
    }

    QPainter p(this);
    p.setPen(Qt::black);
    double x = std::max(0.0, (width() - runWidth(run)) / 2);
    // Centres the plain font's ascent and descent in the height: with 10 and 3 in a height of 15
    // the baseline is at 11. Bold pieces share it.
    const double baseline = (height() + QFontMetricsF(segmentFont(false)).ascent()
                             - QFontMetricsF(segmentFont(false)).descent()) / 2;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= run.text.size(); ++i) {
        if (i < run.text.size() && run.bold.at(i) == run.bold.at(start))
            continue;
        const QFont font = segmentFont(run.bold.at(start));
        const QString piece = run.text.mid(start, i - start);
        p.setFont(font);
        p.drawText(QPointF(x, baseline), piece);
        // The same advance as in runWidth, so that the pieces join without gaps and end where the
        // centring expected.
        x += QFontMetricsF(font).horizontalAdvance(piece);
        start = i;
    }
}
