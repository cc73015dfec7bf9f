// What the keyword field of the general information panel draws: each
// token shows its whole keyword wherever a line of the field has room for
// it, at the scale this binary runs at and, run again, at a scale factor of
// 2.

#include "InfoPanelTestSupport.h"
#include "support/TestSupport.h"

#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVTagTokenField.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using infotest::InfoPanelFixture;
using infotest::InScrollView;

// The part of `image` in `area` (points), leaving out `margin` points at the
// top and bottom, where a token's rounded outline reaches into its text.
QImage part(const QImage& image, const QRect& area, int margin)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect inside = area.adjusted(0, margin, 0, -margin);
    return image.copy(QRect(QPoint(int(inside.left() * ratio), int(inside.top() * ratio)), inside.size() * ratio));
}

// How many pixels of `a` and `b` (of one size) are clearly of other colours.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
                ++count;
        }
    }
    return count;
}

// How far (points from its left) `image` holds pixels of `ink`.
qreal inkReach(const QImage& image, const QColor& ink)
{
    int last = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 100)
                last = std::max(last, x + 1);
        }
    }
    return last / image.devicePixelRatio();
}

// `keyword` drawn whole, as a token's text is drawn: in `font` and `ink`,
// on `fill`, in a rect of `size` (points) at `ratio`; and the width the font
// gives it there.
struct Whole {
    QImage image;
    qreal width = 0;
};
Whole wholeKeyword(const QString& keyword, const QFont& font, const QColor& ink, const QColor& fill, QSize size,
                   qreal ratio)
{
    Whole whole{QImage(size * ratio, QImage::Format_ARGB32_Premultiplied), 0};
    whole.image.setDevicePixelRatio(ratio);
    whole.image.fill(fill);
    QPainter painter(&whole.image);
    painter.setFont(font);
    painter.setPen(ink);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    painter.drawText(QRect(QPoint(), size), flags, keyword);
    whole.width = painter.boundingRect(QRectF(), flags, keyword).width();
    return whole;
}

class TagTokenFieldTest : public InfoPanelFixture {
protected:
    QVGeneralInfoView* panel = new QVGeneralInfoView;
    InScrollView<QVGeneralInfoView> pane{panel};
};

// Short keywords, accents, other scripts and emoji each show whole in their
// token, the tokens taking as many lines as they need; a keyword wider than
// the field is the only one cut, and only in the field too narrow for it.
TEST_F(TagTokenFieldTest, EachTokenShowsItsWholeKeywordWhereALineHasRoomForIt)
{
    const QString longest = QStringLiteral("Ελλάδα island hopping in the summer of 2024 with friends!!");
    ASSERT_EQ(longest.toUtf8().size(), 64);
    const QStringList keywords{"beach", "kw5", "a", "Zoë café", "日本", "Ελλάδα", "🙂 smile", longest};
    QStringList ids;
    for (const QString& keyword : keywords)
        ids.append(QString::number(db->insertTag(keyword)));
    select({addPhoto(rootFolderId, "a.jpg", {{"Tag", ids.join(',')}})});
    panel->updateInfos();
    QVTagTokenField* field = panel->keywordsTokenField();
    ASSERT_EQ(field->tokens(), keywords);
    const qreal ratio = field->devicePixelRatio();
    ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    const QColor ink = field->palette().color(QPalette::Text);

    for (const int paneWidth : {260, 700}) {
        pane.scrollView.resize(paneWidth, 400);
        QApplication::processEvents();
        const QVTagTokenField::Layout layout = field->tokenLayout();
        ASSERT_EQ(layout.tokens.size(), keywords.size());
        ASSERT_EQ(layout.texts.size(), keywords.size());
        const QImage drawn = field->grab().toImage();
        ASSERT_EQ(drawn.devicePixelRatio(), ratio);
        QSet<int> linesOfShortOnes;
        for (qsizetype i = 0; i < keywords.size(); ++i) {
            const QString& keyword = keywords.at(i);
            const QRect token = layout.tokens.at(i);
            const QRect text = layout.texts.at(i);
            SCOPED_TRACE(QStringLiteral("\"%1\" in a field %2 wide").arg(keyword).arg(field->width()).toStdString());
            EXPECT_TRUE(field->rect().contains(token));
            EXPECT_TRUE(token.contains(text));
            for (qsizetype j = 0; j < i; ++j) {
                EXPECT_FALSE(layout.tokens.at(j).intersects(token)) << "over \"" << keywords.at(j).toStdString() << '"';
            }

            const QColor fill = drawn.pixelColor(int((token.left() + 3) * ratio), int(token.center().y() * ratio));
            const Whole whole = wholeKeyword(keyword, field->font(), ink, fill, text.size(), ratio);
            ASSERT_GT(std::abs(whole.width - field->width()), 40) << "no keyword near the field's width";
            const QImage shown = part(drawn, text, 2);
            const QImage expected = part(whole.image, QRect(QPoint(), text.size()), 2);
            if (whole.width < field->width()) {
                EXPECT_GE(text.width(), whole.width);
                EXPECT_LE(differingPixels(shown, expected), 2) << "drawn as the whole keyword";
                if (keyword != longest)
                    linesOfShortOnes.insert(token.top());
            } else {
                // On a line of its own, begun as the keyword begins, cut
                // with the line's end in sight.
                EXPECT_LT(text.width(), whole.width);
                EXPECT_GT(token.width(), field->width() - 20);
                const QRect head(QPoint(), QSize(text.width() / 4, text.height()));
                EXPECT_LE(differingPixels(part(drawn, head.translated(text.topLeft()), 2), part(whole.image, head, 2)),
                          2);
                EXPECT_GT(differingPixels(shown, expected), 20) << "cut";
                EXPECT_GT(inkReach(shown, ink), text.width() * 3 / 4) << "cut to the line, not shorter";
            }
        }
        if (paneWidth == 260) {
            EXPECT_GT(linesOfShortOnes.size(), 1) << "the short ones wrap onto a later line, not cut";
        }
    }
}

// The same drawn at a scale factor of 2, by a second run of this binary.
TEST(TagTokenFieldScaleTest, EachTokenShowsItsWholeKeywordAtAScaleFactorOfTwo)
{
    const larkspin::test::TestRun run = larkspin::test::runTestsInChild(
        QStringLiteral("TagTokenFieldTest.EachTokenShowsItsWholeKeywordWhereALineHasRoomForIt"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    const QByteArray& output = run.output;
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

} // namespace
