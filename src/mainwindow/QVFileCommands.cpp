/*
 * Carries out copy, move, duplicate and paste of photo files for the main window. Each command
 * gathers its source paths first, from the browser's selection, the group tree or the clipboard,
 * then hands them one at a time to a transfer run that drives the progress sheet and records which
 * folders it touched. When the run is over, those folders are queued for a new scan, which is how
 * the new files get into the catalogue. Commands that need a target folder open a panel and return
 * at once; the work starts later from the panel's completion, on a newly made object.
 */
#include "mainwindow/QVFileCommands.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateSourceList.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/FileOperations.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVImageImporterManager.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

// Joins with exactly one slash: "/" and "a" give "/a", "/p" and "a" give "/p/a". An empty name
// gives the folder itself.
QString appendComponent(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Whether the real place of `folder` is `root` or lies inside it.
bool staysInside(const QString& root, const QString& folder)
{
    // The canonical path has its links resolved and is empty when the folder does not exist, so a
    // missing folder counts as outside.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || root.isEmpty())
        return false;
    // The slash added to the root keeps a sibling with the same beginning out: "/p/ab" is not
    // inside "/p/a".
    return real == root || real.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Keeps the order of the list and drops URLs that name no local file, such as web addresses.
QStringList urlPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// "k of total" on the progress sheet.
QString progressLabelKey(bool move)
{
    return move ? QStringLiteral("ItemCountInfoWithMove") : QStringLiteral("ItemCountInfoWithCopy");
}

// "copy" or "cut", then one URL per line.
constexpr const char* kCopiedFilesFormat = "x-special/gnome-copied-files";

} // namespace

QVFileCommands::QVFileCommands(QVMainWindowController& controller) : m_controller(controller) {}

QVAppDelegate* QVFileCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

// The menu is bound to the controller's methods, not to an object of this class, because such an
// object lives only as long as one command.
void QVFileCommands::bindCommands(QVMainWindowController& controller, QVMainMenu& menu)
{
    using M = QVMainMenu;
    // The menu's closures may outlive the controller; the guarded pointer turns a late call into
    // nothing.
    QPointer<QVMainWindowController> self(&controller);
    auto bind = [&menu, self](int top, int item, void (QVMainWindowController::*command)()) {
        menu.bind(top, item, [self, command] {
            if (self)
                (self.data()->*command)();
        });
    };
    bind(M::File, 7, &QVMainWindowController::copyTo);
    bind(M::File, 8, &QVMainWindowController::moveTo);
    bind(M::File, 9, &QVMainWindowController::duplicate);
    bind(M::File, 10, &QVMainWindowController::deleteClicked);
    bind(M::Edit, 5, &QVMainWindowController::paste);
    // The toolbar's trash item.
    if (QAction* item = controller.toolbarItemWithIdentifier(QStringLiteral("delete"))) {
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, &controller, &QVMainWindowController::deleteClicked);
    }
}

// ---- The folder panel -----------------------------------------------------------------------------

void QVFileCommands::chooseFolder(QWidget* window, const QString& title,
                                  std::function<void(const QString& folder)> completion)
{
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("CopyMoveFolderPanel"));
    // The panel deletes itself when it closes, so no caller keeps or frees it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    panel->setWindowTitle(title);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion = std::move(completion)](int code) {
        const QStringList chosen = panel->selectedFiles();
        // A cancelled panel or an empty choice ends here, and the completion is not called at all.
        if (code != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
            return;
        // After the panel has gone.
        const QString folder = QDir::cleanPath(chosen.first());
        // Both values are captured by copy, because the panel and the closure connected to it may
        // be deleted before this runs.
        platform::performOnMainThread([completion, folder] { completion(folder); });
    });
    panel->open();
}

// ---- Copy, move and duplicate -----------------------------------------------------------------------

QList<QVFileTransferRun::Item> QVFileCommands::selectedItems() const
{
    QList<QVFileTransferRun::Item> items;
    QVImageBrowserView* view = m_controller.imageBrowserView();
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    if (!view || !db)
        return items;
    // One folder cache serves all the path lookups of this loop.
    QVImageFileItem::FolderCache folders;
    for (const QVImageFileItem::Ptr& photo : view->selectedFileArray(false)) {
        const QString path = photo->filePath(db, folders);
        if (!path.isEmpty())
            items.append({path, photo});
    }
    return items;
}

