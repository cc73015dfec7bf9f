/*
 * Shares the selected photos through a system service, handing over turned copies where a photo's
 * rotation or orientation calls for one. bindCommands() registers the services with the Share
 * menus; a chosen item leads to shareService(), which converts, collects paths and calls the
 * service. Copies are recorded in shareCopies(), and that record decides what deleteShareItems()
 * may remove, so originals in the same list stay. A cancelled share deletes its copies at once, a
 * finished or failed one after a delay, and leftovers of earlier runs go when the commands are
 * bound.
 */
#include "mainwindow/QVShareCommands.h"

#include "controls/QVProgressBar.h"
#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVFileProgressWindowController.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "controls/QVNamedImage.h"
#include "controls/QVToolbar.h"
#include "model/QVImageFileItem.h"
#include "platform/Localized.h"
#include "platform/OperationQueue.h"
#include "platform/SharingService.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace {

// The copies made by the shares of this run that are still there.
QSet<QString>& shareCopies()
{
    // Read and changed outside the background deletion, which gets its own list of paths and never
    // touches this set.
    static QSet<QString> copies;
    return copies;
}

// A service's image: the icon theme's, else our drawing.
QIcon shareServiceImage(const platform::SharingService& service)
{
    // Any service other than email and clipboard gets the file manager drawing as its fallback.
    const QString name = service.name();
    const QString drawing = name == QLatin1String("email")       ? QStringLiteral("shareEmail_16")
                          : name == QLatin1String("clipboard") ? QStringLiteral("shareClipboard_16")
                                                               : QStringLiteral("shareFileManager_16");
    return QVNamedImage::themeImage(service.iconName(), drawing);
}

int& deleteDelay()
{
    // 180000 ms are 3 minutes.
    static int delayMs = 180000;
    return delayMs;
}

// Runs an alert as a sheet on `window` until it is answered.
void runAlert(QWidget* window, const QString& message, const QString& name)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::Ok,
                                  window);
    alert->setObjectName(name);
    QEventLoop loop;
    bool answered = false;
    QVSheet::qvBeginSheetModalForWindow(alert, window, [&loop, &answered](qint64) {
        answered = true;
        loop.quit();
    });
    // If the sheet was answered before this point, quit() had no running loop to end, and exec()
    // would then wait forever.
    if (!answered)
        loop.exec();
    alert->deleteLater();
}

} // namespace

QVShareCommands::QVShareCommands(QVMainWindowController& controller)
    : QObject(&controller), m_controller(controller)
{
}

QVShareCommands::~QVShareCommands()
{
    // Takes the callbacks back, so the menus no longer offer services that nothing here would
    // carry out.
    if (QVOpenWithCommands::hasShareServices())
        QVOpenWithCommands::setShareServices({});
}

QVAppDelegate* QVShareCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVShareCommands::browser() const { return m_controller.imageBrowserView(); }

QWidget* QVShareCommands::window() const { return m_controller.window(); }

void QVShareCommands::bindCommands(QVMainMenu& menu)
{
    Q_UNUSED(menu);
    removeLeftoverShareCopies();
    // The Share menus list the sharing services; their items come here, one
    // turn later, once the menu is gone.
    QPointer<QVShareCommands> self(this);
    QVOpenWithCommands::ShareServices services;
    // An item carries the service's name and not the object; the service is looked up again by
    // that name when the item is chosen.
    services.servicesForItems = [](const QStringList& paths) {
        QList<QVOpenWithCommands::ShareService> list;
        for (const auto& service : platform::SharingService::sharingServicesForItems(paths))
            list.append({service->title(), shareServiceImage(*service), service->name()});
        return list;
    };
    services.shareService = [self](QAction* item) {
        // Read now, because the item may be gone with its menu by the next turn.
        const QString name = item ? item->data().toString() : QString();
        QTimer::singleShot(0, self, [self, name] {
            if (self)
                self->shareService(platform::SharingService::sharingServiceNamed(name));
        });
    };
    QVOpenWithCommands::setShareServices(services);

    // The toolbar's item; the window's validation enables it while photos
    // are selected.
    if (QAction* item = m_controller.toolbarItemWithIdentifier(QStringLiteral("share"))) {
        connect(item, &QAction::triggered, this, [this, item] {
            QVToolbar* toolbar = m_controller.mainToolbar();
            shareClicked(toolbar ? toolbar->viewOfItem(item) : nullptr);
        });
    }
}

