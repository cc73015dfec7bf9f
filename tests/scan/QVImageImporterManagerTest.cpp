// The image reader registry: its type lists, the reader it makes for a file,
// isVector, and the retry of reader calls that yield nothing.
#include "scan/QVImageImporterManager.h"

#include "platform/ImageSource.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVAIImageImporter.h"
#include "scan/QVEPSImageImporter.h"
#include "scan/QVImageImporter.h"
#include "scan/QVImageImporterDrawing.h"
#include "support/TestPhoto.h"

#include "QVImageImporterTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Manager = QVImageImporterManager;
using platform::TypeIdentifier;

namespace {

// The name of the reader class of `importer`; "" for none.
QString className(const Manager::Importer& importer)
{
    // A null importer fails each cast, because dynamic_cast of a null pointer is null, and so ends
    // at the empty string.
    if (dynamic_cast<QVImageImporter*>(importer.get()))
        return QStringLiteral("QVImageImporter");
    if (dynamic_cast<QVEPSImageImporter*>(importer.get()))
        return QStringLiteral("QVEPSImageImporter");
    if (dynamic_cast<QVAIImageImporter*>(importer.get()))
        return QStringLiteral("QVAIImageImporter");
    return {};
}

// Registry ---------------------------------------------------------------------

TEST(QVImageImporterRegistryTest, TypeListsInRegistryOrder)
{
    Manager registry;
    const QStringList raster = QVImageImporter::typeIdentifiers();
    const QStringList vector{QStringLiteral("com.adobe.encapsulated-postscript"),
                             QStringLiteral("com.adobe.illustrator.ai-image")};
    // Compared as a whole list, so the order counts too: the raster types first, then EPS, then
    // Illustrator.
    EXPECT_EQ(registry.supportImageTypes(), raster + vector);
    for (const char* excluded : {"public.mpo-image", "com.microsoft.ico", "com.adobe.illustrator.ai-image",
                                 "com.adobe.encapsulated-postscript"})
        EXPECT_FALSE(raster.contains(QLatin1String(excluded))) << excluded;
    for (const char* listed : {"public.jpeg", "public.png", "public.tiff", "com.compuserve.gif", "public.heic",
                               "com.canon.cr2-raw-image", "com.canon.crw-raw-image", "com.adobe.photoshop-image"})
        EXPECT_TRUE(raster.contains(QLatin1String(listed))) << listed;
    for (const QString& type : raster)
        EXPECT_TRUE(TypeIdentifier::conformsTo(type, QStringLiteral("public.image"))) << type.toStdString();
}

TEST(QVImageImporterRegistryTest, ClassAndVectorByType)
{
    struct Case {
        const char* type;
        const char* className; // "" for none
        bool isVector;
    };
    const Case cases[] = {
        {"public.jpeg", "QVImageImporter", false},
        {"public.tiff", "QVImageImporter", false},
        {"com.canon.cr2-raw-image", "QVImageImporter", false},
        {"com.adobe.encapsulated-postscript", "QVEPSImageImporter", true},
        {"com.adobe.illustrator.ai-image", "QVAIImageImporter", true},
        {"com.microsoft.ico", "", false},
        {"public.mpo-image", "", false},
        {"public.image", "", false}, // conformance runs from the file's type to the listed ones
        {"com.adobe.pdf", "", false},
        {"", "", false},
    };
    Manager registry;
    for (const Case& c : cases) {
        const auto importerClass = registry.imageImporterClassForImageUTI(QLatin1String(c.type));
        // Without a class the left side is a null QString, which Qt holds equal to the empty
        // string that stands for none in the table.
        EXPECT_EQ(importerClass ? importerClass->className : QString(), QLatin1String(c.className)) << c.type;
        EXPECT_EQ(registry.isVector(QLatin1String(c.type)), c.isVector) << c.type;
    }
}

TEST(QVImageImporterRegistryTest, TypeListIsAskedUntilAClassAnswersOne)
{
    int asked = 0;
    QVImageImporterClass counting = QVImageImporterClass::of<QVImageImporter>(QStringLiteral("counting"));
    // Replaces the function that lists the types, so the test can count the calls and let the
    // first one answer nothing. It holds asked by reference.
    counting.typeIdentifiers = [&asked]() -> std::optional<QStringList> {
        if (++asked == 1)
            return std::nullopt;
        return QStringList{QStringLiteral("public.png")};
    };
    Manager registry({counting});
    EXPECT_TRUE(registry.supportImageTypes().isEmpty()); // none: no type this time
    // The first call got nullopt and kept nothing, so this lookup asks again, gets the list and
    // finds the class. The call after it uses the kept list, which leaves asked at 2.
    EXPECT_TRUE(registry.imageImporterClassForImageUTI(QStringLiteral("public.png")));
    EXPECT_EQ(registry.supportImageTypes(), QStringList{QStringLiteral("public.png")});
    EXPECT_EQ(asked, 2); // a list, once answered, is kept
    // Loading again drops the kept list, so the types are asked for a third time.
    registry.loadImageImporter();
    registry.supportImageTypes();
    EXPECT_EQ(asked, 3);
}

TEST(QVImageImporterRegistryTest, ReaderForAFileFollowsItsContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pngAsJpg = dir.filePath(QStringLiteral("png.jpg"));
    // PNG bytes under a .jpg name: the reader's type must come from the content, public.png, and
    // not from the extension.
    ASSERT_TRUE(QImage(4, 3, QImage::Format_ARGB32).save(pngAsJpg, "PNG"));
    const QString drawing = dir.filePath(QStringLiteral("drawing.ai"));
    ASSERT_TRUE(importertest::writePdf(drawing, QSizeF(30, 20)));
    const QString pdf = dir.filePath(QStringLiteral("drawing.pdf"));
    // The same PDF bytes under a second name. Only the .ai name gets a reader, so for this content
    // the extension does matter.
    ASSERT_TRUE(QFile::copy(drawing, pdf));
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(importertest::writeFile(text, "not an image\n"));
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    ASSERT_TRUE((larkspin::test::TestPhoto{"Canon", "Canon EOS", 1, {}}.write(jpeg, {32, 24})));
    const QString mpo = dir.filePath(QStringLiteral("pair.mpo"));
    // A copy of the JPEG that differs only in its extension, which is enough to leave it without a
    // reader.
    ASSERT_TRUE(QFile::copy(jpeg, mpo));
    // A CR2 is a TIFF whose header carries the CR signature and version.
    const QString cr2 = dir.filePath(QStringLiteral("raw.cr2"));
    // The length of 16 is given because the literal contains NUL bytes, at which a QByteArray made
    // from the bare pointer would end. With the 496 zeros the file has 512 bytes.
    ASSERT_TRUE(importertest::writeFile(cr2, QByteArray("II*\0\x10\0\0\0CR\x02\0\0\0\0\0", 16)
                                                 + QByteArray(496, '\0')));
    const QString eps = dir.filePath(QStringLiteral("drawing.eps"));
    ASSERT_TRUE(importertest::writeFile(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 5 105 55\n%%EndComments\n"
                                             "0 0 1 setrgbcolor 5 5 100 50 rectfill\nshowpage\n%%EOF\n"));
    const QString ico = dir.filePath(QStringLiteral("icon.ico"));
    ASSERT_TRUE(QImage(16, 16, QImage::Format_ARGB32).save(ico, "ICO"));

    struct Case {
        QString path;
        const char* className;
        const char* type;
    };
    const Case cases[] = {
        {jpeg, "QVImageImporter", "public.jpeg"},
        {pngAsJpg, "QVImageImporter", "public.png"},
        {cr2, "QVImageImporter", "com.canon.cr2-raw-image"},
        {eps, "QVEPSImageImporter", "com.adobe.encapsulated-postscript"},
        {drawing, "QVAIImageImporter", "com.adobe.illustrator.ai-image"},
        {pdf, "", ""},
        {ico, "", ""},
        {mpo, "", ""},
        {text, "", ""},
        {dir.filePath(QStringLiteral("missing.jpg")), "", ""},
    };
    Manager registry;
    for (const Case& c : cases) {
        const auto importer = registry.imageImporterForImageURL(QUrl::fromLocalFile(c.path));
        EXPECT_EQ(className(importer), QLatin1String(c.className)) << c.path.toStdString();
        if (importer) {
            EXPECT_EQ(importer->utiType(), QLatin1String(c.type)) << c.path.toStdString();
            // The reader is made from a file URL but reports the plain local path.
            EXPECT_EQ(importer->imagePath(), c.path);
        }
    }
    // A URL that is not a local file gets no reader, whatever its extension.
    EXPECT_FALSE(registry.imageImporterForImageURL(QUrl(QStringLiteral("https://example.org/a.jpg"))));
}

// Retry ------------------------------------------------------------------------

// What the stand-in readers answer: the n-th reader made answers entry n
// (the last entry beyond the list).
struct Script {
    // Entry 0 is for the reader a test makes itself and entry 1 for the one the retry makes, so
    // the entry that comes back tells which reader answered.
    QList<QVariantMap> properties;
    QList<QImage> images;
    QList<std::shared_ptr<QVImageImporterDrawing>> drawings;
    bool hasDrawings = false;
    bool firstRunsIntoItsBound = false; // the first reader's calls end at a time bound
    // Numbers the readers. Assigning a new Script sets it back to 0, so each case starts again
    // with a first reader.
    int made = 0;
};
// Points to the script of the running fixture, and is null outside SetUp and TearDown. It is
// global because initWithImagePath is static and receives only a path; the readers use it without
// a null check.
Script* g_script = nullptr;

// Answers entry n, or the last one when n is past the end: with two entries, n = 5 gives entry 1.
// An empty list gives a default value, which means nothing was read.
template <class T>
T entry(const QList<T>& list, int n)
{
    return list.isEmpty() ? T() : list.value(std::min(n, int(list.size()) - 1));
}

// A reader that never opens its file. It takes a number when it is made and answers each call from
// the script's entry for that number.
class StandInReader : public QVImageImporterProtocol {
public:
    static std::shared_ptr<StandInReader> initWithImagePath(const QString& path)
    {
        // The old value of made becomes the number, so the first reader is 0. The constructor is
        // private, which rules out make_shared.
        return std::shared_ptr<StandInReader>(new StandInReader(path, g_script->made++));
    }
    static QStringList typeIdentifiers() { return {QStringLiteral("public.png")}; }
    static bool isVector() { return false; }

