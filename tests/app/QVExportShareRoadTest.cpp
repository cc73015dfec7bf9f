// Export, desktop picture and share on the started program: the exported
// file in the chosen type with the rotation baked in and orientation 1, the
// export panel's choices carried from one export to the next, the desktop
// picture through the desktop's own program, and shared copies made under
// the progress sheet and removed again, never the photos themselves.
#include "MenuTestSupport.h"
#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVUtilities.h"
#include "mainwindow/QVExportAccessoryView.h"
#include "mainwindow/QVExportCommands.h"
#include "mainwindow/QVShareCommands.h"
#include "platform/FakeDesktopTestSupport.h"
#include "platform/ImageSource.h"
#include "platform/SharingService.h"
#include "support/TestPhoto.h"
#include "viewer/QVImageContainerView.h"
#include "viewer/QVImageView.h"
#include "viewer/QVImageViewController.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using larkspin::test::FakeDesktop;
using larkspin::test::ProgressSheetWatcher;
using larkspin::test::waitUntil;

class ExportShareRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void TearDown() override
    {
        QVShareCommands::setDeleteDelayMs(180000);
        MetadataEditRoadFixture::TearDown();
    }
    QVExportCommands* exporter() const { return controller()->exportCommands(); }
    // Opens the export panel for the selection.
    QFileDialog* openPanel() const
    {
        QAction* item = controller()->menuAction(QVMainMenu::File, 5);
        EXPECT_TRUE(item && item->isEnabled());
        item->trigger();
        QCoreApplication::processEvents();
        return exporter()->savePanel();
    }
    // Chooses the type in the accessory's pop-up as the user would.
    void chooseType(const QString& type) const
    {
        QComboBox* popUp = exporter()->savePanelView()->typePopUp();
        const int index = popUp->findData(type);
        ASSERT_GE(index, 0) << type.toStdString();
        popUp->setCurrentIndex(index);
        Q_EMIT popUp->activated(index);
    }
    // Saves under `path` (without extension: the type gives it) and waits
    // for the panel to go.
    void save(QFileDialog* panel, const QString& path) const
    {
        panel->setDirectory(QFileInfo(path).path());
        // Typed into the name field, as the user would.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QFileInfo(path).fileName());
        static_cast<QDialog*>(panel)->accept(); // the panel's own accept, as its button
        waitUntil([&] { return !exporter()->savePanel(); });
    }
    static QString tool(const QString& file, const char* tag)
    {
        QProcess process;
        process.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                      {QStringLiteral("-n"), QStringLiteral("-s3"), QString::fromLatin1(tag), file});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(ExportShareRoadTest, APhotoRotatedInTheCatalogueExportsUprightWithItsMetadataOrWithout)
{
    startWithPhotos({"one.jpg", "two.jpg"}, {5}, [](const QString& file) {
        MetadataEditRoadFixture::exifTool(file, {QStringLiteral("-Make=Maker"), QStringLiteral("-Model=Model X")});
    });
    select({"one.jpg", "two.jpg"});
    EXPECT_FALSE(controller()->menuAction(QVMainMenu::File, 5)->isEnabled()); // one photo at a time
    select({"one.jpg"});
    photo(QStringLiteral("one.jpg"))->setRotateAngle(-90);

    // The first panel proposes the source's type, quality 0.8, no compression.
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel);
    QVExportAccessoryView* accessory = exporter()->savePanelView();
    EXPECT_EQ(accessory->typePopUp()->currentData().toString(), QStringLiteral("public.jpeg"));
    EXPECT_EQ(accessory->typePopUp()->currentText(), QStringLiteral("JPEG"));
    EXPECT_EQ(accessory->savePanelTabView()->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(accessory->quality(), 0.8);
    EXPECT_FALSE(accessory->metadataCheckbox()->isHidden());
    EXPECT_TRUE(accessory->metadataCheckbox()->isChecked());
    // WebP takes no metadata here: the checkbox goes; PNG brings it back.
    chooseType(QStringLiteral("org.webmproject.webp"));
    EXPECT_TRUE(accessory->metadataCheckbox()->isHidden());
    EXPECT_EQ(accessory->savePanelTabView()->currentIndex(), 0);
    chooseType(QStringLiteral("public.png"));
    EXPECT_FALSE(accessory->metadataCheckbox()->isHidden());
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("png"));
    save(panel, file("upright"));

    // 48 x 32 turned a quarter: 32 x 48, declaring no further turn.
    const QString png = file("upright.png");
    ASSERT_TRUE(QFileInfo::exists(png));
    EXPECT_EQ(platform::ImageSource::image(png, 0, 0).size(), QSize(32, 48));
    EXPECT_EQ(tool(png, "-Orientation"), QStringLiteral("1"));
    EXPECT_EQ(tool(png, "-Make"), QStringLiteral("Maker"));
    // Exported into the selected folder: re-scanned, so it shows up.
    EXPECT_TRUE(waitUntil([&] { return listedPhotos().contains(QStringLiteral("upright.png")); }, 20000));
    EXPECT_EQ(controller()->saveUti(), QStringLiteral("public.png"));

    // The next export proposes PNG whatever its source; as TIFF with LZW and
    // without metadata.
    waitUntil([&] { return idle(); }, 20000);
    select({"two.jpg"});
    panel = openPanel();
    ASSERT_TRUE(panel);
    accessory = exporter()->savePanelView();
    EXPECT_EQ(accessory->typePopUp()->currentData().toString(), QStringLiteral("public.png"));
    chooseType(QStringLiteral("public.tiff"));
    EXPECT_EQ(accessory->savePanelTabView()->currentIndex(), 2);
    accessory->selectTiffCompression(5);
    accessory->metadataCheckbox()->setChecked(false);
    QTemporaryDir elsewhere;
    save(panel, elsewhere.filePath(QStringLiteral("bare")));
    const QString tiff = elsewhere.filePath(QStringLiteral("bare.tiff"));
    ASSERT_TRUE(QFileInfo::exists(tiff));
    EXPECT_EQ(platform::ImageSource::image(tiff, 0, 0).size(), QSize(48, 32));
    EXPECT_EQ(tool(tiff, "-Compression"), QStringLiteral("5"));
    EXPECT_EQ(tool(tiff, "-Make"), QString());
    EXPECT_TRUE(controller()->removeMetadata());
    EXPECT_EQ(controller()->tiffCompression(), 5);

    // The choices come back; a cancelled panel changes none of them.
    panel = openPanel();
    ASSERT_TRUE(panel);
    accessory = exporter()->savePanelView();
    EXPECT_EQ(accessory->typePopUp()->currentData().toString(), QStringLiteral("public.tiff"));
    EXPECT_EQ(accessory->tiffCompression(), 5);
    EXPECT_FALSE(accessory->metadataCheckbox()->isChecked());
    chooseType(QStringLiteral("public.jpeg"));
    panel->reject();
    waitUntil([&] { return !exporter()->savePanel(); });
    EXPECT_EQ(controller()->saveUti(), QStringLiteral("public.tiff"));
}

