// A catalogue that cannot be used, on the started program: a "files.db"
// that is damaged, not a database or of another shape is told in an alert,
// kept aside byte for byte as it was with its write-ahead log, and a new
// catalogue, given the root folders and the photos' marks that could still
// be read from the old one, is filled by the scan; an empty one is a new
// catalogue; a damaged thumbnail store is silently built anew; something
// that is not a file where the catalogue or its records are is told as
// what it is and left alone, and never holds up the start.
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVLeftMarks.h"
#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using larkspin::test::fileBytes;
using larkspin::test::randomBytes;
using larkspin::test::waitUntil;
using larkspin::test::writeBytes;

constexpr int kPhotos = 600;

enum class Roots { Kept, Lost };

struct DamageCase {
    const char* name;
    const char* file;
    std::function<void(const QString& path)> damage;
    const char* reason; // a part of the alert's reason; null: no alert
    Roots roots;
    const char* logged = nullptr; // a line the log must hold
    const char* marks = nullptr;  // a part of the alert on the marks
};

// Runs the statements on the catalogue at `path`.
void execute(const QString& path, const QStringList& statements)
{
    QVDatabase db(path);
    ASSERT_TRUE(db.open());
    for (const QString& statement : statements)
        ASSERT_TRUE(db.executeUpdate(statement)) << statement.toStdString();
}

std::function<void(const QString& path)> randomBytesInTheMiddle(quint32 seed)
{
    return [seed](const QString& path) { ASSERT_TRUE(larkspin::test::writeRandomBytesInTheMiddle(path, seed)); };
}

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedCatalogueRoadTest : public larkspin::test::MetadataEditRoadFixture,
                                 public ::testing::WithParamInterface<DamageCase> {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        adjustServices = [this](QVAppDelegateServices& services) {
            services.showAlert = [this](QVAppDelegate&, const QString& message, const QString& text) {
                alerts << message;
                alertTexts << text;
            };
        };
    }
    // Starts the program again over vol/A and scans it.
    void restart()
    {
        startAgain();
        scanAgain();
    }
    void scanAgain()
    {
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        delegate->scan(false);
    }
    qint64 rows(const char* table, QVDatabase& db) const
    {
        QVDatabaseResultSet result = db.executeQuery(QStringLiteral("select count(*) from %1").arg(table));
        return result.next() ? result.value(0).toLongLong() : -1;
    }
    QString catalogueFolder() const { return QFileInfo(QVDatabase::databasePathWithFileName("files.db")).path(); }
    QStringList keptCopies() const
    {
        return QDir(catalogueFolder()).entryList({QStringLiteral("*.broken-*")}, QDir::Files, QDir::Name);
    }
    QStringList alerts;
    QStringList alertTexts;
};

