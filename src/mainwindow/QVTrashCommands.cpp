/*
 * Moves the files of the selected photos to the trash and then drops the photos whose files are
 * really gone from the catalogue, the thumbnails and the shown groups. deleteClicked decides
 * whether a confirmation comes first; both ways lead to doDelete, which resolves the paths and
 * starts the move. recycleDidFinish then checks each requested file on disk and cleans up only
 * after that, so a photo whose file stayed keeps its rows. The callbacks hold a guarded controller
 * pointer and build a new command object from it, with the photo list or the request map carrying
 * the state across.
 */
#include "mainwindow/QVTrashCommands.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVSheet.h"
#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateSourceList.h"
#include "core/QVDatabase.h"
#include "mainwindow/QVDisplayCommands.h"
#include "mainwindow/QVFolderAliasItem.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowLargeView.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "scan/QVRemoveThumbOperation.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanLeftMarks.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kIgnoreTrashAlert = QStringLiteral("IgnoreTrashAlert");

// Key of the request map; doDelete inserts with it and isRecycledFileItem looks up with it, so
// both must go through here.
QString fileIdKey(qint64 fileId) { return QString::number(fileId); }

} // namespace

QVTrashCommands::QVTrashCommands(QVMainWindowController& controller) : m_controller(controller) {}

QVAppDelegate* QVTrashCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

// ---- Whether to ask --------------------------------------------------------------------------

void QVTrashCommands::deleteClicked()
{
    QVImageBrowserView* view = m_controller.imageBrowserView();
    if (!view)
        return;
    const ImageList photos = view->selectedFileArray(true);
    if (photos.isEmpty())
        return;
    // The stored opt-out is tested first and spares the lookup of the selection's roots.
    if (platform::UserDefaults::boolValue(kIgnoreTrashAlert, false) || !shouldAskBeforeTrash(photos))
        doDelete(photos);
    else
        showConfirmation(photos);
}

// Judges by the roots of the items selected in the source list. Only network roots give no
// question, only other roots give one, and a mixture is settled by the folders of the photos
// themselves. For example, with a local folder and a network share selected and three photos that
// all lie on the share, the answer is false.
bool QVTrashCommands::shouldAskBeforeTrash(const ImageList& photos) const
{
    QVAppDelegate* d = delegate();
    QVAppDelegateSourceList* sourceList = d ? d->sourceTreeDataSource() : nullptr;
    if (!sourceList)
        return false;
    const std::shared_ptr<QVAliasManager> aliases = d->aliasManager();
    bool network = false;
    bool other = false;
    for (const QVAppDelegateSourceList::ItemPtr& item : sourceList->selectedItemArray()) {
        if (!item)
            continue;
        // An alias item brings its own root; any other item is resolved through its folder path.
        // An item that yields no root has no say in the result.
        QVAliasObjectPtr root;
        if (const auto* rootItem = dynamic_cast<const QVFolderAliasItem*>(item.get()))
            root = rootItem->aliasObject();
        else if (aliases && !item->folderPath().isEmpty())
            root = aliases->appropriateAliasObjectForPath(item->folderPath(), nullptr, false);
        if (!root)
            continue;
        (root->type() == QVAliasTypeNetwork ? network : other) = true;
        // With both kinds seen, further items cannot change the outcome.
        if (network && other)
            break;
    }
    // Also taken when no root was found at all, since both flags are then still false.
    if (!other)
        return false;
    if (!network)
        return true;
    // Both kinds: a photo in a folder of a local root calls for the question.
    QVDatabase* db = d->mainFileDb().get();
    if (!db)
        return false;
    // Folder ids are gathered once each, so 200 photos from 3 folders cost at most 3 catalogue
    // queries below.
    QList<qint64> folderIds;
    for (const QVImageFileItem::Ptr& photo : photos)
        if (!folderIds.contains(photo->folderId()))
            folderIds.append(photo->folderId());
    for (qint64 folderId : std::as_const(folderIds))
        if (db->getAliasTypeByFolderId(folderId) == qint32(QVAliasTypeLocal))
            return true;
    return false;
}

// ---- The confirmation ------------------------------------------------------------------------------

