/*
 * Fills the Open With and Share menus from the browser's selected photos and carries out the
 * commands that hand those photos to another program or show them in the file manager. Each path
 * starts from the browser or the folder tree, turns the selection into file paths through the main
 * database, and ends in a launch whose failures are gathered into one alert. A menu item carries
 * its application's path as its data, and openWith reads it back when the item is clicked. When
 * the chosen application is this program, the photos open in the large view instead. bindCommands
 * must run before the menu items can be validated.
 */
#include "mainwindow/QVOpenWithCommands.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVNamedImage.h"
#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowValidationState.h"
#include "platform/DesktopApplications.h"
#include "platform/FileManager.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <memory>

namespace {

using platform::DesktopApplication;
using platform::DesktopApplications;

// One set for the whole process, made at the first call. Its functions start empty, which is how
// hasShareServices tells that nothing has been installed yet.
QVOpenWithCommands::ShareServices& shareServices()
{
    static QVOpenWithCommands::ShareServices services;
    return services;
}

// The angle brackets mark the entry as a note rather than a choice: a localized text of "None"
// shows as "<None>".
QString placeholderTitle(const char* key)
{
    return platform::formatString(QStringLiteral("<%@>"), {platform::localized(key)});
}

void addPlaceholder(QMenu* menu, const char* key) { menu->addAction(placeholderTitle(key))->setEnabled(false); }

// Identity goes by path, not by name, so two installed applications that share a name stay
// separate entries.
bool sameApplication(const DesktopApplication& one, const DesktopApplication& other)
{
    return QVUtilities::comparePath(one.path(), other.path()) == QVPathRelationSame;
}

// The candidates that every list holds, in the order of the first.
QList<DesktopApplication> intersection(const QList<DesktopApplication>& first, const QList<DesktopApplication>& other)
{
    // Keeps the first list's order: [A, B, C] against [C, A] gives [A, C].
    QList<DesktopApplication> kept;
    for (const DesktopApplication& application : first)
        for (const DesktopApplication& candidate : other)
            if (sameApplication(application, candidate)) {
                kept.append(application);
                // Without this stop, an application listed twice in the other list would be kept
                // twice.
                break;
            }
    return kept;
}

} // namespace

// Replaces the whole set. A Share menu filled earlier keeps its items, but a click on one goes to
// the new set, because the click handler looks the services up again.
void QVOpenWithCommands::setShareServices(ShareServices services) { shareServices() = std::move(services); }

// Tests the function that lists the services, not the one that carries out a share; the latter is
// checked at the click.
bool QVOpenWithCommands::hasShareServices() { return bool(shareServices().servicesForItems); }

// The window is the QObject parent, so this object is destroyed with it at the latest, and the
// connections that use it as their context end then.
QVOpenWithCommands::QVOpenWithCommands(QVMainWindowController& controller)
    : QObject(controller.window()), m_controller(controller)
{
}

// Asked for anew at each use rather than kept, and callers must be ready for null.
QVAppDelegate* QVOpenWithCommands::delegate() const { return QVAppDelegate::defaultAppDelegate(); }

QVImageBrowserView* QVOpenWithCommands::browser() const { return m_controller.imageBrowserView(); }

QWidget* QVOpenWithCommands::window() const { return m_controller.window(); }

// Without a delegate the answer is false, so the commands then behave as in the browser.
bool QVOpenWithCommands::isLargeViewMode() const
{
    const QVAppDelegate* d = delegate();
    return d && d->isLargeViewMode();
}

