/*
 * Offers up to three ways of sharing files, each a small object told apart only by its name
 * string, on which title, icon and action branch. Objects come from the name lookup alone, so the
 * final branch of each method can count on the file manager. The outcome goes to the caller's
 * delegate: at once for the file manager, from process signals for mail, and from clipboard change
 * signals for a copy. Both waiting paths hold copies of the paths and the delegate, so the service
 * object may be gone before the share ends.
 */
#include "platform/SharingService.h"

#include "platform/FileManager.h"
#include "platform/Localized.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

const QString kEmail = QStringLiteral("email");
const QString kClipboard = QStringLiteral("clipboard");
const QString kFileManager = QStringLiteral("filemanager");

bool hasEmailProgram() { return !QStandardPaths::findExecutable(QString::fromLatin1(SharingService::emailProgram)).isEmpty(); }

} // namespace

QList<std::shared_ptr<SharingService>> SharingService::sharingServicesForItems(const QStringList& paths)
{
    QList<std::shared_ptr<SharingService>> services;
    if (paths.isEmpty())
        return services;
    // The order of this list is the menu order. A name whose service is null, as email is without
    // its program, is skipped.
    for (const QString& name : {kEmail, kClipboard, kFileManager})
        if (auto service = sharingServiceNamed(name))
            services.append(service);
    return services;
}

std::shared_ptr<SharingService> SharingService::sharingServiceNamed(const QString& name)
{
    // PATH is searched anew on each request for email, so the answer follows programs installed or
    // removed while running. The constructor is private, which rules out std::make_shared here.
    if ((name == kEmail && hasEmailProgram()) || name == kClipboard || name == kFileManager)
        return std::shared_ptr<SharingService>(new SharingService(name));
    return nullptr;
}

QString SharingService::title() const
{
    if (m_name == kEmail)
        return localized("ShareServiceEmail");
    if (m_name == kClipboard)
        return localized("ShareServiceClipboard");
    return localized("ShareServiceFileManager");
}

QString SharingService::iconName() const
{
    if (m_name == kEmail)
        return QStringLiteral("mail-message-new");
    if (m_name == kClipboard)
        return QStringLiteral("edit-copy");
    return QStringLiteral("system-file-manager");
}

void SharingService::performWithItems(const QStringList& paths, Delegate delegate)
{
    if (m_name == kEmail) {
        email(paths, delegate);
    } else if (m_name == kClipboard) {
        copyToClipboard(paths, delegate);
    } else {
        FileManager::revealPaths(paths);
        if (delegate.didShare)
            delegate.didShare(paths);
    }
}

void SharingService::email(const QStringList& paths, const Delegate& delegate)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(emailProgram));
    QStringList arguments;
    // Each path follows its own option, so /a and /b give: --attach /a --attach /b. No shell is
    // involved, so spaces in a path need no quoting.
    for (const QString& path : paths)
        arguments << QStringLiteral("--attach") << path;
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // With the null device as input the program reads end of file at once instead of waiting for
    // input.
    process->setStandardInputFile(QProcess::nullDevice());
    // The mail program may stay open long after it took the files: the share
    // ends when xdg-email does.
    auto finished = std::make_shared<bool>(false);
    // Both signal handlers hold a copy of this lambda, so the flag is shared through a pointer.
    // The first call wins: it releases the process and reports, and later calls do nothing.
    auto end = [process, paths, delegate, finished](bool ok, const QString& reason) {
        if (*finished)
            return;
        *finished = true;
        process->deleteLater();
        if (ok) {
            if (delegate.didShare)
                delegate.didShare(paths);
        } else if (delegate.didFail) {
            delegate.didFail(paths, localizedFormat(QStringLiteral("ShareEmailFailed"), reason));
        }
    };
    QObject::connect(process, &QProcess::finished, process, [process, end](int exitCode, QProcess::ExitStatus status) {
        QString reason = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        // A silent failure still gets a text: exit code 3 with nothing on standard error reads
        // "exit status 3".
        if (reason.isEmpty())
            reason = QStringLiteral("exit status %1").arg(exitCode);
        end(status == QProcess::NormalExit && exitCode == 0, reason);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        // Only a failed start is handled here, because finished is not emitted then. After a crash
        // finished does come, with a status other than NormalExit.
        if (error == QProcess::FailedToStart)
            end(false, process->errorString());
    });
    // This failure reaches the delegate before the call returns, and the process object is still
    // released through the same path.
    if (program.isEmpty()) {
        end(false, localizedFormat(QStringLiteral("ProgramNotInstalled"), QString::fromLatin1(emailProgram)));
        return;
    }
    process->start(QIODevice::ReadOnly);
}

void SharingService::copyToClipboard(const QStringList& paths, const Delegate& delegate)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        if (delegate.didFail)
            delegate.didFail(paths, localized("ShareClipboardFailed"));
        return;
    }
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(QLatin1Char('\n')));
    // File managers of the GNOME family paste copies from this form.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    // The clipboard takes ownership of the data and deletes it when replaced, so from here on it
    // is followed only through a QPointer.
    clipboard->setMimeData(data);
    // Shared once something else takes the clipboard's place.
    QPointer<QMimeData> ours(data);
    // The watcher is a child of the clipboard, so the connection ends with either of them.
    auto* watch = new QObject(clipboard);
    QObject::connect(clipboard, &QClipboard::dataChanged, watch, [clipboard, ours, watch, paths, delegate] {
        // A change signal can also announce our own data; the share goes on while the clipboard
        // still holds that very object.
        if (ours && clipboard->mimeData() == ours.data())
            return;
        watch->deleteLater();
        // deleteLater takes effect only back in the event loop, so the connection is cut now to
        // keep another change from reporting a second time.
        QObject::disconnect(clipboard, nullptr, watch, nullptr);
        if (delegate.didShare)
            delegate.didShare(paths);
    });
}

} // namespace platform