void QVTrashCommands::showConfirmation(const ImageList& photos)
{
    const QString message = photos.size() == 1
        ? platform::localizedFormat(QStringLiteral("AlertTrashOne"), photos.first()->fileName())
        : platform::localizedFormat(QStringLiteral("AlertTrashMulti"), qint64(photos.size()));
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), message, QMessageBox::NoButton,
                                  m_controller.window());
    alert->setObjectName(QStringLiteral("TrashAlert"));
    // The message can contain a file name; plain text keeps Qt from treating markup-like
    // characters in it as rich text.
    alert->setTextFormat(Qt::PlainText);
    // trashAlertDidEnd takes the first alert button as consent, so this button has to be added
    // before Cancel.
    QPushButton* trash = alert->addButton(platform::localized("Move to Trash"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert->addButton(platform::localized("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(trash);
    alert->setEscapeButton(cancel);
    alert->setCheckBox(new QCheckBox(platform::localized("Don't show this message again"), alert));
    // The answer can come after this command object is gone, so the callback captures the guarded
    // controller and its own copy of the photo list, never this object.
    QPointer<QVMainWindowController> self(&m_controller);
    QVSheet::qvBeginSheetModalForWindow(alert, m_controller.window(), [self, alert, photos](qint64 code) {
        const bool suppress = alert->checkBox() && alert->checkBox()->isChecked();
        // Deletion is deferred because the alert may still be in use further up the call stack
        // while this callback runs.
        alert->deleteLater();
        if (self)
            QVTrashCommands(*self).trashAlertDidEnd(code, suppress, photos);
    });
}

void QVTrashCommands::trashAlertDidEnd(qint64 returnCode, bool suppress, const ImageList& photos)
{
    // Stored whichever button ended the alert: ticking the box and then cancelling moves nothing
    // now, but the next deletion goes ahead without the question.
    platform::UserDefaults::setObject(kIgnoreTrashAlert, suppress);
    platform::UserDefaults::synchronize();
    if (returnCode == QVSheet::ReturnFirstAlertButton)
        doDelete(photos);
}

// ---- The move to the trash ----------------------------------------------------------------------------

void QVTrashCommands::doDelete(const ImageList& photos)
{
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    if (!db)
        return;
    QStringList paths;
    RequestMap requestMap;
    // One cache is passed to every filePath call, so photos of the same folder can share its
    // lookup.
    QVImageFileItem::FolderCache folders;
    for (const QVImageFileItem::Ptr& photo : photos) {
        // A photo whose folder the catalogue no longer knows is left out.
        const QString path = photo->filePath(db, folders);
        if (path.isEmpty())
            continue;
        paths.append(path);
        // Keeps the exact path that was requested, so that the later check on disk looks at the
        // same file without asking the catalogue again.
        requestMap.insert(fileIdKey(photo->fileId()), path);
    }
    if (paths.isEmpty())
        return;
    QPointer<QVMainWindowController> self(&m_controller);
    platform::Trash::recycle(
        paths,
        [self, requestMap](const QStringList& trashedPaths, const std::optional<platform::FileError>& error) {
            if (self)
                QVTrashCommands(*self).recycleDidFinish(trashedPaths, error, requestMap);
        },
        &m_controller);
}

// True only for a photo that was part of the request and whose requested path no longer exists. If
// 5 files were requested and 2 could not be moved, 3 photos pass; a photo outside the request
// fails even when its file is missing.
bool QVTrashCommands::isRecycledFileItem(const QVImageFileItem::Ptr& photo, const RequestMap& requestMap)
{
    if (!photo)
        return false;
    const auto it = requestMap.constFind(fileIdKey(photo->fileId()));
    return it != requestMap.constEnd() && platform::FileAttributes::lookup(it.value(), false).isGone();
}

// One transaction covers the photos of all chains. A photo whose rows cannot be removed is left
// out of the returned ids and does not stop the others; when no transaction can be started,
// nothing is deleted and the list is empty.
QList<qint64> QVTrashCommands::removeCatalogueRows(QVDatabase& db, const QList<QVGroupItem::Chain>& chains)
{
    QList<qint64> removed;
    if (!db.beginTransaction())
        return removed;
    // A photo put back from the Trash takes its marks back.
    QVScanLeftMarks::Leaving leaving = QVScanLeftMarks::Leaving::forScan(QVScanEnvironment::current());
    leaving.toOtherPhoto = false;
    for (const QVGroupItem::Chain& chain : chains) {
        // Photos are taken from the last item of a chain only; a chain that is empty or whose last
        // item has no photo list is passed over.
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles()) {
            // A row that could not go keeps its thumbnail; the next pass
            // of its folder finds its file gone.
            const qint64 id = photo->fileId();
            if (QVScanCatalogueRemoval::removePhotoRows(db, id, leaving))
                removed.append(id);
        }
    }
    if (!db.commit())
        db.rollback();
    return removed;
}

// Shows the sheet and waits in a local event loop until it is answered, so the caller's cleanup
// starts only afterwards. The callback may refer to the local variables because this method does
// not return before it has run.
void QVTrashCommands::showErrorAlert(const platform::FileError& error)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, platform::localized("Larkspin"), error.description,
                                  QMessageBox::Ok, m_controller.window());
    alert->setObjectName(QStringLiteral("TrashErrorAlert"));
    alert->setTextFormat(Qt::PlainText);
    QEventLoop loop;
    bool answered = false;
    QVSheet::qvBeginSheetModalForWindow(alert, m_controller.window(), [&loop, &answered](qint64) {
        answered = true;
        loop.quit();
    });
    // A quit before exec has no effect on the loop. If the sheet has already ended by now,
    // entering the loop would wait forever, hence the flag.
    if (!answered)
        loop.exec();
    alert->deleteLater();
}

