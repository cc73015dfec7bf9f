// The nodes of the source list: folders listed from disk when first asked
// for, listed again by path keeping the rows still there, looked up by
// name, and what root rows show while their volume is there or not.

#include "mainwindow/QVFolderAliasItem.h"
#include "mainwindow/QVSourceCategoryItem.h"
#include "platform/Localized.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = QFileInfo(dir.path()).canonicalFilePath();
        mkdir(QStringLiteral("root"));
        root = QVFolderAliasItem::folderAliasItemWithAliasObject(mountedAlias(path(QStringLiteral("root"))));
    }

    static QVAliasObjectPtr mountedAlias(const QString& folder, quint32 type = QVAliasTypeLocal)
    {
        return QVAliasObject::aliasObjectWithId(1, {}, QUrl::fromLocalFile(folder), folder, {}, 0, type);
    }
    QString path(const QString& relative) const { return base + QLatin1Char('/') + relative; }
    void mkdir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void rmdir(const QString& relative) const { ASSERT_TRUE(QDir(path(relative)).removeRecursively()); }
    void rename(const QString& from, const QString& to) const
    {
        ASSERT_TRUE(QDir().rename(path(from), path(to)));
    }

    // The names of the listed subfolders as a set, sorted by code points
    // (the listing's own order has a test of its own).
    static QStringList names(const QVFolderItem::List* children)
    {
        QStringList list;
        if (children)
            for (const auto& child : *children)
                list.append(child->folderName());
        list.sort();
        return list;
    }
    static QVFolderItem::Ptr child(const QVFolderItem::Ptr& folder, const QString& name)
    {
        return folder->childFolderWithFolderName(name, false);
    }

    QTemporaryDir dir;
    QString base;
    std::shared_ptr<QVFolderAliasItem> root;
};

