#pragma once

#include "scan/QVExifToolManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {
class PipedProcess;
}

// One long-lived run of the tool in its argument-file mode
// ("-stay_open True -@ -"): each command goes to its standard input one
// argument a line, followed by "-echo4 {ready<n> ${status}}" and
// "-execute<n>", and is over once "{ready<n>}" has come on its standard
// output and "{ready<n> <status>}" on its error output. What came before
// those lines on each is the command's own output. Used by one caller at a
// time, from any thread.
class QVExifToolProcess {
public:
    // The process, or null when the tool could not be started.
    static std::unique_ptr<QVExifToolProcess> start(const QString& toolPath);
    // Asks the tool to end and waits a moment for it; then kills it.
    ~QVExifToolProcess();
    QVExifToolProcess(const QVExifToolProcess&) = delete;
    QVExifToolProcess& operator=(const QVExifToolProcess&) = delete;

    // Runs one command of `arguments` (each of them line-safe). A command
    // that does not end by itself in `timeoutMs`, or during which the tool
    // ended, leaves the process of no further use.
    QVExifToolManager::RunResult run(const QStringList& arguments, int timeoutMs);
    bool isUsable() const { return m_usable; }

    // YES when the argument file carries `argument` as it is: not empty, no
    // line break, no leading white space and no leading "#" (the tool skips
    // blank lines and comments and trims the start of a line).
    static bool isLineSafe(const QString& argument);
    // The text of command `number`.
    static QByteArray commandText(const QStringList& arguments, quint64 number);
    // Splits the outputs of command `number` at its ready lines: false
    // while either is still missing. The status is the number of the error
    // output's ready line; a tool too old to fill it in gives 1 when an
    // error line came and 0 otherwise.
    static bool takeCommandOutput(quint64 number, QByteArray& output, QByteArray& error, int* status);

private:
    explicit QVExifToolProcess(std::unique_ptr<platform::PipedProcess> process);

    std::unique_ptr<platform::PipedProcess> m_process;
    quint64 m_number = 0;
    bool m_usable = true;
};
