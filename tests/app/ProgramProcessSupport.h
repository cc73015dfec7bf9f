#pragma once

// The larkspin executable started as a user starts it, for the tests of the
// program itself.

#include "support/TestSupport.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace larkspin::test {

// The program with `arguments`, under the private home ("home", with its
// .config, .local/share and .cache) and runtime folder ("runtime") below
// `folder`, on a session bus of the tests' own, with `environment` (the
// platform among it) over the session's, its output channels as
// `channels` says.
// As root it runs without the power to read what its modes forbid, as any
// other user would.
inline std::unique_ptr<QProcess> startProgram(const QString& folder, const QStringList& arguments,
                                              const QMap<QString, QString>& environment,
                                              QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(channels);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    const QDir dir(folder);
    variables.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    variables.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    variables.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));
    variables.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("home/.cache")));
    variables.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    if (const QString bus = privateSessionBusAddress(); !bus.isEmpty())
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), it.value());
    process->setProcessEnvironment(variables);
    const QString program = QStringLiteral(LARKSPIN_PROGRAM_BUILD_PATH);
    if (::geteuid() == 0)
        process->start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--"),
                                   program}
                           + arguments);
    else
        process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

} // namespace larkspin::test