// A folder is listed the first time its children are asked for: folders
// only, without hidden ones and links; the nodes know their way back.
TEST_F(FolderTreeTest, SubfoldersAreListedWhenFirstAskedFor)
{
    for (const char* folder : {"root/b", "root/a/deep", "root/.hidden"})
        mkdir(QString::fromLatin1(folder));
    QFile file(path(QStringLiteral("root/photo.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("root/a")), path(QStringLiteral("root/link"))));

    EXPECT_FALSE(root->loadedChildren());
    EXPECT_EQ(root->childFolderWithFolderName(QStringLiteral("a"), false), nullptr);
    EXPECT_EQ(names(root->folderChildren()), (QStringList{"a", "b"}));
    ASSERT_TRUE(root->loadedChildren());

    const auto a = child(root, QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent(), root);
    EXPECT_EQ(a->folderAliasItem(), root);
    EXPECT_EQ(root->folderAliasItem(), root);
    EXPECT_EQ(a->folderPath(), path(QStringLiteral("root/a")));
    EXPECT_EQ(a->displayName(), QStringLiteral("a"));
    EXPECT_EQ(a->tip(), a->folderPath());
    EXPECT_EQ(a->displayIcons(nullptr).size(), 1);
    EXPECT_TRUE(a->description().isNull());
    EXPECT_EQ(child(root, QStringLiteral("A")), nullptr) << "names are compared exactly";

    // Looked up with tryLoad, a folder never listed is listed on the way.
    const auto deep = a->childFolderWithFolderName(QStringLiteral("deep"), true);
    ASSERT_TRUE(deep);
    QString relativePath;
    EXPECT_EQ(deep->aliasObjectAndRelativePath(&relativePath), root->aliasObject());
    EXPECT_EQ(relativePath, QStringLiteral("a/deep"));
    EXPECT_EQ(root->aliasObjectAndRelativePath(&relativePath), root->aliasObject());
    EXPECT_EQ(relativePath, QString());
    EXPECT_TRUE(names(deep->folderChildren()).isEmpty());
}

// Listing again keeps the nodes of folders still there (with their own
// listings); new, renamed and removed folders change the listing, and a
// folder renamed only in letter case shows its new name.
TEST_F(FolderTreeTest, RelistingKeepsTheRowsStillThere)
{
    for (const char* folder : {"root/keep/inner", "root/gone", "root/Case", "root/old"})
        mkdir(QString::fromLatin1(folder));
    root->folderChildren();
    const auto keep = child(root, QStringLiteral("keep"));
    ASSERT_TRUE(keep && keep->folderChildren());
    const auto kept = child(keep, QStringLiteral("inner"));

    EXPECT_FALSE(root->refreshSelfChilden(QString())) << "nothing changed";

    const struct {
        const char* name;
        std::function<void()> change;
        QStringList listed;
    } steps[] = {
        {"new folder", [&] { mkdir(QStringLiteral("root/new")); }, {"Case", "gone", "keep", "new", "old"}},
        {"folder removed", [&] { rmdir(QStringLiteral("root/gone")); }, {"Case", "keep", "new", "old"}},
        {"folder renamed", [&] { rename(QStringLiteral("root/old"), QStringLiteral("root/renamed")); },
         {"Case", "keep", "new", "renamed"}},
        {"only the letter case", [&] { rename(QStringLiteral("root/Case"), QStringLiteral("root/case")); },
         {"case", "keep", "new", "renamed"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_TRUE(root->refreshSelfChilden(QString()));
        EXPECT_EQ(names(root->loadedChildren()), step.listed);
        EXPECT_EQ(child(root, QStringLiteral("keep")), keep);
        EXPECT_EQ(child(keep, QStringLiteral("inner")), kept);
        EXPECT_EQ(child(root, QStringLiteral("keep"))->indexInParent(),
                  root->loadedChildren()->indexOf(keep));
    }

    // The folder itself gone: its listing empties.
    rmdir(QStringLiteral("root/keep"));
    EXPECT_TRUE(keep->refreshSelfChilden(QString()));
    EXPECT_TRUE(names(keep->loadedChildren()).isEmpty());
}

// Refreshing by path: a folder two levels down is listed again alone (and
// only when listed), its ancestors walked but not listed again; the path of
// the volume above the root, with recursion, lists every listed folder.
TEST_F(FolderTreeTest, RefreshByPathReachesTheFoldersAtAndBelowIt)
{
    for (const char* folder : {"root/a/b/c", "root/x"})
        mkdir(QString::fromLatin1(folder));
    root->folderChildren();
    const auto a = child(root, QStringLiteral("a"));
    a->folderChildren();
    const auto b = child(a, QStringLiteral("b"));

    // b was never listed: nothing to list again.
    mkdir(QStringLiteral("root/a/b/d"));
    EXPECT_FALSE(root->refreshChilden(path(QStringLiteral("root/a/b")), false));
    EXPECT_FALSE(b->loadedChildren());

    b->folderChildren();
    mkdir(QStringLiteral("root/a/b/e"));
    mkdir(QStringLiteral("root/a/new"));
    mkdir(QStringLiteral("root/new"));
    EXPECT_TRUE(root->refreshChilden(path(QStringLiteral("root/a/b")), false));
    EXPECT_EQ(names(b->loadedChildren()), (QStringList{"c", "d", "e"}));
    EXPECT_EQ(names(a->loadedChildren()), QStringList{"b"}) << "an ancestor is not listed again";
    EXPECT_EQ(names(root->loadedChildren()), (QStringList{"a", "x"}));
    EXPECT_FALSE(root->refreshChilden(path(QStringLiteral("elsewhere")), true));

    QVSourceCategoryItem heading(QStringLiteral("Local"));
    heading.setChildren({root});
    EXPECT_TRUE(heading.refreshChilden(base, true));
    EXPECT_EQ(names(root->loadedChildren()), (QStringList{"a", "new", "x"}));
    EXPECT_EQ(names(a->loadedChildren()), (QStringList{"b", "new"}));
    EXPECT_FALSE(heading.refreshChilden(base, true));
}

// A root whose volume is not mounted has no path, shows the "TryMounted"
// line and the generic icon with the badge, and lists nothing however
// often it is asked; its listing goes when its volume does.
TEST_F(FolderTreeTest, RootWithoutItsVolume)
{
    mkdir(QStringLiteral("root/sub"));
    const QString folder = path(QStringLiteral("root"));
    const auto alias = QVAliasObject::aliasObjectWithId(2, {}, QUrl(), folder, {}, 0, QVAliasTypeRemovable);
    const auto away = QVFolderAliasItem::folderAliasItemWithAliasObject(alias);
    EXPECT_TRUE(away->folderPath().isNull());
    EXPECT_EQ(away->description(), platform::localized("TryMounted"));
    EXPECT_EQ(away->displayName(), QStringLiteral("root"));
    EXPECT_EQ(away->displayIcons(nullptr).size(), 2);
    EXPECT_TRUE(away->tip().isEmpty());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(away->folderChildren(), nullptr);

    // Mounted, it lists; unmounted again, a refresh of its root drops the
    // listing.
    alias->setAliasURL(QUrl::fromLocalFile(folder));
    EXPECT_EQ(away->description(), folder);
    EXPECT_EQ(away->displayIcons(nullptr).size(), 1);
    EXPECT_EQ(names(away->folderChildren()), QStringList{"sub"});
    alias->setAliasURL(QUrl());
    QVSourceCategoryItem heading(QStringLiteral("Removable"));
    heading.setChildren({root, away});
    heading.refreshAliasObject(alias);
    EXPECT_FALSE(away->loadedChildren());
    EXPECT_EQ(child(away, QStringLiteral("sub")), nullptr);
}


// Subfolders are listed as the file manager shows them, not in the
// directory's order: by name, case aside, numbers by their value; the
// same at every listing again.
TEST_F(FolderTreeTest, SubfoldersAreInTheFileManagersOrder)
{
    struct Case {
        const char* what;
        QStringList names;
        QStringList sorted;
    };
    const QList<Case> cases{
        {"numbers by value", {"Day 10", "Day 2", "Day 1"}, {"Day 1", "Day 2", "Day 10"}},
        {"case aside", {"beta", "Alpha", "gamma", "Beta2"}, {"Alpha", "beta", "Beta2", "gamma"}},
        {"leading numbers", {"2024-10", "2024-9", "100", "20"}, {"20", "100", "2024-9", "2024-10"}},
        {"accented letters with their base", {"zeta", "\u00e9t\u00e9", "eta"}, {"eta", "\u00e9t\u00e9", "zeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList names = c.names;
        QVFolderItem::sortLikeFileManager(names);
        EXPECT_EQ(names, c.sorted);
    }

    // From disk, newest folder first or last: the same order, at the first
    // listing and at every listing again.
    for (const char* name : {"Trip 10", "trip 9", "Trip 1"})
        mkdir(QStringLiteral("root/") + QLatin1String(name));
    const auto listed = [this] {
        QStringList list;
        for (const auto& child : *root->folderChildren())
            list.append(child->folderName());
        return list;
    };
    EXPECT_EQ(listed(), (QStringList{"Trip 1", "trip 9", "Trip 10"}));
    mkdir(QStringLiteral("root/Trip 2"));
    EXPECT_TRUE(root->refreshChilden(QString(), false));
    EXPECT_EQ(listed(), (QStringList{"Trip 1", "Trip 2", "trip 9", "Trip 10"}));
}

} // namespace