TEST_P(DamagedCatalogueRoadTest, IsToldKeptAsideAndTheScanFillsANewOne)
{
    const DamageCase& c = GetParam();
    QStringList names;
    // Enough photos that the middle of the catalogue holds their rows, past
    // the pages of its schema.
    for (int i = 0; i < kPhotos; ++i)
        names << QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    startWithPhotos(names);
    ASSERT_TRUE(waitUntil([&] { return rows("Thumbnail", *delegate->mainThumbDb()) == kPhotos; }, 30000));
    delegate.reset();
    // The damage comes after the quit, past the tick of the file system's
    // clock: a file changed within it would look as the quit left it.
    QThread::msleep(20);

    const QString damaged = QVDatabase::databasePathWithFileName(QString::fromLatin1(c.file));
    c.damage(damaged);
    const QByteArray damagedBytes = fileBytes(damaged);
    ASSERT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
    larkspin::test::LogCapture log;
    restart();

    const bool told = c.reason != nullptr;
    ASSERT_EQ(alerts.size(), told ? 1 : 0) << alertTexts.join('\n').toStdString();
    const QString kept = QFileInfo(damaged).fileName() + QStringLiteral(".broken-")
        + QDate::currentDate().toString(Qt::ISODate);
    if (told) {
        EXPECT_EQ(alerts.first(), platform::localized("CatalogueSetAside"));
        const QString& text = alertTexts.first();
        for (const QString& part :
             {QStringLiteral("“%1” can’t be used: ").arg(damaged), QString::fromUtf8(c.reason),
              QStringLiteral("moved to “%1” beside it").arg(kept), QString::fromUtf8(c.marks ? c.marks : ""),
              platform::localized(c.roots == Roots::Kept ? "CatalogueSetAsideRootsKept"
                                                         : "CatalogueSetAsideRootsLost")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
        // The old file is beside the new one, as it was.
        EXPECT_EQ(keptCopies(), QStringList{kept});
        EXPECT_EQ(fileBytes(QFileInfo(damaged).dir().filePath(kept)), damagedBytes);
    } else {
        EXPECT_TRUE(keptCopies().isEmpty()) << keptCopies().join(' ').toStdString();
    }

    if (c.roots == Roots::Lost) {
        // The folder added again: the new catalogue takes it.
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 30000));
        EXPECT_TRUE(listedPhotos().isEmpty());
        delegate.reset();
        addStoredRoot(QStringLiteral("vol/A"));
        alerts.clear();
        alertTexts.clear();
        restart();
        EXPECT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
    }
    // The photos come back, catalogued and with their thumbnails.
    EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos() == names; }, 30000)) << listedPhotos().size();
    if (c.logged) {
        EXPECT_TRUE(waitUntil([&] { return log.lines(QString::fromUtf8(c.logged)).size() == 1; }, 30000))
            << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(rows("ImageFile", db()), kPhotos);
    EXPECT_TRUE(waitUntil([&] { return rows("Thumbnail", *delegate->mainThumbDb()) == kPhotos; }, 30000));
    EXPECT_TRUE(delegate->failedCatalogueFiles().isEmpty());
    // Whatever the case, the program worked on a file of its own.
    delegate.reset();
    EXPECT_NE(fileBytes(damaged), damagedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedCatalogueRoadTest,
    ::testing::Values(
        DamageCase{"RandomBytesInTheMiddle", "files.db", randomBytesInTheMiddle(60), "it is damaged", Roots::Kept},
        // The header whole, the schema's first page not: the roots are read
        // from the pages.
        DamageCase{"RandomBytesOverTheSchema", "files.db",
                   [](const QString& path) { ASSERT_TRUE(writeBytes(path, randomBytes(4096 - 100, 63), 100)); },
                   "it is damaged", Roots::Kept},
        DamageCase{"RandomBytesOnly", "files.db",
                   [](const QString& path) {
                       ASSERT_TRUE(writeBytes(path, randomBytes(QFileInfo(path).size(), 61)));
                   },
                   "it is not a database", Roots::Lost, nullptr, "were kept only in the old catalogue"},
        // Another program's photo table beside a version table.
        DamageCase{"ForeignTables", "files.db",
                   [](const QString& path) {
                       QFile::remove(path);
                       execute(path, {QStringLiteral("create table Version (Version TEXT)"),
                                      QStringLiteral("insert into Version values ('3')"),
                                      QStringLiteral("create table ImageFile (Id INTEGER PRIMARY KEY, Path TEXT, "
                                                     "Caption TEXT)")});
                   },
                   "its table “ImageFile” has columns that aren’t Larkspin’s", Roots::Lost, nullptr,
                   "were kept only in the old catalogue"},
        // What stands in for a table of ours, or would run on our writes,
        // makes the catalogue another program's as well.
        DamageCase{"AViewInPlaceOfATable", "files.db",
                   [](const QString& path) {
                       execute(path, {QStringLiteral("drop table ImageFile"),
                                      QStringLiteral("create view ImageFile as select * from Folder")});
                   },
                   "it holds a view “ImageFile” in place of Larkspin’s table", Roots::Kept},
        DamageCase{"ATriggerOnATable", "files.db",
                   [](const QString& path) {
                       execute(path, {QStringLiteral("create trigger wipe after insert on ImageFile begin delete "
                                                     "from ImageFile; end")});
                   },
                   "it holds a trigger “wipe” on Larkspin’s table “ImageFile”", Roots::Kept},
        DamageCase{"Empty", "files.db", [](const QString& path) { ASSERT_TRUE(writeBytes(path, {})); }, nullptr,
                   Roots::Lost},
        DamageCase{"ThumbnailsDamaged", "thumbnail.db", randomBytesInTheMiddle(62), nullptr, Roots::Kept,
                   "cannot be used (it is damaged"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The pages of "files.db" are walked at start only when it may have changed
// since a clean quit closed it. Damage that kept the file's size and time
// (as no write through the file system does) shows which look was taken.
using CatalogueCleanQuitRoadTest = DamagedCatalogueRoadTest;

TEST_F(CatalogueCleanQuitRoadTest, PagesAreWalkedUnlessTheFileIsAsAQuitClosedIt)
{
    for (const bool crashed : {false, true}) {
        SCOPED_TRACE(crashed ? "after a run without a clean quit" : "after a clean quit");
        QStringList names;
        for (int i = 0; i < kPhotos; ++i)
            names << QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        startWithPhotos(names);
        const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
        const QString record = QFileInfo(files).dir().filePath(QStringLiteral("closed-cleanly"));
        // Taken by the start: a crash from now on leaves none.
        EXPECT_FALSE(QFileInfo::exists(record));
        delegate.reset();
        ASSERT_TRUE(QFileInfo::exists(record));
        if (crashed) {
            ASSERT_TRUE(QFile::remove(record));
        }

        const QByteArray encoded = QFile::encodeName(files);
        struct stat closed {};
        ASSERT_EQ(::stat(encoded.constData(), &closed), 0);
        ASSERT_TRUE(larkspin::test::writeRandomBytesInTheMiddle(files, 65));
        const timespec times[2] = {closed.st_atim, closed.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), times, 0), 0);
        restart();
        EXPECT_EQ(alerts.size(), crashed ? 1 : 0) << alertTexts.join('\n').toStdString();
        delegate.reset();
        for (const QString& name : QDir(catalogueFolder()).entryList(QDir::Files))
            QFile::remove(QDir(catalogueFolder()).filePath(name));
        alerts.clear();
        alertTexts.clear();
    }
}

// The marks of a catalogue that had to be set aside: what can be read of it
// goes into the new one, to wait for each photo's file, and the first scan
// of its folder gives them back.
class DamagedCatalogueMarksRoadTest : public DamagedCatalogueRoadTest {
protected:
    static constexpr int kMarked = 300;
    // kMarked camera photos (with the EXIF rows a camera's photo has),
    // catalogued, flagged and turned, and the program quit.
    QStringList startMarkedLibrary()
    {
        QStringList names;
        for (int i = 0; i < kMarked; ++i)
            names << QStringLiteral("m%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        const larkspin::test::TestPhoto camera{"Maker", "Model", 1, "2021:06:07 08:09:10"};
        startWithPhotos(names, {5}, [&](const QString& file) { ASSERT_TRUE(camera.write(file, QSize(48, 32))); });
        delegate.reset();
        execute(files(), {QStringLiteral("update ImageFile set FileFlag = 1, RotateAngle = 90")});
        return names;
    }
    QString files() const { return QVDatabase::databasePathWithFileName(QStringLiteral("files.db")); }
    // A page of `table` of "files.db" (its `index`th leaf), and how many
    // rows it holds.
    std::pair<qint64, qint64> leafOf(const char* table, int index) const
    {
        QVDatabase db(files());
        EXPECT_TRUE(db.open());
        QVDatabaseResultSet rows = db.executeQuery(
            QStringLiteral("select pageno, ncell from dbstat where name = ? and pagetype = 'leaf' order by pageno"),
            {QString::fromLatin1(table)});
        for (int i = 0; rows.next(); ++i)
            if (i == index)
                return {rows.value(0).toLongLong(), rows.value(1).toLongLong()};
        ADD_FAILURE() << "no leaf " << index << " of " << table;
        return {0, 0};
    }
    void overwritePage(qint64 page) const
    {
        ASSERT_GT(page, 1);
        ASSERT_TRUE(writeBytes(files(), randomBytes(4096, quint32(page)), (page - 1) * 4096));
    }
    // The left marks waiting in the new catalogue: flagged and turned ones.
    qint64 waitingMarks() const
    {
        QVDatabaseResultSet rows = db().executeQuery(
            QStringLiteral("select count(*) from LeftMarks where FileFlag = 1 and RotateAngle = 90 and AliasId = "
                           "(select Id from FolderAlias) and ifnull(RelativePath, '') = '' and FileName like 'm%.jpg'"));
        return rows.next() ? rows.value(0).toLongLong() : -1;
    }
    // After the first scan: the photos whose marks came back.
    int photosShownMarked(const QStringList& names) const
    {
        int marked = 0;
        for (const QString& name : names)
            if (const auto shown = photo(name); shown && shown->flagged() && shown->rotateAngle() == 90)
                ++marked;
        return marked;
    }
    // The first scan gives the waiting marks to the photos' files: each
    // photo read back shows them, and no mark is left waiting.
    void expectShownWithTheirMarks(const QStringList& names, int read)
    {
        scanAgain();
        ASSERT_TRUE(waitUntil([&] { return idle() && listedPhotos() == names; }, 30000));
        EXPECT_TRUE(waitUntil([&] { return photosShownMarked(names) == read; }));
        EXPECT_EQ(photosShownMarked(names), read);
        EXPECT_EQ(QVLeftMarks::count(db()), 0);
    }
};

TEST_F(DamagedCatalogueMarksRoadTest, EveryPhotoKeepsItsFlagAndTurnPastADamagedExifPage)
{
    const QStringList names = startMarkedLibrary();
    overwritePage(leafOf("Exif", 1).first);
    startAgain();
    ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
    EXPECT_EQ(alerts.first(), platform::localized("CatalogueSetAside"));
    const QString told = platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKeptAll"), kMarked);
    EXPECT_TRUE(alertTexts.first().contains(told)) << alertTexts.first().toStdString();
    EXPECT_TRUE(alertTexts.first().contains(platform::localized("CatalogueSetAsideRootsKept")));
    EXPECT_EQ(waitingMarks(), kMarked);
    expectShownWithTheirMarks(names, kMarked);
}

TEST_F(DamagedCatalogueMarksRoadTest, PhotosWhoseRowsReadKeepTheirMarksAndTheAlertCountsBoth)
{
    const QStringList names = startMarkedLibrary();
    const auto [page, rowsLost] = leafOf("ImageFile", 2);
    ASSERT_GT(rowsLost, 0);
    overwritePage(page);
    startAgain();
    ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
    const QString& text = alertTexts.first();
    for (const QString& told :
         {platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKept"), kMarked - rowsLost),
          platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksLostMultiple"), rowsLost)})
        EXPECT_TRUE(text.contains(told)) << told.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(waitingMarks(), kMarked - rowsLost);
    expectShownWithTheirMarks(names, int(kMarked - rowsLost));
}

// A read-back longer than the start waits for goes on beside the window,
// its progress in the status bar; the roots come with the marks, its alert
// at its end, and the first scan gives every photo its marks.
TEST_F(DamagedCatalogueMarksRoadTest, AReadBackBesideTheWindowGivesEveryMarkAsItEnds)
{
    const QStringList names = startMarkedLibrary();
    overwritePage(leafOf("Exif", 1).first);
    qputenv("LARKSPIN_TEST_READBACK_WAIT_MS", "-1");
    startAgain();
    qunsetenv("LARKSPIN_TEST_READBACK_WAIT_MS");
    EXPECT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
    EXPECT_NE(controller()->window()->findChild<QWidget*>(QStringLiteral("StartWorkLabel")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 1; }, 30000));
    EXPECT_TRUE(alertTexts.first().contains(
        platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKeptAll"), kMarked)))
        << alertTexts.first().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return !controller()->window()->findChild<QWidget*>(QStringLiteral("StartWorkLabel")); }));
    EXPECT_EQ(waitingMarks(), kMarked);
    expectShownWithTheirMarks(names, kMarked);
}

// A read-back that goes on beside the window, the folder shown before
// named in the settings or at the start: once it ends, the program shows
// the folder, every photo in it with its marks, whether launching finished
// before or after it.
TEST_F(DamagedCatalogueMarksRoadTest, TheFolderOfTheStartIsShownAsAReadBackBesideTheWindowEnds)
{
    const QStringList names = startMarkedLibrary();
    overwritePage(leafOf("Exif", 1).first);
    const QByteArray damaged = fileBytes(files());
    const QString folder = path(QStringLiteral("vol/A"));
    struct Case {
        const char* name;
        std::function<void(QVAppDelegate&)> launch;
    };
    const QList<Case> cases{
        {"launched before it ends", [](QVAppDelegate& d) { d.applicationDidFinishLaunching(); }},
        {"launched after it ends",
         [this](QVAppDelegate& d) {
             ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 30000));
             d.applicationDidFinishLaunching();
         }},
        {"the folder named at the start",
         [&](QVAppDelegate& d) {
             d.application(nullptr, {folder});
             d.applicationDidFinishLaunching();
         }},
    };
    const QDir data = QFileInfo(files()).dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        for (const QString& name : data.entryList({QStringLiteral("files.db*"), QStringLiteral("read-back-owed")}))
            QFile::remove(data.filePath(name));
        ASSERT_TRUE(writeBytes(files(), damaged));
        platform::UserDefaults::setObject(QStringLiteral("LastSelectFolder"), QStringList{folder});
        alerts.clear();
        alertTexts.clear();
        // The program's own source list, which shows the folder.
        QVAppDelegateServices services = QVAppComposition::services();
        adjustServices(services);
        qputenv("LARKSPIN_TEST_READBACK_WAIT_MS", "-1");
        start(services);
        qunsetenv("LARKSPIN_TEST_READBACK_WAIT_MS");
        c.launch(*delegate);
        EXPECT_TRUE(waitUntil([&] { return !alerts.isEmpty() && idle() && photosShownMarked(names) == kMarked; },
                              30000))
            << listedPhotos().size() << " photos, " << photosShownMarked(names) << " marked";
        EXPECT_EQ(delegate->selectedFolderPathArray(), QStringList{folder});
    }
}

