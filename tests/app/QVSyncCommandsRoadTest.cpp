// The synchronisations of ratings and keywords with the image files and
// with the file manager's tags, on the started program with the real scan
// passes, the real readers and the real ExifTool, on files in a temporary
// folder (which must keep user extended attributes; the tests say so and
// skip where it does not).
#include "QVMetadataEditRoadTestSupport.h"

#include "controls/QVProgressBar.h"
#include "controls/QVSheet.h"
#include "mainwindow/QVSyncCommands.h"
#include "mainwindow/QVSyncIPTCWindowController.h"
#include "platform/FileAttributes.h"
#include "platform/FileTags.h"
#include "platform/Null.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <sys/xattr.h>

namespace {

using larkspin::test::AlertAnswerer;
using larkspin::test::ImmutableFile;
using larkspin::test::ProgressSheetWatcher;
using larkspin::test::waitUntil;

// Hands every event of one type that any object of the program receives
// to a callback, while it lives.
class EventWatcher : public QObject {
public:
    EventWatcher(QEvent::Type type, std::function<void(QObject* object)> seen)
        : m_type(type), m_seen(std::move(seen))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen(object);
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void(QObject* object)> m_seen;
};

class SyncCommandsRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        platform::UserDefaults::remove(QStringLiteral("syncIPTCTypes"));
    }
    void TearDown() override
    {
        platform::UserDefaults::remove(QStringLiteral("syncIPTCTypes"));
        MetadataEditRoadFixture::TearDown();
    }

    // Whether the photos' folder keeps user attributes (the tests skip where not).
    bool keepsUserAttributes(const QString& name = QStringLiteral("one.jpg")) const
    {
        const QByteArray probe = QFile::encodeName(file(name));
        if (::setxattr(probe.constData(), "user.larkspin-probe", "1", 1, 0) != 0)
            return false;
        ::removexattr(probe.constData(), "user.larkspin-probe");
        return true;
    }
    // The tags attribute as another program sees it; none when absent.
    static std::optional<QString> getfattr(const QString& path)
    {
        QProcess process;
        process.start(QStringLiteral("getfattr"), {QStringLiteral("--only-values"), QStringLiteral("-n"),
                                                   QString::fromLatin1(platform::FileTags::attributeName), path});
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    static bool setfattr(const QString& path, const QString& value)
    {
        QProcess process;
        process.start(QStringLiteral("setfattr"), {QStringLiteral("-n"),
                                                   QString::fromLatin1(platform::FileTags::attributeName),
                                                   QStringLiteral("-v"), value, path});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // The catalogue's keywords of a photo, in the order of its ids.
    QStringList keywords(const QString& name) const
    {
        const QVImageFileItem::Ptr item = photo(name);
        return item ? QVSyncCommands::tagNamesOfFile(db(), item->fileId()) : QStringList();
    }
    QStringList fileKeywords(const QString& name) const
    {
        const QVariant value = fileValue(file(name), "-Keywords");
        return value.metaType().id() == QMetaType::QVariantList ? value.toStringList()
                                                                : (value.isValid() ? QStringList{value.toString()}
                                                                                   : QStringList());
    }
    qint64 modificationTimeNs(const QString& name) const
    {
        const auto attributes = platform::FileAttributes::of(file(name));
        return attributes ? attributes->modificationTimeNs : -1;
    }
    // Ratings and keywords set in the catalogue alone.
    void setInCatalogue(const QStringList& names, qint64 stars, const QStringList& tags) const
    {
        const bool wasOff = delegate->dontAutoSyncIPTC();
        delegate->setDontAutoSyncIPTC(true);
        select(names);
        controller()->ratingWithStar(stars);
        controller()->tagChanged(tags);
        delegate->setDontAutoSyncIPTC(wasOff);
    }
    // The options sheet shown by the last menu command.
    QDialog* optionsSheet() const
    {
        return qobject_cast<QDialog*>(QVSheet::currentSheet(controller()->window()));
    }
    template <typename Button>
    Button* sheetChild(const char* name) const
    {
        QDialog* sheet = optionsSheet();
        return sheet ? sheet->findChild<Button*>(QLatin1String(name)) : nullptr;
    }
};

TEST_F(SyncCommandsRoadTest, TheOptionsSheetKeepsItsChoiceAndRunsOnlyOnOK)
{
    startWithPhotos({"one.jpg"});
    setInCatalogue({"one.jpg"}, 4, {QStringLiteral("sea")});
    const qint64 before = modificationTimeNs(QStringLiteral("one.jpg"));

    // Absent setting: both boxes on and OK enabled. Unchecking both stores 0
    // and disables OK; Cancel runs nothing.
    trigger(20);
    ASSERT_TRUE(optionsSheet());
    auto* rating = sheetChild<QCheckBox>("ratingBtn");
    auto* tags = sheetChild<QCheckBox>("tagsBtn");
    auto* ok = sheetChild<QPushButton>("okBtn");
    ASSERT_TRUE(rating && tags && ok);
    EXPECT_TRUE(rating->isChecked());
    EXPECT_TRUE(tags->isChecked());
    EXPECT_TRUE(ok->isEnabled());
    rating->click();
    tags->click();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(platform::UserDefaults::integerValue(QStringLiteral("syncIPTCTypes"), -1), 0);
    sheetChild<QPushButton>("cancelBtn")->click();
    EXPECT_EQ(optionsSheet(), nullptr);
    EXPECT_EQ(modificationTimeNs(QStringLiteral("one.jpg")), before);

    // The next opening shows the stored choice; the rating alone is written.
    trigger(20);
    ASSERT_TRUE(optionsSheet());
    EXPECT_FALSE(sheetChild<QCheckBox>("ratingBtn")->isChecked());
    EXPECT_FALSE(sheetChild<QCheckBox>("tagsBtn")->isChecked());
    EXPECT_FALSE(sheetChild<QPushButton>("okBtn")->isEnabled());
    sheetChild<QCheckBox>("ratingBtn")->click();
    EXPECT_EQ(platform::UserDefaults::integerValue(QStringLiteral("syncIPTCTypes"), -1), 1);
    sheetChild<QPushButton>("okBtn")->click();
    EXPECT_EQ(optionsSheet(), nullptr);
    EXPECT_EQ(fileValue(file("one.jpg"), "-Rating").toInt(), 4);
    EXPECT_TRUE(fileKeywords(QStringLiteral("one.jpg")).isEmpty());
    EXPECT_FALSE(delegate->scanOperationQueue()->isSuspended());
    EXPECT_FALSE(delegate->buildThumbOperationQueue()->isSuspended());
}

TEST_F(SyncCommandsRoadTest, SyncToIPTCWritesRatingAndSortedKeywordsAndRecordsWhatChanged)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg"});
    if (!keepsUserAttributes())
        GTEST_SKIP() << "the test folder keeps no user extended attributes";
    setInCatalogue({"one.jpg", "two.jpg"}, 3, {QStringLiteral("sea"), QStringLiteral("Beach"), QStringLiteral("dune")});
    ASSERT_TRUE(setfattr(file("one.jpg"), QStringLiteral("holiday,Crème")));
    // two.jpg has no rating and no keywords after this.
    setInCatalogue({"two.jpg"}, 0, {});
    ASSERT_TRUE(exifTool(file("two.jpg"), {QStringLiteral("-Rating=2"), QStringLiteral("-Keywords=old")}));
    // Until the next scan the catalogue does not know of that write.
    select({"one.jpg", "two.jpg"});

    controller()->doSyncToIPTC(QVSyncTypeRating | QVSyncTypeTags);

    EXPECT_EQ(fileValue(file("one.jpg"), "-Rating").toInt(), 3);
    EXPECT_EQ(fileKeywords(QStringLiteral("one.jpg")), QStringList({"Beach", "dune", "sea"}));
    EXPECT_EQ(iptc("one.jpg", "StarRating").toInt(), 3);
    EXPECT_EQ(iptc("one.jpg", "Keywords").toString(), "Beach,dune,sea");
    // A rating of 0 is written as 0, no keywords clear them.
    const QVariant zero = fileValue(file("two.jpg"), "-Rating");
    EXPECT_TRUE(zero.isValid());
    EXPECT_EQ(zero.toInt(), 0);
    EXPECT_TRUE(fileKeywords(QStringLiteral("two.jpg")).isEmpty());
    EXPECT_TRUE(platform::isAbsent(iptc("two.jpg", "Keywords")));
    // The catalogue follows the rewritten files; the one not selected is untouched.
    const auto attributes = platform::FileAttributes::of(file("one.jpg"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(column("one.jpg", "ModificationDate").toDouble(), attributes->modificationDate);
    EXPECT_EQ(column("one.jpg", "FileSize").toLongLong(), attributes->size);
    EXPECT_FALSE(fileValue(file("three.jpg"), "-Rating").isValid());
    // The file manager's tags survive the tool's rewrite of the file.
    EXPECT_EQ(getfattr(file("one.jpg")), QStringLiteral("holiday,Crème"));
    EXPECT_EQ(*platform::FileTags::tagNames(file("one.jpg")).names, QStringList({"holiday", "Crème"}));
}

TEST_F(SyncCommandsRoadTest, SyncToIPTCReportsFilesThatDidNotChangeAndACatalogueThatCannotBeWritten)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg"});
    setInCatalogue({"one.jpg", "two.jpg", "three.jpg"}, 5, {});
    ImmutableFile locked(file("one.jpg"));
    if (!locked.isSet())
        GTEST_SKIP() << "the file system does not take the immutable attribute here";
    AlertAnswerer alerts;
    select({"one.jpg", "two.jpg"});
    controller()->doSyncToIPTC(QVSyncTypeRating);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts.first(), QStringLiteral("“%1” could not be synchronised.").arg(file("one.jpg")));
    EXPECT_TRUE(platform::isAbsent(iptc("one.jpg", "StarRating")));
    EXPECT_EQ(iptc("two.jpg", "StarRating").toInt(), 5);

    // A catalogue that cannot begin its transaction fails every photo; the
    // files were rewritten, and the alert says so.
    const double date = column("three.jpg", "ModificationDate").toDouble();
    select({"two.jpg", "three.jpg"});
    ASSERT_TRUE(db().beginTransaction());
    controller()->doSyncToIPTC(QVSyncTypeRating);
    db().rollback();
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts.last(),
              "2 photos were written, but the catalogue could not record the change: the catalogue refused the "
              "change.");
    EXPECT_EQ(fileValue(file("three.jpg"), "-Rating").toInt(), 5);
    EXPECT_EQ(column("three.jpg", "ModificationDate").toDouble(), date);
}