void QVShareCommands::shareClicked(QWidget* sender)
{
    // 1.
    if (!QVOpenWithCommands::hasShareServices()) {
        auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"),
                                      platform::localized("RequireSystem"), QMessageBox::Ok, window());
        alert->setObjectName(QStringLiteral("RequireSystemAlert"));
        // Unlike runAlert() this doesn't wait: the alert deletes itself when it is answered.
        QVSheet::qvBeginSheetModalForWindow(alert, window(), [alert](qint64) { alert->deleteLater(); });
        return;
    }
    // 2. Like the main menu's Share menu.
    auto* menu = new QMenu(platform::localized("MenuShare"), window());
    menu->setObjectName(QStringLiteral("ShareMenu"));
    if (QVOpenWithCommands* openWith = m_controller.openWithCommands())
        openWith->updateShareMenu(menu);
    // Deletion is deferred to the event loop, since the menu is still at work while it emits
    // aboutToHide.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // 3. Below the sender.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height() + 6))
                             : (window() ? window()->mapToGlobal(QPoint(0, 6)) : QPoint(0, 6));
    // popup() returns at once, which is why the menu lives on the heap and not in this function.
    menu->popup(at);
}

// ---- Sharing ----------------------------------------------------------------------------------

QVImageBrowserView::ImageList QVShareCommands::conversionList(const QVImageBrowserView::ImageList& photos) const
{
    QVImageBrowserView::ImageList list;
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    for (const QVImageFileItem::Ptr& photo : photos) {
        // Full turns need no copy: 0, 360 and -720 leave a remainder of 0, while 90 and 450 both
        // leave 90.
        bool convert = std::fmod(photo->rotateAngle(), 360.0) != 0;
        // The file's own orientation matters just for a photo without a turn. A missing or null
        // value and 1 mean no copy; a value such as 6 asks for one. Without a database the angle
        // alone decides.
        if (!convert && db) {
            const QVariant orientation =
                db->tiffDataWithFileIdAndFields(photo->fileId(), {QStringLiteral("Orientation")}).toList().value(0);
            convert = orientation.isValid() && !orientation.isNull() && orientation.toLongLong() != 1;
        }
        if (convert)
            list.append(photo);
    }
    return list;
}

void QVShareCommands::shareService(QAction* item)
{
    if (item)
        shareService(platform::SharingService::sharingServiceNamed(item->data().toString()));
}

