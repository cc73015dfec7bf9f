/*
 * Runs the ExifTool program to list extensions, read tags as JSON and write ratings and keywords.
 * Writes are cut into batches by writeBatches and queued by queueBatches; writeBatch then sets
 * blocked files aside, waits for one of a limited number of places, runs the tool, may read the
 * files back and judges each file. Write processes wait between batches in an idle list under
 * m_processMutex, and a thread of the manager retires those left unused. cancel raises a
 * generation counter that batches compare with the value they were queued under.
 */
#include "scan/QVExifToolManager.h"

#include "scan/QVExifToolProcess.h"
#include "scan/QVExifToolWriteRecord.h"

#include "platform/VariantKind.h"
#include "platform/OwnChangeRegistry.h"

#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "platform/FileAttributes.h"
#include "platform/ImageSource.h"
#include "platform/Guarded.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <unistd.h>

namespace {

const QString kKeywords = QStringLiteral("Keywords");
const QString kRating = QStringLiteral("Rating");
const QString kSubject = QString::fromLatin1(QVExifToolManager::xmpSubjectKey);
// An entry of the property map that steers writeArguments and is not itself written as a tag: its
// bits say which percent tags the files of the batch hold. A map without it means that this is
// unknown.
const QString kPercentTags = QString::fromLatin1(QVExifToolManager::ratingPercentTagsKey);

// The tags where a file may hold a rating in percent, with their bits.
const struct {
    const char* name;
    int bit;
} kRatingPercentTags[] = {{"XMP-microsoft:RatingPercent", platform::ImageSource::XmpRatingPercent},
                          {"EXIF:RatingPercent", platform::ImageSource::ExifRatingPercent}};

// The percent that goes with a star rating of 0...5.
qint64 ratingPercent(qint64 stars)
{
    // The index is the number of stars, so 3 stars give 50; the clamp keeps any other number
    // within the table.
    static const qint64 percents[] = {0, 1, 25, 50, 75, 99};
    return percents[std::clamp<qint64>(stars, 0, 5)];
}

platform::Guarded<std::shared_ptr<QVExifToolManager>> sharedInstance;

// A path as an argument: one that begins with "-" would be taken for an
// option (or, alone, for standard input), so it is made explicitly relative.
QString argumentPath(const QString& path)
{
    // "-a.jpg" becomes "./-a.jpg". The tool repeats a file in the form it was given, so
    // namedFileLength and parseReadBack convert a path the same way before they compare.
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

// Removed, or gone already.
bool removeFile(const QString& path) { return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT; }

QString valueText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString ? value.toString()
                                                       : platform::formatString(QStringLiteral("%@"), {value});
}

bool isNumber(const QVariant& value)
{
    return platform::isNumberValue(value, false);
}

bool isList(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

// The stars a rating value writes: its integer part (a fraction is
// dropped), limited to 0...5; 0 for no number (a clear).
qint64 writtenStars(const QVariant& rating)
{
    if (!isNumber(rating))
        return 0;
    // A floating value is limited before the cast, so a very large one is already 5 when it
    // becomes an integer: 4.7 gives 4, 7.9 gives 5 and -2 gives 0.
    return rating.metaType().id() == QMetaType::Double || rating.metaType().id() == QMetaType::Float
        ? static_cast<qint64>(std::clamp(rating.toDouble(), 0.0, 5.0))
        : std::clamp<qint64>(rating.toLongLong(), 0, 5);
}

// A keywords value of the tool as texts: a single value becomes one, a
// list each element's text; none for an absent one.
QStringList textsOf(const QVariant& value)
{
    QStringList texts;
    if (platform::isAbsent(value))
        return texts;
    if (isList(value)) {
        for (const QVariant& element : value.toList())
            texts.append(valueText(element));
    } else {
        texts.append(valueText(value));
    }
    return texts;
}

// How much of the tool's error line `line` is its naming of `path`: the
// " - <file>" it ends most lines with, else nothing ("Error renaming
// temporary file to <file>" names the file as its last word, and keeps it);
// -1 when the line names another file or none.
qsizetype namedFileLength(const QString& line, const QString& path)
{
    // For "a.jpg", the line "Error: File not found - a.jpg" gives 8, the length of " - a.jpg",
    // which callers cut off. Since 0 also means that the file is named, a caller that only asks
    // whether it is named has to test for 0 or more.
    const QString file = argumentPath(path);
    const QString dashed = QStringLiteral(" - ") + file;
    if (line.endsWith(dashed))
        return dashed.size();
    return line.endsWith(QLatin1Char(' ') + file) ? 0 : -1;
}

// Whether a key of the tool's JSON names keywords: "Keywords", or a
// keyword tag with its groups ("IPTC:Keywords", "XMP:XMP-dc:Subject").
bool isKeywordKey(const QByteArray& key)
{
    return key == "Keywords" || key.endsWith(":Keywords") || key.endsWith(":Subject");
}

// Rewrites the JSON text so that numbers given as keywords (the value of a
// keyword key, or elements of an array that is one) become strings with
// their literal text: "1e5" stays "1e5" and "0.50" stays "0.50".
QByteArray quoteKeywordNumbers(const QByteArray& json)
{
    // One open object or array. In an object, expectKey tells a string that is a key from one that
    // is a value, and key keeps the latest key until the next one replaces it.
    struct Level {
        bool isObject = false;
        bool keywordsArray = false;
        bool expectKey = false;
        QByteArray key;
    };
    QByteArray out;
    out.reserve(json.size() + 16);
    QList<Level> stack;
    const qsizetype n = json.size();
    for (qsizetype i = 0; i < n;) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype j = i + 1;
            // A backslash takes the character after it along, so an escaped quote does not end the
            // string.
            while (j < n && json.at(j) != '"')
                j += json.at(j) == '\\' ? 2 : 1;
            // An unterminated string, or a backslash as the last byte, would put the end beyond
            // the text; it is held at the end of the input.
            j = std::min(j + 1, n);
            const QByteArray token = json.mid(i, j - i);
            // Only a string in key position becomes the key, without its quotes; a string value is
            // copied and leaves the key alone.
            if (!stack.isEmpty() && stack.last().isObject && stack.last().expectKey) {
                stack.last().key = token.mid(1, token.size() - 2);
                stack.last().expectKey = false;
            }
            out.append(token);
            i = j;
        } else if (c == '{' || c == '[') {
            Level level;
            level.isObject = c == '{';
            level.expectKey = level.isObject;
            // Only an array that is directly the value of a keyword key counts; one nested in
            // another array does not, because its parent level is no object.
            level.keywordsArray = !level.isObject && !stack.isEmpty() && stack.last().isObject
                && isKeywordKey(stack.last().key);
            stack.append(level);
            out.append(c);
            ++i;
        } else if (c == '}' || c == ']') {
            if (!stack.isEmpty())
                stack.removeLast();
            out.append(c);
            ++i;
        } else if (c == ',') {
            // After a comma an object goes on with a key, but an array with another element, so
            // the flag is set for objects only.
            if (!stack.isEmpty() && stack.last().isObject)
                stack.last().expectKey = true;
            out.append(c);
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype j = i + 1;
            while (j < n && (std::isdigit(static_cast<unsigned char>(json.at(j))) || json.at(j) == '.'
                             || json.at(j) == 'e' || json.at(j) == 'E' || json.at(j) == '+' || json.at(j) == '-'))
                ++j;
            const QByteArray literal = json.mid(i, j - i);
            // With {"Keywords":[2020,"sea"],"Rating":3} the 2020 becomes "2020", because its level
            // is a keywords array, while the 3 stays a number, because the key before it is
            // Rating.
            const bool keyword = !stack.isEmpty()
                && ((stack.last().isObject && isKeywordKey(stack.last().key)) || stack.last().keywordsArray);
            out.append(keyword ? '"' + literal + '"' : literal);
            i = j;
        } else {
            // Colons, white space and the letters of true, false and null pass through unchanged,
            // byte by byte.
            out.append(c);
            ++i;
        }
    }
    return out;
}

} // namespace