// Photos of the eight orientations, stored landscape with a red quarter:
// each thumbnail, large view and export shows them as the orientation says,
// mirrored ones included, the transposed ones (5, 7) standing like 6 and 8.
TEST_F(ExportShareRoadTest, EachOrientationShowsUprightInItsThumbnailLargeViewAndExport)
{
    using larkspin::test::TestPhoto;
    QStringList names;
    for (int orientation = 1; orientation <= 8; ++orientation)
        names << QStringLiteral("o%1.jpg").arg(orientation);
    const auto orientationOf = [](const QString& name) { return name.mid(1, 1).toInt(); };
    startWithPhotos(names, {5}, [&](const QString& file) {
        ASSERT_TRUE((TestPhoto{{}, {}, orientationOf(QFileInfo(file).fileName()), {}}.write(file, QSize(96, 64))));
    });
    const auto thumbnail = [&](const QVImageFileItem::Ptr& item) {
        QVDatabaseResultSet rows = delegate->mainThumbDb()->executeQuery(
            QStringLiteral("select Data from Thumbnail where FileId = ?"), {item->fileId()});
        return rows.next() ? QImage::fromData(rows.value(0).toByteArray()) : QImage();
    };
    ASSERT_TRUE(waitUntil([&] { return !thumbnail(photo(names.last())).isNull() && idle(); }, 30000));
    QTemporaryDir exports;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::string expected = TestPhoto::uprightLook(orientationOf(name)).toStdString();
        const QVImageFileItem::Ptr item = photo(name);
        ASSERT_TRUE(item);
        EXPECT_EQ(TestPhoto::look(QVUtilities::rotateImageRef(thumbnail(item), item->rotateAngle())).toStdString(),
                  expected);
        EXPECT_EQ(item->displaySize().height() > item->displaySize().width(), orientationOf(name) >= 5);

        // The large view's pane, as drawn.
        select({name});
        controller()->menuAction(QVMainMenu::View, 13)->trigger();
        ASSERT_TRUE(waitUntil([&] { return delegate->isLargeViewMode(); }));
        QVImageView* pane = delegate->imageViewController()->imageContainerView()->focusImageView();
        ASSERT_TRUE(pane);
        const auto drawn = [&] {
            const QRect rect = pane->drawTransform().mapRect(QRectF(QPointF(0, 0), pane->imageSize())).toRect();
            return TestPhoto::look(pane->grab().toImage().copy(rect)).toStdString();
        };
        waitUntil([&] { return drawn() == expected; }, 10000);
        EXPECT_EQ(drawn(), expected);
        controller()->menuAction(QVMainMenu::View, 12)->trigger();
        ASSERT_TRUE(waitUntil([&] { return !delegate->isLargeViewMode(); }));

        // The export bakes the whole transform in and declares orientation 1.
        select({name});
        QFileDialog* panel = openPanel();
        ASSERT_TRUE(panel);
        save(panel, exports.filePath(QFileInfo(name).completeBaseName()));
        const QString exported = exports.filePath(name);
        ASSERT_TRUE(QFileInfo::exists(exported));
        EXPECT_EQ(TestPhoto::look(platform::ImageSource::image(exported, 0, 0)).toStdString(), expected);
        EXPECT_EQ(tool(exported, "-Orientation"), QStringLiteral("1"));
    }
}

