// Names as bytes: which are not UTF-8, and the escaped form they are shown in.
#include "platform/RawFileNames.h"

#include <gtest/gtest.h>

namespace {

using platform::RawFileNames;

TEST(RawFileNames, NamesThatAreNotUtf8AreShownWithTheirOtherBytesEscaped)
{
    struct Case {
        QByteArray name;
        bool valid;
        QString shown;
    };
    const Case cases[] = {
        {"plain.jpg", true, QStringLiteral("plain.jpg")},
        {"caf\xC3\xA9.jpg", true, QString::fromUtf8("caf\xC3\xA9.jpg")},
        {"caf\xE9.jpg", false, QStringLiteral("caf\\xE9.jpg")},
        {"\xC9t\xE9", false, QStringLiteral("\\xC9t\\xE9")},
        {"\xC3", false, QStringLiteral("\\xC3")},                 // cut short
        {"\xC0\xAF", false, QStringLiteral("\\xC0\\xAF")},        // over-long "/"
        {"\xED\xA0\x80", false, QStringLiteral("\\xED\\xA0\\x80")}, // a surrogate
        {"\xF4\x90\x80\x80", false, QStringLiteral("\\xF4\\x90\\x80\\x80")}, // past U+10FFFF
        {"a\\b\xFF", false, QStringLiteral("a\\\\b\\xFF")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawFileNames::isValidUtf8(c.name), c.valid) << c.name.toHex().toStdString();
        EXPECT_EQ(RawFileNames::escaped(c.name), c.shown) << c.name.toHex().toStdString();
    }
}

} // namespace
