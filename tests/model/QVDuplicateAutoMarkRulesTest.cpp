// The auto-mark rules: which photo of a pair of duplicates is marked.

#include "QVImageFileItemTestSupport.h"

#include "model/QVDuplicateAutoMarkRules.h"
#include "platform/FileAttributes.h"

#include <gtest/gtest.h>

#include <utime.h>

using modeltest::ModelFixture;

namespace {

// Sets both times in whole seconds. A failed ASSERT leaves this helper alone, and the calling test
// goes on.
void setTimes(const QString& path, time_t access, time_t modification)
{
    const utimbuf times{access, modification};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The cases fill these fields by position, so their order must stay as it is; an empty {} means an
// unflagged, unstarred, untagged photo on a local volume.
struct PhotoSetup {
    bool flagged = false;
    quint64 star = 0;
    bool tagged = false;
    int volume = 0; // 0 local, 1 network, 2 removable: the photo's root folder
};

} // namespace

TEST_F(ModelFixture, AutoMarkRulesOverPairs)
{
    const QVDuplicateAutoMarkRules rules;
    ASSERT_EQ(rules.rulesArray().size(), 8);
    // The list gives the order in which volumes lose their photo: local (0) is marked before
    // removable (2), and removable before network (1). The volume cases below follow from it.
    EXPECT_EQ(rules.rulesArray().at(3).toMap().value("RuleParam").toList(), (QVariantList{0, 2, 1}));
    const qint64 tag = db->insertTag("kept");
    // The second alias argument is the volume kind, matching the numbers of PhotoSetup::volume.
    const qint64 networkFolder =
        db->insertFolderWithAliasId(db->insertFolderAliasWithData("n", 1, "/net", 0), QString());
    const qint64 removableFolder =
        db->insertFolderWithAliasId(db->insertFolderAliasWithData("r", 2, "/media/usb", 0), QString());
    const qint64 otherLocalFolder = addFolder("other");
    // sameFolder matters just for a local photo b, which otherwise goes to the second local
    // folder. The letter in marked names the photo to be returned.
    struct Case {
        const char* name;
        PhotoSetup a, b;
        bool sameFolder;
        char marked;
    };
    // The case "flag decides before the volume" sets two rules against each other: by volume the
    // local A would be marked, but A is flagged and B is not, so B is.
    const QList<Case> cases{
        {"unflagged marked", {true}, {false}, true, 'B'},
        {"unflagged marked, either side", {false}, {true}, true, 'A'},
        {"fewer stars marked", {false, 3}, {false, 1}, true, 'B'},
        {"untagged marked", {false, 0, false}, {false, 0, true}, true, 'A'},
        {"local before network", {false, 0, false, 0}, {false, 0, false, 1}, false, 'A'},
        {"network after local", {false, 0, false, 1}, {false, 0, false, 0}, false, 'B'},
        {"removable before network", {false, 0, false, 2}, {false, 0, false, 1}, false, 'A'},
        {"local before removable", {false, 0, false, 2}, {false, 0, false, 0}, false, 'B'},
        {"flag decides before the volume", {true, 0, false, 0}, {false, 0, false, 1}, false, 'B'},
        {"two local folders: nothing decides, the second is marked", {}, {}, false, 'B'},
        {"one folder: nothing decides, the second is marked", {}, {}, true, 'B'},
    };
    // The counter runs on over all cases, so the 22 photos get distinct names p1.jpg to p22.jpg
    // even in the same folder. No files are written for them, which leaves the date rules nothing
    // to compare.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](const PhotoSetup& s, bool first) {
            qint64 folder = rootFolderId;
            if (s.volume == 1)
                folder = networkFolder;
            else if (s.volume == 2)
                folder = removableFolder;
            else if (!first && !c.sameFolder)
                folder = otherLocalFolder;
            const auto photo = addPhoto(folder, QString("p%1.jpg").arg(++n));
            photo->setFlagged(s.flagged);
            photo->setStar(s.star);
            // The tag is stored in the database under the photo's id, so the photo has to be added
            // first.
            if (s.tagged)
                db->updateImageFileWithIdTag(photo->fileId(), QString::number(tag));
            return photo;
        };
        const auto a = make(c.a, true);
        const auto b = make(c.b, false);
        // A new map for each pair, because the rules remember the kept photo's path in it and
        // would carry it into the next case.
        QVariantMap option;
        EXPECT_EQ(rules.autoMarkImageFileItem(a, b, db.get(), &option), c.marked == 'A' ? a : b);
    }
}