TEST_F(ExportShareRoadTest, TheTypeProposedForASourceAndTheTabOfEachType)
{
    const std::pair<const char*, const char*> proposals[] = {
        {"/p/a.png", "public.png"},   {"/p/a.TIF", "public.tiff"},  {"/p/a.jpeg", "public.jpeg"},
        {"/p/a.cr2", "public.jpeg"},  {"/p/a.heic", "public.jpeg"}, {"/p/a.psd", "public.jpeg"},
        {"/p/noname", "public.jpeg"}, {"/p/a.webp", "org.webmproject.webp"},
    };
    for (const auto& [path, type] : proposals)
        EXPECT_EQ(QVExportCommands::saveTypeFromFilePath(QLatin1String(path)), QLatin1String(type)) << path;
    const std::pair<const char*, int> tabs[] = {
        {"public.tiff", 2}, {"public.jpeg", 1}, {"public.jpeg-2000", 1}, {"public.png", 0}, {"com.microsoft.bmp", 0}};
    for (const auto& [type, tab] : tabs)
        EXPECT_EQ(QVExportCommands::saveTabWithType(QLatin1String(type)), tab) << type;
    EXPECT_EQ(QVExportCommands::pathWithTypeExtension(QStringLiteral("/p/a.jpg"), QStringLiteral("public.png")),
              QStringLiteral("/p/a.jpg.png"));
    EXPECT_EQ(QVExportCommands::pathWithTypeExtension(QStringLiteral("/p/a.TIF"), QStringLiteral("public.tiff")),
              QStringLiteral("/p/a.TIF"));

    // A first export that is cancelled still fixes the proposal to its
    // source's type.
    startWithPhotos({"one.jpg"});
    select({"one.jpg"});
    QFileDialog* panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(exporter()->savePanelView()->metadataCheckbox()->isHidden());
    panel->reject();
    waitUntil([&] { return !exporter()->savePanel(); });
    EXPECT_EQ(controller()->saveUti(), QStringLiteral("public.jpeg"));
}

