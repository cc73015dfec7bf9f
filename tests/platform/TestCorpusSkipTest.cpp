// A test that needs the test photos, run where they are missing: skipped
// with the reason naming the variable, and failed on a continuous
// integration run (CI=true).
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(TestCorpusSkipTest, NeedsTheCorpus)
{
    LARKSPIN_REQUIRE_CORPUS();
    SUCCEED();
}

TEST(TestCorpusSkipTest, AMissingCorpusSkipsAndFailsUnderCi)
{
    const struct {
        const char* ci;
        int exitCode;
        const char* marker;
    } cases[] = {
        {"", 0, "[  SKIPPED ]"},
        {"false", 0, "[  SKIPPED ]"},
        {"true", 1, "[  FAILED  ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ci);
        const larkspin::test::TestRun run = larkspin::test::runTestsInChild(
            QStringLiteral("TestCorpusSkipTest.NeedsTheCorpus"),
            {{QStringLiteral("LARKSPIN_CORPUS_DIR"), QStringLiteral("/nonexistent/corpus")},
             {QStringLiteral("CI"), QString::fromLatin1(c.ci)}});
        const QByteArray& output = run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(c.marker)) << output.toStdString();
        EXPECT_TRUE(output.contains("no test photos at /nonexistent/corpus (set LARKSPIN_CORPUS_DIR"))
            << output.toStdString();
    }
}

} // namespace