std::unique_ptr<QVFileTransferRun> QVFileCommands::makeRun() const
{
    QVAppDelegate* d = delegate();
    return std::make_unique<QVFileTransferRun>(m_controller.window(), d ? d->mainThumbDb() : nullptr);
}

// Only opens the panel; the selection is read when the completion runs, not when the command is
// chosen.
void QVFileCommands::doCopyMoveTo(bool move) { chooseFolderThen(&QVFileCommands::copyMoveFilesToFolder, move); }

void QVFileCommands::doGroupCopyMoveTo(bool move)
{
    chooseFolderThen(&QVFileCommands::copyMoveGroupTreeToFolder, move);
}

void QVFileCommands::chooseFolderThen(void (QVFileCommands::*completion)(const QString&, bool), bool move) const
{
    // This object may be gone when the panel ends, so the closure holds the guarded controller and
    // not `this`, and calls the member function on a new object.
    QPointer<QVMainWindowController> self(&m_controller);
    const QString title = platform::localized(move ? "MoveToPanelTitle" : "CopyToPanelTitle");
    chooseFolder(m_controller.window(), title, [self, completion, move](const QString& folder) {
        if (self) {
            QVFileCommands commands(*self);
            (commands.*completion)(folder, move);
        }
    });
}

void QVFileCommands::copyMoveFilesToFolder(const QString& folder, bool move)
{
    transferItemsToFolder(selectedItems(), folder, move);
}

// These items carry a path but no photo, which the transfer itself does not need.
void QVFileCommands::copyMoveFilesToFolder(const QStringList& paths, const QString& folder, bool move)
{
    QList<QVFileTransferRun::Item> items;
    for (const QString& path : paths)
        if (!path.isEmpty())
            items.append({path, nullptr});
    transferItemsToFolder(items, folder, move);
}

void QVFileCommands::transferItemsToFolder(const QList<QVFileTransferRun::Item>& items, const QString& folder,
                                           bool move)
{
    if (items.isEmpty() || folder.isEmpty())
        return;
    // The run lives until the follow-up has read its results from it.
    const std::unique_ptr<QVFileTransferRun> run = makeRun();
    const auto transfer = [&run, &folder, move](const QVFileTransferRun::Item& item) {
        // Only the file's own name is kept: "/a/x.jpg" into "/b" is asked for as "/b/x.jpg".
        run->transferFile(item.path, appendComponent(folder, QFileInfo(item.path).fileName()), move);
    };
    run->transferFilesWithProgress(items, progressLabelKey(move), transfer);
    followUp(*run);
}

