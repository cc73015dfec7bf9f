/*
 * Checks how a registry answers whether a path counts as one of the program's own changes. Paths
 * go in either timed, through registerChange and registerChanges, or held by a Scope, and
 * isOwnChange then answers from the path, the registrations and the time passed. Files with the
 * tool's temporary suffix count without being registered. The timing test sleeps past a short
 * expiry, while the threaded one uses a long expiry so that nothing runs out during its checks.
 */
#include "platform/OwnChangeRegistry.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::OwnChangeRegistry;

TEST(OwnChangeRegistry, WhichPathsCountAsOwnChanges)
{
    OwnChangeRegistry registry;
    registry.registerChange(QStringLiteral("/photos/a.jpg"));
    registry.registerChanges({QStringLiteral("/photos/renamed-from.jpg"), QStringLiteral("/photos/renamed-to.jpg")});
    // With true the registration also covers what lies below the path. The trailing slash does not
    // matter: /photos/export matches, and so does /photos/export/day/copy.jpg, but
    // /photos/exported.jpg does not, as the match goes by whole path parts.
    registry.registerChange(QStringLiteral("/photos/export/"), true);
    registry.registerChange(QStringLiteral("/photos/plain"));

    struct Case {
        const char* path;
        bool own;
    };
    const Case cases[] = {
        {"/photos/a.jpg", true},
        {"/photos//a.jpg", true},
        {"/photos/b.jpg", false},
        {"/photos/A.jpg", false},
        {"/photos/renamed-from.jpg", true},
        {"/photos/renamed-to.jpg", true},
        {"/photos/export", true},
        {"/photos/export/day/copy.jpg", true},
        {"/photos/exported.jpg", false},
        {"/photos", false},
        {"/photos/plain", true},
        {"/photos/plain/inside.jpg", false},
        {"/elsewhere/b.jpg_exiftool_tmp", true},
        {"/elsewhere/_exiftool_tmp", true},
        {"/elsewhere_exiftool_tmp/b.jpg", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registry.isOwnChange(QString::fromUtf8(c.path)), c.own) << c.path;
    EXPECT_TRUE(OwnChangeRegistry::isToolTemporaryFile(QStringLiteral("/x/y.tif_exiftool_tmp")));
    // The suffix has to end the file name itself; a directory carrying it does not mark the files
    // inside.
    EXPECT_FALSE(OwnChangeRegistry::isToolTemporaryFile(QStringLiteral("/x_exiftool_tmp/y.tif")));
}

TEST(OwnChangeRegistry, RegistrationsExpireAndScopesHoldUntilTheyEnd)
{
    OwnChangeRegistry registry(80);
    EXPECT_EQ(registry.expiryMs(), 80);
    const QString timed = QStringLiteral("/p/timed.jpg");
    const QString held = QStringLiteral("/p/held.jpg");
    // The registry lives on the stack, so the deleter does nothing; a default one would delete an
    // object that new never made.
    auto shared = std::shared_ptr<OwnChangeRegistry>(&registry, [](OwnChangeRegistry*) {});

    registry.registerChange(timed);
    auto scope = std::make_unique<OwnChangeRegistry::Scope>(shared, QStringList{held});
    EXPECT_TRUE(registry.isOwnChange(timed));
    QThread::msleep(120);
    EXPECT_FALSE(registry.isOwnChange(timed));
    EXPECT_TRUE(registry.isOwnChange(held)) << "held past the expiry while the write runs";

    // Registering again restarts the expiry.
    registry.registerChange(timed);
    EXPECT_TRUE(registry.isOwnChange(timed));

    // Ending the scope starts a fresh 80 ms for the held path, though more than that has passed
    // since the scope began.
    scope.reset();
    EXPECT_TRUE(registry.isOwnChange(held)) << "the expiry counts from the end of the write";
    QThread::msleep(120);
    EXPECT_FALSE(registry.isOwnChange(held));
    EXPECT_FALSE(registry.isOwnChange(timed));
}

TEST(OwnChangeRegistry, WritersOnManyThreadsAndAReader)
{
    OwnChangeRegistry registry(60000);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            registry.isOwnChange(QStringLiteral("/w0/f0.jpg"));
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&registry, w] {
            // Even numbers are registered with the flag for paths below, odd ones without, which
            // the last two checks rely on.
            for (int i = 0; i < 2000; ++i)
                registry.registerChange(QStringLiteral("/w%1/f%2.jpg").arg(w).arg(i), i % 2 == 0);
        });
    for (std::thread& t : writers)
        t.join();
    // Set after the writers are joined, so the reader keeps asking while they write; without it
    // the reader's loop would not end.
    done = true;
    reader.join();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 2000; i += 97)
            EXPECT_TRUE(registry.isOwnChange(QStringLiteral("/w%1/f%2.jpg").arg(w).arg(i)));
    EXPECT_TRUE(registry.isOwnChange(QStringLiteral("/w1/f0.jpg/inside")));
    EXPECT_FALSE(registry.isOwnChange(QStringLiteral("/w1/f1.jpg/inside")));
}