void QVOpenWithCommands::bindCommands(QVMainMenu& menu)
{
    using M = QVMainMenu;
    menu.bind(M::File, 13, [this] { openWithExternalEditor(); });
    menu.bind(M::File, 12, [this] { openWithDefaultApp(); });
    menu.bind(M::File, 4, [this] { revealInFinder(); });
    menu.bind(M::Edit, 20, [this] {
        if (QVAppDelegate* d = delegate())
            d->showPreferencesWindow();
    });
    // Both menus may lack the item or its submenu; such an entry is passed over and the other is
    // still connected.
    for (QAction* item : {menu.action(M::File, 11), menu.action(M::Photo, 31)}) {
        QMenu* submenu = item ? item->menu<QMenu*>() : nullptr;
        if (!submenu)
            continue;
        // aboutToShow comes before the submenu is drawn, so what the delegate puts in appears in
        // this same opening. The delegate is looked up at that moment, not when the menu is bound.
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu] {
            if (QVAppDelegate* d = delegate())
                d->menuNeedsUpdate(submenu);
        });
    }

    // The items follow the selection (the window validates its menu at
    // each change) and the focus, and are checked again whenever the File
    // menu opens.
    m_menu = &menu;
    // m_menu is set just above because validateMenuItems does nothing while it is null; the direct
    // call at the end depends on that order.
    if (QMenu* fileMenu = menu.menu(M::File))
        connect(fileMenu, &QMenu::aboutToShow, this, &QVOpenWithCommands::validateMenuItems);
    connect(qApp, &QApplication::focusChanged, this, &QVOpenWithCommands::validateMenuItems);
    validateMenuItems();
}

void QVOpenWithCommands::validateMenuItems()
{
    // Their rows are the menu validation's.
    if (m_menu)
        m_controller.validateMenuItems();
}

// ---- Helpers ------------------------------------------------------------------------------------

QStringList QVOpenWithCommands::selectedPaths(bool includeCollapse) const
{
    // A missing browser gives an empty list, which callers cannot tell from an empty selection.
    QVImageBrowserView* view = browser();
    return view ? view->selectedFilePath(includeCollapse) : QStringList();
}

QString QVOpenWithCommands::applicationTitle(const DesktopApplication& application) { return application.name(); }