TEST_F(SyncCommandsRoadTest, SyncFromIPTCClampsRatingsMatchesKeywordsAndKeepsUnreadFiles)
{
    // The broken file would otherwise be rescanned and dropped before the sync reads it.
    ignoreDiskEvents = true;
    QVAppDelegate& d = startWithPhotos({"seven.jpg", "minus.jpg", "bare.jpg", "broken.jpg"}, {12});
    setInCatalogue({"seven.jpg", "minus.jpg", "bare.jpg", "broken.jpg"}, 2, {QStringLiteral("beach"),
                                                                            QStringLiteral("kept")});
    const qint64 beach = db().findTagIdByTag(QStringLiteral("beach"));
    ASSERT_GT(beach, 0);
    // The regroup of that rating has been shown.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QVGroupItem::List leaves = browser()->leafGroupItemArray();
            return idle() && leaves.size() == 1 && leaves.first()->data()->value().toInt() == 2;
        },
        10000));
    ASSERT_TRUE(exifTool(file("seven.jpg"), {QStringLiteral("-XMP-xmp:Rating=7"), QStringLiteral("-Keywords=Zebra"),
                                             QStringLiteral("-Keywords=BEACH"), QStringLiteral("-Keywords=x,y")}));
    ASSERT_TRUE(exifTool(file("minus.jpg"), {QStringLiteral("-XMP-xmp:Rating=-1")}));
    // A file no reader opens any more keeps what the catalogue knows.
    {
        QFile broken(file("broken.jpg"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("no longer an image");
    }
    select({"seven.jpg", "minus.jpg", "bare.jpg", "broken.jpg"});

    // Tags only: ratings stay, in the catalogue and in memory.
    controller()->doSyncFromIPTC(QVSyncTypeTags);
    EXPECT_EQ(photo("seven.jpg")->star(), 2u);
    // The file's order; a keyword differing in case takes the known id, one
    // holding a comma becomes two.
    EXPECT_EQ(keywords(QStringLiteral("seven.jpg")), QStringList({"Zebra", "beach", "x", "y"}));
    EXPECT_TRUE(column("seven.jpg", "Tag").toString().split(',').contains(QString::number(beach)));
    // A file read without keywords has none; one not read keeps its own.
    EXPECT_TRUE(platform::isAbsent(column("bare.jpg", "Tag")));
    EXPECT_EQ(keywords(QStringLiteral("broken.jpg")), QStringList({"beach", "kept"}));

    // Rating only: 7 gives 5, -1 and none give 0; grouping by rating regroups.
    controller()->doSyncFromIPTC(QVSyncTypeRating);
    EXPECT_EQ(column("seven.jpg", "FileStars").toInt(), 5);
    EXPECT_EQ(photo("seven.jpg")->star(), 5u);
    EXPECT_EQ(column("minus.jpg", "FileStars").toInt(), 0);
    EXPECT_EQ(column("bare.jpg", "FileStars").toInt(), 0);
    EXPECT_EQ(column("broken.jpg", "FileStars").toInt(), 2);
    EXPECT_EQ(photo("broken.jpg")->star(), 2u);
    EXPECT_EQ(keywords(QStringLiteral("seven.jpg")), QStringList({"Zebra", "beach", "x", "y"}));
    ASSERT_TRUE(waitUntil([&] { return idle() && shownGroups().size() == 3; }, 10000));
    EXPECT_TRUE(shownGroups().contains(QStringList({"seven.jpg"})));
    EXPECT_TRUE(shownGroups().contains(QStringList({"broken.jpg"})));

    // A catalogue that cannot be written leaves the photo items alone too.
    ASSERT_TRUE(exifTool(file("minus.jpg"), {QStringLiteral("-XMP-xmp:Rating=4")}));
    AlertAnswerer alerts;
    select({"minus.jpg"});
    ASSERT_TRUE(db().beginTransaction());
    controller()->doSyncFromIPTC(QVSyncTypeRating);
    db().rollback();
    EXPECT_EQ(photo("minus.jpg")->star(), 0u);
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_FALSE(d.scanOperationQueue()->isSuspended());
}

TEST_F(SyncCommandsRoadTest, TenReadsShowTheProgressSheetToTheEnd)
{
    startWithSelectedPhotos(10);
    ProgressSheetWatcher watch;
    controller()->doSyncFromIPTC(QVSyncTypeRating | QVSyncTypeTags);
    ASSERT_FALSE(watch.lines.isEmpty());
    EXPECT_EQ(watch.lines.first(), "Synchronising 0 of 10");
    EXPECT_EQ(watch.lines.last(), "Synchronising 10 of 10");
    EXPECT_DOUBLE_EQ(watch.lastBar, 1.0);
    EXPECT_EQ(QVSheet::currentSheet(controller()->window()), nullptr);
}

TEST_F(SyncCommandsRoadTest, KeywordsToFileTagsAndBackRoundTrip)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg", "four.jpg"});
    if (!keepsUserAttributes())
        GTEST_SKIP() << "the test folder keeps no user extended attributes";
    QVAppDelegate& d = *delegate;
    d.setDontAutoSyncIPTC(true);
    setInCatalogue({"one.jpg"}, 0, {QStringLiteral("Zürich"), QStringLiteral("été"), QStringLiteral("Alpha")});
    ASSERT_TRUE(setfattr(file("two.jpg"), QStringLiteral("stale")));

    // The keywords in the order of their ids, unsorted; none removes the tags.
    select({"one.jpg", "two.jpg"});
    trigger(22);
    EXPECT_EQ(getfattr(file("one.jpg")), QStringLiteral("Zürich,été,Alpha"));
    EXPECT_FALSE(getfattr(file("two.jpg")).has_value());
    const qint64 unchanged = modificationTimeNs(QStringLiteral("one.jpg"));

    // Back: the catalogue's keywords follow the tags, one set by another
    // program among them; a file whose tags cannot be read keeps its keywords.
    setInCatalogue({"one.jpg"}, 0, {});
    setInCatalogue({"four.jpg"}, 0, {QStringLiteral("mine")});
    ASSERT_TRUE(setfattr(file("three.jpg"), QStringLiteral("zürich, ÉTÉ,new")));
    ASSERT_TRUE(setfattr(file("four.jpg"), QStringLiteral("unseen")));
    ASSERT_TRUE(QFile::setPermissions(file("four.jpg"), {}));
    select({"one.jpg", "three.jpg", "four.jpg"});
    {
        const larkspin::test::WithoutFileAccessOverride asUser;
        trigger(23);
    }
    QFile::setPermissions(file("four.jpg"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(keywords(QStringLiteral("one.jpg")), QStringList({"Zürich", "été", "Alpha"}));
    // Known names match ignoring (ASCII) case; the others are new keywords.
    EXPECT_EQ(keywords(QStringLiteral("three.jpg")), QStringList({"Zürich", "ÉTÉ", "new"}));
    EXPECT_EQ(keywords(QStringLiteral("four.jpg")), QStringList({"mine"}));
    // Only the catalogue changed.
    EXPECT_EQ(modificationTimeNs(QStringLiteral("one.jpg")), unchanged);
    EXPECT_TRUE(fileKeywords(QStringLiteral("one.jpg")).isEmpty());
    EXPECT_FALSE(d.scanOperationQueue()->isSuspended());
}

TEST_F(SyncCommandsRoadTest, FileTagsIntoTheFilesFailUnwritableTypesAndKeepTheTags)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    if (!keepsUserAttributes())
        GTEST_SKIP() << "the test folder keeps no user extended attributes";
    // A type the readers catalogue and the tool cannot write.
    QImage bitmap(16, 16, QImage::Format_RGB32);
    bitmap.fill(Qt::blue);
    ASSERT_TRUE(bitmap.save(file("three.bmp"), "BMP"));
    delegate->scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 3; }, 30000));
    setInCatalogue({"three.bmp"}, 0, {QStringLiteral("before")});
    ASSERT_TRUE(setfattr(file("one.jpg"), QStringLiteral("red,Crème brûlée")));
    ASSERT_TRUE(setfattr(file("three.bmp"), QStringLiteral("blue")));
    AlertAnswerer alerts;
    select({"one.jpg", "two.jpg", "three.bmp"});

    trigger(23);

    EXPECT_EQ(keywords(QStringLiteral("one.jpg")), QStringList({"red", "Crème brûlée"}));
    EXPECT_EQ(fileKeywords(QStringLiteral("one.jpg")), QStringList({"red", "Crème brûlée"}));
    EXPECT_EQ(iptc("one.jpg", "Keywords").toString(), "red,Crème brûlée");
    EXPECT_EQ(getfattr(file("one.jpg")), QStringLiteral("red,Crème brûlée"));
    const auto attributes = platform::FileAttributes::of(file("one.jpg"));
    EXPECT_EQ(column("one.jpg", "ModificationDate").toDouble(), attributes->modificationDate);
    // No tags: no keywords, in the file too.
    EXPECT_TRUE(keywords(QStringLiteral("two.jpg")).isEmpty());
    EXPECT_TRUE(fileKeywords(QStringLiteral("two.jpg")).isEmpty());
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts.first(), QStringLiteral("“%1” could not be synchronised.").arg(file("three.bmp")));
    EXPECT_EQ(keywords(QStringLiteral("three.bmp")), QStringList({"before"}));

    // When the new keyword rows cannot be committed no file is written.
    ASSERT_TRUE(setfattr(file("two.jpg"), QStringLiteral("green")));
    const qint64 before = modificationTimeNs(QStringLiteral("two.jpg"));
    select({"two.jpg"});
    ASSERT_TRUE(db().beginTransaction());
    trigger(23);
    db().rollback();
    EXPECT_EQ(modificationTimeNs(QStringLiteral("two.jpg")), before);
    EXPECT_EQ(db().findTagIdByTag(QStringLiteral("green")), 0);
    ASSERT_EQ(alerts.texts.size(), 2);
}