// Creation and the shared instance ------------------------------------------

namespace {

// The batches run at once: those with the tool, and as many more getting
// ready to take their places.
int batchesAtOnce(int concurrentWrites)
{
    // With 4 concurrent writes the queue runs 8 operations: 4 batches can hold a place while 4
    // more have prepared their files and wait in takePlace. Reads queued with a block use the same
    // slots but take no place.
    return 2 * std::max(concurrentWrites, 1);
}

} // namespace

// Takes the path as given; createWithToolPath has tested it and made it absolute before it comes
// here.
QVExifToolManager::QVExifToolManager(const QString& exiftoolPath)
    : m_exiftoolPath(exiftoolPath)
    , m_operationQueue(platform::OperationQueue::create(batchesAtOnce(defaultConcurrentWrites())))
{
}

int QVExifToolManager::defaultConcurrentWrites()
{
    return std::max(QThread::idealThreadCount(), 1);
}

void QVExifToolManager::setConcurrentWrites(int count)
{
    count = std::max(count, 1);
    m_concurrentWrites.store(count);
    m_operationQueue->setMaxConcurrentOperationCount(batchesAtOnce(count));
    // Processes beyond the new count go; running batches hold their own.
    std::lock_guard lock(m_processMutex);
    // Shrinking the list destroys the processes at its back. A batch that is running keeps its own
    // process, and runInToolProcess compares with the new count before it puts that process back.
    if (m_idleProcesses.size() > size_t(count))
        m_idleProcesses.resize(size_t(count));
    // The count was stored before the mutex was taken, so a batch that had just tested the old
    // count is already waiting by now and tests again. When the count goes down nobody is stopped;
    // takePlace lets no batch in until enough places are free.
    m_placeFreed.notify_all();
}

// Blocks until fewer places are taken than the current count, which is read again at each wake-up.
// Each call needs one releasePlace; writeBatch makes it both after its runs and when it gives up.
void QVExifToolManager::takePlace() const
{
    std::unique_lock lock(m_processMutex);
    m_placeFreed.wait(lock, [this] { return m_placesTaken < m_concurrentWrites.load(); });
    ++m_placesTaken;
}

void QVExifToolManager::releasePlace() const
{
    const std::lock_guard lock(m_processMutex);
    --m_placesTaken;
    // One freed place can admit one batch, so waking one waiter is enough here, unlike in
    // setConcurrentWrites, where several places may open at once.
    m_placeFreed.notify_one();
}

void QVExifToolManager::setIdleRetireInterval(int ms)
{
    m_idleRetireMs.store(std::max(ms, 0));
    const std::lock_guard lock(m_processMutex);
    // Wakes the retiring thread from its timed wait, so that it works out the due time again with
    // the new interval. An interval of 0 makes each idle process due at once.
    m_idleChanged.notify_all();
}

int QVExifToolManager::idleWriteProcessCount() const
{
    // Counts the processes waiting for work; one that a batch is using has been moved out of the
    // list and is not included.
    const std::lock_guard lock(m_processMutex);
    return int(m_idleProcesses.size());
}

// Sets the stop flag under the mutex, wakes the retiring thread and joins it before the members it
// uses are destroyed. The join stands outside the lock because that thread has to take the mutex
// again to leave its wait; joining with the mutex held would block both.
QVExifToolManager::~QVExifToolManager()
{
    {
        const std::lock_guard lock(m_processMutex);
        m_stopping = true;
        m_idleChanged.notify_all();
    }
    if (m_retirer.joinable())
        m_retirer.join();
}

QString QVExifToolManager::resourceFolder()
{
    // Without an application object the program's own link in /proc stands in for it, cut at the
    // last slash. A program in /opt/app/bin gets a folder below /opt/app/share, since cleanPath
    // resolves the "..".
    const QString bin = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()
                                                           .section(QLatin1Char('/'), 0, -2);
    return QDir::cleanPath(bin + QStringLiteral("/../share/larkspin"));
}