void QVShareCommands::shareService(const std::shared_ptr<platform::SharingService>& service)
{
    QVImageBrowserView* view = browser();
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    // The database is required here, since the paths of the photos are resolved through it.
    if (!service || !view || !db)
        return;
    // 1.
    const QVImageBrowserView::ImageList photos = view->selectedFileArray(false);
    const QVImageBrowserView::ImageList conversion = conversionList(photos);

    // 2. The progress sheet only while files are converted; its end (the
    // user's Cancel among them) stops the walk while the guard is set.
    std::unique_ptr<QVFileProgressWindowController> progress;
    // The sheet's handler refers to these two locals. While guard is true, an ending sheet counts
    // as the user's stop; it is lowered when this function closes the sheet after a failure.
    bool guard = true;
    bool stopped = false;
    if (!conversion.isEmpty()) {
        progress = std::make_unique<QVFileProgressWindowController>();
        QVSheet::qvBeginSheet(window(), progress->window(), [&guard, &stopped](qint64) {
            if (guard)
                stopped = true;
        });
    }
    // 3.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // 4.
    QStringList shareList;
    // Just the copies, for the undo on a stop; shareList mixes them with original paths.
    QStringList made;
    bool cancelled = false;
    // Counts converted photos alone, from 1. With 5 photos of which 2 need a copy, the label goes
    // through 1 and 2 of 2 and the bar through 50 and 100.
    qint64 position = 1;
    const qint64 length = conversion.size();
    QVImageFileItem::FolderCache folders;
    for (const QVImageFileItem::Ptr& photo : photos) {
        // 4.1
        const QString path = photo->filePath(db, folders);
        // A photo without a path is left out, and the share goes on with the others.
        if (path.isEmpty())
            continue;
        QString shared = path;
        const bool converted = conversion.contains(photo);
        // 4.2
        if (progress && converted) {
            progress->progressLabel()->setText(platform::localizedFormat(QStringLiteral("PreparingShareFile"), position,
                                                                         length));
            progress->filePathLabel()->setText(path);
            // Without a stored thumbnail the sheet shows the file's type icon.
            QImage thumbnail = photo->thumbnailImage_NoBuffer_NoPreload(d->mainThumbDb().get());
            QPixmap picture = thumbnail.isNull()
                ? QFileIconProvider().icon(QFileInfo(path)).pixmap(progress->imageView()->size())
                : QPixmap::fromImage(thumbnail).scaled(progress->imageView()->size(), Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation);
            progress->imageView()->setPixmap(picture);
            progress->progressIndicator()->setDoubleValue(double(position) * 100.0 / double(length));
            // Lets the sheet paint and a Cancel click arrive before the conversion blocks the
            // thread. A stop noticed here doesn't skip the conversion; the copy it makes is
            // recorded below and removed with the others.
            QCoreApplication::processEvents();
            const QString copy = QVUtilities::convertRotateFile(path, photo->rotateAngle(), uuid);
            // An empty path means the conversion failed. A copy is entered in the run's record,
            // which permits its deletion, and in this share's undo list.
            if (!copy.isEmpty()) {
                shareCopies().insert(copy);
                made.append(copy);
                shared = copy;
            } else if (!stopped) {
                // 4.3 The sheet goes, the alert is answered, the share ends.
                guard = false;
                // Closing the sheet runs the handler above; with guard lowered it leaves stopped
                // alone.
                QVSheet::qvEndSheet(progress->window());
                guard = true;
                runAlert(window(), platform::localizedFormat(QStringLiteral("Convert File Failed"), photo->fileName()),
                         QStringLiteral("ConvertFileFailedAlert"));
                // Set after the alert was answered, so the check below ends the walk and the
                // copies made so far are deleted.
                stopped = true;
            }
        }
        // 4.4
        if (progress) {
            // A last chance for a Cancel click before the photo is added, also for photos that
            // needed no copy. Without a sheet no events are handled here.
            QCoreApplication::processEvents();
            if (stopped) {
                cancelled = true;
                break;
            }
        }
        shareList.append(shared);
        if (converted)
            ++position;
    }
    // 5.
    if (!cancelled && progress) {
        // The handler sets stopped once more, but nothing reads it after the loop; cancelled has
        // already decided the outcome.
        QVSheet::qvEndSheet(progress->window(), QVSheet::ReturnPlainEnd);
        QCoreApplication::processEvents();
    }
    // 6. Every copy this share made goes at once.
    if (cancelled) {
        // No delay is needed, as no service has received these files.
        deleteShareItems(made);
        return;
    }
    // 7.
    if (shareList.isEmpty())
        return;
    // The service may report after this object is gone. The copies are then still scheduled for
    // deletion, and just the failure alert is dropped.
    QPointer<QVShareCommands> self(this);
    platform::SharingService::Delegate serviceDelegate;
    serviceDelegate.didShare = [self](const QStringList& items) {
        if (self)
            self->didShareItems(items);
        else
            scheduleDeletion(items);
    };
    serviceDelegate.didFail = [self](const QStringList& items, const QString& error) {
        if (self)
            self->didFailToShareItems(items, error);
        else
            scheduleDeletion(items);
    };
    service->performWithItems(shareList, serviceDelegate);
}