    QVariantMap propertiesAtIndex(quint64, bool, const QVImporterProgressBlock&) override
    {
        runIntoTheBound();
        return entry(g_script->properties, m_number);
    }
    QImage createImageWithMaxSize(quint64, quint64, const QVImporterProgressBlock&) override
    {
        runIntoTheBound();
        return entry(g_script->images, m_number);
    }
    quint64 imageCount() override { return 1; }
    QString utiType() override { return QStringLiteral("public.png"); }
    QString imagePath() const override { return m_path; }
    bool respondsToNSImageAtIndex() const override { return g_script->hasDrawings; }
    std::shared_ptr<QVImageImporterDrawing> nsImageAtIndex(quint64, const QVImporterProgressBlock&) override
    {
        runIntoTheBound();
        return entry(g_script->drawings, m_number);
    }

private:
    void runIntoTheBound() const
    {
        // Only notes the overrun, as a bounded call would, without taking any time. The caller
        // still answers its scripted entry afterwards.
        if (m_number == 0 && g_script->firstRunsIntoItsBound)
            platform::ImageSource::noteTimedOutCall();
    }

    StandInReader(QString path, int number)
        : m_path(std::move(path))
        , m_number(number)
    {
    }
    QString m_path;
    int m_number;
};

// A callback that counts its calls and asks to stop from call `stopAt` on
// (0: never).
struct CountingCallback {
    int calls = 0;
    int stopAt = 0;
    QVImporterProgressBlock block()
    {
        // The block holds a pointer to this object, which must therefore outlive it. With stopAt
        // 2, the first call lets the work go on and the second and later ones stop it.
        return [this](double progress) {
            EXPECT_EQ(progress, 0.0);
            ++calls;
            return stopAt > 0 && calls >= stopAt;
        };
    }
};

// The stand-in registry as the shared one, the waits recorded instead of slept.
class QVImageImporterRetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must be set before any reader is made. It points to the member itself, so tests can
        // assign m_script anew without setting it again.
        g_script = &m_script;
        m_previous = Manager::sharedManager();
        Manager::setSharedManager(
            std::make_shared<Manager>(QList{QVImageImporterClass::of<StandInReader>(QStringLiteral("stand-in"))}));
        Manager::setRetryWait([this](int ms) { m_waits.append(ms); });
        m_path = m_dir.filePath(QStringLiteral("image.png"));
        ASSERT_TRUE(QImage(2, 2, QImage::Format_ARGB32).save(m_path));
    }
    void TearDown() override
    {
        // The recording function holds a pointer to this fixture, so it must be gone before the
        // fixture is. The previous registry goes back for the tests that follow.
        Manager::setRetryWait(nullptr);
        Manager::setSharedManager(m_previous);
        g_script = nullptr;
    }

    // Made directly and not through the registry, so it takes number 0 and a retry's reader takes
    // number 1.
    Manager::Importer firstReader() { return StandInReader::initWithImagePath(m_path); }
    QVariantMap properties(const QVImporterProgressBlock& block = {})
    {
        return Manager::propertiesAtIndex(0, firstReader(), false, block);
    }

    QTemporaryDir m_dir;
    QString m_path;
    Script m_script;
    QList<int> m_waits;
    std::shared_ptr<Manager> m_previous;
};