TEST_F(ModelFixture, AutoMarkDateRulesCompareFileDates)
{
    const auto a = addPhoto(rootFolderId, "a.jpg");
    const auto b = addPhoto(rootFolderId, "b.jpg");
    // This photo has a database row but no file on disk, so no dates can be read for it.
    const auto missing = addPhoto(rootFolderId, "missing.jpg");
    const QString aPath = writeFile("a.jpg", "a");
    const QString bPath = writeFile("b.jpg", "b");
    setTimes(aPath, 5000, 1000); // accessed later, modified earlier
    setTimes(bPath, 4000, 2000);
    using R = QVDuplicateAutoMarkRules;
    // Applies one rule alone. A result of -1 means that x has the earlier date, 1 that it has the
    // later one, and 0 that the rule does not decide.
    auto compare = [&](qint32 rule, const QVImageFileItem::Ptr& x, const QVImageFileItem::Ptr& y,
                       QVariantMap* option = nullptr) {
        return R::compareImageFileItem(*x, *y, db.get(), rule, false, option);
    };
    EXPECT_EQ(compare(R::DateAdded, a, b), 0); // not kept on Linux
    EXPECT_EQ(compare(R::ModificationDate, a, b), -1);
    EXPECT_EQ(compare(R::ModificationDate, b, a), 1);
    EXPECT_EQ(compare(R::AccessDate, a, b), 1);
    EXPECT_EQ(compare(R::ModificationDate, a, a), 0);
    // A date missing on either side leaves the pair undecided; it does not count as the oldest.
    EXPECT_EQ(compare(R::ModificationDate, a, missing), 0);
    EXPECT_EQ(compare(R::CreationDate, missing, b), 0);
    // Birth times depend on the file system, so the expected order is worked out from what it
    // reports, and is 0 when either time is absent.
    const auto aBirth = platform::FileAttributes::of(aPath)->creationDate;
    const auto bBirth = platform::FileAttributes::of(bPath)->creationDate;
    const int created = aBirth && bBirth ? (*aBirth < *bBirth ? -1 : (*aBirth > *bBirth ? 1 : 0)) : 0;
    EXPECT_EQ(compare(R::CreationDate, a, b), created);

    // A decision that keeps B remembers B's path for the next pair ...
    QVariantMap option;
    EXPECT_EQ(compare(R::ModificationDate, a, b, &option), -1);
    EXPECT_EQ(option.value("PathURL1").toString(), bPath);
    // ... used only while B is the kept photo: another photo's own dates count.
    EXPECT_EQ(compare(R::ModificationDate, a, b, &option), -1);
    const auto c = addPhoto(rootFolderId, "c.jpg");
    setTimes(writeFile("c.jpg", "c"), 3000, 3000);
    // b (2000) loses to c (3000), so the remembered path moves on from b to c.
    EXPECT_EQ(compare(R::ModificationDate, b, c, &option), -1);
    EXPECT_EQ(option.value("PathURL1").toString(), rootPath() + "/c.jpg");
    // Here the remembered c is again the kept photo, and a (1000) is earlier than c (3000).
    EXPECT_EQ(compare(R::ModificationDate, a, c, &option), -1);

    // Without birth times the modification date decides a pair of equals:
    // the earlier modified photo is marked.
    if (created == 0) {
        // An empty map keeps the path remembered above out of this decision: a, modified at 1000
        // against 2000 for b, is marked.
        QVariantMap walk;
        EXPECT_EQ(QVDuplicateAutoMarkRules().autoMarkImageFileItem(b, a, db.get(), &walk), a);
    }
    // A rule number that is not known decides nothing.
    EXPECT_EQ(compare(99, a, b), 0);
}
