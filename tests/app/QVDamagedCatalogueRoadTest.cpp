// A catalogue that cannot be used, on the started program: a "files.db"
// that is damaged, not a database or of another shape is told in an alert,
// kept aside as it was, and a new catalogue, with the root folders that
// could still be read from the old one, is filled by the scan; an empty one
// is a new catalogue; a damaged thumbnail store is silently built anew.
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "support/TestSupport.h"

#include <QDate>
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
};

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
        delegate.reset();
        QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
        adjustServices(services);
        QVAppDelegate& d = start(services);
        controller()->showWindow();
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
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
              QStringLiteral("moved to “%1” beside it").arg(kept), QStringLiteral("Flags and turns"),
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
        // The header whole, the schema's first page not: nothing can be read.
        DamageCase{"RandomBytesOverTheSchema", "files.db",
                   [](const QString& path) { ASSERT_TRUE(writeBytes(path, randomBytes(4096 - 100, 63), 100)); },
                   "it is damaged", Roots::Lost},
        DamageCase{"RandomBytesOnly", "files.db",
                   [](const QString& path) {
                       ASSERT_TRUE(writeBytes(path, randomBytes(QFileInfo(path).size(), 61)));
                   },
                   "it is not a database", Roots::Lost},
        // Another program's photo table beside a version table.
        DamageCase{"ForeignTables", "files.db",
                   [](const QString& path) {
                       QFile::remove(path);
                       QVDatabase other(path);
                       ASSERT_TRUE(other.open());
                       ASSERT_TRUE(other.executeUpdate(QStringLiteral("create table Version (Version TEXT)")));
                       ASSERT_TRUE(other.executeUpdate(QStringLiteral("insert into Version values ('3')")));
                       ASSERT_TRUE(other.executeUpdate(QStringLiteral(
                           "create table ImageFile (Id INTEGER PRIMARY KEY, Path TEXT, Caption TEXT)")));
                   },
                   "its table “ImageFile” has columns that aren’t Larkspin’s", Roots::Lost},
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

} // namespace