// Qt reads a single ampersand in an action's text as the mark of a shortcut letter. "R&D" becomes
// "R&&D" here and is shown as "R&D" again.
QString QVOpenWithCommands::menuText(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The application's own icon may be null, for instance when none was found; the generic one then
// keeps the entry from standing without a picture.
QIcon QVOpenWithCommands::applicationIcon(const DesktopApplication& application)
{
    const QIcon icon = application.icon();
    if (!icon.isNull())
        return icon;
    return QVNamedImage::themeImage(QStringLiteral("application-x-executable"), QStringLiteral("application_16"));
}

// Messages are added to the list, never replacing what it holds, so a caller can launch several
// applications and show all failures together. A success leaves the list untouched, and a null
// list drops the message. A known reason goes on a second line under the general text.
bool QVOpenWithCommands::launch(const DesktopApplication& application, const QStringList& paths, QStringList* errors)
{
    QString reason;
    if (application.open(paths, &reason))
        return true;
    if (errors) {
        QString message = platform::localizedFormat(QStringLiteral("LaunchFailed"), application.name());
        if (!reason.isEmpty())
            message += QLatin1Char('\n') + reason;
        errors->append(message);
    }
    return false;
}

// An empty list shows nothing, so callers pass their list on without checking it first.
void QVOpenWithCommands::showErrors(const QStringList& errors) const
{
    if (!errors.isEmpty())
        QVUtilities::showAlertWithErrorArray(std::make_shared<QStringList>(errors), window());
}

QString QVOpenWithCommands::applicationsFolder()
{
    const QStringList dataDirs = DesktopApplications::Folders::fromEnvironment().dataDirs;
    // The search starts at the second data directory. With [a, b, c], where only a and c have an
    // "applications" folder, the result is c/applications; if only a had one, it would be the root
    // folder.
    for (qsizetype i = 1; i < dataDirs.size(); ++i) {
        const QString folder = dataDirs.at(i) + QStringLiteral("/applications");
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::rootPath();
}

void QVOpenWithCommands::runApplicationPanel(QWidget* parent, const QString& message,
                                             std::function<void(const std::optional<QString>& chosen)> chosen)
{
    // The panel answers later, through the callback: with the picked path, or with nullopt when
    // the user cancels. The caller may be gone by then, so what the callback captures must allow
    // for that.
    auto* panel = new QFileDialog(parent);
    panel->setObjectName(QStringLiteral("ChooseApplicationPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog is required, since the message label below is put into its grid layout; a
    // native dialog has no such layout to extend.
    panel->setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    panel->setWindowTitle(platform::localized("Choose Application"));
    panel->setLabelText(QFileDialog::Accept, platform::localized("Choose Application"));
    panel->setNameFilters({platform::localized("ApplicationsFilter"), platform::localized("AllFilesFilter")});
    panel->setDirectory(applicationsFolder());
    // If the layout is not a grid, the panel still works, only without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        auto* label = new QLabel(message, panel);
        label->setObjectName(QStringLiteral("message"));
        label->setWordWrap(true);
        // rowCount() is one past the last used row, so the label gets a new bottom row and spans
        // all columns. With four rows, 0 to 3, it lands in row 4.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, chosen = std::move(chosen)](int code) {
        const QStringList files = panel->selectedFiles();
        // Accepting with no file selected counts as a cancel, which also keeps first() from being
        // called on an empty list.
        if (code == QDialog::Accepted && !files.isEmpty())
            chosen(files.first());
        else
            chosen(std::nullopt);
    });
    panel->open();
}

// ---- The Open With menu ---------------------------------------------------------------------------

QAction* QVOpenWithCommands::addOpenWithItem(QMenu* menu, const QString& title, const QIcon& icon,
                                             const QVariant& data)
{
    // The data decides what a click does: a path opens the selection with that application, an
    // empty value makes openWith ask the user for one.
    QAction* item = menu->addAction(icon, menuText(title));
    item->setObjectName(QStringLiteral("openWith"));
    item->setData(data);
    // Opening with another application is a browser command.
    item->setEnabled(!isLargeViewMode());
    // The click goes by way of the controller. The item is the sender itself, so it exists
    // whenever the handler runs.
    connect(item, &QAction::triggered, this, [this, item] { m_controller.openWith(item); });
    return item;
}

void QVOpenWithCommands::updateOpenWithMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Drops the entries of the previous opening, so that items do not pile up and the list follows
    // the current selection.
    menu->clear();
    QVImageBrowserView* view = browser();
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;

    // One entry per extension (ignoring case): the path of its first photo.
    bool hasSelection = false;
    QStringList extensions;
    QStringList entryPaths;
    if (view) {
        QVImageFileItem::FolderCache folders;
        view->enumerateFileItemUsingBlock([&](const QVGroupItem::Ptr&, const QVImageFileItem::Ptr& photo, bool*) {
            if (!photo->isSelected())
                return;
            // Set before the extension is checked: a selected photo without an extension adds no
            // entry, yet the menu must not claim that nothing is selected.
            hasSelection = true;
            // Selecting a.JPG, b.jpg and c.png gives the extensions [jpg, png] and the paths of
            // a.JPG and c.png. One lookup per kind of file is enough, however many photos are
            // selected.
            const QString extension = QVStringExt::pathExtension(photo->fileName()).toLower();
            if (extension.isEmpty() || extensions.contains(extension))
                return;
            extensions.append(extension);
            entryPaths.append(db ? photo->filePath(db, folders) : QString());
        });
    }
    if (!hasSelection) {
        addPlaceholder(menu, "No Photo Selected");
        return;
    }
    // Without a database, or for a photo with no path, the entry is empty and cannot be looked up.
    entryPaths.removeAll(QString());

    const DesktopApplications applications;
    std::optional<DesktopApplication> commonDefault;
    // A common default exists only if every path has one and all agree.
    for (const QString& path : entryPaths) {
        const std::optional<DesktopApplication> found = applications.defaultApplicationForFile(path);
        if (!found || (commonDefault && !sameApplication(*found, *commonDefault))) {
            commonDefault.reset();
            // The loop must end at the first disagreement. With defaults A, B, B, the second path
            // resets the value, and going on would let the third set B as if it were shared by
            // all.
            break;
        }
        if (!commonDefault)
            commonDefault = found;
    }
    QList<DesktopApplication> candidates;
    for (qsizetype i = 0; i < entryPaths.size(); ++i) {
        const QList<DesktopApplication> list = applications.applicationsForFile(entryPaths.at(i));
        // The first list is taken whole, because intersecting it with the still empty candidates
        // would leave nothing. Each later list can only narrow the result, so an empty one ends
        // the search.
        candidates = i == 0 ? list : intersection(candidates, list);
        if (candidates.isEmpty())
            break;
    }

    // An empty path must not become an item's data, since openWith would take that item for the
    // Other entry.
    if (commonDefault && !commonDefault->path().isEmpty()) {
        const QString title = platform::formatString(QStringLiteral("%@ (%@)"),
                                                     {applicationTitle(*commonDefault), platform::localized("Default")});
        addOpenWithItem(menu, title, applicationIcon(*commonDefault), commonDefault->path());
        menu->addSeparator();
    }
    std::sort(candidates.begin(), candidates.end(), [](const DesktopApplication& a, const DesktopApplication& b) {
        return QString::compare(a.name(), b.name(), Qt::CaseInsensitive) < 0;
    });
    bool addedCandidate = false;
    for (const DesktopApplication& candidate : candidates) {
        // Left out are entries without a path or title, the common default, which already stands
        // at the top, and this program. This program can still appear at the top as the default;
        // choosing it there enters the large view.
        if (candidate.path().isEmpty() || (commonDefault && sameApplication(candidate, *commonDefault))
            || DesktopApplications::isThisProgram(candidate) || applicationTitle(candidate).isEmpty())
            continue;
        addOpenWithItem(menu, applicationTitle(candidate), applicationIcon(candidate), candidate.path());
        addedCandidate = true;
    }
    if (addedCandidate)
        menu->addSeparator();
    // Reached with no default and no candidate. The Other item still follows, so the user can pick
    // an application by hand.
    if (menu->isEmpty()) {
        addPlaceholder(menu, "None");
        menu->addSeparator();
    }
    addOpenWithItem(menu, platform::formatString(QStringLiteral("%@..."), {platform::localized("Other")}), QIcon(),
                    QVariant());
}

// ---- The Share menu ---------------------------------------------------------------------------------

void QVOpenWithCommands::updateShareMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    QVImageBrowserView* view = browser();
    const QVImageBrowserView::ImageList selected = view ? view->selectedFileArray(false) : QVImageBrowserView::ImageList();
    const ShareServices& services = shareServices();
    if (selected.isEmpty()) {
        // Without share services the menu says "RequireSystem" whether or not photos are selected;
        // "No Photo Selected" appears only when sharing itself would work.
        addPlaceholder(menu, hasShareServices() ? "No Photo Selected" : "RequireSystem");
        return;
    }
    if (!hasShareServices()) {
        addPlaceholder(menu, "RequireSystem");
        return;
    }
    QVAppDelegate* d = delegate();
    QVDatabase* db = d ? d->mainFileDb().get() : nullptr;
    QVImageFileItem::FolderCache folders;
    QStringList paths;
    for (const QVImageFileItem::Ptr& photo : selected) {
        const QString path = db ? photo->filePath(db, folders) : QString();
        if (path.isEmpty())
            continue;
        paths.append(path);
        // The limit counts the paths found, not the photos looked at, so photos without a path use
        // up none of it.
        if (paths.size() >= kMaxShareFiles)
            break;
    }
    for (const ShareService& service : services.servicesForItems(paths)) {
        QAction* item = menu->addAction(service.image, menuText(service.title));
        item->setObjectName(QStringLiteral("shareService"));
        item->setData(service.representedObject);
        item->setEnabled(!isLargeViewMode());
        connect(item, &QAction::triggered, this, [item] {
            // Looked up at the click because the services may have been replaced since the menu
            // was filled; an empty function makes the click do nothing.
            if (const auto& share = shareServices().shareService)
                share(item);
        });
    }
}

