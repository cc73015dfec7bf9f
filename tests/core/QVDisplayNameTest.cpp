// The drawn form of names from the disk: controls become visible symbols,
// direction controls cannot reorder a name, and plain names stay as they
// are.
#include "core/QVDisplayName.h"

#include <gtest/gtest.h>

#include <QTextLayout>

namespace {

const QString FSI = QString(QChar(0x2068));
const QString PDI = QString(QChar(0x2069));

QString u(const char16_t* text) { return QString::fromUtf16(text); }

TEST(QVDisplayName, NamesAreDrawnWithTheirControlsVisibleAndDirectionControlsDefused)
{
    struct Case {
        QString name;
        QString shown;
        bool escaped = true;
    };
    const Case cases[] = {
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG"), false},
        {QString(), QString(), false},
        {u(u"été à Zürich.jpg"), u(u"été à Zürich.jpg"), false},
        {QStringLiteral("dir\nx"), FSI + u(u"dir\u2424x") + PDI},
        {QStringLiteral("a\tb.jpg"), FSI + u(u"a\u2409b.jpg") + PDI},
        {QStringLiteral("cr\r.jpg"), FSI + u(u"cr\u240D.jpg") + PDI},
        {QString(QChar(0x1B)) + QStringLiteral("[31m.jpg"), FSI + u(u"\u241B[31m.jpg") + PDI},
        {QString(QChar(0x7F)) + QStringLiteral(".jpg"), FSI + u(u"\u2421.jpg") + PDI},
        {QString(QChar(0x85)) + QStringLiteral(".jpg"), FSI + u(u"\u2424.jpg") + PDI},
        {QString(QChar(0x9B)) + QStringLiteral(".jpg"), FSI + u(u"\u2426.jpg") + PDI},
        {u(u"line\u2028sep.jpg"), FSI + u(u"line\u2424sep.jpg") + PDI},
        // Overrides, embeddings, isolates and marks: none survives.
        {u(u"rtl\u202Egpj.exe"), FSI + u(u"rtl\uFFFDgpj.exe") + PDI},
        {u(u"a\u202Bb\u202Cc\u202Dd\u202Ae.jpg"), FSI + u(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe.jpg") + PDI},
        {u(u"x\u2067y\u2069\u2066z\u2068.jpg"), FSI + u(u"x\uFFFDy\uFFFD\uFFFDz\uFFFD.jpg") + PDI},
        {u(u"m\u200F\u200E\u061C.jpg"), FSI + u(u"m\uFFFD\uFFFD\uFFFD.jpg") + PDI},
        // Right-to-left letters stay, isolated from the text around them.
        {u(u"\u05E9\u05DC\u05D5\u05DD.jpg"), FSI + u(u"\u05E9\u05DC\u05D5\u05DD.jpg") + PDI, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVDisplayName::of(c.name), c.shown) << c.name.toStdString();
        EXPECT_EQ(QVDisplayName::needsEscaping(c.name), c.escaped) << c.name.toStdString();
    }
}

// The override that would turn "gpj.exe" around is gone: laid out, the
// name's characters come in their logical order.
TEST(QVDisplayName, AnOverriddenExtensionIsDrawnInItsRealOrder)
{
    const QString shown = QVDisplayName::of(u(u"rtl\u202Egpj.exe"));
    QTextLayout layout(shown);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    ASSERT_TRUE(line.isValid());
    // Each next character sits right of the one before.
    const int exe = int(shown.indexOf(QStringLiteral("exe")));
    const int gpj = int(shown.indexOf(QStringLiteral("gpj")));
    EXPECT_LT(line.cursorToX(gpj), line.cursorToX(exe));
    EXPECT_LT(line.cursorToX(exe), line.cursorToX(exe + 2));
}

} // namespace
