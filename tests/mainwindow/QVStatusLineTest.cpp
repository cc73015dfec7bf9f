// The status line: counts, subfolders, quick filters, the smart filter's
// name and the search text, joined by " | " and " + ".

#include "mainwindow/QVStatusBarSelectionLabel.h"
#include "mainwindow/QVStatusBarView.h"
#include "platform/Localized.h"

#include <gtest/gtest.h>

namespace {

using Label = QVStatusBarSelectionLabel;

// The line as text, bold runs in [brackets].
QString shown(const QList<Label::Segment>& segments)
{
    QString text;
    for (const Label::Segment& s : segments)
        text += s.bold ? QLatin1Char('[') + s.text + QLatin1Char(']') : s.text;
    return text;
}

TEST(StatusLine, CountsFiltersSmartFilterAndSearch)
{
    const QVariantMap summer{{"name", "Summer"}};
    const struct Case {
        Label::State state;
        const char* expected;
    } cases[] = {
        // The plural by count, 0 included; then only the recursion part.
        {{0, 0, false, 0, {}, {}}, "0 photos ([Subfolders: ]Off)"},
        {{1, 0, true, 0, {}, {}}, "1 photo ([Subfolders: ]On)"},
        {{2, 0, true, 0, {}, {}}, "2 photos ([Subfolders: ]On)"},
        {{345, 3, true, 0, {}, {}}, "3 of 345 photos selected ([Subfolders: ]On)"},
        {{1, 1, true, 0, {}, {}}, "1 of 1 photo selected ([Subfolders: ]On)"},
        {{5, 0, true, 1, {}, {}}, "5 photos ([Subfolders: ]On | [Filter: ]Flagged)"},
        // Only the smart filter: its quoted name, no " + ".
        {{5, 0, true, 8, summer, {}}, "5 photos ([Subfolders: ]On | [Filter: ]\"Summer\")"},
        {{5, 0, true, 2 | 4, {}, {}}, "5 photos ([Subfolders: ]On | [Filter: ]Rated + Duplicates)"},
        {{5, 0, true, 1 | 2 | 4 | 8, summer, {}},
         "5 photos ([Subfolders: ]On | [Filter: ]Flagged + Rated + Duplicates + \"Summer\")"},
        // Bit 8 without any smart filter: the label alone.
        {{5, 0, true, 8, {}, {}}, "5 photos ([Subfolders: ]On | [Filter: ])"},
        // A record without a name gives empty quotes.
        {{5, 0, true, 8, QVariantMap{{"isSelected", true}}, {}}, "5 photos ([Subfolders: ]On | [Filter: ]\"\")"},
        // A search without a filter: one bar.
        {{5, 0, false, 0, {}, "cat,dog"}, "5 photos ([Subfolders: ]Off | [Search: ]\"cat,dog\")"},
        {{5, 1, false, 1, {}, "cat"}, "1 of 5 photos selected ([Subfolders: ]Off | [Filter: ]Flagged | [Search: ]\"cat\")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(Label::segmentsForState(c.state)), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(StatusLine, SettingACountRebuildsAndRecentresTheGroup)
{
    QVStatusBarView bar;
    bar.resize(900, QVStatusBarView::kHeight);
    auto* spinner = new QWidget(&bar);
    spinner->setGeometry(0, 3, 16, 16);
    auto* label = new Label(&bar);
    label->setGeometry(0, 3, 10, 16);
    bar.setProgressIndicator(spinner);
    bar.setItemCountLabel(label);
    bar.show();

    label->setItemCount(2);
    EXPECT_TRUE(label->plainText().startsWith("2 photos ("));
    // The spinner, 5 points, the label at its needed width, centred.
    const int total = label->sizeHint().width() + 16 + 5;
    EXPECT_EQ(spinner->x(), (900 - total + 1) / 2);
    EXPECT_EQ(label->x(), spinner->x() + 16 + 5);
    EXPECT_EQ(label->width(), label->sizeHint().width());

    label->setSelectedItemCount(1);
    EXPECT_TRUE(label->plainText().startsWith("1 of 2 photos selected"));

    // A narrow bar caps the group at its width less 380.
    bar.resize(500, QVStatusBarView::kHeight);
    EXPECT_EQ(label->width(), 500 - 380 - 16 - 5);
    EXPECT_EQ(spinner->x(), (500 - 120) / 2);
}

} // namespace
