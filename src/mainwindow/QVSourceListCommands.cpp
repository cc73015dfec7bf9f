/*
 * Carries out the source list's commands by changing a root's catalogue row and alias object and
 * keeping the visible list and the delegate's hooks in step. The folder panel only chooses a path;
 * doAddFolder(folderPath) then finds, revives or creates the root. Removal just sets the trashed
 * bit, which is what lets a later add bring the root back. Lasting state sits in the delegate, the
 * alias manager and the source list, so deferred lambdas keep a guarded delegate pointer and make
 * a new command object instead of holding `this`.
 */
#include "mainwindow/QVSourceListCommands.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateServices.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVSourceListHistory.h"
#include "platform/Bookmark.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QWidget* mainWindowOf(const QVAppDelegate& delegate)
{
    QVAppDelegateMainWindow* mainWindow = delegate.mainWindow();
    return mainWindow ? mainWindow->window() : nullptr;
}

// The hook is named by a pointer to member and looked up in the delegate's services at the moment
// of the call. A hook that was not set is skipped.
void callAction(QVAppDelegate& delegate, QVAppDelegateServices::Action QVAppDelegateServices::*hook)
{
    if (const QVAppDelegateServices::Action& action = delegate.services().*hook)
        action(delegate);
}

// A folder outline (the recursion button's image), with a second, smaller
// one inside it while subfolders are included.
QPixmap folderPixmap(int size, bool nested)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 16 units. At size 32 the factor is 2, so the 1.2 unit
    // pen is 2.4 pixels wide.
    const double s = size / 16.0;
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    auto folder = [&](const QRectF& r) {
        QPainterPath path;
        // The left part of the top edge lies a fifth of the height lower than the right part,
        // which gives the folder its step: 2.1 pixels for the outer shape at size 16.
        path.moveTo(r.left(), r.top() + r.height() * 0.2);
        path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.2);
        path.lineTo(r.left() + r.width() * 0.5, r.top());
        path.lineTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
        painter.drawPath(path);
    };
    painter.setPen(QPen(ink, 1.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    folder(QRectF(1.5 * s, 3 * s, 13 * s, 10.5 * s));
    if (nested) {
        painter.setBrush(ink);
        folder(QRectF(6 * s, 7.5 * s, 6.5 * s, 4.5 * s));
    }
    return pixmap;
}

} // namespace

QVSourceListCommands::QVSourceListCommands(QVAppDelegate& delegate, QVSourceTreeDataSource* sourceList,
                                           QWidget* sourceBar)
    : m_delegate(delegate)
    , m_sourceList(sourceList)
    , m_sourceBar(sourceBar)
{
}

QVSourceTreeDataSource* QVSourceListCommands::sourceListOf(const QVAppDelegate& delegate)
{
    // Gives null when the delegate has no source list or one of another class. The commands accept
    // that and skip their steps on the list.
    return dynamic_cast<QVSourceTreeDataSource*>(delegate.sourceTreeDataSource());
}

// ---- Adding a folder ----------------------------------------------------------------

void QVSourceListCommands::addFolderAlias()
{
    const QPointer<QVAppDelegate> self(&m_delegate);
    // The result is ignored, so the tip is also updated after a cancelled panel.
    doAddFolder(QString(), [self](int) {
        if (self)
            callAction(*self, &QVAppDelegateServices::updateImageBrowserTipView);
    });
}

void QVSourceListCommands::doAddFolder(const QString& startPath, std::function<void(int result)> completion)
{
    auto* panel = new QFileDialog(mainWindowOf(m_delegate));
    panel->setObjectName(QStringLiteral("AddFolderPanel"));
    // open() below returns at once, so no local owner could hold the panel; it deletes itself when
    // it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    panel->setWindowTitle(platform::localized("AddFolderPanelTitle"));
    panel->setLabelText(QFileDialog::Accept, platform::localized("AddFolderPanelPrompt"));
    if (!startPath.isEmpty())
        panel->setDirectory(startPath);
    const QPointer<QVAppDelegate> self(&m_delegate);
    QObject::connect(panel, &QFileDialog::finished, panel, [self, panel, startPath, completion](int code) {
        const QStringList chosen = panel->selectedFiles();
        // An accepted panel without a selection counts as cancelled, which keeps chosen.first()
        // below from being called on an empty list.
        const int result = code == QDialog::Accepted && !chosen.isEmpty() ? 1 : 0;
        if (self && result == 1) {
            const QString folder = chosen.first();
            // Accepting the proposed folder keeps the opened files. With "/a" proposed and "/b"
            // chosen they are dropped.
            if (QVUtilities::comparePath(folder, startPath) != QVPathRelationSame)
                self->setOpenFiles(nullptr);
            // After the panel has gone.
            platform::performOnMainThread([self, folder] {
                if (self)
                    QVSourceListCommands(*self, sourceListOf(*self)).doAddFolder(folder);
            });
        }
        // A result of 1 says that a folder was chosen, not that it became a root:
        // doAddFolder(folderPath) can still return early and reports nothing here.
        if (completion)
            completion(result);
    });
    panel->open();
}