const QVariantMap kRead{{QStringLiteral("PixelWidth"), 7}, {QStringLiteral("PixelHeight"), 5}};
const QList<int> kOneWait{Manager::retryDelayMs};

TEST_F(QVImageImporterRetryTest, PropertiesWithoutAPixelSizeAreReadAgain)
{
    struct Case {
        QVariantMap first;
        bool retried;
    };
    // What counts is whether a pixel size key is present, not its value: a width of 0 or a height
    // alone is an answer, while a DPI alone is not.
    const Case cases[] = {
        {{}, true},
        {{{QStringLiteral("DPIWidth"), 72}}, true},
        {{{QStringLiteral("PixelWidth"), 0}}, false},
        {{{QStringLiteral("PixelHeight"), 5}}, false},
    };
    for (const Case& c : cases) {
        m_script = Script{{c.first, kRead}};
        m_waits.clear();
        // After a retry the second reader's properties replace the first ones entirely; DPIWidth
        // is not merged into them.
        EXPECT_EQ(properties(), c.retried ? kRead : c.first);
        EXPECT_EQ(m_waits, c.retried ? kOneWait : QList<int>());
        EXPECT_EQ(m_script.made, c.retried ? 2 : 1);
    }
}

TEST_F(QVImageImporterRetryTest, ALockedFileIsTriedFourTimesThenTheFirstAnswerStands)
{
    const QVariantMap first{{QStringLiteral("DPIWidth"), 72}};
    m_script = Script{{first, kRead}};
    // flock locks belong to the open file description, so this separate open conflicts with the
    // manager's own even within one process.
    const int holder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Must fail at once instead of waiting, since this same thread releases the lock only further
    // down.
    EXPECT_FALSE(Manager::openWithSharedLock(m_path));
    EXPECT_EQ(properties(), first);
    // The parentheses choose the constructor with a count and a value: one wait of retryDelayMs
    // for each of the retryAttempts tries.
    EXPECT_EQ(m_waits, QList<int>(Manager::retryAttempts, Manager::retryDelayMs));
    // A second reader is made only once the lock is obtained, so here none was.
    EXPECT_EQ(m_script.made, 1);
    ::close(holder);
    // Closing the only descriptor of the holder released its exclusive lock.
    EXPECT_TRUE(Manager::openWithSharedLock(m_path));
    // A shared lock held elsewhere does not keep the retry out.
    const int reader = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    EXPECT_TRUE(Manager::openWithSharedLock(m_path));
    ::close(reader);
}