// ---- Open with ---------------------------------------------------------------------------------------

void QVOpenWithCommands::enterLargeViewAtFirstSelected()
{
    // Does nothing when the large view is already showing, so the photo on display there stays.
    QVImageBrowserView* view = browser();
    if (!view || isLargeViewMode())
        return;
    view->enterToLargeView(view->firstSelectItem(false), std::nullopt);
}

void QVOpenWithCommands::openSelectionWith(const QString& path, bool refuseEmpty)
{
    // The path may be any file the user picked in the panel, so it need not be an application.
    // This program is dealt with before the selection is checked, and never launches itself a
    // second time.
    const std::optional<DesktopApplication> application = DesktopApplications().applicationAtPath(path);
    if (application && DesktopApplications::isThisProgram(*application)) {
        enterLargeViewAtFirstSelected();
        return;
    }
    const QStringList paths = selectedPaths(false);
    // A click on a listed application passes true and ends quietly with nothing selected. The
    // panel's answer passes false, as openWith checked the selection before showing it; if it was
    // emptied meanwhile, the application starts with no files.
    if (refuseEmpty && paths.isEmpty())
        return;
    QStringList errors;
    if (!application)
        errors.append(platform::localizedFormat(QStringLiteral("LaunchFailed"), QFileInfo(path).fileName()) + QLatin1Char('\n')
                      + platform::localized("NotAnApplication"));
    else
        launch(*application, paths, &errors);
    showErrors(errors);
}

