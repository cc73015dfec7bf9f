#pragma once

#include "browser/QVImageBrowserView.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QVAppDelegate;
class QVMainMenu;
class QVMainWindowController;
class QWidget;

namespace platform {
class SharingService;
}

// Sharing the selected photos through the desktop's sharing services
// (platform::SharingService: a mail with the files attached, the clipboard,
// the file manager). Photos whose catalogue rotation or stored orientation
// would show them turned are shared as upright JPEG copies, made under the
// progress sheet in a folder of this share inside the private temporary
// folder ("SharingService/<uuid>", mode 0700). A share's copies are removed
// 180 seconds after the service reports its end, at once when the share is
// abandoned, and whatever a run left behind when the next one starts; only
// files that a share of this run made are ever removed, never the photos
// (even one that lies in a temporary folder). The controller makes one when
// it binds its commands and keeps it. Main thread only, except the removal
// of copies, which runs on the default global queue.
class QVShareCommands : public QObject {
    Q_OBJECT
public:
    explicit QVShareCommands(QVMainWindowController& controller);
    ~QVShareCommands() override;

    // The toolbar's share item pops up the Share menu.
    void bindCommands(QVMainMenu& menu);

    // The toolbar's share item (its view as `sender`): a menu titled "Share"
    // of the services for the selection, below the sender.
    void shareClicked(QWidget* sender);
    // A Share item: its data names the service.
    void shareService(QAction* item);
    void shareService(const std::shared_ptr<platform::SharingService>& service);

    // The selected photos that are shared as upright copies: a catalogue
    // rotation that is not a whole turn, or a stored orientation other than
    // 1 (no row or NULL counts as 1).
    QVImageBrowserView::ImageList conversionList(const QVImageBrowserView::ImageList& photos) const;

    // ---- The service's delegate ---------------------------------------------------
    // The removal of the share's copies, `deleteDelayMs` later.
    void didShareItems(const QStringList& items);
    // The alert with the service's reason; the copies go as after a share.
    void didFailToShareItems(const QStringList& items, const QString& error);

    // Removes those of `items` that a share of this run made, on the default
    // global queue, with the folders of the share left empty by it.
    static void deleteShareItems(const QStringList& items);
    // The folder that holds every share's copies.
    static QString shareFolder();
    // What an earlier run left in the share folder goes (at start-up).
    static void removeLeftoverShareCopies();
    // Whether `path` is a copy that a share of this run made and that has
    // not been removed yet.
    static bool isShareCopy(const QString& path);

    // How long after a share its copies stay (180 s; tests shorten it).
    static int deleteDelayMs();
    static void setDeleteDelayMs(int delayMs);

private:
    QVAppDelegate* delegate() const;
    QVImageBrowserView* browser() const;
    QWidget* window() const;
    // The removal of `items`, later.
    static void scheduleDeletion(const QStringList& items);

    QVMainWindowController& m_controller;
};