// A call that ran into its time bound is not made again: the file would
// only overrun once more.
TEST_F(QVImageImporterRetryTest, ACallThatRanIntoItsTimeBoundIsNotRetried)
{
    const auto drawing = std::make_shared<QVImageImporterDrawing>(m_path, QSizeF(4, 4));
    const QImage image(3, 3, QImage::Format_ARGB32);
    // Each call is true when nothing came, so one check serves properties, images and drawings
    // alike.
    const std::function<bool()> calls[] = {
        [&] { return properties().isEmpty(); },
        [&] { return Manager::createImageWithMaxSize(64, 0, firstReader(), {}).isNull(); },
        [&] { return !Manager::nsImageAtIndex(0, firstReader(), {}); },
    };
    // The runs without a bound come second and do retry, which also shows that an overrun noted
    // for an earlier call does not carry over.
    for (bool bound : {true, false}) {
        for (const auto& call : calls) {
            // The second entries all hold a result, so a retry would show in the answer as well as
            // in made.
            m_script = Script{{{}, kRead}, {QImage(), image}, {nullptr, drawing}, true, bound};
            m_waits.clear();
            EXPECT_EQ(call(), bound) << "the first answer stands only after a time bound";
            EXPECT_EQ(m_waits, bound ? QList<int>() : kOneWait);
            EXPECT_EQ(m_script.made, bound ? 1 : 2);
        }
    }
}

TEST_F(QVImageImporterRetryTest, TheCallbackStopsTheCallAndTheRetry)
{
    struct Case {
        QVariantMap first;
        int stopAt;
        QVariantMap expected;
        int waits;
        int made;
    };
    // The callback is asked once after the read, then before and after the wait. Stopping at call
    // 3 thus leaves one wait done but no second reader made.
    const Case cases[] = {
        {kRead, 1, {}, 0, 1},         // asked after the read: a stop answers none
        {{}, 2, {}, 0, 1},            // before the first wait
        {{}, 3, {}, 1, 1},            // after the first wait
        {{}, 0, kRead, 1, 2},         // never
    };
    for (const Case& c : cases) {
        m_script = Script{{c.first, kRead}};
        m_waits.clear();
        // A new callback for each case, because its count of calls decides when it stops.
        CountingCallback callback{0, c.stopAt};
        EXPECT_EQ(properties(callback.block()), c.expected) << c.stopAt;
        EXPECT_EQ(m_waits.size(), c.waits) << c.stopAt;
        EXPECT_EQ(m_script.made, c.made) << c.stopAt;
    }
}