// Walks copies of the top groups with one callback that makes a folder for each group entry and
// transfers each photo entry into its folder. The run is opened and closed by hand around the
// walk, because folders and photos come mixed.
void QVFileCommands::copyMoveGroupTreeToFolder(const QString& folder, bool move)
{
    QVAppDelegate* d = delegate();
    QVGroupTreeDataSource* groups = m_controller.groupTreeDataSource();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    if (!groups || !db || folder.isEmpty())
        return;
    // The walk goes over copies, so that nothing published meanwhile
    // changes the lists it walks.
    QVGroupItem::List tree;
    // The total is counted before the run so that the progress line has its end figure from the
    // first photo on.
    qint64 total = 0;
    for (const QVGroupItem::Ptr& group : groups->groupItemArray()) {
        if (!group)
            continue;
        tree.append(group->copyWithParent(nullptr));
        total += qint64(group->imageFileCount());
    }
    if (total < 1)
        return;

    // Resolved once, so that every new folder is compared with the real place of the chosen one.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString labelKey = progressLabelKey(move);
    QVAppDelegateSourceList* sourceList = d->sourceTreeDataSource();
    const std::unique_ptr<QVFileTransferRun> run = makeRun();
    qint64 processed = 0;
    bool stopped = false;
    bool sourceListChanged = false;
    QVImageFileItem::FolderCache folders;
    // The walk calls this with no photo for a folder to make, and with a photo for a file to put
    // into the folder at `path`, which is relative to the chosen folder. Returning false ends the
    // walk.
    const QVGroupItem::CopyMoveBlock entry = [&](const QString& path, const QVImageFileItem::Ptr& photo) {
        const QString target = appendComponent(folder, path);
        if (!photo) {
            // The session is looked at for folders too, so a stretch of groups without photos can
            // also be stopped.
            if (run->runSession() != QVFileTransferRun::kSessionContinue) {
                stopped = true;
                return false;
            }
            platform::FileOperations::Result failed;
            // `failed` is written through a reference and read on the next line, so this relies on
            // the background work being finished when the call returns.
            QVFileTransferRun::runInBackground([&] { failed = platform::FileOperations::createFolder(target); });
            QString problem = failed ? failed->description : QString();
            // A folder of that name that leads elsewhere (a link) takes nothing.
            if (problem.isEmpty() && !staysInside(root, target))
                problem = platform::localizedFormat(QStringLiteral("GroupFolderOutside"),
                                                    QFileInfo(target).fileName(), QFileInfo(folder).fileName());
            if (!problem.isEmpty()) {
                run->alertErrorAndStop(problem);
                // `stopped` is not set here; it changes only when a later session check or photo
                // reports the end.
                return true;
            }
            // The parent is refreshed, since the new folder is its child. The outline itself is
            // reloaded once, after the run.
            if (sourceList && sourceList->refreshChilden(QFileInfo(target).path(), false))
                sourceListChanged = true;
            return true;
        }
        const QString source = photo->filePath(db, folders);
        bool going = true;
        if (!source.isEmpty()) {
            // The position is one-based: with 4 of 12 photos behind it, the next is announced as 5
            // of 12.
            going = run->runItem(processed + 1, total, labelKey, {source, photo},
                                 [&](const QVFileTransferRun::Item& item) {
                                     run->transferFile(item.path,
                                                       appendComponent(target, QFileInfo(item.path).fileName()), move);
                                 });
        }
        // A photo without a path is counted as well, so the count still reaches the total.
        ++processed;
        if (!going)
            stopped = true;
        return !stopped;
    };

    // A stopped walk leaves the loop by `break`, not by a return, so that endRun always follows
    // beginRun.
    run->beginRun();
    for (const QVGroupItem::Ptr& group : std::as_const(tree))
        if (!group->copyMoveToWithBlock(entry))
            break;
    run->endRun(!stopped);
    if (sourceListChanged)
        d->reloadSourceOutlineView();
    followUp(*run);
}

// Nothing is moved, so there are no rows to carry over and no existence check, and the touched
// folders are all scanned without being matched against the selected ones.
void QVFileCommands::doDuplicate()
{
    const QList<QVFileTransferRun::Item> items = selectedItems();
    if (items.isEmpty())
        return;
    const std::unique_ptr<QVFileTransferRun> run = makeRun();
    run->transferFilesWithProgress(items, QStringLiteral("ItemCountInfoWithCopy"),
                                   [&run](const QVFileTransferRun::Item& item) { run->duplicateFile(item.path); });
    if (run->touchedFolders().isEmpty())
        return;
    // Each entry is itself a list of a folder and a flag, the form attachScanFolderArray is given
    // throughout this class.
    QVariantList pairs;
    for (const QString& touched : run->touchedFolders())
        pairs.append(QVariant(QVariantList{touched, false}));
    if (QVAppDelegate* d = delegate())
        d->attachScanFolderArray(pairs);
}

void QVFileCommands::followUp(const QVFileTransferRun& run) const
{
    QVAppDelegate* d = delegate();
    if (!d)
        return;
    // The moved photos' rows go with them before the check looks for them.
    d->moveCatalogueRows(run.movedPathPairs());
    if (run.moved())
        d->checkFileItemExist();
    if (!run.touchedFolders().isEmpty())
        d->attachScanFolderArray(collectRescanFolders(run.touchedFolders(), d->selectedFolderPathArray()));
}