// The program killed once its read-back is given, before the alert is
// shown: the next start shows the alert, with its counts, and gives
// nothing twice; the one after says nothing.
TEST_F(DamagedCatalogueMarksRoadTest, AnAlertNotShownBeforeAKillIsShownByTheNextStart)
{
    const QStringList names = startMarkedLibrary();
    overwritePage(leafOf("Exif", 1).first);
    mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("LARKSPIN_TEST_KILL_AT"), QStringLiteral("given"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LARKSPIN_PROGRAM_BUILD_PATH), {});
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_EQ(program.exitStatus(), QProcess::CrashExit) << program.readAllStandardError().toStdString();

    startAgain();
    ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
    EXPECT_EQ(alerts.first(), platform::localized("CatalogueSetAside"));
    EXPECT_TRUE(alertTexts.first().contains(
        platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKeptAll"), kMarked)))
        << alertTexts.first().toStdString();
    EXPECT_EQ(waitingMarks(), kMarked);
    alerts.clear();
    alertTexts.clear();
    startAgain();
    EXPECT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
    expectShownWithTheirMarks(names, kMarked);
}

// A catalogue cut short lost rows, how many is not known: the alert says
// that some photos lost their marks, and every photo read gets its own.
TEST_F(DamagedCatalogueMarksRoadTest, ACatalogueCutShortIsToldToHaveLostSomeMarks)
{
    const QStringList names = startMarkedLibrary();
    const QByteArray whole = fileBytes(files());
    ASSERT_TRUE(writeBytes(files(), whole.left(whole.size() * 4 / 5 + 100)));
    startAgain();
    ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
    const QString& text = alertTexts.first();
    EXPECT_TRUE(text.contains(platform::localized("CatalogueSetAsideMarksLostSome"))) << text.toStdString();
    EXPECT_FALSE(text.contains(platform::localizedFormat(QStringLiteral("CatalogueSetAsideMarksKeptAll"), kMarked)))
        << text.toStdString();
    const qint64 read = waitingMarks();
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kMarked);
    expectShownWithTheirMarks(names, int(read));
}

