/*
 * Carries out the main window's edit actions on the browser's current selection. The browser is
 * fetched from the controller for each action, and an action does nothing when there is none. A
 * rename passes through three places in a fixed order, the disk, the catalogue and then the photo
 * object in memory, so a refusal at one step leaves the later ones untouched. A finished rename
 * and the arrival of place names both end in QVMetadataEditCommands, which decides whether photos
 * must be regrouped. The object keeps only two references, so the delegate and the controller must
 * outlive it.
 */
#include "mainwindow/QVEditCommands.h"

#include "browser/QVImageBrowserLayout.h"
#include "browser/QVImageBrowserView.h"
#include "controls/QVToolbar.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMetadataEditCommands.h"
#include "platform/FileRename.h"
#include "platform/Localized.h"
#include "platform/Null.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Expects an errno value, which the generic category turns into its message text.
QString errorText(int error) { return QString::fromStdString(std::generic_category().message(error)); }

} // namespace

QVEditCommands::QVEditCommands(QVAppDelegate& delegate, QVMainWindowController& controller)
    : m_delegate(delegate)
    , m_controller(controller)
{
}

QVImageBrowserView* QVEditCommands::browser() const { return m_controller.imageBrowserView(); }

void QVEditCommands::alert(const QString& message) const
{
    QVUtilities::showAlertWithErrorArray(std::make_shared<QStringList>(QStringList{message}), m_controller.window());
}

// ---- Rename ---------------------------------------------------------------------------------

bool QVEditCommands::isValidFileName(const QString& name)
{
    // Control characters (C0 with NUL, DEL, C1) make names that cannot be
    // typed or shown; a pasted line break is the usual way they arrive.
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f); };
    // The slash test keeps a rename inside the folder: "sub/a.jpg" would otherwise be joined to
    // the folder's path and move the file into "sub".
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && std::none_of(name.cbegin(), name.cend(), isControl);
}

// Leaves without an alert when there is nothing to do: empty text, no browser or catalogue, no
// single photo, or an unchanged path. Refused names and failed renames do alert. Callers learn
// from the result only whether the new name is in force.
bool QVEditCommands::textFieldDidFinished(const QVariant& contextObj, const QString& text)
{
    QVImageBrowserView* view = browser();
    QVDatabase* db = m_delegate.mainFileDb().get();
    if (text.isEmpty() || !view || !db)
        return false;
    // A variant that holds no photo yields a null pointer. The selection then decides, but only
    // when it is exactly one photo; with none or several there is no telling which one the text
    // was meant for.
    QVImageFileItem::Ptr photo = contextObj.value<QVImageFileItem::Ptr>();
    if (!photo) {
        const QVImageBrowserView::ImageList selected = view->selectedFileArray(true);
        if (selected.size() != 1)
            return false;
        photo = selected.first();
    }
    const QString oldName = photo->fileName();
    if (!isValidFileName(text)) {
        alert(platform::localizedFormat(QStringLiteral("RenameInvalidName"), oldName, text));
        return false;
    }
    // The chains for the regroup, taken while the photo has its old name.
    const QVImageFileItem* target = photo.get();
    // Matched by object identity rather than by name or path, so the filter picks out the very
    // photo that is being renamed.
    const QList<QVGroupItem::Chain> chains = view->selectedFileGroupTreeArray(
        [target](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& item) { return item.get() == target; }, true);

    const QString oldPath = photo->filePath(db);
    // Only the last component changes: "/p/a.jpg" with the text "b.jpg" gives "/p/b.jpg".
    const QString newPath = QFileInfo(oldPath).path() + QLatin1Char('/') + text;
    if (oldPath.isEmpty() || QVUtilities::comparePath(oldPath, newPath) == QVPathRelationSame)
        return false;
    // Zero means success, any other value is the error code. EEXIST gets a message of its own,
    // since the user can cure it by choosing another name; the others show the system's text.
    if (const int error = platform::FileRename::rename(oldPath, newPath)) {
        alert(error == EEXIST ? platform::localizedFormat(QStringLiteral("RenameFailedExists"), oldName, text)
                              : platform::localizedFormat(QStringLiteral("RenameFailed"), oldName, text, errorText(error)));
        return false;
    }
    if (!db->updateImageFileWithIdFileName(photo->fileId(), text)) {
        // Without its new name in the catalogue the next scan would take
        // the file for a new photo and drop the old one's rating, flag and
        // keywords: the file takes its old name back.
        const int back = platform::FileRename::rename(newPath, oldPath);
        // If the way back fails too, the file stays under its new name while the catalogue has the
        // old one. The second message tells the user so, with the reason.
        alert(back == 0 ? platform::localizedFormat(QStringLiteral("RenameCatalogueFailed"), oldName, text)
                        : platform::localizedFormat(QStringLiteral("RenameCatalogueFailedKept"), oldName, text,
                                                    errorText(back)));
        return false;
    }
    // The object in memory changes only now that the disk and the catalogue agree, so each early
    // return above leaves the photo with its old name.
    photo->setFileName(text);
    view->setNeedsDisplay(true);
    m_controller.updateInfo();

    QVMetadataEditCommands edits(m_delegate, m_controller);
    // No group type is passed, only the file-name criterion, so the answer depends on the filter.
    // The chains collected before the rename are the ones handed on.
    const QVMetadataEditCommands::RegroupDecision decision = edits.regroupTest({}, {QStringLiteral("FileName")});
    if (decision.regroup && decision.predicate)
        edits.requestRegroup(chains, decision.predicate, true);
    return true;
}

