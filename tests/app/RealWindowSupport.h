#pragma once

// The larkspin program in a real window on an X server of its own (Xvfb),
// driven as a user drives it: keys typed and the pointer clicked through
// xdotool, the screen read as it is drawn (ImageMagick's import). Each test
// has a private home with ~/Pictures; the program and the server end with
// the test. On a failure the screen is kept in the test's folder.

#include "ProgramProcessSupport.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace larkspin::test {

class RealWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed: there is no real window to drive";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(LARKSPIN_PROGRAM_BUILD_PATH)).isExecutable());
        m_base = QFileInfo(m_dir.path()).canonicalFilePath();
        for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/Pictures", "runtime"})
            ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
        ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);
        pictures = path(QStringLiteral("home/Pictures"));
        startServer();
    }

    void TearDown() override
    {
        if (HasFailure() && !m_display.isEmpty())
            keepScreen("end");
        if (m_program && m_program->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_program->processId()), SIGTERM);
            if (!m_program->waitForFinished(10000))
                m_program->kill();
            m_program->waitForFinished(5000);
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QString path(const QString& relative) const { return m_base + QLatin1Char('/') + relative; }

    // The program with `arguments` under the private home, its window on
    // the X server.
    std::unique_ptr<QProcess> launch(const QStringList& arguments) const
    {
        return startProgram(
            m_base, arguments,
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}, {QStringLiteral("DISPLAY"), m_display}},
            QProcess::ForwardedErrorChannel);
    }
    // Starts the program with `arguments`; waits for its window and for it
    // to listen for other starts.
    void start(const QStringList& arguments = {})
    {
        ASSERT_FALSE(m_program && m_program->state() != QProcess::NotRunning) << "the program runs already";
        m_program = launch(arguments);
        m_window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                   QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                   QStringLiteral(".")})
                       .output.section(QLatin1Char('\n'), 0, 0);
        ASSERT_FALSE(m_window.isEmpty()) << "no window within 20 s" << keepScreen("start");
        ASSERT_TRUE(
            waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("runtime/larkspin/instance"))); }, 20000))
            << keepScreen("instance");
    }
    // A second start with `folder`, which hands it over to the running
    // program and ends.
    void handOver(const QString& folder) const
    {
        const auto second = launch({folder});
        ASSERT_TRUE(second->waitForFinished(20000));
        ASSERT_EQ(second->exitCode(), 0);
    }
    // Quits from the keyboard and waits until the program has ended.
    void quit()
    {
        ASSERT_TRUE(press({QStringLiteral("ctrl+q")}));
        ASSERT_TRUE(m_program->waitForFinished(30000)) << keepScreen("quit");
        ASSERT_EQ(m_program->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(m_program->exitCode(), 0);
    }
    // Kills the program (SIGKILL) and waits until it has ended.
    void kill()
    {
        ::kill(pid_t(m_program->processId()), SIGKILL);
        ASSERT_TRUE(m_program->waitForFinished(10000));
    }

    // xdotool's `command` (with its arguments) run once the program's
    // window has the keyboard; false when either failed.
    bool inWindow(const QStringList& command) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})
                   .ended
            && run(QStringLiteral("xdotool"), command).ended;
    }
    // Keys pressed, and text typed a key at a time, where the keyboard is.
    bool press(const QStringList& keys) const
    {
        return inWindow(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
    }
    bool type(const QString& text) const
    {
        return inWindow({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    }
    // A click of the first button at `point` of the screen.
    bool click(const QPoint& point) const
    {
        return inWindow({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                         QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    QString title() const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), m_window}).output;
    }
    bool waitForTitle(const QString& wanted, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return title() == wanted; }, timeoutMs);
    }
    // The large view's title on the photo `name` at `position` of `count`.
    static QString largeView(int position, int count, const QString& name)
    {
        return QStringLiteral("%1/%2   %3").arg(position).arg(count).arg(name);
    }

    // The whole screen as drawn now, saved as screen-`label`.png in the
    // test's folder.
    QImage screen(const std::string& label) const
    {
        const QString file = path(QStringLiteral("screen-%1.png").arg(QString::fromStdString(label)));
        QFile::remove(file);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }
    // The screen kept in the test's folder, which then stays; says where,
    // for a failure's message.
    std::string keepScreen(const std::string& label)
    {
        m_dir.setAutoRemove(false);
        screen(label);
        return "\n(title \"" + title().toStdString() + "\"; screens and catalogue kept in " + m_base.toStdString()
            + ")";
    }

    QString pictures;

private:
    // An X server of its own, on the first free display, which it names.
    void startServer()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        QByteArray named;
        QElapsedTimer timer;
        timer.start();
        while (!named.contains('\n') && timer.elapsed() < 20000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            named += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int display = named.trimmed().toInt(&ok);
        ASSERT_TRUE(ok) << "Xvfb named no display: " << m_server.readAllStandardError().toStdString();
        m_display = QStringLiteral(":%1").arg(display);
    }
    // Runs `program` with `arguments` on the display: whether it ended
    // with status 0 within 20 s, and its standard output.
    struct Run {
        bool ended = false;
        QString output;
    };
    Run run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    QTemporaryDir m_dir;
    QString m_base;
    QProcess m_server;
    QString m_display;
    std::unique_ptr<QProcess> m_program;
    QString m_window;
};

} // namespace larkspin::test