// The copy kept aside is the file that was there, with its write-ahead log
// and shared memory, as a crash left them: checking it wrote nothing.
TEST_F(DamagedCatalogueRoadTest, TheKeptCopyIsTheDamagedFileAndItsLogByteForByte)
{
    QStringList names;
    for (int i = 0; i < kPhotos; ++i)
        names << QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    startWithPhotos(names);
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    // The files as they are while the program runs: as a crash leaves them.
    QList<QByteArray> crashed;
    for (const QString& suffix : suffixes)
        crashed << fileBytes(files + suffix);
    ASSERT_FALSE(crashed.at(1).isEmpty());
    delegate.reset();
    for (qsizetype i = 0; i < suffixes.size(); ++i)
        ASSERT_TRUE(writeBytes(files + suffixes.at(i), crashed.at(i)));
    QFile::remove(QFileInfo(files).dir().filePath(QStringLiteral("closed-cleanly")));
    ASSERT_TRUE(larkspin::test::writeRandomBytesInTheMiddle(files, 66));
    crashed[0] = fileBytes(files);

    restart();
    ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
    const QString kept = files + QStringLiteral(".broken-") + QDate::currentDate().toString(Qt::ISODate);
    for (qsizetype i = 0; i < suffixes.size(); ++i)
        EXPECT_EQ(fileBytes(kept + suffixes.at(i)), crashed.at(i)) << suffixes.at(i).toStdString();
    EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos() == names; }, 30000));
}

