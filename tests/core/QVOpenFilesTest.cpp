// The set of opened files and its match queries.
#include "core/QVOpenFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

QVOpenFolderObjectPtr folder(const QString& path, const QStringList& files = {})
{
    auto f = std::make_shared<QVOpenFolderObject>(path);
    if (!files.isEmpty()) {
        QVOpenFolderObject::FileList list;
        for (const QString& name : files)
            list.append(std::make_shared<QVOpenFileObject>(name));
        f->setFileArray(list);
    }
    return f;
}

} // namespace

TEST(OpenFiles, MatchFolder)
{
    QVOpenFiles set({folder(QStringLiteral("/p/whole")), folder(QStringLiteral("/p/some"), {QStringLiteral("a.jpg")})});
    std::optional<QVOpenFolderObject::FileList> files;
    QVOpenFileObjectPtr focus;

    EXPECT_EQ(set.matchFolder(5, QStringLiteral("/p/some"), &files, &focus, true), QVOpenFilesMatchFolder);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 1);
    EXPECT_EQ(set.matchFolder(3, QStringLiteral("/p/whole/"), &files, &focus, true), QVOpenFilesMatchFolder);
    EXPECT_FALSE(files.has_value());
    EXPECT_EQ(set.matchFolder(9, QStringLiteral("/p/whole/sub"), &files, &focus, true), QVOpenFilesMatchSubFolder);
    EXPECT_EQ(set.matchFolder(10, QStringLiteral("/p/whole/sub2"), &files, &focus, false), QVOpenFilesMatchNone);
    EXPECT_EQ(set.matchFolder(11, QStringLiteral("/p/other"), &files, &focus, true), QVOpenFilesMatchNone);
    // Only an opened whole folder covers its subfolders.
    EXPECT_EQ(set.matchFolder(13, QStringLiteral("/p/some/in"), &files, &focus, true), QVOpenFilesMatchNone);
    // Paths differing only in case are other folders.
    EXPECT_EQ(set.matchFolder(12, QStringLiteral("/p/WHOLE"), &files, &focus, true), QVOpenFilesMatchNone);

    // The ids learnt answer from the caches, whatever path is passed now.
    EXPECT_EQ(set.matchFolder(5, QString(), &files, &focus, true), QVOpenFilesMatchFolder);
    EXPECT_TRUE(files.has_value());
    EXPECT_EQ(set.matchFolder(9, QString(), &files, &focus, true), QVOpenFilesMatchSubFolder);
    EXPECT_EQ(set.matchFolder(11, QStringLiteral("/p/whole"), &files, &focus, true), QVOpenFilesMatchNone);
    const auto folders = set.openFileArray();
    EXPECT_EQ(folders.at(0)->folderId(), 3); // re-sorted by id
    EXPECT_EQ(folders.at(1)->folderId(), 5);
}

TEST(OpenFiles, MatchFileInFolder)
{
    QVOpenFiles set({folder(QStringLiteral("/p/some"), {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}),
                     folder(QStringLiteral("/p/whole"))});
    EXPECT_TRUE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 100, QStringLiteral("b.jpg"), true));
    EXPECT_FALSE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 101, QStringLiteral("c.jpg"), true));
    // Asked again: answered from the folder's list of files known not to be opened.
    EXPECT_FALSE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 101, QStringLiteral("c.jpg"), true));
    const auto some = set.openFileArray().at(1);
    ASSERT_TRUE(some->notFileArray().has_value());
    EXPECT_EQ(some->notFileArray()->size(), 1);
    EXPECT_FALSE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 102, QStringLiteral("A.JPG"), true));
    EXPECT_TRUE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 103, QStringLiteral("a.jpg"), true));
    EXPECT_TRUE(set.matchFileInFolder(7, QStringLiteral("/p/some"), 100, QStringLiteral("ignored"), true));
    EXPECT_EQ(some->fileArray()->at(0)->fileId(), 100); // re-sorted by id
    EXPECT_TRUE(set.matchFileInFolder(8, QStringLiteral("/p/whole"), 200, QStringLiteral("x.jpg"), true));
    EXPECT_TRUE(set.matchFileInFolder(9, QStringLiteral("/p/whole/in"), 201, QStringLiteral("x.jpg"), true));
    EXPECT_FALSE(set.matchFileInFolder(10, QStringLiteral("/q"), 202, QStringLiteral("x.jpg"), true));
    EXPECT_FALSE(set.matchFileInFolder(10, QStringLiteral("/p/whole"), 203, QStringLiteral("x.jpg"), true));
}

// A folder or file that is not in the catalogue (id 0) is matched by path
// and name every time and never cached: an id of 0 must not stand for the
// entries that have not learnt their ids yet.
TEST(OpenFiles, UncataloguedIdsAreNotCached)
{
    QVOpenFiles set({folder(QStringLiteral("/p/some"), {QStringLiteral("a.jpg")}), folder(QStringLiteral("/p/b"))});
    EXPECT_FALSE(set.matchFileInFolder(0, QStringLiteral("/q"), 0, QStringLiteral("a.jpg"), true));
    EXPECT_TRUE(set.matchFileInFolder(0, QStringLiteral("/p/some"), 0, QStringLiteral("a.jpg"), true));
    EXPECT_FALSE(set.matchFileInFolder(0, QStringLiteral("/p/some"), 0, QStringLiteral("z.jpg"), true));
    EXPECT_TRUE(set.matchFileInFolder(0, QStringLiteral("/p/b"), 0, QStringLiteral("z.jpg"), true));
    std::optional<QVOpenFolderObject::FileList> files;
    EXPECT_EQ(set.matchFolder(0, QStringLiteral("/p/b"), &files, nullptr, true), QVOpenFilesMatchFolder);
    for (const auto& entry : set.openFileArray()) {
        EXPECT_EQ(entry->folderId(), 0);
        EXPECT_FALSE(entry->notFileArray().has_value());
    }
    // The file learns its id once it is met with one.
    EXPECT_TRUE(set.matchFileInFolder(4, QStringLiteral("/p/some"), 40, QStringLiteral("a.jpg"), true));
    EXPECT_TRUE(set.matchFileInFolder(4, QString(), 40, QString(), true));
}

// The scan thread reads the entries while the main thread's queries teach
// them ids (run under the thread sanitizer to see a race).
TEST(OpenFiles, QueriesAndReadersOnTwoThreads)
{
    QVOpenFolderObject::FileList files;
    for (int i = 0; i < 200; ++i)
        files.append(std::make_shared<QVOpenFileObject>(QStringLiteral("f%1.jpg").arg(i)));
    auto entry = std::make_shared<QVOpenFolderObject>(QStringLiteral("/p"));
    entry->setFileArray(files);
    QVOpenFiles set({entry});
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& e : set.openFileArray())
                for (const auto& f : e->fileArray().value_or(QVOpenFolderObject::FileList()))
                    (void)f->fileName().size();
        }
    });
    int matched = 0;
    for (int i = 0; i < 200; ++i)
        matched += set.matchFileInFolder(1, QStringLiteral("/p"), 1000 - i, QStringLiteral("f%1.jpg").arg(i), true);
    done = true;
    reader.join();
    EXPECT_EQ(matched, 200);
    const auto learnt = entry->fileArray().value();
    EXPECT_TRUE(std::is_sorted(learnt.cbegin(), learnt.cend(),
                               [](const auto& a, const auto& b) { return a->fileId() < b->fileId(); }));
}