void QVOpenWithCommands::openWith(QAction* item)
{
    // A null item is treated like the Other entry: both give an empty path.
    const QString path = item ? item->data().toString() : QString();
    if (!path.isEmpty()) {
        openSelectionWith(path, true);
        return;
    }
    // The Other item: the user picks the application.
    QVImageBrowserView* view = browser();
    const QVImageBrowserView::ImageList selected = view ? view->selectedFileArray(false) : QVImageBrowserView::ImageList();
    if (selected.isEmpty())
        return;
    QString message;
    if (selected.size() == 1) {
        QVAppDelegate* d = delegate();
        // Without the database the file name in the message is empty, but the panel still opens.
        const QString file = d && d->mainFileDb() ? selected.first()->filePath(d->mainFileDb().get()) : QString();
        message = platform::localizedFormat(QStringLiteral("ChooseApplicationForOneFile"), QFileInfo(file).fileName());
    } else {
        message = platform::localizedFormat(QStringLiteral("ChooseApplicationForMultipleFiles"), qint64(selected.size()));
    }
    // The panel stays open after this method returns. The guarded pointer turns null if this
    // object is destroyed meanwhile, and the answer is then ignored.
    const QPointer<QVOpenWithCommands> self(this);
    runApplicationPanel(window(), message, [self](const std::optional<QString>& chosen) {
        if (self && chosen)
            self->openSelectionWith(*chosen, false);
    });
}

void QVOpenWithCommands::openWithDefaultApp()
{
    QVImageBrowserView* view = browser();
    QVAppDelegate* d = delegate();
    if (!view || !d)
        return;
    // The selected photos by extension (ignoring case), in browser order.
    QStringList extensions;
    QList<QVImageBrowserView::ImageList> extensionGroups;
    for (const QVImageFileItem::Ptr& photo : view->selectedFileArray(true)) {
        const QString extension = QVStringExt::pathExtension(photo->fileName()).toLower();
        if (extension.isEmpty())
            continue;
        // The two lists run in parallel: the group at an index belongs to the extension at the
        // same index. Selecting a.jpg, b.png and c.JPG gives [jpg, png] and the groups [a.jpg,
        // c.JPG] and [b.png].
        qsizetype at = extensions.indexOf(extension);
        if (at < 0) {
            extensions.append(extension);
            extensionGroups.append(QVImageBrowserView::ImageList());
            at = extensions.size() - 1;
        }
        extensionGroups[at].append(photo);
    }
    // Each group goes to its first photo's default application.
    QVDatabase* db = d->mainFileDb().get();
    const DesktopApplications applications;
    QList<DesktopApplication> defaults;
    QList<QVImageBrowserView::ImageList> applicationGroups;
    QStringList unopened;
    for (const QVImageBrowserView::ImageList& group : extensionGroups) {
        // A group is created only when a photo is about to be put in it, so first() is always
        // valid here.
        const QString first = db ? group.first()->filePath(db) : QString();
        const std::optional<DesktopApplication> found =
            first.isEmpty() ? std::nullopt : applications.defaultApplicationForFile(first);
        if (!found) {
            // Nothing opens this kind of file: the user hears of it.
            for (const QVImageFileItem::Ptr& photo : group)
                unopened.append(platform::localizedFormat(QStringLiteral("NoApplicationForFile"), photo->fileName()));
            continue;
        }
        // Groups with the same default are merged so that each application is launched once. If
        // jpg and png both belong to A and gif to B, A gets one launch with all jpg photos
        // followed by all png photos, and B another.
        qsizetype at = -1;
        for (qsizetype i = 0; i < defaults.size() && at < 0; ++i)
            if (sameApplication(defaults.at(i), *found))
                at = i;
        if (at < 0) {
            defaults.append(*found);
            applicationGroups.append(QVImageBrowserView::ImageList());
            at = defaults.size() - 1;
        }
        applicationGroups[at].append(group);
    }
    QStringList errors;
    QVImageFileItem::FolderCache folders;
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        // The photos meant for this program are shown in the large view, unless it is already
        // open; the loop then goes on, so the other applications still get theirs.
        if (DesktopApplications::isThisProgram(defaults.at(i))) {
            if (!isLargeViewMode())
                view->enterToLargeViewWithSelectedFileItem(applicationGroups.at(i));
            continue;
        }
        QStringList paths;
        for (const QVImageFileItem::Ptr& photo : applicationGroups.at(i))
            if (const QString path = db ? photo->filePath(db, folders) : QString(); !path.isEmpty())
                paths.append(path);
        // A failure adds its message and does not stop the remaining launches.
        launch(defaults.at(i), paths, &errors);
    }
    // One alert for everything: first the files no application was found for, then the failed
    // launches.
    showErrors(unopened + errors);
}