// A later version's catalogue is used as it is: its version row, and what
// it holds of its own, stay.
TEST_F(DamagedCatalogueRoadTest, ALaterVersionsCatalogueKeepsItsVersion)
{
    startWithPhotos({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    delegate.reset();
    const QString files = QVDatabase::databasePathWithFileName(QStringLiteral("files.db"));
    execute(files, {QStringLiteral("update Version set Version = '1.1.0'"),
                    QStringLiteral("alter table ImageFile add column Label TEXT"),
                    QStringLiteral("create table Albums (Name TEXT)")});
    restart();
    EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 2; }, 30000));
    EXPECT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
    delegate.reset();
    QVDatabase db(files);
    ASSERT_TRUE(db.open());
    QVDatabaseResultSet version = db.executeQuery(QStringLiteral("select Version from Version"));
    ASSERT_TRUE(version.next());
    EXPECT_EQ(version.value(0).toString(), QStringLiteral("1.1.0"));
    EXPECT_FALSE(version.next());
}

// Something that is not a file where the catalogue is: told as what it is
// (never as a full disk), left as it is, and never read, so that a named
// pipe cannot hold up the start.
TEST_F(DamagedCatalogueRoadTest, WhatIsNotAFileIsToldAsWhatItIsAndLeftAlone)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const QString& path)> make;
        const char* told;
    };
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    const QList<Case> cases{
        {"a folder", "files.db", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "is a folder"},
        {"a named pipe", "files.db", fifo, "is a named pipe"},
        {"a named pipe as the log", "files.db-wal", fifo, "is a named pipe"},
        {"a link to a folder", "files.db",
         [this](const QString& path) {
             mkdir(QStringLiteral("elsewhere"));
             ASSERT_TRUE(QFile::link(this->path(QStringLiteral("elsewhere")), path));
         },
         "is a link to a folder"},
        {"a named pipe for the thumbnails", "thumbnail.db", fifo, "is a named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString thing = QVDatabase::databasePathWithFileName(QString::fromLatin1(c.file));
        QFile::remove(thing);
        c.make(thing);
        const auto kind = platform::RegularFile::kindOf(thing);
        alerts.clear();
        alertTexts.clear();
        startAgain();
        ASSERT_EQ(alerts.size(), 1) << alertTexts.join('\n').toStdString();
        EXPECT_EQ(alerts.first(), platform::localized("CatalogueCantOpen"));
        const QString& text = alertTexts.first();
        EXPECT_TRUE(text.contains(QStringLiteral("“%1” %2, not a file").arg(thing, QString::fromLatin1(c.told))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("full"))) << text.toStdString();
        const QString file = QString::fromLatin1(c.file).section(QLatin1Char('-'), 0, 0);
        EXPECT_TRUE(delegate->failedCatalogueFiles().contains(file));
        delegate.reset();
        EXPECT_EQ(platform::RegularFile::kindOf(thing), kind);
        EXPECT_TRUE(keptCopies().isEmpty());
        QFile::remove(thing);
        QDir(thing).removeRecursively();
    }
}

