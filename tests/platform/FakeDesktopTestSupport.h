#pragma once
// A desktop of the test's own: XDG config and data folders in a temporary
// folder (the user's, two system ones), the environment pointed at them for
// the object's lifetime, desktop entries and lists of default applications
// written into them, and a fake application that records the arguments it
// was started with. The system's type database stays in view.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace larkspin::test {

class FakeDesktop {
public:
    // With `homeFolders` NO, the user's config and data folders are left
    // as they are (a test whose catalogue or settings live there).
    explicit FakeDesktop(bool homeFolders = true)
    {
        for (const char* folder : {"config", "sysconfig", "data", "sys0", "sys1", "bin", "records"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        if (homeFolders) {
            setEnv("XDG_CONFIG_HOME", path("config"));
            setEnv("XDG_DATA_HOME", path("data"));
        }
        setEnv("XDG_CONFIG_DIRS", path("sysconfig"));
        setEnv("XDG_DATA_DIRS", path("sys0") + QLatin1Char(':') + path("sys1") + QLatin1Char(':') + mimeOnlyFolder());
        setEnv("XDG_CURRENT_DESKTOP", QStringLiteral("TestDE"));
        setEnv("PATH", path("bin") + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    }
    ~FakeDesktop()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }

    void setEnv(const char* name, const QString& value)
    {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, QFile::encodeName(value));
    }

    // Writes `contents` to the file `relative` (folders made as needed).
    QString write(const QString& relative, const QByteArray& contents) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(contents);
        return file;
    }

    // A desktop entry `file` (below "applications") in the data folder
    // `dataDir` ("data", "sys0", "sys1") with the name, types and command
    // line; `extra` lines follow.
    QString entry(const char* dataDir, const QString& file, const QString& name, const QString& mimeTypes,
                  const QString& exec, const QByteArray& extra = {}) const
    {
        const QByteArray contents = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nMimeType="
            + mimeTypes.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + extra;
        return write(QString::fromLatin1(dataDir) + QStringLiteral("/applications/") + file, contents);
    }

    // An executable script `name` in bin/ that writes its arguments, each
    // ended by a NUL byte, to records/<name>-<n> (one file per start).
    QString recorder(const QString& name) const
    {
        const QString script = path(QStringLiteral("bin/") + name);
        const QString records = path(QStringLiteral("records/") + name);
        const QByteArray body = "#!/bin/sh\n"
                                "n=$(date +%s%N)-$$\n"
                                "printf '%s\\0' \"$@\" > '"
            + QFile::encodeName(records) + "'.tmp-$n\n"
                                           "mv '"
            + QFile::encodeName(records) + "'.tmp-$n '" + QFile::encodeName(records) + "'-$n\n";
        write(QStringLiteral("bin/") + name, body);
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        return script;
    }

    // The argument lists recorded by `name` so far (in no particular order).
    QList<QStringList> records(const QString& name) const
    {
        QList<QStringList> lists;
        const QDir dir(path("records"));
        for (const QString& file : dir.entryList({name + QStringLiteral("-*")}, QDir::Files)) {
            if (file.contains(QLatin1String(".tmp-")))
                continue;
            QFile in(dir.filePath(file));
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QStringList arguments;
            const QByteArray data = in.readAll();
            for (const QByteArray& argument : data.split('\0'))
                arguments.append(QFile::decodeName(argument));
            if (!arguments.isEmpty())
                arguments.removeLast(); // after the last NUL
            lists.append(arguments);
        }
        return lists;
    }
    // Waits until `name` was started `count` times.
    QList<QStringList> waitForRecords(const QString& name, qsizetype count, int timeoutMs = 10000) const
    {
        waitUntil([&] { return records(name).size() >= count; }, timeoutMs);
        return records(name);
    }

    // A data folder that holds the system's type database and nothing
    // else, the same for the whole run (the type database keeps reading
    // the folders it found).
    static QString mimeOnlyFolder()
    {
        static QTemporaryDir folder;
        static const bool linked = QFile::link(QStringLiteral("/usr/share/mime"), folder.filePath(QStringLiteral("mime")));
        Q_UNUSED(linked);
        return folder.path();
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool had;
    };
    QTemporaryDir m_dir;
    std::vector<Saved> m_saved;
};

} // namespace larkspin::test