TEST_F(ExportShareRoadTest, ThePhotosOwnFileBecomesTheDesktopPicture)
{
    FakeDesktop desktop(false);
    desktop.setEnv("XDG_CURRENT_DESKTOP", QStringLiteral("ubuntu:GNOME"));
    desktop.recorder(QStringLiteral("gsettings"));
    startWithPhotos({"one.jpg", "two.jpg"});
    select({"two.jpg"});
    photo(QStringLiteral("two.jpg"))->setRotateAngle(90); // shown turned, set as it is
    QAction* item = controller()->menuAction(QVMainMenu::Photo, 30);
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    const QString uri = QLatin1Char('\'') + QString::fromLatin1(QUrl::fromLocalFile(file("two.jpg")).toEncoded())
        + QLatin1Char('\'');
    EXPECT_EQ(desktop.records(QStringLiteral("gsettings")),
              (QList<QStringList>{{"set", "org.gnome.desktop.background", "picture-uri", uri},
                                  {"set", "org.gnome.desktop.background", "picture-uri-dark", uri}}));

    // Elsewhere the alert tells why.
    desktop.setEnv("XDG_CURRENT_DESKTOP", QStringLiteral("sway"));
    desktop.setEnv("DESKTOP_SESSION", QString());
    item->trigger();
    EXPECT_TRUE(waitUntil([] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(widget);
                alert && alert->isVisible() && alert->objectName() == QLatin1String("DesktopPictureFailedAlert")) {
                alert->button(QMessageBox::Ok)->click();
                return true;
            }
        return false;
    }));
}

TEST_F(ExportShareRoadTest, SharedCopiesAreRemovedAfterTheShareAndNeverThePhotos)
{
    // A run before left a share behind.
    const QString shares = QVShareCommands::shareFolder();
    ASSERT_TRUE(QDir().mkpath(shares + QStringLiteral("/old-share")));
    QFile(shares + QStringLiteral("/old-share/left.jpg")).open(QIODevice::WriteOnly);

    startWithPhotos({"a.jpg", "b.jpg", "c.jpg"});
    EXPECT_FALSE(QFileInfo::exists(shares + QStringLiteral("/old-share")));
    QVShareCommands::setDeleteDelayMs(100);
    // a and c are shown turned: shared as upright copies; b as its own file,
    // which lies in a temporary folder and must stay.
    photo(QStringLiteral("a.jpg"))->setRotateAngle(90);
    photo(QStringLiteral("c.jpg"))->setRotateAngle(180);
    select({"a.jpg", "b.jpg", "c.jpg"});
    ASSERT_TRUE(file("b.jpg").startsWith(QDir::tempPath()));

    // Each count line as the walk shows it.
    ProgressSheetWatcher watcher(0);
    controller()->shareCommands()->shareService(platform::SharingService::sharingServiceNamed(QStringLiteral("clipboard")));
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 3);
    const QString copyA = urls[0].toLocalFile();
    const QString copyC = urls[2].toLocalFile();
    EXPECT_EQ(urls[1].toLocalFile(), file("b.jpg"));
    EXPECT_TRUE(copyA.startsWith(shares + QLatin1Char('/'))) << copyA.toStdString();
    EXPECT_EQ(platform::ImageSource::image(copyA, 0, 0).size(), QSize(32, 48));
    EXPECT_EQ(platform::ImageSource::image(copyC, 0, 0).size(), QSize(48, 32));
    watcher.stop();
    EXPECT_EQ(watcher.lines, (QStringList{platform::localizedFormat(QStringLiteral("PreparingShareFile"), qint64(1), qint64(2)),
                                          platform::localizedFormat(QStringLiteral("PreparingShareFile"), qint64(2), qint64(2))}));
    EXPECT_DOUBLE_EQ(watcher.lastBar, 100.0);

    // Shared while on the clipboard; once replaced, the copies go soon after.
    QTest::qWait(300);
    EXPECT_TRUE(QFileInfo::exists(copyA));
    // Something of the user's that lies among the copies is not theirs to remove.
    const QString foreign = QFileInfo(copyA).path() + QStringLiteral("/mine.jpg");
    QFile(foreign).open(QIODevice::WriteOnly);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(copyA) && !QFileInfo::exists(copyC); }));
    EXPECT_TRUE(QFileInfo::exists(file("a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(file("b.jpg")));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    QVShareCommands::deleteShareItems({file("b.jpg"), foreign});
    QTest::qWait(200);
    EXPECT_TRUE(QFileInfo::exists(file("b.jpg")));
    EXPECT_TRUE(QFileInfo::exists(foreign));

    // Unrotated photos are shared as they are, with no sheet.
    photo(QStringLiteral("a.jpg"))->setRotateAngle(360);
    select({"a.jpg", "b.jpg"});
    ProgressSheetWatcher none;
    controller()->shareCommands()->shareService(platform::SharingService::sharingServiceNamed(QStringLiteral("clipboard")));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(file("a.jpg")), QUrl::fromLocalFile(file("b.jpg"))}));
    EXPECT_TRUE(none.lines.isEmpty());
}