bool QVEditCommands::canRename() const
{
    QVImageBrowserView* view = browser();
    // The first count covers all groups, the second only the open ones. Both must be 1, so that
    // the photo is the sole selection and also has a cell to hold the name field. One photo
    // selected in an open group and one in a collapsed group count 2 and 1, and the command is
    // off.
    return view && !m_delegate.isLargeViewMode() && view->selectCount(true) == 1 && view->selectCount(false) == 1;
}

void QVEditCommands::rename()
{
    if (!canRename())
        return;
    QVImageBrowserView* view = browser();
    const QVImageBrowserIndex index = view->firstSelectItem(false);
    if (!view->imageFileAtIndex(index))
        return;
    // The cell is scrolled into view before its rectangle is taken, so the name field opens where
    // the user can see it.
    view->scrollIndexToVisible(index);
    const QRectF cell = view->cellRectAtIndex(index);
    view->editFileName(index, QVImageBrowserLayout::fileNameRectWithCellRect(cell, view->style()));
}

// ---- Clipboard ------------------------------------------------------------------------------

QMimeData* QVEditCommands::mimeDataForPaths(const QStringList& paths)
{
    // The caller owns the result until it passes it on; the clipboard takes ownership in copy().
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setText(paths.join(QLatin1Char('\n')));
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    return data;
}

void QVEditCommands::copy()
{
    QVImageBrowserView* view = browser();
    // Photos in collapsed groups are left out. An empty list returns before the clipboard is
    // touched, so its earlier content survives.
    const QStringList paths = view ? view->selectedFilePath(false) : QStringList();
    if (paths.isEmpty())
        return;
    QGuiApplication::clipboard()->setMimeData(mimeDataForPaths(paths));
}

// ---- Selection ------------------------------------------------------------------------------

void QVEditCommands::selectionCommandDone(bool changed)
{
    // Not tested for null here: the callers have already found a browser before they run the
    // selection command.
    QVImageBrowserView* view = browser();
    if (changed) {
        view->selectDidChange();
        view->setNeedsDisplay(true);
    }
    view->setFocus(Qt::ShortcutFocusReason);
}

void QVEditCommands::selectAll()
{
    if (QVImageBrowserView* view = browser(); view && !m_delegate.isLargeViewMode())
        selectionCommandDone(view->selectAll(true, true));
}

void QVEditCommands::selectAllInSameGroup()
{
    // Unlike selectAll(), this needs a selection to start from. Without one the keyboard focus
    // stays where it is as well, because only selectionCommandDone() moves it.
    if (QVImageBrowserView* view = browser(); view && !m_delegate.isLargeViewMode() && view->hasSelect(true))
        selectionCommandDone(view->selectAllInSameGroup());
}

void QVEditCommands::selectAllInSameFolder()
{
    if (QVImageBrowserView* view = browser(); view && !m_delegate.isLargeViewMode() && view->hasSelect(true))
        selectionCommandDone(view->selectAllInSameFolder());
}

void QVEditCommands::selectAllInSameGroupAndFolder()
{
    if (QVImageBrowserView* view = browser(); view && !m_delegate.isLargeViewMode() && view->hasSelect(true))
        selectionCommandDone(view->selectAllInSameGroupAndFolder());
}

void QVEditCommands::find()
{
    if (m_delegate.isLargeViewMode())
        return;
    QVToolbar* toolbar = m_controller.mainToolbar();
    QAction* item = m_controller.toolbarItemWithIdentifier(QStringLiteral("search"));
    if (!toolbar || !item)
        return;
    // A widget in a hidden toolbar cannot take the keyboard, so showing the toolbar has to come
    // before setFocus().
    if (!toolbar->isToolbarVisible())
        toolbar->setVisible(true);
    if (QWidget* field = toolbar->viewOfItem(item)) {
        field->setFocus(Qt::ShortcutFocusReason);
        // With the old search text selected, the next key typed replaces it.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
}

// ---- Place names arrived -------------------------------------------------------------------

QList<QVGroupItem::Chain> QVEditCommands::chainsWaitingForPlace(const QVImageBrowserView& browser)
{
    return browser.selectedFileGroupTreeArray(
        [](const QVGroupItem::Ptr& leaf, const QVImageFileItem::Ptr&) {
            // Climbs from the leaf to the root, because the place group may sit above the leaf: a
            // leaf of another type under a type 14 group with a null value still counts. Groups
            // without data are passed over.
            for (QVGroupItem::Ptr group = leaf; group; group = group->parent())
                if (group->data() && group->data()->type() == 14 && platform::isNull(group->data()->value()))
                    return true;
            return false;
        },
        true);
}

void QVEditCommands::reverseGeoFinished()
{
    QVImageBrowserView* view = browser();
    if (!view)
        return;
    QVMetadataEditCommands edits(m_delegate, m_controller);
    // The decision comes before the chains are collected, so a window that neither groups nor
    // filters by place is spared the walk over all photos.
    const QVMetadataEditCommands::RegroupDecision decision = edits.regroupTest({14}, {QStringLiteral("FileLocation")});
    if (!decision.regroup)
        return;
    const QList<QVGroupItem::Chain> chains = chainsWaitingForPlace(*view);
    if (!chains.isEmpty())
        edits.requestRegroup(chains, decision.predicate, false);
}