// The record of the last clean quit is read and replaced only when it is a
// file: a named pipe, a link or a folder there is told once in the log and
// left as it is, and the pages are walked as after a crash.
TEST_F(DamagedCatalogueRoadTest, ACleanQuitRecordThatIsNotAFileIsLeftAlone)
{
    startWithPhotos({QStringLiteral("a.jpg")});
    delegate.reset();
    const QString record = QFileInfo(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")))
                               .dir()
                               .filePath(QStringLiteral("closed-cleanly"));
    const QString target = path(QStringLiteral("somebody's file"));
    ASSERT_TRUE(writeBytes(target, "not ours"));
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* logged;
    };
    const QList<Case> cases{
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0); },
         "is a named pipe, not a file"},
        {"a link", [&] { ASSERT_TRUE(QFile::link(target, record)); }, "is a symbolic link, not a file"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(record)); }, "is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        QDir(record).removeRecursively();
        c.make();
        const auto kind = platform::RegularFile::kindOf(record);
        larkspin::test::LogCapture log;
        restart();
        EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == 1; }, 30000));
        delegate.reset();
        EXPECT_EQ(log.lines(QStringLiteral("clean-quit record")).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.lines(QString::fromLatin1(c.logged)).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(platform::RegularFile::kindOf(record), kind);
        EXPECT_EQ(fileBytes(target), QByteArray("not ours"));
    }
    EXPECT_TRUE(alerts.isEmpty()) << alertTexts.join('\n').toStdString();
}

} // namespace
