// The browser's tip: which view parts each kind shows, the texts and their
// places for the summary of recursion, filters and search, and the spinner
// that runs exactly while a scan is said to run.

#include "browser/QVImageBrowserEnvironment.h"
#include "browser/QVImageBrowserTipView.h"
#include "controls/QVProgressIndicator.h"
#include "platform/Localized.h"
#include "support/TestSupport.h"

#include <QApplication>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using Lines = QList<std::pair<QString, double>>;

// The fixture holds one tip view at a fixed 800 by 500, the size the expected positions are worked
// out from. A test sets the kind first and then calls lines(), which installs a fresh environment
// override and returns the view's text lines as pairs of text and y. TearDown removes the override
// so that it does not reach later tests.
class TipViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tip.resize(800, 500);
        tip.show();
    }
    void TearDown() override { QVImageBrowserEnvironment::setOverride(std::nullopt); }
    Lines lines(quint64 filter, const QString& smartFilter, const QString& search, bool recurse = true)
    {
        QVImageBrowserEnvironment environment;
        environment.filter = filter;
        environment.recurseSubFolder = recurse;
        // Only a null string leaves the smart filter unset; an empty one that is not null would
        // still store a name.
        if (!smartFilter.isNull())
            environment.selectedSmartFilter = QVariantMap{{QStringLiteral("name"), smartFilter}};
        environment.searchString = search;
        QVImageBrowserEnvironment::setOverride(environment);
        Lines result;
        for (const auto& line : tip.textLines())
            result.append({line.text, line.y});
        return result;
    }
    static QString l(const char* key) { return platform::localized(key); }
    static QString label(const char* key) { return l(key) + QStringLiteral(": "); }

    QVImageBrowserTipView tip;
};

TEST_F(TipViewTest, KindsShowTheirPartsAndTheSpinnerRunsOnlyWhileScanning)
{
    QVProgressIndicator* spinner = tip.indicator();
    ASSERT_TRUE(spinner && tip.taggedView());
    tip.setTipKind(QVImageBrowserTipView::NoRoot);
    EXPECT_TRUE(tip.isVisible());
    // A child counts as visible only while its parents are shown, so this relies on the tip being
    // shown too.
    EXPECT_TRUE(tip.taggedView()->isVisible());
    const QRect button = tip.taggedView()->geometry();
    // Centred across, its centre at 40 % of the height.
    EXPECT_EQ(button.x(), int(std::nearbyint((800 - button.width()) / 2.0)));
    // nearbyint() takes a half to the even neighbour in the default rounding mode: a button 25
    // high gives 200 - 12.5 = 187.5, so 188, and one 27 high gives 186.5, so 186.
    EXPECT_EQ(button.y(), int(std::nearbyint(500 / 2.5 - button.height() / 2.0)));
    const Lines noRoot = lines(0, QString(), QString());
    ASSERT_EQ(noRoot.size(), 3);
    EXPECT_EQ(noRoot[0], std::pair(l("SelectAFolder"), double(button.y() - 25)));
    // QRect::bottom() is top + height - 1, hence the + 1: a button at 185 and 30 high has bottom
    // 214, which puts this line at 225 and the next at 250.
    EXPECT_EQ(noRoot[1], std::pair(l("Or"), double(button.bottom() + 1 + 10)));
    EXPECT_EQ(noRoot[2].second, noRoot[1].second + 25);

    tip.setTipKind(QVImageBrowserTipView::Scanning);
    EXPECT_FALSE(tip.taggedView()->isVisible());
    EXPECT_FALSE(spinner->isAnimating()); // at the next turn of the loop
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return spinner->isAnimating(); }));
    tip.setTipKind(QVImageBrowserTipView::Scanning); // the same kind changes nothing
    // The spinner starts at a later turn of the loop, so pending events run first to let a change
    // queued by the repeated call show.
    QApplication::processEvents();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(lines(0, QString(), QString()).first().second, spinner->geometry().bottom() + 1 + 10);

    tip.setTipKind(QVImageBrowserTipView::None);
    EXPECT_FALSE(tip.isVisible());
    // isHidden() asks for the spinner's own hidden state; isVisible() would already be false
    // because the tip is hidden.
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return !spinner->isAnimating() && spinner->isHidden(); }));
}

TEST_F(TipViewTest, SummaryLinesByTable)
{
    // 200 for this height, so the title stands at 200, the recursion line at 225 and the filter or
    // search line at 242.
    const double y = 500 / 2.5;
    const QString recursion = label("Recursive Subfolders") + l("On");
    const struct {
        const char* name;
        qint64 kind;
        // In the rows below bit 1 gives Flagged, 2 Starred, 4 Duplicate and 8 the quoted smart
        // filter name, so 1 | 4 | 8 = 13 gives three parts.
        quint64 filter;
        QString smartFilter;
        QString search;
        Lines expected;
    } cases[] = {
        {"no folder selected: the title alone", QVImageBrowserTipView::NoSelection, 0, QString(), QString(),
         {{l("No Folder Selected"), y}}},
        {"nothing to show: title and recursion", QVImageBrowserTipView::NoPhoto, 0, QString(), QString(),
         {{l("No Photo"), y}, {recursion, y + 25}}},
        {"filters and a smart filter", QVImageBrowserTipView::NoPhoto, 1 | 4 | 8, QStringLiteral("Trip"), QString(),
         {{l("No Photo"), y},
          {recursion, y + 25},
          {label("Filter") + l("Flagged") + QStringLiteral(" + ") + l("Duplicate") + QStringLiteral(" + \"Trip\""),
           y + 42}}},
        {"a smart filter first", QVImageBrowserTipView::NoPhoto, 8 | 2, QStringLiteral("Trip"), QString(),
         {{l("No Photo"), y}, {recursion, y + 25}, {label("Filter") + l("Starred") + QStringLiteral(" + \"Trip\""), y + 42}}},
        {"bit 8 without a smart filter: the label alone", QVImageBrowserTipView::NoPhoto, 8, QString(), QString(),
         {{l("No Photo"), y}, {recursion, y + 25}, {label("Filter"), y + 42}}},
        {"a search without filter", QVImageBrowserTipView::NoPhoto, 0, QString(), QStringLiteral("beach"),
         {{l("No Photo"), y}, {recursion, y + 25}, {label("Search") + QStringLiteral("\"beach\""), y + 42}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring rows share a kind, which makes this call change nothing; their new texts
        // come from the override alone.
        tip.setTipKind(c.kind);
        EXPECT_EQ(lines(c.filter, c.smartFilter, c.search), c.expected);
    }
    // NoSelection has only a title, so at(1) below needs this kind.
    tip.setTipKind(QVImageBrowserTipView::NoPhoto);
    EXPECT_EQ(lines(0, QString(), QString(), false).at(1).first, label("Recursive Subfolders") + l("Off"));
}

} // namespace