void QVSourceListCommands::doAddFolder(const QString& folderPath)
{
    const auto manager = m_delegate.aliasManager();
    const auto db = m_delegate.mainFileDb();
    if (!manager || !db || folderPath.isEmpty())
        return;
    // Roots are kept by their real folder.
    const QString canonical = QFileInfo(folderPath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, and the path is then used as
    // given. Otherwise links are resolved, so a folder reached through a link and directly is
    // looked up under one path.
    const QString folder = canonical.isEmpty() ? folderPath : canonical;
    QVAliasObjectPtr alias = manager->findAliasObjectByPath(folder);
    std::optional<QVAliasMerge::Root> root;
    if (!alias) {
        // The catalogue's own row of the folder, when it holds one the list
        // has not loaded; else a new one.
        const QByteArray data = platform::Bookmark::create(folder);
        if (data.isEmpty())
            return;
        root = manager->insertRoot(data, QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(folder)), folder);
        if (!root)
            return;
        // A catalogue row that was there before may belong to an alias the manager holds although
        // the search by path missed it; that alias is then treated as found. For a newly added row
        // `alias` stays null, which leads to the branch that builds one.
        alias = root->added ? nullptr : manager->findAliasObjectById(root->aliasId);
    }
    // A root still in the list is not added twice: the user gets the alert, and neither its state
    // nor the selection changes.
    if (alias && !alias->isTrashed()) {
        const QPointer<QVAppDelegate> self(&m_delegate);
        platform::performOnMainThread([self] {
            if (self)
                QVSourceListCommands(*self, sourceListOf(*self)).alertFolderAliasIsAlreadyExist();
        });
        return;
    }
    if (alias) {
        // Removed from the list earlier: it comes back with its rows.
        const quint32 state = alias->state() & ~quint32(QVAliasStateTrashed);
        // Only the trashed bit was cleared, the other state bits stay. The catalogue is written
        // before the object, so after a failed write both still say trashed.
        if (!db->updateFolderAliasWithId(alias->aliasId(), state))
            return;
        alias->setState(state);
        manager->updateZombies();
    } else {
        const quint32 type = QVUtilities::aliasTypeForURL(QUrl::fromLocalFile(folder));
        // Found there: a root the user removed from the list comes back.
        const quint32 state = root->state & ~quint32(QVAliasStateTrashed);
        // The row is written only if clearing the trashed bit changed its state. A failed write
        // ends the command before an alias object exists.
        if (state != root->state && !db->updateFolderAliasWithId(root->aliasId, state))
            return;
        alias = QVAliasObject::aliasObjectWithId(root->aliasId, root->data, QUrl(), folder, QImage(), state, type);
        alias->resolveWithMount(false, false, false);
        {
            // Queued scans are cancelled before the folders change hands, and both happen under
            // one lock, so other code that takes this lock cannot run between the two steps. The
            // inner block releases it before the alias is added to the manager.
            std::lock_guard lock(m_delegate.insertFolderAliasLock());
            if (const auto queue = m_delegate.scanOperationQueue())
                queue->cancelAllOperations();
            manager->updateFolderByAliasObject(alias);
        }
        manager->addAliasObject(alias);
        manager->updateZombies();
    }
    // Comes before the row is inserted, because the insertion selects the folder and thereby scans
    // it.
    callAction(m_delegate, &QVAppDelegateServices::updateStartAccessURLs);
    const QPointer<QVAppDelegate> self(&m_delegate);
    platform::performOnMainThread([self] {
        if (self)
            callAction(*self, &QVAppDelegateServices::updateWatchPathsInBackground);
    });
    if (m_sourceList)
        m_sourceList->insertFolderAlias(alias);
}

void QVSourceListCommands::alertFolderAliasIsAlreadyExist()
{
    QVUtilities::showAlertWithErrorArray(
        std::make_shared<QStringList>(QStringList{platform::localized("AlertFolderAlreadyExist")}),
        mainWindowOf(m_delegate));
}

// ---- Removing roots -----------------------------------------------------------------

namespace {

// The root rows above the rows, each once, in the order first seen.
QVSourceTreeDataSource::AliasItemList rootsOf(const QVFolderItem::List& items, bool once)
{
    QVSourceTreeDataSource::AliasItemList roots;
    // Rows without a root are left out. With `once` false a root appears once for each of its
    // rows, which is enough for a caller that only asks whether it is contained.
    for (const auto& item : items)
        if (const auto root = item->folderAliasItem(); root && (!once || !roots.contains(root)))
            roots.append(root);
    return roots;
}

} // namespace

