#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

// The ways of handing files to the rest of the desktop that the Share
// menus offer: a new mail with the files attached ("email", through
// xdg-email, offered only where it is installed), the files on the
// clipboard ("clipboard", as file URLs that file managers paste and as
// their paths for text fields) and the files shown in the file manager
// ("filemanager"). A service reports the end of a share to its delegate:
// shared when the mail program took the files, when the clipboard no
// longer holds them, or at once for the file manager; failed with a text
// for the user. Main thread only.
class SharingService {
public:
    struct Delegate {
        std::function<void(const QStringList& paths)> didShare;
        std::function<void(const QStringList& paths, const QString& error)> didFail;
    };

    // The services that take these files, in menu order (none for no files).
    static QList<std::shared_ptr<SharingService>> sharingServicesForItems(const QStringList& paths);
    // The service of a name, or null when there is no such service here.
    static std::shared_ptr<SharingService> sharingServiceNamed(const QString& name);

    QString name() const { return m_name; }
    QString title() const;
    // The freedesktop icon name of the service's image.
    QString iconName() const;

    // Shares the files; the delegate hears of the end once.
    void performWithItems(const QStringList& paths, Delegate delegate);

    // The program that opens the mail, found on PATH.
    static constexpr const char* emailProgram = "xdg-email";

private:
    explicit SharingService(QString name) : m_name(std::move(name)) {}
    void email(const QStringList& paths, const Delegate& delegate);
    void copyToClipboard(const QStringList& paths, const Delegate& delegate);

    QString m_name;
};

} // namespace platform