// With "/p" selected, touched "/p/a" and "/q" give one pair, for "/p/a".
QVariantList QVFileCommands::collectRescanFolders(const QStringList& touchedFolders, const QStringList& selectedFolders)
{
    QVariantList pairs;
    for (const QString& touched : touchedFolders) {
        for (const QString& selected : selectedFolders) {
            const QVPathRelation relation = QVUtilities::comparePath(selected, touched);
            if (relation == QVPathRelationSame || relation == QVPathRelationAncestor) {
                pairs.append(QVariant(QVariantList{touched, false}));
                // One match is enough; going on would add the folder twice when both "/p" and
                // "/p/a" are selected.
                break;
            }
        }
    }
    return pairs;
}

// ---- Paste --------------------------------------------------------------------------------------------

QString QVFileCommands::pasteDestination() const
{
    QVAppDelegate* d = delegate();
    QVAppDelegateSourceList* sourceList = d ? d->sourceTreeDataSource() : nullptr;
    if (!sourceList)
        return QString();
    const QList<QVAppDelegateSourceList::ItemPtr> selected = sourceList->selectedItemArray();
    // With no folder or several selected there is no single target, and the empty path makes
    // canPaste and doPaste decline.
    if (selected.size() != 1 || !selected.first())
        return QString();
    return selected.first()->folderPath();
}

QStringList QVFileCommands::pasteboardImagePaths(const QMimeData* data, QVImageImporterManager* manager)
{
    if (!data || !manager)
        return {};
    QStringList candidates;
    // The copied-files list is read only when the clipboard has no URL list, so files offered in
    // both forms are not taken twice.
    if (data->hasUrls()) {
        candidates = urlPaths(data->urls());
    } else if (data->hasFormat(QLatin1String(kCopiedFilesFormat))) {
        QList<QUrl> urls;
        const QList<QByteArray> lines = data->data(QLatin1String(kCopiedFilesFormat)).split('\n');
        // Starts at 1 because the first line is the verb. The verb is not looked at, so files that
        // were cut are pasted as copies too.
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines.at(i).trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(lines.at(i).trimmed()));
        candidates = urlPaths(urls);
    }
    QStringList paths;
    for (const QString& path : std::as_const(candidates)) {
        const QFileInfo info(path);
        // Leaves out folders and paths at which no file exists any more.
        if (!info.isFile())
            continue;
        const QString type = platform::TypeIdentifier::identifierForPath(path);
        // A file passes only if its type is known and the manager has an importer class for that
        // type.
        if (!type.isEmpty() && manager->imageImporterClassForImageUTI(type))
            paths.append(path);
    }
    return paths;
}

// Reads the clipboard anew on each call; the cheaper conditions come first and spare that work.
bool QVFileCommands::canPaste() const
{
    QVAppDelegate* d = delegate();
    if (!d || d->isLargeViewMode() || pasteDestination().isEmpty())
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !pasteboardImagePaths(clipboard->mimeData(), d->imageImporterManager().get()).isEmpty();
}

void QVFileCommands::doPaste()
{
    QVAppDelegate* d = delegate();
    const QString destination = pasteDestination();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Tests the same conditions as canPaste, since the clipboard and the selection can change
    // after the menu was last updated.
    if (!d || d->isLargeViewMode() || destination.isEmpty() || !clipboard)
        return;
    const QStringList paths = pasteboardImagePaths(clipboard->mimeData(), d->imageImporterManager().get());
    if (paths.isEmpty())
        return;
    QList<QVFileTransferRun::Item> items;
    for (const QString& path : paths)
        items.append({path, nullptr});
    // Set by the first file that is transferred, so a run in which none succeeds starts no scan.
    bool pasted = false;
    const std::unique_ptr<QVFileTransferRun> run = makeRun();
    run->transferFilesWithProgress(items, QStringLiteral("ItemCountInfoWithCopy"),
                                   [&](const QVFileTransferRun::Item& item) {
                                       if (run->transferFile(
                                               item.path, appendComponent(destination, QFileInfo(item.path).fileName()),
                                               false))
                                           pasted = true;
                                   });
    // The scan also needs the destination to lie at or inside a selected folder at this point,
    // after the run.
    if (pasted && !collectRescanFolders({destination}, d->selectedFolderPathArray()).isEmpty())
        d->attachScanFolderArray({QVariant(QVariantList{destination, false})});
}