void QVSourceListCommands::removeFolderAlias()
{
    if (!m_sourceList)
        return;
    // Several selected folders can share a root: three rows below two roots give two roots to
    // remove.
    const auto roots = rootsOf(m_sourceList->selectedFolderItems(), true);
    if (!roots.isEmpty())
        doRemoveFolderAliasArray(roots);
}

void QVSourceListCommands::doRemoveFolderAliasArray(const QVSourceTreeDataSource::AliasItemList& items)
{
    if (items.isEmpty())
        return;
    if (m_sourceList) {
        // The selection has to be read before the rows leave the list further down. A scan goes on
        // when none of the removed roots has a selected row.
        const auto selectedRoots = rootsOf(m_sourceList->selectedFolderItems(), false);
        if (std::any_of(items.cbegin(), items.cend(), [&](const auto& item) { return selectedRoots.contains(item); }))
            m_delegate.cancelScan();
    }
    const auto db = m_delegate.mainFileDb();
    for (const auto& item : items) {
        const QVAliasObjectPtr& alias = item->aliasObject();
        // Adds the trashed bit and keeps the others, so a later add can clear it and find the rest
        // of the state as it was.
        const quint32 state = alias->state() | QVAliasStateTrashed;
        // A row that cannot be written keeps the root as it is; it still
        // leaves the list now.
        if (db && db->updateFolderAliasWithId(alias->aliasId(), state))
            alias->setState(state);
    }
    if (const auto manager = m_delegate.aliasManager())
        manager->updateZombies();
    if (m_sourceList)
        m_sourceList->removeFolderAliasArray(items);
    callAction(m_delegate, &QVAppDelegateServices::updateStartAccessURLs);
    callAction(m_delegate, &QVAppDelegateServices::updateWatchPathsInBackground);
    callAction(m_delegate, &QVAppDelegateServices::updateImageBrowserTipView);
}

// ---- Subfolder recursion ------------------------------------------------------------

void QVSourceListCommands::recurseSubFolder()
{
    // The switch is turned first, since updateSourceBarBtn reads it back from the delegate, and
    // the scan comes last so that it starts under the new setting.
    m_delegate.setRecurseSubFolder(!m_delegate.recurseSubFolder());
    updateSourceBarBtn();
    m_delegate.scan(true);
}

void QVSourceListCommands::updateSourceBarBtn()
{
    if (!m_sourceBar)
        return;
    const bool included = m_delegate.recurseSubFolder();
    // The search covers nested children too. A button without the property reads as 0 and is
    // passed over.
    for (auto* button : m_sourceBar->findChildren<QAbstractButton*>())
        if (button->property("tag").toInt() == 4) {
            button->setIcon(subFolderImage(included));
            button->setProperty("imageName", included ? QStringLiteral("subFolder_s") : QStringLiteral("subFolder_n"));
        }
}

QIcon QVSourceListCommands::subFolderImage(bool included)
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(folderPixmap(size, included));
    return icon;
}

// ---- Back and forward ---------------------------------------------------------------

void QVSourceListCommands::back(int segment)
{
    const auto history = m_sourceList ? m_sourceList->pathHistory() : nullptr;
    const auto manager = m_delegate.aliasManager();
    if (!history || !manager || (segment != 0 && segment != 1))
        return;
    const bool backward = segment == 0;
    // Each pass moves the history by one entry, so entries whose folders are all gone are stepped
    // over. If the previous entry yields no row but the one before it does, a single click lands
    // on the latter.
    while (backward ? history->canBack() : history->canForward()) {
        const QVariantList entry = backward ? history->back() : history->forward();
        QList<int> rows;
        for (const QVariant& value : entry) {
            const QVariantMap record = value.toMap();
            const QVAliasObjectPtr alias =
                manager->findAliasObjectById(record.value(QStringLiteral("AliasId")).toLongLong());
            if (!alias)
                continue;
            // A record of a root itself has no "RelativePath"; the empty string then stands for
            // the root row.
            const auto item = m_sourceList->folderItemWithAliasObject(
                alias, record.value(QStringLiteral("RelativePath")).toString(), false);
            if (!item)
                continue;
            // An item inside a closed folder has no visible row, so its ancestors are opened
            // before the row is asked for.
            m_sourceList->expandAncestorsOfItem(item);
            if (const int row = m_sourceList->rowForItem(item); row >= 0 && !rows.contains(row))
                rows.append(row);
        }
        if (rows.isEmpty())
            continue;
        // Recording this selection would push a new entry and drop those after the current one,
        // leaving nothing to go forward to. The flag is therefore off just while the rows are
        // selected.
        history->setNeedPush(false);
        m_sourceList->selectRowIndexes(rows);
        history->setNeedPush(true);
        // Scrolls to the lowest of the rows: for 3, 9 and 5 that is 9. The check for an empty list
        // above makes the dereference valid.
        m_sourceList->scrollRowToVisible(*std::max_element(rows.cbegin(), rows.cend()));
        return;
    }
}