TEST_F(ExportShareRoadTest, TheShareMenuMailsTheUprightCopiesThroughXdgEmail)
{
    FakeDesktop desktop(false);
    desktop.recorder(QStringLiteral("xdg-email"));
    startWithPhotos({"a.jpg", "b.jpg"});
    photo(QStringLiteral("a.jpg"))->setRotateAngle(-90);
    select({"a.jpg", "b.jpg"});
    QMenu* share = delegate->shareMenu();
    ASSERT_TRUE(share);
    delegate->menuNeedsUpdate(share);
    EXPECT_EQ(larkspin::test::menuTitles(share),
              (QStringList{"Email…", "Copy to Clipboard", "Show in File Manager"}));

    // The copies go a moment after the share ends, as xdg-email does.
    QVShareCommands::setDeleteDelayMs(3000);
    share->actions().first()->trigger();
    const QList<QStringList> runs = desktop.waitForRecords(QStringLiteral("xdg-email"), 1);
    ASSERT_EQ(runs.size(), 1);
    ASSERT_EQ(runs[0].size(), 4);
    EXPECT_EQ(runs[0][0], QStringLiteral("--attach"));
    EXPECT_TRUE(runs[0][1].startsWith(QVShareCommands::shareFolder() + QLatin1Char('/'))) << runs[0][1].toStdString();
    EXPECT_EQ(platform::ImageSource::image(runs[0][1], 0, 0).size(), QSize(32, 48));
    EXPECT_EQ(runs[0].mid(2), (QStringList{"--attach", file("b.jpg")}));
    EXPECT_TRUE(QVShareCommands::isShareCopy(runs[0][1]));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(runs[0][1]); }, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ExportShareRoadTest, PhotosWhoseFilesDeclareATurnAreConvertedToo)
{
    startWithPhotos({"plain.jpg", "turned.jpg", "whole.jpg"}, {5}, [](const QString& file) {
        if (file.endsWith(QLatin1String("turned.jpg")))
            MetadataEditRoadFixture::exifTool(file, {QStringLiteral("-n"), QStringLiteral("-Orientation=6")});
    });
    // Shown as stored (the rotation reset), yet its file declares a turn.
    photo(QStringLiteral("turned.jpg"))->setRotateAngle(0);
    photo(QStringLiteral("whole.jpg"))->setRotateAngle(-360);
    const auto list = controller()->shareCommands()->conversionList(
        {photo(QStringLiteral("plain.jpg")), photo(QStringLiteral("turned.jpg")), photo(QStringLiteral("whole.jpg"))});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first()->fileName(), QStringLiteral("turned.jpg"));
}

TEST_F(ExportShareRoadTest, ACopyThatCannotBeMadeAbandonsTheShareAndRemovesItsCopies)
{
    startWithPhotos({"a.jpg", "b.jpg"});
    photo(QStringLiteral("a.jpg"))->setRotateAngle(90);
    photo(QStringLiteral("b.jpg"))->setRotateAngle(90);
    select({"a.jpg", "b.jpg"});
    // b's file is no picture any more.
    QFile broken(file("b.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // What the share folder holds before (copies of earlier shares still alive).
    auto shareFiles = [] {
        QStringList files;
        for (QDirIterator it(QVShareCommands::shareFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        return files;
    };
    const QStringList before = shareFiles();

    QStringList answered;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answered] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(widget);
                alert && alert->isVisible() && alert->objectName() == QLatin1String("ConvertFileFailedAlert")) {
                answered << alert->text();
                alert->button(QMessageBox::Ok)->click();
            }
    });
    answer.start(10);
    controller()->shareCommands()->shareService(platform::SharingService::sharingServiceNamed(QStringLiteral("clipboard")));
    EXPECT_EQ(answered, QStringList{platform::localizedFormat(QStringLiteral("Convert File Failed"), QStringLiteral("b.jpg"))});
    // Nothing shared, and a's copy gone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(waitUntil([&] { return shareFiles() == before; }));
    EXPECT_TRUE(QFileInfo::exists(file("a.jpg")));
}

} // namespace