QString QVExifToolManager::findToolPath()
{
    // The tool in the program's own resource folder wins over the system's; a candidate that is no
    // executable file is passed over, and an empty path means that neither can be run.
    for (const QString& candidate :
         {resourceFolder() + QLatin1Char('/') + QLatin1String(toolResourceName), QString::fromLatin1(systemToolPath)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return QString();
}

std::shared_ptr<QVExifToolManager> QVExifToolManager::create()
{
    return createWithToolPath(findToolPath());
}

std::shared_ptr<QVExifToolManager> QVExifToolManager::createWithToolPath(const QString& toolPath)
{
    // Null for an empty path, which is how create reports that findToolPath found nothing, and
    // null for a file that is missing or not executable.
    if (toolPath.isEmpty())
        return nullptr;
    const QFileInfo info(toolPath);
    if (!info.isFile() || !info.isExecutable())
        return nullptr;
    // The path is made absolute so that a later change of the working directory does not make the
    // manager start another file or none.
    return std::shared_ptr<QVExifToolManager>(new QVExifToolManager(info.absoluteFilePath()));
}

std::shared_ptr<QVExifToolManager> QVExifToolManager::sharedManager()
{
    // Returns a null pointer while no manager has been set, so callers have to test it, as
    // canReadIPTC_but_ImageIO does.
    return sharedInstance.get();
}

void QVExifToolManager::setSharedManager(std::shared_ptr<QVExifToolManager> manager)
{
    sharedInstance.set(std::move(manager));
}

bool QVExifToolManager::canReadIPTC_but_ImageIO(const QString& extension)
{
    static const QStringList extensions{QStringLiteral("crw"), QStringLiteral("gif"), QStringLiteral("png"),
                                        QStringLiteral("eps"), QStringLiteral("ai")};
    // The short fixed list is tested first, so that for other extensions the tool is not started
    // just to list what it can read.
    if (!extensions.contains(extension, Qt::CaseInsensitive))
        return false;
    const auto manager = sharedManager();
    return manager && manager->isReadableFileExt(extension);
}

// Running the tool ------------------------------------------------------------

QVExifToolManager::RunResult QVExifToolManager::runTool(const QString& program, const QStringList& arguments,
                                                        int timeoutMs)
{
    // One deadline covers both the start and the run: what the start used up is no longer there
    // for the run. On a time-out the process is killed and given up to 5 seconds to go, so the
    // call may last that much longer than its limit.
    RunResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as its input the tool reads an immediate end of file and cannot wait
    // for text.
    process.setStandardInputFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(std::max(timeoutMs, 1));
    process.start();
    if (!process.waitForStarted(std::max<qint64>(deadline.remainingTime(), 1))) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        // The untouched result says that the tool was not started, which failureReason turns into
        // its own message.
        return result;
    }
    result.started = true;
    // The wait also returns false for a process that has already ended, so the state and not the
    // return value decides whether time ran out.
    if (!process.waitForFinished(std::max<qint64>(deadline.remainingTime(), 1))) {
        result.timedOut = process.state() != QProcess::NotRunning;
        if (result.timedOut) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // A killed process also reports a crash exit, so a time-out is ruled out first. In both cases
    // the exit code becomes -1, while the output written up to then is still collected.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.timedOut || result.crashed ? -1 : process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

// Extension lists -------------------------------------------------------------

QStringList QVExifToolManager::parseExtensionList(const QByteArray& output)
{
    QStringList result;
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    // The first line is the tool's heading and is skipped: "Readable file extensions:", then "
    // JPG PNG" and "  TIF" give JPG, PNG and TIF. Empty output has only that one line and gives an
    // empty list.
    for (qsizetype i = 1; i < lines.size(); ++i)
        result.append(lines.at(i).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts));
    return result;
}

QStringList QVExifToolManager::extensionList(std::optional<QStringList>& list, const char* option)
{
    // The lock is held while the tool runs, so a second caller waits for the answer and does not
    // start another process. A run that did not complete is kept as an empty list, so the tool is
    // asked once for each list.
    std::lock_guard lock(m_listMutex);
    if (!list) {
        const RunResult run = runTool(m_exiftoolPath, {QString::fromLatin1(option)}, readTimeout());
        list = run.completed() ? parseExtensionList(run.standardOutput) : QStringList();
    }
    return *list;
}

QStringList QVExifToolManager::readExtArray()
{
    return extensionList(m_readExtArray, "-listr");
}

QStringList QVExifToolManager::writeExtArray()
{
    return extensionList(m_writeExtArray, "-listwf");
}

bool QVExifToolManager::isReadableFileExt(const QString& extension)
{
    // Compares without regard to case, because the tool lists its extensions in capitals while
    // file names often carry small letters. The first call may block while the list is fetched.
    return !extension.isEmpty() && readExtArray().contains(extension, Qt::CaseInsensitive);
}

bool QVExifToolManager::isWritableFileExt(const QString& extension)
{
    return !extension.isEmpty() && writeExtArray().contains(extension, Qt::CaseInsensitive);
}

// Reading ---------------------------------------------------------------------

QStringList QVExifToolManager::readArguments(const QString& path, const QStringList& tagArray)
{
    // "-j" asks for JSON, "-n" for values without conversion to readable text, so that a rating
    // arrives as a number, and "-s" for tag names, which the readers of the answer use as keys.
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-j")};
    arguments.append(tagArray);
    arguments.append(argumentPath(path));
    return arguments;
}

QVariant QVExifToolManager::parseReadOutput(const QByteArray& output)
{
    QJsonParseError error{};
    // The numbers among the keywords are quoted before parsing, since the parser would keep only
    // their value and turn the keyword 1e5 into 100000.
    const QJsonDocument document = QJsonDocument::fromJson(quoteKeywordNumbers(output), &error);
    if (error.error != QJsonParseError::NoError)
        return QVariant();
    if (document.isObject())
        return document.object().toVariantMap();
    // The tool answers with an array of one object per file. Since a single path is asked for, the
    // first object is the answer. Text that holds no object gives an invalid value, which callers
    // can tell from an empty map.
    if (document.isArray())
        for (const QJsonValue& element : document.array())
            if (element.isObject())
                return element.toObject().toVariantMap();
    return QVariant();
}

QVariant QVExifToolManager::propertyWithFilePath(const QString& path, const QStringList& tagArray) const
{
    // Runs on the calling thread and blocks it for up to the read time-out. It uses a process of
    // its own, so it neither takes a place nor touches the idle processes.
    const RunResult run = runTool(m_exiftoolPath, readArguments(path, tagArray), readTimeout());
    if (!run.completed())
        return QVariant();
    return parseReadOutput(run.standardOutput);
}

void QVExifToolManager::propertyWithFilePath(const QString& path, const QStringList& tagArray, ReadBlock resultBlock)
{
    // The block runs on the queue's thread, and a failed read calls it too, with an invalid value.
    // The work refers to the manager through a plain pointer, so the manager has to outlive it.
    addOperation([this, path, tagArray, resultBlock = std::move(resultBlock)] {
        const QVariant result = propertyWithFilePath(path, tagArray);
        if (resultBlock)
            resultBlock(result);
    });
}

QVariantMap QVExifToolManager::exifToolPropDictToImageIOPropDict(const QVariant& toolProperties)
{
    // {"Keywords":"sea","Rating":4} becomes one "{IPTC}" dictionary with the keyword list ["sea"]
    // and the star rating 4. An invalid answer converts to an empty map and so gives an empty
    // result, as does one with neither tag.
    const QVariantMap tool = toolProperties.toMap();
    QVariantMap iptc;
    QVariantList keywords;
    for (const QString& keyword : textsOf(tool.value(kKeywords)))
        keywords.append(keyword);
    if (!keywords.isEmpty())
        iptc.insert(QString::fromLatin1(iptcKeywordsKey), keywords);
    const QVariant rating = tool.value(kRating);
    if (isNumber(rating))
        iptc.insert(QString::fromLatin1(iptcStarRatingKey), rating);
    if (iptc.isEmpty())
        return {};
    return {{QString::fromLatin1(iptcDictionaryKey), iptc}};
}

// Writing ---------------------------------------------------------------------

QStringList QVExifToolManager::writeArguments(const QVariantMap& properties, const QStringList& paths)
{
    QStringList arguments;
    const auto keywords = properties.constFind(kKeywords);
    if (keywords != properties.constEnd()) {
        // A missing entry leaves the tag alone, while null or an empty list clears it: an
        // assignment without a value deletes the tag.
        const QVariantList list = platform::isNull(*keywords) ? QVariantList() : keywords->toList();
        if (list.isEmpty())
            arguments.append(QStringLiteral("-Keywords="));
        // Repeated assignments of a list tag in one command together form its new list, replacing
        // the one in the file; so the keywords a and b need two arguments.
        for (const QVariant& keyword : list)
            arguments.append(platform::formatString(QStringLiteral("-Keywords=%@"), {valueText(keyword)}));
        // The same list as XMP Subject, which many programs read first.
        const auto subject = properties.constFind(kSubject);
        // Without an entry of its own the XMP Subject gets the same list. writeBatches supplies
        // one where Keywords holds a single joined text, so that Subject still gets the separate
        // keywords.
        const QVariantList subjects = subject == properties.constEnd() ? list
            : platform::isNull(*subject)                               ? QVariantList()
                                                                       : subject->toList();
        if (subjects.isEmpty())
            arguments.append(QStringLiteral("-XMP-dc:Subject="));
        for (const QVariant& keyword : subjects)
            arguments.append(platform::formatString(QStringLiteral("-XMP-dc:Subject=%@"), {valueText(keyword)}));
        // Marks the file's IPTC text as UTF-8, so that readers decode keywords beyond ASCII
        // correctly.
        arguments.append(QStringLiteral("-CodedCharacterSet=ESC % G"));
    }
    const auto rating = properties.constFind(kRating);
    if (rating != properties.constEnd()) {
        const qint64 stars = writtenStars(*rating);
        // A value that is no number clears the rating, but stars is then 0 and still drives the
        // percent tags below. For 3 stars the rating is written as 3 and a percent tag as 50.
        arguments.append(isNumber(*rating) ? platform::formatString(QStringLiteral("-Rating=%ld"), {stars})
                                           : QStringLiteral("-Rating="));
        // Rewritten only where the file has it: as a plain value where the
        // files are known to hold it, else as a copy of the tag onto itself
        // with the new value, which does nothing for a file without it.
        const auto tags = properties.constFind(kPercentTags);
        for (const auto& tag : kRatingPercentTags) {
            // With known bits of 0 neither branch adds an argument, so files without percent tags
            // cost the tool no extra work.
            if (tags == properties.constEnd())
                arguments.append(
                    QStringLiteral("-%1<${%1;$_=%2}").arg(QLatin1String(tag.name)).arg(ratingPercent(stars)));
            else if (tags->toInt() & tag.bit)
                arguments.append(QStringLiteral("-%1=%2").arg(QLatin1String(tag.name)).arg(ratingPercent(stars)));
        }
    }
    // Without this option the tool would keep a renamed copy of each photo beside the new one.
    arguments.append(QStringLiteral("-overwrite_original"));
    for (const QString& path : paths)
        arguments.append(argumentPath(path));
    return arguments;
}

QList<QVExifToolManager::Batch> QVExifToolManager::writeBatches(const QVariantMap& properties,
                                                                const QStringList& paths, qint64 unitSize)
{
    QList<Batch> batches;
    if (paths.isEmpty() || properties.isEmpty())
        return batches;
    // A unit of at least 1 keeps the loop in cut moving forward. Five paths with a unit of 2
    // become batches of 2, 2 and 1, in their given order.
    const qint64 unit = std::max<qint64>(unitSize, 1);
    auto cut = [&batches, unit](const QVariantMap& props, const QStringList& group) {
        for (qsizetype i = 0; i < group.size(); i += unit)
            batches.append({props, group.mid(i, unit)});
    };

    const QVariant keywords = properties.value(kKeywords);
    const QVariantList keywordList = isList(keywords) ? keywords.toList() : QVariantList();
    QStringList joinedGroup;
    QStringList normalGroup;
    // With fewer than two keywords there is nothing to join, so the paths stay in one group; with
    // more, the file's extension decides.
    if (keywordList.size() >= 2) {
        for (const QString& path : paths)
            (QVStringExt::canWriteKeywords_but_IPTC(QVStringExt::pathExtension(path)) ? joinedGroup : normalGroup)
                .append(path);
    } else {
        normalGroup = paths;
    }
    if (!joinedGroup.isEmpty()) {
        QStringList texts;
        for (const QVariant& keyword : keywordList)
            texts.append(valueText(keyword));
        // The keywords a and b go out as the single Keywords text "a,b", with Subject still
        // holding a and b. The caller's map stays as it was, because the other group needs the
        // separate list.
        QVariantMap joined = properties;
        joined.insert(kKeywords, QVariantList{texts.join(QLatin1Char(','))});
        joined.insert(kSubject, keywordList);
        cut(joined, joinedGroup);
    }
    if (!normalGroup.isEmpty())
        cut(properties, normalGroup);
    return batches;
}

QVExifToolManager::WriteResult QVExifToolManager::writeOutcome(const RunResult& run, const QStringList& paths)
{
    // Turns one run over several files into a verdict for each. A run that did not complete fails
    // all of them and exit code 0 passes all; only in between is the error output searched for the
    // files it names.
    WriteResult outcome;
    QStringList& errorLines = outcome.report.errorLines;
    // Keeps the error lines only; warnings do not make a file fail here, and toolWordsAbout
    // collects them separately from the raw output.
    for (const QString& line : QString::fromUtf8(run.standardError).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Error")))
            errorLines.append(line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line);
    outcome.report.exitStatus = run.completed() ? run.exitCode : -1;
    // Discards a partial split made so far and gives each path a reason of its own, so that no
    // file fails without an explanation.
    const auto failAll = [&] {
        outcome.succeeded.clear();
        outcome.failed = paths;
        for (const QString& path : paths)
            outcome.report.reasons.insert(path, failureReason(run, errorLines, path, paths));
        return outcome;
    };
    if (!run.completed())
        return failAll();
    if (run.exitCode == 0) {
        outcome.succeeded = paths;
        return outcome;
    }

    // The tool names each file it could not write on its error output as
    // "Error: <reason> - <file>", and counts them on its standard output.
    for (const QString& path : paths) {
        const bool named = std::any_of(errorLines.begin(), errorLines.end(),
                                       [&path](const QString& line) { return namedFileLength(line, path) >= 0; });
        (named ? outcome.failed : outcome.succeeded).append(path);
    }
    static const QRegularExpression summary(QStringLiteral("(\\d+) files? weren't updated due to errors"));
    const QRegularExpressionMatch match = summary.match(QString::fromUtf8(run.standardOutput));
    const qsizetype counted = match.hasMatch() ? match.captured(1).toLongLong() : -1;
    // With three paths, one of them named and a count of 1, one fails and two pass. With a count
    // of 2, some failure belongs to an unnamed file, so all three are reported as failed. A
    // missing count, or no file named despite the error code, ends the same way.
    if (outcome.failed.isEmpty() || counted < 0 || counted > outcome.failed.size())
        return failAll(); // failures the tool did not attribute: trust none of the run
    for (const QString& path : std::as_const(outcome.failed))
        outcome.report.reasons.insert(path, failureReason(run, errorLines, path, paths));
    return outcome;
}

QString QVExifToolManager::failureReason(const RunResult& run, const QStringList& errorLines, const QString& path,
                                        const QStringList& paths)
{
    // The state of the process comes before its text: a run that never started or was cut short
    // explains the failure better than lines it may have left.
    if (!run.started)
        return platform::localized("ExifToolNotStarted");
    if (run.timedOut)
        return platform::localized("ExifToolTimedOut");
    if (run.crashed)
        return platform::localized("ExifToolEnded");
    // "Error: File not found - a.jpg", already cut before " - a.jpg", becomes "File not found":
    // the prefix goes and the first letter is made a capital.
    const auto text = [](QString line) {
        line.remove(QRegularExpression(QStringLiteral("^Error:?\\s*")));
        if (!line.isEmpty())
            line[0] = line.at(0).toUpper();
        return line;
    };
    // A line that names the file as its last word gives 0, so nothing is cut and the message keeps
    // the name it needs.
    for (const QString& line : errorLines)
        if (const qsizetype named = namedFileLength(line, path); named >= 0)
            return text(line.chopped(named));
    // Else the first line about no file of the run (never another's reason).
    for (const QString& line : errorLines)
        if (std::none_of(paths.cbegin(), paths.cend(),
                         [&line](const QString& other) { return namedFileLength(line, other) >= 0; }))
            return text(line);
    // Reached when no line names this file and each of the others names another path of the run;
    // the exit code is all that can be told.
    return platform::localizedFormat(QStringLiteral("ExifToolStatus"), qint64(run.exitCode));
}

// The check after a write ---------------------------------------------------

namespace {

QString quotedList(const QStringList& keywords)
{
    QStringList quoted;
    for (const QString& keyword : keywords)
        quoted.append(QStringLiteral("“%1”").arg(keyword));
    return quoted.join(QStringLiteral(", "));
}

// A tag of the read by its groups ("XMP:XMP-xmp:Rating"): its first group,
// its name, and how a message names it ("XMP-xmp:Rating").
struct ReadTag {
    QString family;
    QString name;
    QString place;
};
ReadTag readTag(const QString& key)
{
    // A key of two parts, such as "IPTC:Keywords", keeps its whole text as the place; only with
    // more parts is the first group dropped from it.
    const QStringList parts = key.split(QLatin1Char(':'));
    ReadTag tag{parts.first(), parts.last(), key};
    if (parts.size() > 2)
        tag.place = parts.mid(1).join(QLatin1Char(':'));
    return tag;
}

// The tool's warnings and errors about `path` in a run's error output,
// without their "Warning: [minor] " and " - <file>".
QStringList toolWordsAbout(const QByteArray& standardError, const QString& path)
{
    static const QRegularExpression head(QStringLiteral("^(Warning|Error):?\\s*(\\[minor\\]\\s*)?"));
    QStringList words;
    for (QString line : QString::fromUtf8(standardError).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype named = namedFileLength(line, path);
        if (named <= 0 || !head.match(line).hasMatch())
            continue;
        const QString text = line.chopped(named).remove(head).trimmed();
        // The tool may say the same thing more than once about a file; the message shows it once.
        if (!text.isEmpty() && !words.contains(text))
            words.append(text);
    }
    return words;
}

} // namespace

QStringList QVExifToolManager::readBackArguments(const QVariantMap& properties, const QStringList& paths)
{
    // "-a" keeps tags that occur more than once, and "-G0:1" puts both group levels into the keys,
    // which lets compareReadBack tell the EXIF rating from the XMP one. Only the tags the batch
    // wrote are asked for.
    QStringList arguments{QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-a"), QStringLiteral("-G0:1")};
    if (properties.contains(kRating))
        arguments << QStringLiteral("-EXIF:Rating") << QStringLiteral("-XMP:Rating");
    if (properties.contains(kKeywords))
        arguments << QStringLiteral("-XMP:Subject") << QStringLiteral("-IPTC:Keywords");
    for (const QString& path : paths)
        arguments.append(argumentPath(path));
    return arguments;
}

QHash<QString, QVariantMap> QVExifToolManager::parseReadBack(const QByteArray& output, const QStringList& paths)
{
    // The tool reports each file as it was given on the command line, so the answer is led back
    // from that form to the caller's path: "./-a.jpg" to "-a.jpg".
    QHash<QString, QString> pathOfArgument;
    for (const QString& path : paths)
        pathOfArgument.insert(argumentPath(path), path);
    QHash<QString, QVariantMap> reads;
    const QJsonDocument document = QJsonDocument::fromJson(quoteKeywordNumbers(output));
    for (const QJsonValue& element : document.array()) {
        QVariantMap read = element.toObject().toVariantMap();
        // Taking the source file out leaves only tags in the map. An object for an unknown path is
        // passed over, and text that does not parse gives no objects at all, so its files are
        // missing from the result.
        const auto path = pathOfArgument.constFind(read.take(QStringLiteral("SourceFile")).toString());
        if (path != pathOfArgument.cend())
            reads.insert(*path, read);
    }
    return reads;
}

QVExifToolManager::ReadBack QVExifToolManager::compareReadBack(const QVariantMap& properties, const QVariantMap& read)
{
    // Compares what one file holds with what was to be written. Differences are collected as
    // messages in otherwise, which stays empty for a match, and values receives what the file says
    // now, match or not.
    ReadBack result;
    const auto holds = [&result](const ReadTag& tag, const QString& what) {
        result.otherwise.append(platform::localizedFormat(QStringLiteral("FileTagHolds"), tag.place, what));
    };
    if (const auto rating = properties.constFind(kRating); rating != properties.cend()) {
        const qint64 stars = writtenStars(*rating);
        std::optional<double> xmp;
        std::optional<double> exif;
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            const ReadTag tag = readTag(it.key());
            if (tag.name != kRating || (tag.family != QLatin1String("XMP") && tag.family != QLatin1String("EXIF")))
                continue;
            const double value = it.value().toDouble();
            (tag.family == QLatin1String("XMP") ? xmp : exif) = value;
            // For a clear, a remaining value of 0 or below counts as no rating. Otherwise each tag
            // has to agree: with 4 written, XMP 4 and EXIF 3, the EXIF tag is reported.
            if (value != double(stars) && !(stars == 0 && value <= 0))
                holds(tag, valueText(it.value()));
        }
        if (stars > 0 && !xmp && !exif)
            result.otherwise.append(platform::localized("FileHoldsNoRating"));
        // XMP goes before EXIF as the file's rating, whichever of them differs; with neither the
        // rating is 0. The limit keeps the result within 0...5.
        result.values.insert(QString::fromLatin1(fileRatingKey),
                             qint64(std::clamp(xmp.value_or(exif.value_or(0)), 0.0, 5.0)));
    }
    if (const auto keywords = properties.constFind(kKeywords); keywords != properties.cend()) {
        const QStringList written = textsOf(*keywords);
        // In a batch with joined keywords the two tags rightly differ: IPTC is held against "a,b"
        // and XMP against a and b.
        const QStringList subject =
            properties.contains(kSubject) ? textsOf(properties.value(kSubject)) : written;
        std::optional<QStringList> iptc;
        std::optional<QStringList> xmp;
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            const ReadTag tag = readTag(it.key());
            const bool isIptc = tag.family == QLatin1String("IPTC") && tag.name == kKeywords;
            const bool isXmp = tag.family == QLatin1String("XMP") && tag.name == QLatin1String("Subject");
            if (!isIptc && !isXmp)
                continue;
            const QStringList found = textsOf(it.value());
            (isIptc ? iptc : xmp) = found;
            // The lists are compared element by element, so a different order or a repeated
            // keyword counts as a difference.
            if (found != (isIptc ? written : subject))
                holds(tag, quotedList(found));
        }
        if (!written.isEmpty() && !iptc && !xmp)
            result.otherwise.append(platform::localized("FileHoldsNoKeywords"));
        // Here IPTC goes before XMP, the other way round from the rating; a file with neither
        // gives an empty list.
        result.values.insert(QString::fromLatin1(fileKeywordsKey), iptc.value_or(xmp.value_or(QStringList())));
    }
    return result;
}

void QVExifToolManager::applyReadBack(const QVariantMap& properties, const RunResult& run, const RunResult& read,
                                      const QStringList& paths, WriteResult& outcome)
{
    // Without a complete second read there is nothing to compare, and the verdict of the write
    // itself stands.
    if (!read.completed())
        return;
    const QHash<QString, QVariantMap> reads = parseReadBack(read.standardOutput, paths);
    for (const QString& path : paths) {
        const auto found = reads.constFind(path);
        // A file the tool could not read again keeps what its write said.
        if (found == reads.cend())
            continue;
        const ReadBack readBack = compareReadBack(properties, *found);
        outcome.report.fileValues.insert(path, readBack.values);
        // Asked before any list is changed, since both branches below depend on what the write
        // said about the file.
        const bool failed = outcome.failed.contains(path);
        if (readBack.otherwise.isEmpty()) {
            // It says what was written, whatever became of the run (one cut
            // short after this file, one that failed a file holding it).
            if (failed) {
                outcome.failed.removeAll(path);
                outcome.succeeded.append(path);
                outcome.report.reasons.remove(path);
            }
            continue;
        }
        // The tool's own reason for a file it failed stands.
        if (failed)
            continue;
        // The tool reported success but the file says otherwise, so it moves to the failed files.
        // The reason names what it holds and adds the tool's own warnings about it, if there are
        // any. The report's exit status stays as the run gave it.
        outcome.succeeded.removeAll(path);
        outcome.failed.append(path);
        const QString what = readBack.otherwise.join(QStringLiteral("; "));
        const QStringList words = toolWordsAbout(run.standardError, path);
        outcome.report.reasons.insert(
            path, words.isEmpty()
                ? platform::localizedFormat(QStringLiteral("FailureFileSaysOtherwise"), what)
                : platform::localizedFormat(QStringLiteral("FailureFileSaysOtherwiseToolSaid"), what,
                                            words.join(QStringLiteral("; "))));
    }
}

QVExifToolManager::WriteResult QVExifToolManager::writeProperty(const QVariantMap& properties,
                                                                const QStringList& photoPaths) const
{
    // Writes on the calling thread, past the queue, but still waits for a place like any batch.
    // Only a refusal by wanted makes writeBatch return nothing, and none is passed here, so the
    // result can be taken without a test.
    return *writeBatch(properties, photoPaths, {}, {});
}

std::optional<QVExifToolManager::WriteResult> QVExifToolManager::writeBatch(const QVariantMap& properties,
                                                                           const QStringList& photoPaths,
                                                                           const AdmitPaths& admit,
                                                                           const std::function<bool()>& wanted,
                                                                           bool checkWritten) const
{
    if (photoPaths.isEmpty())
        return WriteResult();
    // A temporary file of the tool beside a photo stops its write: one an
    // unfinished write of ours left goes, another program's stays and the
    // photo fails, naming it.
    const std::shared_ptr<QVExifToolWriteRecord> record = writeRecord();
    // The sweep of the notes of gone runs first (once a record): it may
    // remove the very files met below.
    if (record)
        record->sweep();
    // The paths that go on to the tool; a file turned away on the way goes to blocked with its
    // reason and joins the failed files at the end. Thus each path has one outcome, though the
    // tool saw only some.
    QStringList paths;
    QHash<QString, QString> blocked;
    for (const QString& path : photoPaths) {
        const QString temporary = QVExifToolWriteRecord::temporaryPath(path);
        // The photo goes on if no such file exists, or if the record knows it as ours and it could
        // be removed. Without a record each such file blocks its photo.
        if (platform::FileAttributes::lookup(temporary, false).exists() && !(record && record->takeOwnStray(path) && removeFile(temporary))) {
            blocked.insert(path, platform::localizedFormat(QStringLiteral("ExifToolStrayTemporaryFile"), temporary));
            continue;
        }
        paths.append(path);
    }
    QVariantMap batchProperties = properties;
    if (admit && !paths.isEmpty()) {
        // Asked once for all paths still in the batch, just before the preparations. A refusal for
        // a path that is not among them is ignored, because removeAll then finds nothing.
        const Admission admission = admit(paths);
        for (auto it = admission.refused.cbegin(); it != admission.refused.cend(); ++it)
            if (paths.removeAll(it.key()) > 0)
                blocked.insert(it.key(), it.value());
        // A file rewritten by another program since its tags were read may
        // have gained or lost some: the batch copies each onto itself, which
        // is right for every file, at the cost of the tool's read of each.
        if (batchProperties.contains(kPercentTags)
            && std::any_of(paths.cbegin(), paths.cend(),
                           [&](const QString& path) { return admission.changedSinceRead.contains(path); }))
            batchProperties.remove(kPercentTags);
    }
    WriteResult outcome;
    if (!paths.isEmpty()) {
        // Read before the run, while the old files are still in place, and kept in the order of
        // paths, since the restoring step matches the two lists by index.
        QList<QVUtilities::ExtendedAttributes> attributes;
        attributes.reserve(paths.size());
        for (const QString& path : std::as_const(paths))
            attributes.append(QVUtilities::userExtendedAttributes(path));

        // The program's own writes are no news for the file-system event stream.
        const platform::OwnChangeRegistry::Scope ownChanges(platform::OwnChangeRegistry::shared(), paths);
        // Made while other batches are with the tool: the bound holds the
        // wait for a place (one other batch at most) and this batch's run.
        const QString note =
            record ? record->begin(paths, 2 * qint64(writeTimeout()) + QVExifToolWriteRecord::endWaitMs) : QString();
        // Built before the wait for a place, so that the place is held only while the tool works.
        const QStringList arguments = writeArguments(batchProperties, paths);
        takePlace();
        // The wait may have been long, so the batch asks again whether it is still wanted. If not,
        // it gives back its place, closes its note and returns nothing, which the caller must not
        // take for an empty result; no file has been touched by the tool.
        if (wanted && !wanted()) {
            releasePlace();
            if (record)
                record->end(note);
            return std::nullopt;
        }
        const RunResult run = runWrite(arguments);
        // What the files say now, read by the same tool process while the
        // batch still has its place.
        const bool readsBack = checkWritten && run.started
            && (batchProperties.contains(kRating) || batchProperties.contains(kKeywords));
        // Skipped when the tool did not start or the batch wrote neither a rating nor keywords. A
        // run that timed out is still followed by the read, because files finished before the cut
        // may hold the right values.
        const RunResult read = readsBack ? runWrite(readBackArguments(batchProperties, paths)) : RunResult();
        // The next batch, ready meanwhile, takes the place while this one's
        // files are looked after.
        releasePlace();
        // A run cut short leaves the temporary files of its writes: its
        // process has gone with its group, so they are ours.
        if (!run.completed())
            for (const QString& path : std::as_const(paths))
                removeFile(QVExifToolWriteRecord::temporaryPath(path));
        // The note is closed only after the leftovers are removed: if the program stopped in
        // between, the note would still say whose files they are.
        if (record)
            record->end(note);

        // The tool writes a new file in place of the old one, which loses the
        // old file's extended attributes (file-manager tags among them).
        for (qsizetype i = 0; i < paths.size(); ++i)
            if (!attributes.at(i).isEmpty())
                QVUtilities::restoreMissingExtendedAttributes(paths.at(i), attributes.at(i));
        // The verdict from the run comes first, then the second read corrects it file by file;
        // blocked files are added after both, so neither can change them.
        outcome = writeOutcome(run, paths);
        if (readsBack)
            applyReadBack(batchProperties, run, read, paths, outcome);
    }
    for (auto it = blocked.cbegin(); it != blocked.cend(); ++it) {
        outcome.failed.append(it.key());
        outcome.report.reasons.insert(it.key(), it.value());
        outcome.report.notRun.insert(it.key());
    }
    // A status of 0 would look like full success although some photos were left out. A status
    // other than 0 stays as it is.
    if (!blocked.isEmpty() && outcome.report.exitStatus == 0)
        outcome.report.exitStatus = 1;
    return outcome;
}

QVExifToolManager::RunResult QVExifToolManager::runWrite(const QStringList& arguments) const
{
    // The lasting process gets its arguments as lines of text, so one with a line break would fall
    // apart into two. A single such argument sends the whole run to a process of its own, which
    // receives them as a list.
    const bool lineSafe = std::all_of(arguments.cbegin(), arguments.cend(), &QVExifToolProcess::isLineSafe);
    return lineSafe ? runInToolProcess(arguments) : runTool(m_exiftoolPath, arguments, writeTimeout());
}

void QVExifToolManager::setWriteRecord(std::shared_ptr<QVExifToolWriteRecord> record)
{
    const std::lock_guard lock(m_recordMutex);
    m_writeRecord = std::move(record);
}

std::shared_ptr<QVExifToolWriteRecord> QVExifToolManager::writeRecord() const
{
    // Hands out a shared pointer, so a batch goes on with the record it began with even when
    // setWriteRecord puts another in its place meanwhile.
    const std::lock_guard lock(m_recordMutex);
    return m_writeRecord;
}

QList<QVExifToolManager::Batch> QVExifToolManager::ratingBatches(qint64 rating, const QStringList& paths,
                                                                 const RatingPercentTags& percentTags,
                                                                 qint64 unitSize)
{
    // A rating below 1 becomes null, which clears the tag and does not write a 0.
    const QVariant value = rating < 1 ? platform::null() : QVariant(rating);
    QMap<int, QStringList> groups; // by tags, the unknown (-1) first
    // A path without an entry counts as 0, known to hold no percent tag, and not as unknown. Files
    // of one batch share one command line, so they have to agree in their tags: with a and c at 1
    // and b at 0, b forms one group and a and c another.
    for (const QString& path : paths)
        groups[std::max(percentTags.value(path, 0), unknownRatingPercentTags)].append(path);
    QList<Batch> batches;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QVariantMap properties{{kRating, value}};
        // The unknown group gets no entry, which makes writeArguments choose the form that works
        // for files with and without the tags.
        if (group.key() != unknownRatingPercentTags)
            properties.insert(kPercentTags, group.key());
        batches += writeBatches(properties, group.value(), unitSize);
    }
    return batches;
}

void QVExifToolManager::writeProperty(const QVariantMap& properties, const QStringList& photoPaths,
                                      qint64 photoUnitSize, ResultBlock resultBlock, const WriteJobPtr& job)
{
    queueBatches(writeBatches(properties, photoPaths, photoUnitSize), photoPaths, std::move(resultBlock), job);
}

void QVExifToolManager::queueBatches(const QList<Batch>& batches, const QStringList& photoPaths,
                                     ResultBlock resultBlock, const WriteJobPtr& job)
{
    // With nothing to write the block is called at once on the calling thread, with all paths as
    // succeeded and no exit status. No batch is counted in the job, so its finished block is not
    // called from here.
    if (batches.isEmpty()) {
        if (resultBlock)
            resultBlock(photoPaths, std::nullopt, {});
        return;
    }
    // A batch leaves its job when its work goes, run or dropped.
    struct InJob {
        explicit InJob(WriteJobPtr job)
            : job(std::move(job))
        {
            this->job->m_pending.fetch_add(1);
        }
        ~InJob()
        {
            // fetch_sub returns the count before the subtraction, so 1 means that this was the
            // last batch pending.
            if (job->m_pending.fetch_sub(1) == 1 && job->finished)
                job->finished();
        }
        InJob(const InJob&) = delete;
        InJob& operator=(const InJob&) = delete;
        const WriteJobPtr job;
    };
    // Read once for the whole request, so a cancel that comes while the batches are being queued
    // also reaches those added after it.
    const quint64 generation = m_cancelGeneration.load();
    for (const Batch& batch : batches) {
        // The counter object sits behind a shared pointer because the queue takes its work as a
        // std::function, which has to be copyable, while the object may count its batch only once.
        addOperation([this, batch, resultBlock, job, generation,
                      inJob = job ? std::make_shared<InJob>(job) : nullptr]() mutable {
            // Asked twice: here before any work, and in writeBatch after the wait for a place.
            // Either the job's own flag or a cancel of the whole manager makes the batch unwanted.
            const auto wanted = [&] {
                return (!job || !job->isCancelled()) && m_cancelGeneration.load() == generation;
            };
            if (wanted()) {
                const std::optional<WriteResult> result = writeBatch(
                    batch.properties, batch.paths, job ? job->admit : AdmitPaths(), wanted, job && job->checkWritten);
                // A batch dropped during its wait has no result, so its paths are reported neither
                // as succeeded nor as failed.
                if (result && resultBlock)
                    resultBlock(result->succeeded, result->failed, result->report);
            }
            // The job hears of the batch's end only once its result is taken.
            inJob.reset();
        });
    }
}

void QVExifToolManager::rating(qint64 rating, const QStringList& photoPaths, qint64 photoUnitSize,
                               ResultBlock resultBlock, const WriteJobPtr& job)
{
    // Says nothing about percent tags, so these batches use the form for unknown files; the
    // overload that takes the tags groups the files by them instead.
    const QVariant value = rating < 1 ? platform::null() : QVariant(rating);
    writeProperty({{kRating, value}}, photoPaths, photoUnitSize, std::move(resultBlock), job);
}

void QVExifToolManager::rating(qint64 rating, const QStringList& photoPaths, const RatingPercentTags& percentTags,
                               qint64 photoUnitSize, ResultBlock resultBlock, const WriteJobPtr& job)
{
    queueBatches(ratingBatches(rating, photoPaths, percentTags, photoUnitSize), photoPaths, std::move(resultBlock),
                 job);
}

void QVExifToolManager::tag(const QStringList& keywords, const QStringList& photoPaths, qint64 photoUnitSize,
                            ResultBlock resultBlock, const WriteJobPtr& job)
{
    QVariantList list;
    for (const QString& keyword : keywords)
        list.append(keyword);
    // No keywords means a clear: null passes through writeBatches and makes writeArguments delete
    // both keyword tags.
    const QVariant value = list.isEmpty() ? platform::null() : QVariant(list);
    writeProperty({{kKeywords, value}}, photoPaths, photoUnitSize, std::move(resultBlock), job);
}

QVExifToolManager::RunResult QVExifToolManager::runInToolProcess(const QStringList& arguments) const
{
    // Takes a process out of the idle list or starts one, and runs the arguments in it. While in
    // use the process belongs to this call alone, and the mutex is not held during the start or
    // the run, so other batches can work meanwhile.
    std::unique_ptr<QVExifToolProcess> process;
    {
        std::lock_guard lock(m_processMutex);
        if (!m_idleProcesses.empty()) {
            // The process used last is taken first, so the others can grow old at the front and be
            // retired.
            process = std::move(m_idleProcesses.back().process);
            m_idleProcesses.pop_back();
        }
    }
    if (!process) {
        // A failed start gives the default result, which writeOutcome reports as a tool that was
        // not started.
        process = QVExifToolProcess::start(m_exiftoolPath);
        if (!process)
            return {};
        m_startedProcesses.fetch_add(1);
    }
    RunResult run = process->run(arguments, writeTimeout());
    if (process->isUsable()) {
        std::lock_guard lock(m_processMutex);
        // A process that is no longer usable, or for which the list has no room since the count
        // was lowered, ends when this call returns.
        if (m_idleProcesses.size() < size_t(m_concurrentWrites.load()))
            keepIdle(std::move(process));
    }
    return run;
}

// The caller has to hold m_processMutex, as runInToolProcess does. The retiring thread is started
// with the first process that is kept, so a manager that never keeps one has no such thread.
void QVExifToolManager::keepIdle(std::unique_ptr<QVExifToolProcess> process) const
{
    // Taken again from the back, so the front has idled longest.
    m_idleProcesses.push_back({std::move(process), std::chrono::steady_clock::now()});
    // A batch that ends while the manager goes leaves its process to the list's end.
    if (!m_retirer.joinable() && !m_stopping)
        m_retirer = std::thread([this] { retireIdleProcesses(); });
    m_idleChanged.notify_all();
}

// Runs on the manager's own thread until the stop flag is set. It holds the mutex except while it
// waits or ends a process, and looks at the list afresh after each wake-up, since batches may have
// changed it.
void QVExifToolManager::retireIdleProcesses() const
{
    std::unique_lock lock(m_processMutex);
    while (!m_stopping) {
        if (m_idleProcesses.empty()) {
            m_idleChanged.wait(lock);
            continue;
        }
        // The list is ordered by the time its processes came back, so the front is due first. With
        // an interval of 10 seconds, processes idle since second 0 and second 4 go at seconds 10
        // and 14.
        const auto due = m_idleProcesses.front().since + std::chrono::milliseconds(m_idleRetireMs.load());
        if (std::chrono::steady_clock::now() < due) {
            // Ends early when the interval changes, a process comes back or the manager goes; the
            // loop then decides again.
            m_idleChanged.wait_until(lock, due);
            continue;
        }
        std::unique_ptr<QVExifToolProcess> retired = std::move(m_idleProcesses.front().process);
        m_idleProcesses.erase(m_idleProcesses.begin());
        // The process has already left the list, so no batch can take it. Ending it may take a
        // moment, and with the mutex free batches can go on taking and returning processes
        // meanwhile.
        lock.unlock();
        retired.reset(); // "-stay_open False", a moment's wait, then the kill
        m_retiredProcesses.fetch_add(1);
        lock.lock();
    }
}

// The queue -------------------------------------------------------------------

void QVExifToolManager::addOperation(std::function<void()> work)
{
    m_operationQueue->addOperation(std::move(work));
}

void QVExifToolManager::cancel()
{
    // Waiting batches are dropped, also those ready for the tool; a running
    // one ignores the flag and ends with its callback.
    m_cancelGeneration.fetch_add(1);
    // Cancelling the queue does not reach a batch that already runs and waits for its place; the
    // counter raised before does, as the batch compares it before it starts the tool.
    m_operationQueue->cancelAllOperations();
}

// Covers the write batches and the reads queued with a block, since both go through addOperation.
// Direct calls of writeProperty and propertyWithFilePath run on their callers' threads and are not
// waited for.
void QVExifToolManager::waitUntilFinished()
{
    m_operationQueue->waitUntilAllOperationsAreFinished();
}

// A momentary answer: another thread may queue work right after it.
bool QVExifToolManager::isFinished() const
{
    return m_operationQueue->operationCount() == 0;
}
