/*
 * Paints a message over the browser's area, chosen by a tip kind, with an add-folder button or a
 * spinner as child widgets. setTipKind() switches the visibility and the children, and
 * layOutSubviews() places both children on every resize. The text is not stored: linesForKind()
 * rebuilds it for each paint and for textLines() from the kind, the current environment and the
 * children's geometry, so the children must be placed before the lines are asked for.
 */
#include "browser/QVImageBrowserTipView.h"

#include "browser/QVImageBrowserEnvironment.h"
#include "controls/QVProgressIndicator.h"
#include "controls/QVThemes.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "platform/DelayedCalls.h"
#include "platform/Localized.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>

#include <cmath>

namespace {

const QString kIndicatorCall = QStringLiteral("updateIndicator");

QFont systemFont(int pixelSize, bool bold)
{
    QFont font = QApplication::font();
    // A pixel size keeps the text in the same unit as the fixed line steps below.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// One drawn line: a bold label part (may be empty) and a value part.
struct TextLine {
    QString label;
    QString value;
    QFont labelFont;
    QFont valueFont;
    // Top of the line, not its baseline; paintEvent() adds the ascent.
    double y = 0;
};

// The summary of what decides the photos shown, below a title at `y`.
QList<TextLine> summaryLines(double y)
{
    const QVImageBrowserEnvironment environment = QVImageBrowserEnvironment::current();
    const QFont label = systemFont(12, true);
    const QFont value = systemFont(12, false);
    auto labelled = [](const char* key) { return platform::formatString(QStringLiteral("%@: "), {platform::localized(key)}); };
    QList<TextLine> lines;
    // Optional lines close up instead of leaving gaps. With the title at 200, the subfolder line
    // is at 225, the filter at 242 and the search at 259, or at 242 when no filter is set.
    y += 25;
    lines.append({labelled("Recursive Subfolders"),
                  platform::localized(environment.recurseSubFolder ? "On" : "Off"), label, value, y});
    if (environment.filter != 0) {
        QString items;
        // The first item takes the plain format and later ones the format with a leading plus, so
        // filter 3 gives "Flagged + Starred" in the user's language.
        auto add = [&items](const QString& text, const char* first, const char* later) {
            items += platform::formatString(QString::fromLatin1(items.isEmpty() ? first : later), {text});
        };
        if (environment.filter & 1)
            add(platform::localized("Flagged"), "%@", " + %@");
        if (environment.filter & 2)
            add(platform::localized("Starred"), "%@", " + %@");
        if (environment.filter & 4)
            add(platform::localized("Duplicate"), "%@", " + %@");
        if ((environment.filter & 8) && environment.selectedSmartFilter.isValid())
            add(environment.selectedSmartFilter.toMap().value(QStringLiteral("name")).toString(), "\"%@\"",
                " + \"%@\"");
        y += 17;
        lines.append({labelled("Filter"), items, label, value, y});
    }
    if (!environment.searchString.isEmpty()) {
        y += 17;
        lines.append({labelled("Search"), platform::formatString(QStringLiteral("\"%@\""), {environment.searchString}),
                      label, value, y});
    }
    return lines;
}

QList<TextLine> linesForKind(qint64 kind, double height, const QWidget* tagged, const QWidget* spinner)
{
    const QFont title = systemFont(16, true);
    QList<TextLine> lines;
    switch (kind) {
    case QVImageBrowserTipView::NoRoot: {
        // The texts are placed around the button, so they follow it on a resize. For a button at y
        // 200 and 30 high, the title is at 175, the middle line at 240 and the last at 265.
        const QRect frame = tagged ? tagged->geometry() : QRect();
        lines.append({QString(), platform::localized("SelectAFolder"), title, title, double(frame.y()) - 25});
        const double orY = frame.y() + frame.height() + 10;
        lines.append({QString(), platform::localized("Or"), title, title, orY});
        const QFont drop = systemFont(13, true);
        lines.append({QString(), platform::localized("DragDropFolder"), drop, drop, orY + 25});
        break;
    }
    case QVImageBrowserTipView::NoSelection:
    case QVImageBrowserTipView::NoPhoto: {
        const double y = height / 2.5;
        lines.append({QString(),
                      platform::localized(kind == QVImageBrowserTipView::NoSelection ? "No Folder Selected" : "No Photo"),
                      title, title, y});
        if (kind == QVImageBrowserTipView::NoPhoto)
            lines.append(summaryLines(y));
        break;
    }
    case QVImageBrowserTipView::Scanning: {
        // The title starts 10 points below the spinner. In a view 500 high the 32-point spinner
        // sits at 184, which puts the title at 226.
        const double y = spinner ? spinner->geometry().y() + spinner->height() + 10 : 10;
        lines.append({QString(), platform::localized("Scanning Photos"), title, title, y});
        lines.append(summaryLines(y));
        break;
    }
    default:
        break;
    }
    return lines;
}

} // namespace

QVImageBrowserTipView::QVImageBrowserTipView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageBrowserTipView"));
    // Qt does not clear the background with this attribute, so paintEvent() has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* addFolder = new QPushButton(platform::localized("TipAddFolder"), this);
    addFolder->setObjectName(QStringLiteral("TipAddFolderButton"));
    // taggedView() finds the button by this value.
    addFolder->setProperty("tag", 1);
    // The button is in no layout, so it needs its size before layOutSubviews() can centre it.
    addFolder->adjustSize();
    addFolder->hide();
    connect(addFolder, &QPushButton::clicked, this, &QVImageBrowserTipView::addFolderClicked);
    auto* spinner = new QVProgressIndicator(this);
    spinner->setObjectName(QStringLiteral("TipProgressIndicator"));
    spinner->resize(32, 32);
    spinner->hide();
    layOutSubviews();
    hide();
}