void QVOpenWithCommands::openWithExternalEditor()
{
    const QString path = platform::UserDefaults::stringValue(QStringLiteral("ExternalEditor"));
    const std::optional<DesktopApplication> editor = DesktopApplications().otherApplicationAtPath(path);
    // With no usable editor the user is offered the preferences window, and nothing is launched on
    // this call.
    if (!editor) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QString(),
                                      platform::localized("ExternalEditorNotConfigured"), QMessageBox::NoButton, window());
        alert->setObjectName(QStringLiteral("ExternalEditorNotConfiguredAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // OK has to be added first, because the answer is compared with the first button's code;
        // Cancel just closes the alert.
        alert->addButton(platform::localized("OK"), QMessageBox::AcceptRole);
        alert->addButton(platform::localized("Cancel"), QMessageBox::RejectRole);
        const QPointer<QVOpenWithCommands> self(this);
        QVSheet::qvBeginSheetModalForWindow(alert, window(), [self](qint64 returnCode) {
            if (self && returnCode == QVSheet::ReturnFirstAlertButton)
                if (QVAppDelegate* d = self->delegate())
                    d->showPreferencesWindow();
        });
        return;
    }
    QStringList errors;
    // The selection is not checked, so with nothing selected the editor is started with an empty
    // list of files.
    launch(*editor, selectedPaths(true), &errors);
    showErrors(errors);
}

// ---- Reveal ------------------------------------------------------------------------------------------

QVOpenWithCommands::RevealSource QVOpenWithCommands::revealSource() const
{
    // In the large view the photos are the source whatever has the keyboard focus.
    if (isLargeViewMode())
        return RevealSource::Photos;
    // The same pane as the menu validation's, so that the item and the command agree.
    switch (QVMainWindowValidationState(m_controller).firstResponder()) {
    case QVMenuValidationState::FirstResponder::Browser: return RevealSource::Photos;
    case QVMenuValidationState::FirstResponder::SourceList: return RevealSource::Folders;
    case QVMenuValidationState::FirstResponder::Other: break;
    }
    return RevealSource::None;
}

QStringList QVOpenWithCommands::selectedFolderPaths() const
{
    // Null items and tree items without a folder path are skipped, so the list may be shorter than
    // the selection, or empty.
    QStringList paths;
    if (QVAppDelegate* d = delegate(); d && d->sourceTreeDataSource())
        for (const auto& item : d->sourceTreeDataSource()->selectedItemArray())
            if (item && !item->folderPath().isEmpty())
                paths.append(item->folderPath());
    return paths;
}

void QVOpenWithCommands::revealInFinder()
{
    QStringList paths;
    switch (revealSource()) {
    case RevealSource::Photos:
        paths = selectedPaths(true);
        break;
    case RevealSource::Folders:
        paths = selectedFolderPaths();
        break;
    case RevealSource::None:
        break;
    }
    // With neither pane focused, or nothing selected in it, the command ends without a message.
    if (!paths.isEmpty())
        revealPaths(paths, window());
}

void QVOpenWithCommands::revealPaths(const QStringList& paths, QWidget* window)
{
    // The callback may run after the window has closed; the guard is null then instead of pointing
    // at a destroyed widget.
    const QPointer<QWidget> guard(window);
    platform::FileManager::revealPaths(paths, [guard](const QStringList& unshown) {
        auto errors = std::make_shared<QStringList>();
        for (const QString& path : unshown)
            errors->append(platform::localizedFormat(QStringLiteral("RevealFailed"),
                                                     platform::FileManager::displayNameAtPath(path)));
        QVUtilities::showAlertWithErrorArray(errors, guard);
    });
}