TEST_F(SyncCommandsRoadTest, CancelWhileFileTagsAreReadChangesNothing)
{
    const QStringList names = startWithSelectedPhotos(50);
    if (!keepsUserAttributes(names.first()))
        GTEST_SKIP() << "the test folder keeps no user extended attributes";
    QHash<QString, qint64> times;
    for (const QString& name : names) {
        ASSERT_EQ(platform::FileTags::setTagNames(file(name), {QStringLiteral("new")}), 0);
        times.insert(name, modificationTimeNs(name));
    }
    AlertAnswerer alerts;
    // In the catalogue only, and also into the files.
    for (const bool catalogueOnly : {true, false}) {
        SCOPED_TRACE(catalogueOnly ? "catalogue only" : "into the files");
        delegate->setDontAutoSyncIPTC(catalogueOnly);
        // Cancel is clicked as soon as the sheet is up: the click is handled
        // in the turn after the first file's tags were read.
        bool shown = false;
        EventWatcher watch(QEvent::Show, [&](QObject* object) {
            auto* sheet = qobject_cast<QWidget*>(object);
            auto* cancel = sheet && sheet->findChild<QLabel*>(QStringLiteral("progressLabel"))
                ? sheet->findChild<QAbstractButton*>(QStringLiteral("cancelBtn"))
                : nullptr;
            if (!cancel || shown)
                return;
            shown = true;
            QMetaObject::invokeMethod(cancel, &QAbstractButton::click, Qt::QueuedConnection);
        });
        select(names);
        trigger(23);
        ASSERT_TRUE(shown);
        for (const QString& name : names) {
            EXPECT_TRUE(keywords(name).isEmpty()) << name.toStdString();
            EXPECT_EQ(modificationTimeNs(name), times.value(name)) << name.toStdString();
        }
        EXPECT_EQ(db().findTagIdByTag(QStringLiteral("new")), 0);
        EXPECT_TRUE(alerts.texts.isEmpty());
        EXPECT_EQ(QVSheet::currentSheet(controller()->window()), nullptr);
        EXPECT_FALSE(delegate->scanOperationQueue()->isSuspended());
    }
}

} // namespace
