#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QVAppDelegate;
class QVImageBrowserView;
class QVMainMenu;
class QVMainWindowController;
class QWidget;

namespace platform {
class DesktopApplication;
}

// Handing the selected photos to other applications and to the file
// manager, and the menus filled as they open: the Open With submenu (the
// desktop's common default application for the selected types, the
// applications that open all of them, Other...), the Share submenu (the
// sharing services for up to 51 of the selected files), and the commands
// open with a chosen application, with each type's default application,
// with the external editor ("ExternalEditor"), and reveal in the file
// manager. Applications are started by the desktop-applications layer
// (platform::DesktopApplications), with the files as arguments and no
// shell. The controller makes one when it binds its commands and keeps it.
// Main thread only.
class QVOpenWithCommands : public QObject {
    Q_OBJECT
public:
    // A sharing service as the Share menus show it.
    struct ShareService {
        QString title;
        QIcon image;
        // What the chosen item carries to the share command.
        QVariant representedObject;
    };
    // The sharing services, supplied by the share command. Without them
    // there is no sharing service on the system: the Share menus say so.
    struct ShareServices {
        // The services that take these files, in their order.
        std::function<QList<ShareService>(const QStringList& paths)> servicesForItems;
        // An item of a Share menu was chosen (its data: the service).
        std::function<void(QAction* item)> shareService;
    };
    static void setShareServices(ShareServices services);
    static bool hasShareServices();

    // The most files the Share menus offer services for.
    static constexpr int kMaxShareFiles = 51;

    explicit QVOpenWithCommands(QVMainWindowController& controller);

    // Connects File 4, 12, 13 and Edit 20 (the preferences), and makes the
    // Open With and Share submenus fill themselves as they open.
    void bindCommands(QVMainMenu& menu);
    // Enables File 12 and 13 while a photo outside collapsed groups is
    // selected, and File 4 while reveal has something to show: the
    // selection when the browser has the focus, the selected folders when
    // the folder list has it, in the large view the selection while the
    // photo strip holds photos.
    void validateMenuItems();

    // ---- The menus, rebuilt from the selection as they open ------------------------
    void updateOpenWithMenu(QMenu* menu);
    void updateShareMenu(QMenu* menu);

    // ---- The commands ----------------------------------------------------------------
    // An Open With item: its application (the item's data, a path), or the
    // Other item (no data), which asks for one.
    void openWith(QAction* item);
    void openWithDefaultApp();
    void openWithExternalEditor();
    void revealInFinder();
    // Shows the items at `paths` in the file manager; when nothing can show
    // them, an alert on `window` names each item that stayed unshown.
    static void revealPaths(const QStringList& paths, QWidget* window);

    // Opens `paths` with `application`; a failure becomes the alert text
    // appended to `errors`.
    static bool launch(const platform::DesktopApplication& application, const QStringList& paths,
                       QStringList* errors);
    // The folder an application panel opens in: the first "applications"
    // folder of the system's data folders that exists.
    static QString applicationsFolder();
    // An application panel (application-modal, one file): `chosen` gets the
    // chosen path, or nothing when it was cancelled.
    static void runApplicationPanel(QWidget* parent, const QString& message,
                                    std::function<void(const std::optional<QString>& chosen)> chosen);
    // The title and icon the menus show for an application.
    static QString applicationTitle(const platform::DesktopApplication& application);
    // `text` as a menu item or button shows it ("&" is no shortcut mark).
    static QString menuText(const QString& text);
    static QIcon applicationIcon(const platform::DesktopApplication& application);

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    QWidget* window() const;
    bool isLargeViewMode() const;
    // The known paths of the selected photos (collapsed groups as asked).
    QStringList selectedPaths(bool includeCollapse) const;
    // What reveal shows: the selected photos (in the large view, or with
    // the browser focused), the selected folders (with the folder list
    // focused), or nothing.
    enum class RevealSource { None, Photos, Folders };
    RevealSource revealSource() const;
    QStringList selectedFolderPaths() const;
    // Opens the selection with the application at `path` (this program:
    // the large view).
    void openSelectionWith(const QString& path, bool refuseEmpty);
    void enterLargeViewAtFirstSelected();
    void showErrors(const QStringList& errors) const;
    QAction* addOpenWithItem(QMenu* menu, const QString& title, const QIcon& icon, const QVariant& data);

    QVMainWindowController& m_controller;
    QVMainMenu* m_menu = nullptr;
};
