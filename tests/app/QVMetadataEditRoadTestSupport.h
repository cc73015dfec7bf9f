#pragma once

// The fixture of the tests of the commands on photos that run on the
// started program with the real scan passes and the real ExifTool: photos
// written into a root folder, their selection, and what the catalogue, the
// files and the browser hold of them.

#include "QVAppDelegateTestSupport.h"
#include "QVScanRoadTestSupport.h"
#include "support/TestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVAlertDetails.h"
#include "controls/QVProgressBar.h"
#include "controls/QVProgressIndicator.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "scan/QVExifToolManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace larkspin::test {

// Answers every failure alert as it appears, keeping its text.
class AlertAnswerer {
public:
    AlertAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* alert = qobject_cast<QMessageBox*>(widget);
                if (!alert || !alert->isVisible() || alert->objectName() != QLatin1String("FailedWriteAlert"))
                    continue;
                texts.append(alert->text());
                informativeTexts.append(alert->informativeText());
                const QPlainTextEdit* area = QVAlertDetails::details(alert);
                details.append(area ? area->toPlainText() : QString());
                // The area lies within the alert and never scrolls sideways.
                detailsFit.append(!area
                                  || (alert->rect().contains(area->geometry())
                                      && area->horizontalScrollBar()->maximum() == 0));
                alert->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;
    QStringList informativeTexts;
    QStringList details; // the details area's text, "" without one
    QList<bool> detailsFit;

private:
    QTimer m_timer;
};

// Notes, every 5 ms (or `intervalMs`; 0: at every turn of the event loop)
// while it lives, the count lines (each once) and the bar's value of a
// progress sheet that is shown.
class ProgressSheetWatcher {
public:
    explicit ProgressSheetWatcher(int intervalMs = 5)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* label = widget->findChild<QLabel*>(QStringLiteral("progressLabel"));
                    label && !lines.contains(label->text()))
                    lines << label->text();
                if (auto* bar = widget->findChild<QVProgressBar*>())
                    lastBar = bar->doubleValue();
            }
        });
        m_timer.start(intervalMs);
    }
    void stop() { m_timer.stop(); }
    QStringList lines;
    double lastBar = -1;

private:
    QTimer m_timer;
};

// Clicks Cancel on a shown progress sheet once, as soon as `when` answers
// YES for its count line (checked every `intervalMs`).
class ProgressSheetCanceller {
public:
    explicit ProgressSheetCanceller(std::function<bool(const QString& countLine)> when, int intervalMs = 5)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, when = std::move(when)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* label = widget->isVisible() ? widget->findChild<QLabel*>(QStringLiteral("progressLabel")) : nullptr;
                if (!cancelled && label && when(label->text())) {
                    cancelled = true;
                    widget->findChild<QAbstractButton*>(QStringLiteral("cancelBtn"))->click();
                }
            }
        });
        m_timer.start(intervalMs);
    }
    void stop() { m_timer.stop(); }
    bool cancelled = false;

private:
    QTimer m_timer;
};

class MetadataEditRoadFixture : public HubFixture {
protected:
    bool ignoreDiskEvents = false;
    // Changes the program's services before it starts (a stand-in tool).
    std::function<void(QVAppDelegateServices&)> adjustServices;
    void TearDown() override
    {
        QVMetadataEditCommands::setLargeView({});
        HubFixture::TearDown();
    }
    // The program's tool stood in by the shell script `script` (at
    // tool/exiftool), from the next start.
    void useStandInTool(const QByteArray& script)
    {
        const QString tool = path(QStringLiteral("tool/exiftool"));
        mkdir(QStringLiteral("tool"));
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        adjustServices = [tool](QVAppDelegateServices& services) {
            services.makeExifToolManager = [tool] {
                auto manager = QVExifToolManager::createWithToolPath(tool);
                QVExifToolManager::setSharedManager(manager);
                return manager;
            };
        };
    }

