// The root-folder manager's list operations: the root of a path, nested
// roots, zombies, the watch and access lists, and folders moved to a root
// added inside another.

#include "QVAliasTestSupport.h"

namespace {

using larkspin::test::RootsFixture;

// The texts in this file are UTF-8 literals, so they are decoded as UTF-8.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Sets a manager's list directly, without the fixture's loadManager, so the objects from root()
// can have ids that stand for no FolderAlias row.
class QVAliasManagerListTest : public RootsFixture {
protected:
    // A manager holding the given roots, in this order.
    std::shared_ptr<QVAliasManager> managerWith(const QVAliasArray& roots)
    {
        auto manager = std::make_shared<QVAliasManager>(db);
        manager->setAliasArray(roots);
        return manager;
    }
};

TEST_F(QVAliasManagerListTest, ThePathBelongsToTheDeepestMountedRoot)
{
    // Two roots share /Pics/Trips, so a tie in depth must be settled by list order. The one at
    // Rome has the trashed state, and the last has no path, so it must never be the answer.
    const auto pics = root(1, u("/Pics"));
    const auto trips = root(2, u("/Pics/Trips"));
    const auto tripsAgain = root(3, u("/Pics/Trips"));
    const auto hidden = root(4, u("/Pics/Trips/Rome"), QVAliasStateTrashed);
    const auto unmounted = root(5, QString());
    const auto manager = managerWith({pics, trips, tripsAgain, hidden, unmounted});

    const struct {
        const char* path;
        bool ignoreTrash;
        QVAliasObjectPtr expected;
        const char* relative; // nullptr: none
    } cases[] = {
        {"/Pics/Trips/Paris/1.jpg", false, trips, "Paris/1.jpg"}, // the same folder twice: the first
        {"/Pics/Trips/", false, trips, nullptr},
        {"/Pics", false, pics, nullptr},
        {"/Pics/Home/2.jpg", false, pics, "Home/2.jpg"},
        {"/Pics/Trips/Rome/1.jpg", false, hidden, "1.jpg"},
        {"/Pics/Trips/Rome/1.jpg", true, trips, "Rome/1.jpg"},
        {"/pics/trips/Rome/1.jpg", false, nullptr, "untouched"}, // paths are exact
        {"/PicsOther", false, nullptr, "untouched"},
        {"/Other", false, nullptr, "untouched"},
    };
    for (const auto& c : cases) {
        // The starting text tells three results apart: a remainder such as "Paris/1.jpg", a null
        // string when the path is the root itself, with or without a closing slash, and
        // "untouched" when no root is found.
        QString relative = u("untouched");
        // The Rome photo shows the flag at work. With false the trashed root still answers, with
        // "1.jpg" left over; with true it is passed over and the next root up, trips, answers with
        // "Rome/1.jpg".
        const QVAliasObjectPtr found = manager->appropriateAliasObjectForPath(u(c.path), &relative, c.ignoreTrash);
        EXPECT_EQ(found, c.expected) << c.path;
        if (c.relative)
            EXPECT_EQ(relative, u(c.relative)) << c.path;
        else
            EXPECT_TRUE(relative.isNull()) << c.path;
    }
}

TEST_F(QVAliasManagerListTest, NestedRootsInsideAFolder)
{
    // "/AB" starts with the letters of "/A" but isn't inside it, so a comparison that ignores the
    // slash would wrongly list it below.
    const auto a = root(1, u("/A"));
    const auto ab = root(2, u("/A/B"));
    const auto abc = root(3, u("/A/B/C"), QVAliasStateTrashed);
    const auto other = root(4, u("/AB"));
    const auto unmounted = root(5, QString());
    const auto manager = managerWith({a, ab, abc, other, unmounted});

    // The folder asked about is never part of its own answer: /A gives the two roots below it,
    // /A/B gives just /A/B/C, and /A/B/C gives nothing. The trashed root is listed like the
    // others.
    EXPECT_EQ(manager->findSubAliasByAliasObject(a, QString()), (QVAliasArray{ab, abc}));
    EXPECT_EQ(manager->findSubAliasByAliasObject(a, u("B")), QVAliasArray{abc});
    EXPECT_TRUE(manager->findSubAliasByAliasObject(a, u("B/C")).isEmpty());
    EXPECT_TRUE(manager->findSubAliasByAliasObject(a, u("X")).isEmpty());
    // A root without a path contains nothing. Its empty path must not be taken as a prefix, since
    // that would match every root.
    EXPECT_TRUE(manager->findSubAliasByAliasObject(unmounted, QString()).isEmpty());

    EXPECT_EQ(QVAliasManager::pathWithAliasObject(ab, u("C/D")), u("/A/B/C/D"));
    EXPECT_EQ(QVAliasManager::pathWithAliasObject(ab), u("/A/B"));
    // Without a root path the result is null, not a path made of the relative part alone.
    EXPECT_TRUE(QVAliasManager::pathWithAliasObject(unmounted, u("C")).isNull());
    // A closing slash makes no difference to the search, but the case of the letters does.
    EXPECT_EQ(manager->findAliasObjectByPath(u("/A/B/")), ab);
    EXPECT_EQ(manager->findAliasObjectByPath(u("/a/b")), nullptr);
    // Ids work for unmounted roots too, as no path is needed for them.
    EXPECT_EQ(manager->findAliasObjectById(5), unmounted);
    EXPECT_EQ(manager->findAliasObjectById(9), nullptr);
}

TEST_F(QVAliasManagerListTest, ZombiesAreRemovedRootsThatNoActiveRootCovers)
{
    // Each trashed root differs in one point: one lies inside the active /A, one has no active
    // root above it, and one has no path to judge by. The middle one alone becomes a zombie.
    const auto a = root(1, u("/A"));
    const auto covered = root(2, u("/A/B"), QVAliasStateTrashed);
    const auto zombie = root(3, u("/Z"), QVAliasStateTrashed);
    const auto unmountedRemoved = root(4, QString(), QVAliasStateTrashed);
    const auto manager = managerWith({a, covered, zombie, unmountedRemoved});
    manager->updateZombies();

    EXPECT_FALSE(a->isZombie());
    EXPECT_FALSE(covered->isZombie());
    EXPECT_TRUE(zombie->isZombie());
    EXPECT_FALSE(unmountedRemoved->isZombie());
    // The covered root stays in the watch list in spite of its trashed state, while the zombie and
    // the root without a path are left out.
    EXPECT_EQ(manager->getMonitorPathArray(), (QStringList{u("/A"), u("/A/B")}));

    // Adding the zombie again makes it active.
    zombie->setState(0);
    // The flags are worked out again after the state change, and /Z then takes its place in the
    // list.
    manager->updateZombies();
    EXPECT_FALSE(zombie->isZombie());
    EXPECT_EQ(manager->getMonitorPathArray(), (QStringList{u("/A"), u("/A/B"), u("/Z")}));
}

TEST_F(QVAliasManagerListTest, WatchAndAccessLists)
{
    // /A/B comes before the /A that contains it, and once more with a closing slash. /D is trashed
    // with no root above it, and the last root has no path.
    const auto manager = managerWith({root(1, u("/A/B")), root(2, u("/C")), root(3, u("/A")), root(4, u("/A/B/")),
                                      root(5, u("/D"), QVAliasStateTrashed), root(6, QString())});
    manager->updateZombies();
    // The watch list keeps the array's order and nested roots, and drops just the repeated folder.
    EXPECT_EQ(manager->getMonitorPathArray(), (QStringList{u("/A/B"), u("/C"), u("/A")}));
    // The access list keeps the outermost roots. /A/B goes because of /A, which comes later in the
    // array, so looking at earlier entries alone would not be enough.
    const QList<QUrl> access = manager->getShouldStartAccessURLArray();
    EXPECT_EQ(access, (QList<QUrl>{QUrl::fromLocalFile(u("/C")), QUrl::fromLocalFile(u("/A"))}));
}

TEST_F(QVAliasManagerListTest, ARootAddedInsideAnotherTakesOverItsFolders)
{
    // Both root folders must exist on disk, because addRootRow expects a bookmark to be made from
    // each.
    mkdir(u("vol/Pics/Trips/Rome"));
    const qint64 picsId = addRootRow(u("vol/Pics"));
    const auto pics = QVAliasObject::aliasObjectWithId(picsId, QByteArray(), QUrl::fromLocalFile(path(u("vol/Pics"))),
                                                       path(u("vol/Pics")), QImage(), 0, 0);
    // Folder rows are stored relative to their root. "Trips" becomes the new root's own folder, so
    // its path turns null, and "Trips/Rome" loses "Trips/". "TripsOld" shares just the letters and
    // must stay.
    const struct {
        const char* relative;
        bool moves;
        const char* newRelative;
    } rows[] = {
        {nullptr, false, nullptr},
        {"Trips", true, nullptr},
        {"Trips/Rome", true, "Rome"},
        {"Home", false, "Home"},
        {"TripsOld", false, "TripsOld"},
        {"trips/Rome", false, "trips/Rome"}, // exact
    };
    // Kept in the order of the rows above, so one index leads to both the folder and what is
    // expected of it.
    QList<qint64> folderIds;
    for (const auto& row : rows)
        folderIds << addFolder(picsId, row.relative ? u(row.relative) : QString());

    const qint64 tripsId = addRootRow(u("vol/Pics/Trips"));
    // The empty URL makes this root unmounted, although it already has a path.
    const auto trips = QVAliasObject::aliasObjectWithId(tripsId, QByteArray(), QUrl(), path(u("vol/Pics/Trips")),
                                                        QImage(), 0, 0);
    const auto manager = managerWith({pics});
    manager->updateFolderByAliasObject(trips); // not mounted: nothing moves
    EXPECT_EQ(count(QStringLiteral("select count(*) from Folder where AliasId = %1").arg(tripsId)), 0);

    // With the URL set the folders can move. This is done before the root joins the list, so the
    // manager holds just pics while it runs.
    trips->setAliasURL(QUrl::fromLocalFile(path(u("vol/Pics/Trips"))));
    manager->updateFolderByAliasObject(trips);
    manager->addAliasObject(trips);
    for (qsizetype i = 0; i < folderIds.size(); ++i) {
        // The values come in the order of the fields asked for: the root's id, then the relative
        // path.
        const QVariantList row = db->folderDataWithIdAndFields(folderIds[i], {u("AliasId"), u("RelativePath")}).toList();
        const auto& expected = rows[i];
        EXPECT_EQ(row.value(0).toLongLong(), expected.moves ? tripsId : picsId) << i;
        // A null path is told apart from an empty text, since the root's own folder is stored as
        // null.
        if (expected.newRelative)
            EXPECT_EQ(row.value(1).toString(), u(expected.newRelative)) << i;
        else
            EXPECT_TRUE(platform::isNull(row.value(1))) << i;
    }
    EXPECT_EQ(manager->aliasArray(), (QVAliasArray{pics, trips}));
}

} // namespace
