// Why a path handed to the program cannot be opened, tried as reading
// would try it.
#include "core/QVOpenPathCheck.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Check = QVOpenPathCheck;

TEST(QVOpenPathCheckTest, ProblemsOfPaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto mode = [&](const char* name, int bits) { ::chmod(QFile::encodeName(at(name)).constData(), bits); };
    // A folder needs both rights to be opened: listOnly can be read but not entered, enterOnly the
    // reverse, and each must be refused.
    for (const char* folder : {"folder", "listOnly", "enterOnly"})
        ASSERT_TRUE(QDir().mkpath(at(folder)));
    for (const char* file : {"photo.jpg", "locked.jpg"}) {
        QFile f(at(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    mode("listOnly", 0400);
    mode("enterOnly", 0100);
    mode("locked.jpg", 0);
    // Opening a pipe for reading normally waits for a writer, so this case would hang a check that
    // simply opened the path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    // A link to itself never resolves, so it counts as missing although the entry exists.
    ASSERT_TRUE(QFile::link(at("loop"), at("loop")));

    const struct {
        QString path;
        Check::Problem problem;
    } cases[] = {
        {at("folder"), Check::None},
        {at("photo.jpg"), Check::None},
        {at("nowhere"), Check::Missing},
        {at("gone/photo.jpg"), Check::Missing},
        {at("photo.jpg/inside.jpg"), Check::Missing}, // a file where a folder should be
        {at("loop"), Check::Missing},
        {QString(), Check::Missing},
        {at("locked.jpg"), Check::Unreadable},
        {at("listOnly"), Check::Unreadable},
        {at("enterOnly"), Check::Unreadable},
        {at("pipe"), Check::NotFileOrFolder},
        {QStringLiteral("/dev/null"), Check::NotFileOrFolder},
    };
    {
        // Root passes over permission bits, so the Unreadable cases need this guard. Its block
        // ends before the modes are put back.
        const larkspin::test::WithoutFileAccessOverride unprivileged;
        for (const auto& c : cases)
            EXPECT_EQ(Check::problemOfPath(c.path), c.problem) << c.path.toStdString();
        QStringList good;
        // Both lists keep the order given: the folder goes to good, and the pipe, third of the
        // paths, is the second refused.
        const auto refused = Check::refusedPaths({at("folder"), at("nowhere"), at("pipe")}, &good);
        EXPECT_EQ(good, QStringList{at("folder")});
        ASSERT_EQ(refused.size(), 2);
        EXPECT_EQ(Check::commandLineText(refused.at(1)),
                  QStringLiteral("larkspin: can’t open “%1”: it is neither a folder nor a file").arg(at("pipe")));
    }
    // Restored so that QTemporaryDir can list and enter the folders when it removes them. The
    // locked file needs nothing, since deleting it depends on its folder's rights.
    mode("listOnly", 0700);
    mode("enterOnly", 0700);
}

} // namespace