QVProgressIndicator* QVImageBrowserTipView::indicator() const { return findChild<QVProgressIndicator*>(); }

QWidget* QVImageBrowserTipView::taggedView() const
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property("tag").toInt() == 1)
            return child;
    return nullptr;
}

void QVImageBrowserTipView::setTipKind(qint64 tipKind)
{
    // Setting the same kind again does not even repaint, so a changed filter or search text does
    // not reach the screen through this call.
    if (tipKind == m_tipKind)
        return;
    m_tipKind = tipKind;
    setVisible(tipKind != None);
    if (QWidget* tagged = taggedView())
        tagged->setVisible(tipKind == NoRoot);
    update();
    // The lambda reads m_tipKind when it runs rather than capturing the argument, so the spinner
    // follows the latest kind if it changes in between.
    platform::DelayedCalls::perform(this, kIndicatorCall, 0, [this] {
        if (QVProgressIndicator* spinner = indicator()) {
            if (m_tipKind == Scanning)
                spinner->qvstartAnimation();
            else
                spinner->qvstopAnimation();
        }
    });
}

void QVImageBrowserTipView::layOutSubviews()
{
    const double w = width(), h = height();
    // The cast gives both list elements one type, which the braced list needs.
    for (QWidget* view : {taggedView(), static_cast<QWidget*>(indicator())}) {
        if (!view)
            continue;
        // Centres the child across the width and puts its middle at 40 percent of the height, the
        // level at which the titles of the kinds without a child begin.
        view->move(int(std::nearbyint((w - view->width()) / 2)), int(std::nearbyint(h / 2.5 - view->height() / 2.0)));
    }
}

void QVImageBrowserTipView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutSubviews();
}

// Returns the same lines as paintEvent() draws, but with label and value joined and the value
// never shortened.
QList<QVImageBrowserTipView::Line> QVImageBrowserTipView::textLines() const
{
    QList<Line> lines;
    for (const TextLine& line : linesForKind(m_tipKind, height(), taggedView(), indicator()))
        lines.append({line.label + line.value, line.y});
    return lines;
}

void QVImageBrowserTipView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), QVThemes::imageBrowserBackgroundColor(true));
    const QColor colour = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
    const double w = width();
    for (const TextLine& line : linesForKind(m_tipKind, height(), taggedView(), indicator())) {
        const QFontMetricsF labelMetrics(line.labelFont), valueMetrics(line.valueFont);
        const double labelWidth = labelMetrics.horizontalAdvance(line.label);
        const double total = labelWidth + valueMetrics.horizontalAdvance(line.value);
        // Centred as one text, cut in the middle when it does not fit.
        double x = std::max(0.0, (w - total) / 2);
        // Both parts share one baseline, taken from the taller ascent, so a bold label and a
        // regular value line up.
        const double ascent = std::max(labelMetrics.ascent(), valueMetrics.ascent());
        const double baseline = line.y + ascent;
        // Only the value is shortened; the label keeps its full width. With a width of 300, a
        // label of 80 and a value of 400, x is 0 and the value is cut to 220.
        const QString value = valueMetrics.elidedText(line.value, Qt::ElideMiddle, std::max(0.0, w - labelWidth));
        for (const auto& [part, font, dx] :
             {std::tuple{line.label, line.labelFont, 0.0}, std::tuple{value, line.valueFont, labelWidth}}) {
            // Titles have an empty label, so only their value is drawn.
            if (part.isEmpty())
                continue;
            p.setFont(font);
            // An engraved look: a white copy one point lower.
            p.setPen(Qt::white);
            p.drawText(QPointF(x + dx, baseline + 1), part);
            p.setPen(colour);
            p.drawText(QPointF(x + dx, baseline), part);
        }
    }
}

// The click does nothing when there is no delegate or when its add-folder service is not set.
void QVImageBrowserTipView::addFolderClicked()
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (delegate && delegate->services().doAddFolderWithCompletion)
        delegate->services().doAddFolderWithCompletion(*delegate, QString(), {});
}
