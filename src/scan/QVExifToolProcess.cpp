/*
 * Drives one long-lived child process over its pipes and finds where each command's answer ends.
 * run() numbers a command, sends the text made by commandText() and lets takeCommandOutput() test
 * the growing buffers until both ready lines are in. A run that fails drops the child and clears
 * m_usable, after which further runs return at once and the owner needs a new process.
 */
#include "scan/QVExifToolProcess.h"

#include "platform/PipedProcess.h"

#include <QDeadlineTimer>

namespace {

constexpr int kStopWaitMs = 500;

// Where the line `line` (without its line break) starts in `text`, or -1.
qsizetype lineStart(const QByteArray& text, const QByteArray& line, bool prefixOnly)
{
    for (qsizetype at = text.indexOf(line); at >= 0; at = text.indexOf(line, at + 1)) {
        // A match inside a line does not count: for "{ready1}", the text "x{ready1}\n{ready1}"
        // gives 10, not 1.
        if (at > 0 && text.at(at - 1) != '\n')
            continue;
        const qsizetype end = at + line.size();
        if (prefixOnly || end == text.size() || text.at(end) == '\n' || text.at(end) == '\r')
            return at;
    }
    return -1;
}

} // namespace

std::unique_ptr<QVExifToolProcess> QVExifToolProcess::start(const QString& toolPath)
{
    auto process = platform::PipedProcess::start(
        toolPath, {QStringLiteral("-stay_open"), QStringLiteral("True"), QStringLiteral("-@"), QStringLiteral("-")});
    if (!process)
        return nullptr;
    return std::unique_ptr<QVExifToolProcess>(new QVExifToolProcess(std::move(process)));
}

QVExifToolProcess::QVExifToolProcess(std::unique_ptr<platform::PipedProcess> process)
    : m_process(std::move(process))
{
}

QVExifToolProcess::~QVExifToolProcess()
{
    // run() has already reset m_process when m_usable is false, so nothing below may touch it.
    if (!m_usable)
        return; // killed with its group by the process's end
    QByteArray output;
    QByteArray error;
    m_process->exchange("-stay_open\nFalse\n", output, error, {}, QDeadlineTimer(kStopWaitMs));
    m_process->finish(kStopWaitMs);
}

bool QVExifToolProcess::isLineSafe(const QString& argument)
{
    if (argument.isEmpty() || argument.at(0).isSpace() || argument.at(0) == QLatin1Char('#'))
        return false;
    return !argument.contains(QLatin1Char('\n')) && !argument.contains(QLatin1Char('\r'))
        && !argument.contains(QChar(0));
}

QByteArray QVExifToolProcess::commandText(const QStringList& arguments, quint64 number)
{
    QByteArray text;
    for (const QString& argument : arguments)
        text += argument.toUtf8() + '\n';
    const QByteArray n = QByteArray::number(number);
    text += "-echo4\n{ready" + n + " ${status}}\n-execute" + n + '\n';
    return text;
}

bool QVExifToolProcess::takeCommandOutput(quint64 number, QByteArray& output, QByteArray& error, int* status)
{
    // The closing brace or blank added below keeps command 1 from matching "{ready12}".
    const QByteArray ready = "{ready" + QByteArray::number(number);
    const qsizetype outputEnd = lineStart(output, ready + '}', false);
    const qsizetype errorEnd = lineStart(error, ready + ' ', true);
    if (outputEnd < 0 || errorEnd < 0)
        return false;
    const qsizetype close = error.indexOf('}', errorEnd);
    bool numeric = false;
    // In "{ready7 0}" at the start of the text, ready is 7 long and the brace is at 9, so mid(8,
    // 1) gives "0".
    const int given = close < 0 ? 0 : error.mid(errorEnd + ready.size() + 1, close - errorEnd - ready.size() - 1).toInt(&numeric);
    output.truncate(outputEnd);
    error.truncate(errorEnd);
    // Error lines are looked for after the cut, so only the command's own output counts.
    if (status)
        *status = numeric ? given : (lineStart(error, "Error", true) >= 0 ? 1 : 0);
    return true;
}

QVExifToolManager::RunResult QVExifToolProcess::run(const QStringList& arguments, int timeoutMs)
{
    QVExifToolManager::RunResult result;
    if (!m_usable)
        return result;
    result.started = true;
    // A number is not used twice, so the ready line of an earlier command cannot end this one.
    const quint64 number = ++m_number;
    int status = -1;
    bool taken = false;
    // The floor of 1 ms matters, as QDeadlineTimer takes -1 to mean no limit.
    const platform::PipedProcess::Exchange exchange = m_process->exchange(
        commandText(arguments, number), result.standardOutput, result.standardError,
        [&] { return taken = takeCommandOutput(number, result.standardOutput, result.standardError, &status); },
        QDeadlineTimer(std::max(timeoutMs, 1)));
    if (exchange == platform::PipedProcess::Exchange::Done && taken) {
        result.exitCode = status;
        return result;
    }
    m_usable = false;
    result.timedOut = exchange == platform::PipedProcess::Exchange::TimedOut;
    result.crashed = !result.timedOut;
    m_process.reset(); // killed and reaped
    return result;
}
