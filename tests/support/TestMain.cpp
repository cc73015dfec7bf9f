// Shared main of every test binary: one QApplication on the offscreen
// platform, a private home so that no test touches the user's files, and
// the image reader program of the build tree (unless one is named).
#include "support/TestSupport.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

// The frames windows and split views keep of themselves are saved whenever
// a window is resized or closed; each test starts without those of the
// tests before it in the same run.
class SavedFramesReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        platform::UserDefaults::remove(QStringLiteral("Window Frame MainWindow"));
        for (const char* name : {"SourceGroupSplit", "GroupSplit", "InfoSplit", "ImageInfoSplit", "ImageThumbSplit"})
            platform::UserDefaults::remove(QStringLiteral("NSSplitView Subview Frames ") + QLatin1String(name));
    }
};

} // namespace

int main(int argc, char** argv)
{
    bool listOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listOnly = true;
    testing::InitGoogleTest(&argc, argv);
    if (listOnly)
        return RUN_ALL_TESTS();

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/larkspin-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    larkspin::test::setUpPrivateHome(home.path());

    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("LARKSPIN_READER_PATH"))
        qputenv("LARKSPIN_READER_PATH", LARKSPIN_READER_BUILD_PATH);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    testing::UnitTest::GetInstance()->listeners().Append(new SavedFramesReset);
    return RUN_ALL_TESTS();
}