// ---- The service's delegate ---------------------------------------------------------------------

void QVShareCommands::didShareItems(const QStringList& items) { scheduleDeletion(items); }

void QVShareCommands::didFailToShareItems(const QStringList& items, const QString& error)
{
    // The mail program may have taken the files before it failed: the
    // copies go as after a share.
    scheduleDeletion(items);
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"),
                                  platform::localized("ShareFailed"), QMessageBox::Ok, window());
    alert->setObjectName(QStringLiteral("ShareFailedAlert"));
    alert->setInformativeText(error);
    QVSheet::qvBeginSheetModalForWindow(alert, window(), [alert](qint64) { alert->deleteLater(); });
}

void QVShareCommands::scheduleDeletion(const QStringList& items)
{
    // Tied to the application object, so the deletion still happens after the commands object is
    // destroyed. The delay is read now; a later setDeleteDelayMs() affects later shares alone.
    QTimer::singleShot(deleteDelay(), qApp, [items] { deleteShareItems(items); });
}

int QVShareCommands::deleteDelayMs() { return deleteDelay(); }

void QVShareCommands::setDeleteDelayMs(int delayMs) { deleteDelay() = delayMs; }

// ---- The share folder ---------------------------------------------------------------------------

QString QVShareCommands::shareFolder()
{
    // An empty answer makes both the deletion and the clearing of leftovers return without
    // touching the disk.
    const QString root = QVUtilities::privateTemporaryFolder();
    return root.isEmpty() ? QString() : root + QStringLiteral("/SharingService");
}

bool QVShareCommands::isShareCopy(const QString& path) { return shareCopies().contains(path); }

void QVShareCommands::deleteShareItems(const QStringList& items)
{
    const QString folder = shareFolder();
    if (folder.isEmpty())
        return;
    // An item must pass two tests: it was recorded as a copy, and it lies below the share folder.
    // An original such as /photos/a.jpg fails the first. Removing the record in the same step
    // makes a second call with the same items do nothing.
    QStringList copies;
    for (const QString& item : items)
        if (shareCopies().remove(item) && QVUtilities::comparePath(folder, item) == QVPathRelationAncestor)
            copies.append(item);
    if (copies.isEmpty())
        return;
    // The disk work runs on the background queue with its own copies of the list and the folder.
    platform::OperationQueue::globalDefault()->addOperation([copies, folder] {
        for (const QString& copy : copies) {
            QFile::remove(copy);
            // The share's folders go once they are empty (rmdir keeps others).
            for (QDir parent = QFileInfo(copy).dir();
                 QVUtilities::comparePath(folder, parent.path()) == QVPathRelationAncestor;) {
                // The name is taken before cdUp(), because rmdir() works from the parent. For
                // SharingService/u/b.jpg the loop removes u, moves up to SharingService and stops,
                // as that folder is not its own ancestor.
                const QString name = parent.dirName();
                if (!parent.cdUp() || !parent.rmdir(name))
                    break;
            }
        }
    });
}

void QVShareCommands::removeLeftoverShareCopies()
{
    const QString folder = shareFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QDir shares(folder);
    // Hidden and system entries are included, so that dot files and dangling links don't stay
    // behind.
    for (const QString& name : shares.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = shares.filePath(name);
        bool inUse = false;
        // An entry that contains a copy recorded in this run is kept; that copy has its own
        // deletion.
        for (const QString& copy : std::as_const(shareCopies()))
            inUse = inUse || QVUtilities::comparePath(path, copy) == QVPathRelationAncestor;
        if (inUse)
            continue;
        const QFileInfo info(path);
        // isDir() follows links, so a link to a folder is singled out: the link itself is removed
        // and the contents of its target are not.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