    void writeJpeg(const QString& relative, QColor color = Qt::darkGreen) const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(relative), "JPEG"));
    }
    static bool exifTool(const QString& file, QStringList arguments)
    {
        arguments << QStringLiteral("-overwrite_original") << file;
        QProcess process;
        process.start(QString::fromLatin1(QVExifToolManager::systemToolPath), arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    }
    // The tool's value of `tag` in the file ("-Rating", "-Keywords").
    static QVariant fileValue(const QString& file, const char* tag)
    {
        const auto manager = QVExifToolManager::sharedManager();
        const QString name = QString::fromLatin1(tag).mid(1);
        return manager ? manager->propertyWithFilePath(file, {QString::fromLatin1(tag)}).toMap().value(name) : QVariant();
    }

    // Starts the program over vol/A holding `names` (JPEGs, each handed to
    // `prepare` once written), grouped by `groupTypes`, and waits until its
    // scan has shown them.
    QVAppDelegate& startWithPhotos(const QStringList& names, const QVariantList& groupTypes = {5},
                                   const std::function<void(const QString& file)>& prepare = {})
    {
        for (const QString& name : names) {
            writeJpeg(QStringLiteral("vol/A/") + name);
            if (prepare)
                prepare(file(name));
        }
        addStoredRoot(QStringLiteral("vol/A"));
        platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), groupTypes);
        QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
        // A test that changes files behind the program's back and checks what
        // a command makes of them keeps the disk-event rescans out of its way.
        if (ignoreDiskEvents)
            services.fileSystemEventsOccurred = {};
        if (adjustServices)
            adjustServices(services);
        QVAppDelegate& d = start(services);
        controller()->showWindow();
        controller()->window()->resize(1000, 700);
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
        // Thousands of photos on a machine busy with other tests take a while.
        EXPECT_TRUE(waitUntil([&] { return idle() && listedPhotos().size() == names.size(); }, 120000));
        return d;
    }
    // Quits the program and starts it again as startWithPhotos does, its
    // window shown.
    void startAgain()
    {
        delegate.reset();
        QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
        if (adjustServices)
            adjustServices(services);
        start(services);
        controller()->showWindow();
    }
    // Starts the program over `count` photos p00.jpg, p01.jpg, ... and selects them all.
    QStringList startWithSelectedPhotos(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        startWithPhotos(names);
        select(names);
        return names;
    }
    QVMainWindowController* controller() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return controller()->imageBrowserView(); }
    QVDatabase& db() const { return *delegate->mainFileDb(); }
    bool idle() const
    {
        return delegate->isScanning() == 0 && delegate->scanOperationQueue()->operationCount() == 0
            && delegate->scanAttachedOperationArray()->count() == 0
            && !controller()->progressIndicatorInStatusBar()->isAnimating();
    }
    QStringList listedPhotos() const
    {
        QStringList names;
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                names << photo->fileName();
        names.sort();
        return names;
    }
    // The shown photo of that name.
    QVImageFileItem::Ptr photo(const QString& name) const { return shownPhoto(*browser(), name); }
    // Selects exactly these photos, as a click would.
    void select(const QStringList& names) const { selectShownPhotos(*browser(), names); }
    // The names shown in each leaf group, in browser order.
    QList<QStringList> shownGroups() const
    {
        QList<QStringList> groups;
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray()) {
            QStringList names;
            for (const QVImageFileItem::Ptr& item : *leaf->imageFiles())
                names << item->fileName();
            groups << names;
        }
        return groups;
    }
    QVariant column(const QString& name, const char* column) const
    {
        const QVImageFileItem::Ptr item = photo(name);
        return item ? db().imageFileDataWithIdAndFields(item->fileId(), {QString::fromLatin1(column)}).toList().value(0)
                    : QVariant();
    }
    QVariant iptc(const QString& name, const char* column) const
    {
        const QVImageFileItem::Ptr item = photo(name);
        return item ? db().iptcDataWithFileIdAndFields(item->fileId(), {QString::fromLatin1(column)}).toList().value(0)
                    : QVariant();
    }
    QString file(const QString& name) const { return path(QStringLiteral("vol/A/") + name); }
    // Each photo's catalogue rating is the one in its file; answers how many
    // files hold `rating`.
    int expectRowsAgreeWithFiles(const QStringList& names, int rating) const
    {
        int written = 0;
        for (const QString& name : names) {
            const bool inFile = fileValue(file(name), "-Rating").toInt() == rating;
            written += inFile ? 1 : 0;
            EXPECT_EQ(column(name, "FileStars").toInt(), inFile ? rating : 0) << name.toStdString();
            EXPECT_EQ(photo(name)->star(), inFile ? quint64(rating) : 0u) << name.toStdString();
        }
        return written;
    }
    void trigger(int item) const
    {
        QAction* action = controller()->menuAction(QVMainMenu::Photo, item);
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
    }
    // The browser as drawn now, with its thumbnails settled.
    QImage drawnBrowser() const
    {
        waitUntil([&] {
            return delegate->buildThumbOperationQueue()->operationCount() == 0
                && delegate->preloadThumbnailOperationQueue()->operationCount() == 0;
        });
        QCoreApplication::processEvents();
        return browser()->grab().toImage();
    }
};

} // namespace larkspin::test