TEST_F(QVImageImporterRetryTest, ImagesAndDrawingsAreReadAgainOnlyWhenNoneCame)
{
    const QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    CountingCallback callback;

    m_script = Script{{}, {image}};
    EXPECT_EQ(Manager::createImageWithMaxSize(256, 0, firstReader(), callback.block()).size(), QSize(3, 3));
    EXPECT_EQ(callback.calls, 0); // an image that came is answered at once
    EXPECT_TRUE(m_waits.isEmpty());

    m_script = Script{{}, {QImage(), image}};
    EXPECT_EQ(Manager::createImageWithMaxSize(256, 0, firstReader(), {}).size(), QSize(3, 3));
    EXPECT_EQ(m_waits, kOneWait);

    m_waits.clear();
    const auto drawing = std::make_shared<QVImageImporterDrawing>(m_path, QSizeF(1, 1));
    m_script = Script{{}, {}, {nullptr, drawing}, true};
    // Compares pointers: the answer is the very drawing scripted for the second reader.
    EXPECT_EQ(Manager::nsImageAtIndex(0, firstReader(), {}), drawing);
    EXPECT_EQ(m_waits, kOneWait);

    // A reader without drawings answers none and is not tried again.
    m_waits.clear();
    // The script does hold a drawing, so the empty answer comes from respondsToNSImageAtIndex()
    // being false.
    m_script = Script{{}, {}, {drawing}, false};
    EXPECT_FALSE(Manager::nsImageAtIndex(0, firstReader(), {}));
    EXPECT_TRUE(m_waits.isEmpty());
}

TEST_F(QVImageImporterRetryTest, NoReaderOrNoPathIsNotTriedAgain)
{
    m_script = Script{{{}, kRead}, {QImage()}};
    EXPECT_TRUE(Manager::propertiesAtIndex(0, nullptr, false, {}).isEmpty());
    EXPECT_TRUE(Manager::createImageWithMaxSize(0, 0, nullptr, {}).isNull());
    EXPECT_FALSE(Manager::nsImageAtIndex(0, nullptr, {}));
    // The empty first answer would be read again for a reader with a path; the empty path alone
    // prevents it.
    EXPECT_TRUE(Manager::propertiesAtIndex(0, StandInReader::initWithImagePath(QString()), false, {}).isEmpty());
    EXPECT_TRUE(m_waits.isEmpty());
}

// Makes a file read-only even for the superuser (the immutable attribute),
// else by its mode; undone on destruction.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0444);
        // Opened after the mode was changed, because an immutable file refuses chmod. A read-only
        // descriptor is enough for the attribute calls.
        const int fd = ::open(m_path.constData(), O_RDONLY);
        int flags = 0;
        // The current flags are read first, so that setting the immutable one keeps the others.
        // Setting it takes privilege and a file system that supports it; m_immutable records
        // whether it worked.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~ReadOnlyFile()
    {
        const int fd = ::open(m_path.constData(), O_RDONLY);
        int flags = 0;
        // Undone in the reverse order: the attribute goes first, or the chmod below would fail and
        // the temporary folder could not delete the file.
        if (m_immutable && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
        ::chmod(m_path.constData(), 0644);
    }
    bool isWritable() const
    {
        // Tries a real open, because the mode bits alone do not stop the superuser.
        const int fd = ::open(m_path.constData(), O_RDWR);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }

private:
    QByteArray m_path;
    bool m_immutable = false;
};

TEST_F(QVImageImporterRetryTest, AFileThatCannotBeOpenedForWritingIsReadAgain)
{
    // Local to the test body, so the file is writable again before the fixture removes its folder.
    const ReadOnlyFile readOnly(m_path);
    if (readOnly.isWritable())
        GTEST_SKIP() << "no way to make a file read-only here";
    Manager::setRetryWait(nullptr); // the real half-second wait
    m_script = Script{{{}, kRead}};
    // A shared flock needs no write access, so a read-only file must not be mistaken for a locked
    // one.
    EXPECT_TRUE(Manager::openWithSharedLock(m_path));
    EXPECT_EQ(properties(), kRead);
    // The waits are not recorded in this test, so the second reader is the evidence of the retry.
    EXPECT_EQ(m_script.made, 2);
}

} // namespace