void QVTrashCommands::recycleDidFinish(const QStringList& trashedPaths, const std::optional<platform::FileError>& error,
                                       const RequestMap& requestMap)
{
    // The reported paths are not used; each photo is judged by whether its file still exists.
    Q_UNUSED(trashedPaths);
    // An error does not end the method: some files may have moved before it, and their photos
    // still have to leave the catalogue. A cancellation by the user raises no alert.
    if (error && !error->isUserCancelled())
        showErrorAlert(*error);
    QVAppDelegate* d = delegate();
    QVImageBrowserView* view = m_controller.imageBrowserView();
    if (!d || !view)
        return;
    QVMainWindowLargeView* largeView = QVDisplayCommands::shownLargeView(m_controller);
    // Decided before any photo leaves its group, so it describes what the large view was showing
    // when the cleanup began.
    const bool stripFromGroup = largeView && largeView->groupItem();

    // Every shown photo of the request whose file went, selected or not.
    const QList<QVGroupItem::Chain> chains = view->selectedFileGroupTreeArray(
        [&requestMap](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo) {
            return isRecycledFileItem(photo, requestMap);
        },
        true);
    // No requested file went, for instance after a cancelled move, so catalogue and view stay as
    // they are.
    if (chains.isEmpty())
        return;

    QVMetadataEditCommands edits(*d, m_controller);
    edits.queueRemoval(chains);
    // Without a catalogue the list is empty and no thumbnail is queued for removal, yet the shown
    // groups are still updated below.
    const QList<qint64> removed = d->mainFileDb() ? removeCatalogueRows(*d->mainFileDb(), chains) : QList<qint64>();
    QVRemoveThumbOperation::queueRemoval(d->buildThumbDb(), d->buildThumbOperationQueue(), removed);
    edits.removeFromShownGroups(chains, [&] {
        if (!largeView)
            return;
        // A large view with a group behind it is refreshed through the controller; one without is
        // given a filtered copy of its own list.
        if (stripFromGroup) {
            m_controller.updateLargeViewData();
            return;
        }
        ImageList strip = largeView->fileItemArray1();
        const qsizetype before = strip.size();
        strip.removeIf(
            [&requestMap](const QVImageFileItem::Ptr& photo) { return isRecycledFileItem(photo, requestMap); });
        // Set only when something was taken out: 8 photos with 2 gone become a strip of 6, while
        // an unchanged strip is not set again.
        if (strip.size() != before)
            largeView->setFileItemArray1(strip);
    });
}
