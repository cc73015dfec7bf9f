#include "RenamedPhotoFolder.h"

#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"

#include "scan/QVExifToolManager.h"
#include "support/TestPhoto.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QImage>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace larkspin::test {

namespace {

std::optional<std::pair<quint64, quint64>> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(quint64(st.st_dev), quint64(st.st_ino));
}

// What a look at a file tells of whether it changed: its inode, size and
// time to the nanosecond.
struct Look {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 time = 0;
    bool operator==(const Look&) const = default;
};
Look lookAt(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Two capture times are one moment: the same date and time, the
// sub-seconds counted where both have them.
bool sameMoment(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty() || a.section(QLatin1Char('.'), 0, 0) != b.section(QLatin1Char('.'), 0, 0))
        return false;
    const QString first = a.section(QLatin1Char('.'), 1);
    const QString second = b.section(QLatin1Char('.'), 1);
    return first.isEmpty() || second.isEmpty() || first == second;
}

bool renameFile(const QString& from, const QString& to)
{
    const bool renamed = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    EXPECT_TRUE(renamed) << from.toStdString() << " -> " << to.toStdString();
    return renamed;
}

const QString kUnmarked = QStringLiteral("0 0 0 ");

} // namespace

RenamedPhotoFolder::RenamedPhotoFolder(QString root, Inodes inodes, bool reversed, QString folder)
    : m_root(std::move(root)), m_folder(std::move(folder)), m_inodes(inodes), m_reversed(reversed)
{
}

QString RenamedPhotoFolder::extensionOf(Kind kind)
{
    static const char* const extensions[] = {"jpg", "jpg", "png", "tif"};
    return QLatin1String(extensions[int(kind)]);
}

QString RenamedPhotoFolder::kindName(Kind kind)
{
    static const char* const names[] = {"jpeg", "stripped jpeg", "png", "tiff"};
    return QLatin1String(names[int(kind)]);
}

bool RenamedPhotoFolder::write(const Photo& photo, const QString& path)
{
    const QImage image = TestPhoto::labelled(photo.label, photo.size, photo.touch);
    TestPhoto fields;
    if (photo.kind == Kind::Jpeg || photo.kind == Kind::Tiff) {
        // Of one length for all: photos of one picture are of one size.
        fields.model = "Cam-" + QByteArray::number(photo.number).rightJustified(4, '0');
        fields.dateTimeOriginal = photo.captureTime;
        fields.subSecTimeOriginal = photo.subSeconds;
    }
    QByteArray bytes;
    switch (photo.kind) {
    case Kind::Jpeg:
    case Kind::StrippedJpeg:
        bytes = fields.jpeg(image);
        break;
    case Kind::Png: {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        break;
    }
    case Kind::Tiff:
        bytes = fields.tiff(image);
        break;
    }
    QFile file(path);
    // Truncated, not replaced: a save in place keeps the inode.
    return !bytes.isEmpty() && QDir().mkpath(QFileInfo(path).path())
        && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

QString RenamedPhotoFolder::captureOf(const Photo& photo) const
{
    if (photo.captureTime.isEmpty())
        return {};
    return QString::fromLatin1(photo.captureTime)
        + (photo.subSeconds.isEmpty() ? QString() : QLatin1Char('.') + QString::fromLatin1(photo.subSeconds));
}

QString RenamedPhotoFolder::nameOf(const File& file) const
{
    if (!file.fixedName.isEmpty())
        return file.fixedName;
    const int shown = m_reversed ? 9000 - file.number : file.number;
    const Photo& of = photo(file.photo);
    const QString extension = of.extension.value_or(extensionOf(of.kind));
    return QStringLiteral("%1%2").arg(file.prefix).arg(shown, 4, 10, QLatin1Char('0'))
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString RenamedPhotoFolder::folderOf(const QString& folder) const
{
    if (folder.startsWith(QLatin1Char('/')))
        return folder;
    return folder.isEmpty() ? m_root : m_root + QLatin1Char('/') + folder;
}

QString RenamedPhotoFolder::pathOf(const File& file) const
{
    return folderOf(file.folder) + QLatin1Char('/') + nameOf(file);
}

QString RenamedPhotoFolder::shortPath(const QString& path) const
{
    return path.startsWith(m_root + QLatin1Char('/')) ? path.mid(m_root.size() + 1) : path;
}

QStringList RenamedPhotoFolder::namesUnder(const QString& folder) const
{
    QStringList names;
    for (const File& file : m_files)
        if (pathOf(file).startsWith(folder + QLatin1Char('/')))
            names << nameOf(file);
    names.sort();
    return names;
}

QList<qsizetype> RenamedPhotoFolder::walkFiles() const
{
    QList<qsizetype> files;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (m_files.at(i).folder == m_folder && m_files.at(i).fixedName.isEmpty())
            files << i;
    std::sort(files.begin(), files.end(),
              [this](qsizetype a, qsizetype b) { return m_files.at(a).number < m_files.at(b).number; });
    return files;
}

QList<int> RenamedPhotoFolder::numbers() const
{
    QList<int> numbers;
    for (qsizetype i : walkFiles())
        numbers << m_files.at(i).number;
    return numbers;
}

qsizetype RenamedPhotoFolder::fileAt(int number) const
{
    for (qsizetype i : walkFiles())
        if (m_files.at(i).number == number)
            return i;
    ADD_FAILURE() << "no file numbered " << number << " in " << m_folder.toStdString();
    return -1;
}

QString RenamedPhotoFolder::nameAt(int fileNumber) const
{
    const qsizetype i = fileAt(fileNumber);
    return i < 0 ? QString() : nameOf(m_files.at(i));
}

QString RenamedPhotoFolder::pathOfPhoto(int number) const
{
    for (const File& file : m_files)
        if (file.photo == number)
            return pathOf(file);
    return {};
}

QByteArray RenamedPhotoFolder::freshCaptureTime()
{
    const QDateTime start(QDate(2021, 5, 1), QTime(10, 0), Qt::UTC);
    return start.addSecs(m_clock++).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
}

int RenamedPhotoFolder::add(Photo photo, const QString& other)
{
    flush();
    photo.number = int(m_photos.size()) + 1;
    if (photo.label == 0)
        photo.label = photo.number;
    photo.isNew = !m_recorded.isEmpty();
    m_photos << photo;
    int next = 1;
    for (const File& file : std::as_const(m_files))
        if (file.folder == (other.isEmpty() ? m_folder : other))
            next = std::max(next, file.number + 1);
    File file{photo.number, other.isEmpty() ? m_folder : other, m_prefix, next};
    m_files << file;
    EXPECT_TRUE(write(photo, pathOf(file))) << pathOf(file).toStdString();
    if (photo.isNew)
        note(QStringLiteral("new photo %1: %2").arg(nameOf(file), describe(photo.number)));
    return photo.number;
}

void RenamedPhotoFolder::catalogued(const QHash<int, QString>& marks)
{
    m_waiting.clear();
    record(marks);
}

void RenamedPhotoFolder::caughtUp(const Seen& seen)
{
    QHash<int, QString> marks;
    QSet<QString> held;
    for (const File& file : std::as_const(m_files)) {
        const QString mark = seen.rows.value(pathOf(file));
        marks.insert(file.photo, mark);
        held.insert(mark);
    }
    // The marks on no file now wait for the file they were recorded with.
    QHash<int, Recorded> waiting;
    for (const auto& [number, recorded, isWaiting] : markedRecords())
        if (!held.contains(recorded->marks) && seen.waiting.contains(recorded->marks))
            waiting.insert(number, *recorded);
    m_waiting = waiting;
    record(marks);
    note(QStringLiteral("(the program followed the changes above)"));
}

void RenamedPhotoFolder::forgetFingerprint(int number)
{
    Recorded& recorded = m_recorded[number];
    recorded.fingerprinted = false;
    recorded.birthTime.reset();
    note(QStringLiteral("the row of %1 as an older build wrote it, without fingerprints")
             .arg(shortPath(recorded.path)));
}

QList<RenamedPhotoFolder::Marked> RenamedPhotoFolder::markedRecords() const
{
    QList<Marked> records;
    for (const QHash<int, Recorded>* of : {&m_recorded, &m_waiting})
        for (auto it = of->cbegin(); it != of->cend(); ++it)
            if (!it.value().marks.isEmpty())
                records.append({it.key(), &it.value(), of == &m_waiting});
    return records;
}

void RenamedPhotoFolder::record(const QHash<int, QString>& marks)
{
    m_recorded.clear();
    for (File& file : m_files) {
        // (A file out of the roots has no row; it is as it was when its
        // photo was last recorded.)
        if (!inRoot(file))
            continue;
        const auto identity = identityOf(pathOf(file));
        const QString mark = marks.value(file.photo);
        const std::optional<platform::FileAttributes> look = platform::FileAttributes::of(pathOf(file), false);
        m_recorded.insert(file.photo, {pathOf(file), identity ? identity->first : 0, identity ? identity->second : 0,
                                       captureOf(photo(file.photo)), mark == kUnmarked ? QString() : mark,
                                       QFileInfo(pathOf(file)).size(), photo(file.photo).size,
                                       look ? look->creationDate : std::nullopt});
        file.unchanged = file.inodeKept = file.captureKept = file.pictureKept = true;
    }
    for (Photo& photo : m_photos)
        photo.isNew = false;
}

// ---- changes ----

// One mv after another, as a user renumbers by hand or a script does: each
// file as soon as its new name is free, the move that frees the name of
// another next; where the moves close a ring, one file of it to a temporary
// name first ("tmp.jpg", the same for every ring) and from there to its own
// name last.
void RenamedPhotoFolder::moveAll(const QList<Move>& moves)
{
    flush();
    QSet<QString> taken;
    for (const File& file : std::as_const(m_files))
        taken.insert(pathOf(file));
    QList<File> targets;
    QHash<QString, qsizetype> byTarget;
    QList<qsizetype> left;
    for (qsizetype k = 0; k < moves.size(); ++k) {
        File target = m_files.at(moves.at(k).file);
        target.folder = moves.at(k).folder;
        target.prefix = moves.at(k).prefix;
        target.number = moves.at(k).number;
        targets << target;
        if (pathOf(target) != pathOf(m_files.at(moves.at(k).file))) {
            byTarget.insert(pathOf(target), k);
            left << k;
        }
    }
    QHash<qsizetype, QString> parked;
    const auto move = [&](qsizetype k) {
        File& file = m_files[moves.at(k).file];
        const QString from = parked.value(k, pathOf(file));
        const QString to = pathOf(targets.at(k));
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_FALSE(QFileInfo::exists(to)) << to.toStdString() << " is taken";
        renameFile(from, to);
        taken.remove(from);
        taken.insert(to);
        byTarget.remove(to);
        file = targets.at(k);
        left.removeOne(k);
        return from;
    };
    while (!left.isEmpty()) {
        const auto free = std::find_if(left.cbegin(), left.cend(),
                                       [&](qsizetype k) { return !taken.contains(pathOf(targets.at(k))); });
        if (free == left.cend()) {
            const qsizetype k = left.first();
            if (parked.contains(k)) {
                ADD_FAILURE() << pathOf(targets.at(k)).toStdString() << " is taken by a file that stays";
                return;
            }
            const File& file = m_files.at(moves.at(k).file);
            const QString extension = QFileInfo(nameOf(file)).suffix();
            const QString temporary = folderOf(file.folder) + QStringLiteral("/tmp")
                + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
            EXPECT_FALSE(taken.contains(temporary)) << temporary.toStdString();
            renameFile(pathOf(file), temporary);
            taken.remove(pathOf(file));
            taken.insert(temporary);
            parked.insert(k, temporary);
            continue;
        }
        // The chain of moves that each frees the next one's name.
        for (QString freed = move(*free); byTarget.contains(freed);)
            freed = move(byTarget.value(freed));
    }
}

void RenamedPhotoFolder::swap(int a, int b)
{
    note(QStringLiteral("swap %1 and %2").arg(nameAt(a), nameAt(b)));
    moveAll({{fileAt(a), m_folder, m_prefix, b}, {fileAt(b), m_folder, m_prefix, a}});
}

void RenamedPhotoFolder::ring(const QList<int>& numbers)
{
    QStringList names;
    QList<Move> moves;
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        names << nameAt(numbers.at(k));
        moves.append({fileAt(numbers.at(k)), m_folder, m_prefix, numbers.at((k + 1) % numbers.size())});
    }
    note(QStringLiteral("ring: each to the next name of %1 %2").arg(names.join(QLatin1Char(' ')), names.first()));
    moveAll(moves);
}

void RenamedPhotoFolder::deleteAndRenumberDown(int number)
{
    const QList<int> before = numbers();
    const qsizetype at = before.indexOf(number);
    note(QStringLiteral("delete %1 and renumber the later ones down").arg(nameAt(number)));
    QList<Move> moves;
    for (qsizetype k = at + 1; k < before.size(); ++k)
        moves.append({fileAt(before.at(k)), m_folder, m_prefix, before.at(k - 1)});
    flush();
    const qsizetype gone = fileAt(number);
    EXPECT_TRUE(QFile::remove(pathOf(m_files.at(gone))));
    // (The moves' indexes past the removed file shift down by one.)
    for (Move& move : moves)
        if (move.file > gone)
            --move.file;
    m_files.removeAt(gone);
    moveAll(moves);
}

int RenamedPhotoFolder::insertAndRenumberUp(int number, std::optional<Photo> photo)
{
    const QList<int> before = numbers();
    const qsizetype at = before.indexOf(number);
    note(QStringLiteral("renumber up from %1%2")
             .arg(nameAt(number), photo ? QStringLiteral(", a new photo put there") : QString()));
    QList<Move> moves;
    for (qsizetype k = at; k < before.size(); ++k)
        moves.append({fileAt(before.at(k)), m_folder, m_prefix,
                      k + 1 < before.size() ? before.at(k + 1) : before.last() + 1});
    moveAll(moves);
    if (!photo)
        return 0;
    photo->number = int(m_photos.size()) + 1;
    if (photo->label == 0)
        photo->label = photo->number;
    photo->isNew = true;
    m_photos << *photo;
    m_files << File{photo->number, m_folder, m_prefix, number};
    EXPECT_TRUE(write(*photo, pathOf(m_files.last())));
    note(QStringLiteral("  new photo %1: %2").arg(nameOf(m_files.last()), describe(photo->number)));
    return photo->number;
}

void RenamedPhotoFolder::renumber(const QList<int>& order)
{
    const QList<int> before = numbers();
    QStringList names;
    QList<Move> moves;
    for (qsizetype k = 0; k < order.size(); ++k) {
        names << nameAt(order.at(k));
        moves.append({fileAt(order.at(k)), m_folder, m_prefix, before.at(k)});
    }
    note(QStringLiteral("re-sort, the files to the names in order: %1").arg(names.join(QLatin1Char(' '))));
    moveAll(moves);
}

void RenamedPhotoFolder::renamePrefix(const QString& prefix)
{
    if (prefix == m_prefix)
        return;
    note(QStringLiteral("every name's prefix %1 to %2").arg(m_prefix, prefix));
    QList<Move> moves;
    for (qsizetype i : walkFiles())
        moves.append({i, m_folder, prefix, m_files.at(i).number});
    m_prefix = prefix;
    moveAll(moves);
}

QString RenamedPhotoFolder::outsideFolder() const
{
    return QFileInfo(m_root).path() + QStringLiteral("/Outside");
}

bool RenamedPhotoFolder::inRoot(const File& file) const
{
    return file.folder != outsideFolder();
}

bool RenamedPhotoFolder::canMoveOut() const
{
    const auto root = identityOf(m_root);
    const auto beside = identityOf(QFileInfo(m_root).path());
    return root && beside && root->first == beside->first;
}

void RenamedPhotoFolder::moveOut(int number)
{
    note(QStringLiteral("move %1 out of the roots").arg(nameAt(number)));
    moveAll({{fileAt(number), outsideFolder(), m_files.at(fileAt(number)).prefix, number}});
}

void RenamedPhotoFolder::moveBackIn()
{
    QList<Move> moves;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (!inRoot(m_files.at(i))) {
            note(QStringLiteral("move %1 back into the folder").arg(nameOf(m_files.at(i))));
            moves.append({i, m_folder, m_files.at(i).prefix, m_files.at(i).number});
        }
    moveAll(moves);
}

void RenamedPhotoFolder::moveAway(int number)
{
    const qsizetype i = fileAt(number);
    File there = m_files.at(i);
    there.folder = otherFolder();
    if (QFileInfo::exists(pathOf(there)))
        return;
    note(QStringLiteral("move %1 to %2").arg(nameAt(number), otherFolder()));
    moveAll({{i, otherFolder(), m_files.at(i).prefix, number}});
}

bool RenamedPhotoFolder::writeOver(qsizetype i, bool inPlace)
{
    const File& file = m_files.at(i);
    const QString path = pathOf(file);
    if (inPlace)
        return write(photo(file.photo), path);
    const QString beside = QFileInfo(path).path() + QStringLiteral("/.") + nameOf(file) + QStringLiteral(".tmp");
    return write(photo(file.photo), beside) && renameFile(beside, path);
}

void RenamedPhotoFolder::editorSave(int number, bool inPlace, bool dropSubSeconds)
{
    flush();
    const qsizetype i = fileAt(number);
    File& file = m_files[i];
    Photo& saved = m_photos[file.photo - 1];
    dropSubSeconds = dropSubSeconds && !saved.subSeconds.isEmpty();
    inPlace = inPlace && m_rewritesInPlace;
    note(QStringLiteral("an editor saves %1 %2%3")
             .arg(nameOf(file), inPlace ? QStringLiteral("in place") : QStringLiteral("through a new file"),
                  dropSubSeconds ? QStringLiteral(", dropping the sub-seconds") : QString()));
    ++saved.touch;
    if (dropSubSeconds)
        saved.subSeconds.clear();
    EXPECT_TRUE(writeOver(i, inPlace)) << pathOf(file).toStdString();
    file.unchanged = false;
    file.inodeKept = file.inodeKept && inPlace;
    file.captureKept = file.captureKept && !dropSubSeconds;
    file.pictureKept = false;
}

void RenamedPhotoFolder::runTool(qsizetype i, const QStringList& arguments, bool inPlace)
{
    File& file = m_files[i];
    const QString how =
        inPlace ? QStringLiteral("-overwrite_original_in_place") : QStringLiteral("-overwrite_original");
    m_toolArguments << arguments << how << pathOf(file) << QStringLiteral("-execute");
    file.unchanged = false;
    file.inodeKept = file.inodeKept && inPlace;
}

void RenamedPhotoFolder::metadataEdit(int number, bool inPlace)
{
    const qsizetype i = fileAt(number);
    note(QStringLiteral("another program writes the artist into %1 %2")
             .arg(nameAt(number), inPlace ? QStringLiteral("in place") : QStringLiteral("through a new file")));
    runTool(i, {QStringLiteral("-Artist=Someone Else")}, inPlace);
}

void RenamedPhotoFolder::shiftDate(int number, bool inPlace)
{
    const qsizetype i = fileAt(number);
    Photo& shifted = m_photos[m_files.at(i).photo - 1];
    if (shifted.captureTime.isEmpty())
        return;
    note(QStringLiteral("the capture time of %1 an hour later %2")
             .arg(nameAt(number), inPlace ? QStringLiteral("in place") : QStringLiteral("through a new file")));
    const QString format = QStringLiteral("yyyy:MM:dd HH:mm:ss");
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(shifted.captureTime), format);
    shifted.captureTime = time.addSecs(3600).toString(format).toLatin1();
    runTool(i, {QStringLiteral("-AllDates+=1:0:0")}, inPlace);
    m_files[i].captureKept = false;
}

int RenamedPhotoFolder::shiftDateKeepingBackup(int number)
{
    flush();
    const qsizetype i = fileAt(number);
    if (i < 0 || photo(m_files.at(i).photo).captureTime.isEmpty())
        return 0;
    const QString path = pathOf(m_files.at(i));
    const QString backupName = nameOf(m_files.at(i)) + QStringLiteral("_original");
    const bool keepsBackup = !QFileInfo::exists(QFileInfo(path).path() + QLatin1Char('/') + backupName);
    note(QStringLiteral("the capture time of %1 an hour later, %2")
             .arg(nameOf(m_files.at(i)), keepsBackup ? QStringLiteral("the old file kept as ") + backupName
                                                     : QStringLiteral("the backup there left as it is")));
    Photo& shifted = m_photos[m_files.at(i).photo - 1];
    Photo backup = shifted;
    const QString format = QStringLiteral("yyyy:MM:dd HH:mm:ss");
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(shifted.captureTime), format);
    shifted.captureTime = time.addSecs(3600).toString(format).toLatin1();
    EXPECT_TRUE(runToolNow({QStringLiteral("-AllDates+=1:0:0"), path}));
    File& file = m_files[i];
    // (The backup is the file as it was, changed since the catalogue or not.)
    const File before = file;
    file.unchanged = file.inodeKept = file.captureKept = false;
    if (!keepsBackup)
        return 0;
    backup.number = int(m_photos.size()) + 1;
    backup.isNew = true;
    backup.copyOf = 0;
    backup.backupOf = file.photo;
    m_photos << backup;
    File kept = before;
    kept.photo = backup.number;
    kept.fixedName = backupName;
    m_files << kept;
    return backup.number;
}

void RenamedPhotoFolder::tagFolder()
{
    flush();
    note(QStringLiteral("another program writes the artist into every photo of the folder in one run over it"));
    QHash<qsizetype, Look> before;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (m_files.at(i).folder == m_folder)
            before.insert(i, lookAt(pathOf(m_files.at(i))));
    EXPECT_TRUE(runToolNow({QStringLiteral("-overwrite_original"), QStringLiteral("-Artist=Someone Else"),
                            folderPath()}));
    // (It takes the files whose names it knows for images, whatever they
    // hold; what it wrote is what changed.)
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        File& file = m_files[it.key()];
        const Look after = lookAt(pathOf(file));
        if (after == it.value())
            continue;
        file.unchanged = false;
        file.inodeKept = file.inodeKept && after.inode == it.value().inode;
    }
}

bool RenamedPhotoFolder::runToolNow(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                  QStringList{QStringLiteral("-q"), QStringLiteral("-m")} + arguments);
    const bool ran = process.waitForFinished(120000) && process.exitCode() == 0;
    EXPECT_TRUE(ran) << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                     << process.readAllStandardError().toStdString();
    return ran;
}

bool RenamedPhotoFolder::hasContentTypedNames() const
{
    return std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
        return !file.fixedName.isEmpty() || photo(file.photo).extension.has_value();
    });
}

bool RenamedPhotoFolder::flush()
{
    if (m_toolArguments.isEmpty())
        return true;
    QTemporaryFile list;
    const bool opened = list.open();
    EXPECT_TRUE(opened);
    if (!opened)
        return false;
    list.write(m_toolArguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    list.close();
    QProcess process;
    process.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                  {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-@"), list.fileName()});
    const bool ran = process.waitForFinished(120000) && process.exitCode() == 0;
    EXPECT_TRUE(ran) << m_toolArguments.join(QLatin1Char(' ')).toStdString() << ": "
                     << process.readAllStandardError().toStdString();
    m_toolArguments.clear();
    return ran;
}

void RenamedPhotoFolder::remove(int number)
{
    flush();
    const qsizetype i = fileAt(number);
    note(QStringLiteral("delete %1").arg(nameOf(m_files.at(i))));
    EXPECT_TRUE(QFile::remove(pathOf(m_files.at(i))));
    m_files.removeAt(i);
}

int RenamedPhotoFolder::copyBeside(int number)
{
    flush();
    const qsizetype i = fileAt(number);
    File copied = m_files.at(i);
    copied.number = numbers().last() + 1;
    Photo copy = photo(copied.photo);
    copy.number = int(m_photos.size()) + 1;
    copy.copyOf = originOf(m_files.at(i));
    copy.isNew = !m_recorded.isEmpty();
    m_photos << copy;
    copied.photo = copy.number;
    copied.inodeKept = false;
    note(QStringLiteral("copy %1 to %2 (cp -p)").arg(nameOf(m_files.at(i)), nameOf(copied)));
    EXPECT_EQ(QProcess::execute(QStringLiteral("cp"),
                                {QStringLiteral("--preserve=timestamps"), pathOf(m_files.at(i)), pathOf(copied)}),
              0);
    m_files << copied;
    return copied.number;
}

void RenamedPhotoFolder::renameOver(int number, int onto)
{
    flush();
    const qsizetype i = fileAt(number);
    const qsizetype replaced = fileAt(onto);
    note(QStringLiteral("rename %1 over %2").arg(nameAt(number), nameAt(onto)));
    File moved = m_files.at(i);
    moved.number = onto;
    renameFile(pathOf(m_files.at(i)), pathOf(m_files.at(replaced)));
    m_files[i] = moved;
    m_files.removeAt(replaced);
}

void RenamedPhotoFolder::oneTime()
{
    flush();
    const QDateTime moment(QDate(2023, 6, 1), QTime(12, 0), Qt::UTC);
    for (qsizetype i : walkFiles()) {
        const File& file = m_files.at(i);
        QFile opened(pathOf(file));
        EXPECT_TRUE(opened.open(QIODevice::ReadWrite) && opened.setFileTime(moment, QFileDevice::FileModificationTime))
            << pathOf(file).toStdString();
    }
}

void RenamedPhotoFolder::copyAway(const QString& destination)
{
    flush();
    const QString to = destination.isEmpty() ? folderOf(copyFolder()) : destination;
    if (QFileInfo::exists(to))
        return;
    m_copies = to;
    note(QStringLiteral("copy the folder to %1 (cp -a)").arg(shortPath(to)));
    // cp -a says so where the volume keeps no times; the files are copied all the same.
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folderPath(), to});
    QList<qsizetype> copied;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (m_files.at(i).folder == m_folder)
            copied << i;
    for (qsizetype i : std::as_const(copied)) {
        const File& file = m_files.at(i);
        Photo copy = photo(file.photo);
        copy.number = int(m_photos.size()) + 1;
        copy.copyOf = originOf(file);
        copy.isNew = true;
        m_photos << copy;
        File copied = file;
        copied.photo = copy.number;
        copied.folder = to;
        copied.inodeKept = false;
        EXPECT_TRUE(QFileInfo::exists(pathOf(copied))) << pathOf(copied).toStdString();
        m_files << copied;
    }
}

void RenamedPhotoFolder::shootAgain(bool clockNeverSet, const std::function<void()>& format,
                                    const std::function<void()>& written)
{
    flush();
    note(QStringLiteral("the card formatted and shot again under the same names%1")
             .arg(clockNeverSet ? QStringLiteral(", the camera's clock never set") : QString()));
    // (Of every file gone, those of the numbered names are shot again.)
    QList<File> old;
    qint64 newest = 0;
    for (const File& file : std::as_const(m_files))
        if (file.folder == m_folder) {
            old << file;
            newest = std::max(newest, QFileInfo(pathOf(file)).lastModified().toSecsSinceEpoch());
        }
    // (A card is shot again later than its photos were taken: past the two
    // seconds a FAT time tells.)
    while (QDateTime::currentSecsSinceEpoch() <= newest + 2)
        QThread::msleep(100);
    for (const File& file : std::as_const(old)) {
        if (!format) {
            EXPECT_TRUE(QFile::remove(pathOf(file)));
        }
        m_files.removeAt(m_files.indexOf(file));
    }
    old.removeIf([](const File& file) { return !file.fixedName.isEmpty(); });
    if (format)
        format();
    for (const File& file : std::as_const(old)) {
        Photo shot;
        shot.kind = photo(file.photo).kind == Kind::StrippedJpeg ? Kind::Jpeg : photo(file.photo).kind;
        shot.size = photo(file.photo).size;
        if (shot.kind != Kind::Png) {
            shot.captureTime = clockNeverSet ? QByteArray("2000:01:01 00:00:00") : freshCaptureTime();
            shot.subSeconds = clockNeverSet ? QByteArray() : QByteArray::number(10 + m_shots++ % 90);
        }
        shot.number = int(m_photos.size()) + 1;
        shot.label = shot.number;
        shot.isNew = true;
        m_photos << shot;
        File again = file;
        again.photo = shot.number;
        again.unchanged = again.inodeKept = again.captureKept = true;
        m_files << again;
        EXPECT_TRUE(write(shot, pathOf(again)));
    }
    if (written)
        written();
}

// ---- what the catalogue may hold ----

int RenamedPhotoFolder::originOf(const File& file) const
{
    const Photo& of = photo(file.photo);
    return of.copyOf != 0 ? of.copyOf : of.number;
}

// Whether a file or row just like the photo's recorded file may be taken for
// it: a copy of it made since, untouched, or another photo recorded with the
// same bytes (a copy catalogued with it, or the file it was copied from)
// whose row is not plainly its own file at its own name.
bool RenamedPhotoFolder::hasCopyOfRecorded(int number) const
{
    const auto originOfPhoto = [&](int of) { return photo(of).copyOf != 0 ? photo(of).copyOf : of; };
    const bool copied = std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
        return photo(file.photo).copyOf == number && file.unchanged;
    });
    const bool recordedTwin = std::any_of(m_recorded.keyBegin(), m_recorded.keyEnd(), [&](int other) {
        if (other == number || originOfPhoto(other) != originOfPhoto(number)
            || m_recorded.value(other).size != m_recorded.value(number).size)
            return false;
        return std::none_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
            return file.photo == other && file.unchanged && pathOf(file) == m_recorded.value(other).path;
        });
    });
    return copied || recordedTwin;
}

bool RenamedPhotoFolder::backupStandsFor(int number) const
{
    return std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
        const Photo& of = photo(file.photo);
        return of.isNew && of.backupOf == number && (file.unchanged || file.pictureKept)
            && pathOfPhoto(number) != backedUpPath(file);
    });
}

QString RenamedPhotoFolder::backedUpPath(const File& backup) const
{
    return folderOf(backup.folder) + QLatin1Char('/') + backup.fixedName.chopped(int(qstrlen("_original")));
}

// Whether the photo's recorded file is still somewhere the scan can tell it
// by: untouched under its name (a copy that kept its name and time), or by
// its inode where inodes last. (Untouched under another name outside the
// folder shown, it tells nothing without reading every file there.)
bool RenamedPhotoFolder::recordedFileSurvives(int number) const
{
    const QString name = QFileInfo(m_recorded.value(number).path).fileName();
    return std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
        const bool underItsName = QFileInfo(pathOf(file)).fileName() == name;
        return originOf(file) == number
            && ((file.unchanged && (underItsName || m_inodes == Inodes::Last))
                || (m_inodes == Inodes::Last && file.photo == number && file.inodeKept));
    });
}

bool RenamedPhotoFolder::captureIsEvidence(int number, const QString& capture, qsizetype except) const
{
    if (capture.isEmpty())
        return false;
    for (auto it = m_recorded.cbegin(); it != m_recorded.cend(); ++it)
        if (it.key() != number && sameMoment(it.value().capture, capture))
            return false;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (i != except && originOf(m_files.at(i)) != number
            && sameMoment(captureOf(photo(m_files.at(i).photo)), capture))
            return false;
    return true;
}

// Whether the file is, beyond doubt, its photo's own: the file itself (by
// its inode where inodes last, by its content, or untouched at its name),
// changed in place where inodes last, or saved anew at its own name with
// what the capture time tells (none on either side, or one that no other
// photo has).
bool RenamedPhotoFolder::isOwnFileForSure(const File& file) const
{
    return isOwnFileForSure(file, m_recorded.value(file.photo));
}

bool RenamedPhotoFolder::isOwnFileForSure(const File& file, const Recorded& recorded) const
{
    const qsizetype index = m_files.indexOf(file);
    const bool atName = pathOf(file) == recorded.path;
    const bool twin = hasCopyOfRecorded(file.photo);
    // (A row without fingerprints tells its file by its inode, or at its
    // name by its size and time where no copy shares them, and no more by
    // its content or picture.)
    const bool fingerprinted = recorded.fingerprinted;
    if (file.unchanged)
        return m_inodes == Inodes::Last || (atName && (fingerprinted || !twin)) || (!twin && fingerprinted);
    // A backup of the photo's file that nothing tells for one (the name it
    // is a backup of holds no file of the photo's) is the photo's very file
    // renamed, as far as anything tells.
    if (backupStandsFor(file.photo))
        return false;
    // Its inode with another size or time: the photo edited in place, unless
    // another capture time and another size or pixel size make it plainly
    // another picture.
    // (Without the row's birth time, only at its own place or where that
    // is empty: a freed inode is handed on.)
    const bool placeEmpty = std::none_of(m_files.cbegin(), m_files.cend(),
                                         [&](const File& other) { return pathOf(other) == recorded.path; });
    if (m_inodes == Inodes::Last && file.inodeKept && (fingerprinted || atName || placeEmpty))
        return file.captureKept
            || (QFileInfo(pathOf(file)).size() == recorded.size && photo(file.photo).size == recorded.pixels);
    // Its image data as it was, whatever a tool did around it: the photo,
    // at its own name where another photo shows its picture too.
    if (fingerprinted && file.pictureKept && (atName || !sharesPicture(file.photo)))
        return true;
    if (!atName || twin)
        return false;
    // Without a capture time on either side, a file of other image data at
    // its name may as well be another picture.
    return file.captureKept && captureIsEvidence(file.photo, recorded.capture, index);
}

bool RenamedPhotoFolder::sharesPicture(int number) const
{
    return std::any_of(m_photos.cbegin(), m_photos.cend(), [&](const Photo& other) {
        const Photo& own = photo(number);
        return other.number != number && other.label == own.label && other.kind == own.kind && other.size == own.size
            && other.touch == own.touch;
    });
}

QList<int> RenamedPhotoFolder::inodeTakenOver(qsizetype i) const
{
    QList<int> photos;
    const File& file = m_files.at(i);
    const auto identity = m_inodes == Inodes::Last ? identityOf(pathOf(file)) : std::nullopt;
    if (!identity)
        return photos;
    const std::optional<platform::FileAttributes> look = platform::FileAttributes::of(pathOf(file), false);
    const QString capture = captureOf(photo(file.photo));
    // (A backup the tool kept is the photo's old file, inode and all, and
    // no more the photo: the photo is its file saved anew.)
    const int backupOf = photo(file.photo).isNew ? photo(file.photo).backupOf : 0;
    for (const auto& [number, recordedFile, isWaiting] : markedRecords()) {
        const Recorded& recorded = *recordedFile;
        if (number == originOf(file) || number == backupOf || identity->first != recorded.device
            || identity->second != recorded.inode)
            continue;
        // A file born since that took the freed inode is another.
        if (look && look->creationDate && recorded.birthTime && *look->creationDate != *recorded.birthTime)
            continue;
        // Plainly another picture: another capture time, and image data
        // known to differ (another size or pixel size; a file small enough
        // for its fingerprint to read it whole tells nothing between).
        const qint64 size = QFileInfo(pathOf(file)).size();
        const bool otherData = size != recorded.size || photo(file.photo).size != recorded.pixels
            || (size > 2 * QVFileIdentity::fingerprintSpan && photo(number).label != photo(file.photo).label);
        const bool plainlyOther = !capture.isEmpty() && !recorded.capture.isEmpty()
            && !sameMoment(capture, recorded.capture) && otherData;
        if (!plainlyOther)
            photos << number;
    }
    return photos;
}

QList<int> RenamedPhotoFolder::allowedMarks(qsizetype i) const
{
    const File& file = m_files.at(i);
    const Photo& of = photo(file.photo);
    // Where inodes last, a file written anew may have the inode of a photo
    // deleted before, and so be that photo edited in place, unless it is
    // plainly another picture: the inode outranks all else.
    const QList<int> byInode = inodeTakenOver(i);
    // Marks that wait for the photo's file (its row was given to another
    // file, or its file taken for a new photo, when the program followed an
    // earlier change) may come back to it, or wait on: the file has a row
    // of its own by then, which the file plainly is.
    QList<int> waiting;
    for (int number : {file.photo, originOf(file)})
        if (m_waiting.contains(number) && !waiting.contains(number))
            waiting << number;
    if (!of.isNew && !m_recorded.contains(file.photo) && m_waiting.contains(file.photo)) {
        // Its file was out of the roots, without a row, while its marks
        // waited: they are as any row to it, and the file as sure.
        if (isOwnFileForSure(file, m_waiting.value(file.photo)) && byInode.isEmpty())
            return {file.photo};
        return QList<int>{file.photo, 0} + byInode;
    }
    if (!of.isNew) {
        // (An unmarked photo's marks are none.)
        QList<int> allowed{m_recorded.value(file.photo).marks.isEmpty() ? 0 : file.photo};
        if (!isOwnFileForSure(file) || !byInode.isEmpty() || !waiting.isEmpty())
            allowed << 0;
        return allowed + byInode + waiting;
    }
    QList<int> allowed = QList<int>{0} + byInode + waiting;
    if (of.backupOf != 0) {
        // The old file a tool kept as a backup beside the photo it saved
        // anew at its name is a photo of its own, unmarked: the file at its
        // name that shows its picture is the photo. Where that name holds
        // another file (the photo's new file renamed on the way), the backup
        // is the photo's very file and nothing tells it for a backup.
        if (backupStandsFor(of.backupOf) && !m_recorded.value(of.backupOf).marks.isEmpty())
            allowed << of.backupOf;
        return allowed;
    }
    if (of.copyOf != 0) {
        // The photo's own file where it is sure keeps the photo; else the copy
        // may be it.
        const bool ownSure = std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& own) {
            return own.photo == of.copyOf && isOwnFileForSure(own);
        });
        // (A copy of the photo's file changed on the way, its capture time
        // or its image data kept, is the photo as much as the file it was
        // copied from.)
        if ((file.unchanged || file.captureKept || file.pictureKept) && !ownSure
            && !m_recorded.value(of.copyOf).marks.isEmpty())
            allowed << of.copyOf;
        return allowed;
    }
    // A new picture may be taken for a photo whose file is found nowhere, at
    // its name, by a capture time that tells (its image data tells it from
    // a photo without one).
    // (The same of marks that wait, whose row has left.)
    const QString capture = captureOf(of);
    for (const auto& [number, recorded, isWaiting] : markedRecords()) {
        if ((!isWaiting && recordedFileSurvives(number)) || recorded->path != pathOf(file))
            continue;
        if (sameMoment(capture, recorded->capture) && captureIsEvidence(number, capture, i))
            allowed << number;
    }
    return allowed;
}

QStringList RenamedPhotoFolder::unlikeTheirPictures() const
{
    QStringList unlike;
    for (const File& file : m_files) {
        const int label = TestPhoto::labelOf(QImage(pathOf(file)));
        if (label != photo(file.photo).label)
            unlike << QStringLiteral("%1 shows the picture of p%2, not p%3's")
                          .arg(shortPath(pathOf(file)))
                          .arg(label)
                          .arg(photo(file.photo).label);
    }
    return unlike;
}

QString RenamedPhotoFolder::describe(int number) const
{
    const Photo& of = photo(number);
    QString text = QStringLiteral("p%1 (%2 %3x%4, %5")
                       .arg(number)
                       .arg(kindName(of.kind))
                       .arg(of.size.width())
                       .arg(of.size.height())
                       .arg(of.captureTime.isEmpty() ? QStringLiteral("no capture time") : captureOf(of));
    if (of.copyOf != 0)
        text += QStringLiteral(", a copy of p%1").arg(of.copyOf);
    else if (of.backupOf != 0)
        text += QStringLiteral(", the backup of p%1's file").arg(of.backupOf);
    else if (of.label != number)
        text += QStringLiteral(", the pixels of p%1").arg(of.label);
    text += QLatin1Char(')');
    if (m_recorded.contains(number))
        text += m_recorded.value(number).marks.isEmpty() ? QStringLiteral(" unmarked")
                                                         : QStringLiteral(" marked \"%1\"").arg(marksOf(number));
    return text;
}

QString RenamedPhotoFolder::why(qsizetype i) const
{
    const File& file = m_files.at(i);
    const Photo& of = photo(file.photo);
    const int origin = originOf(file);
    QString text;
    if (of.isNew && of.backupOf != 0) {
        text = QStringLiteral("the backup of p%1's old file that a tool kept, p%2").arg(of.backupOf).arg(file.photo);
    } else if (of.isNew && of.copyOf == 0) {
        text = QStringLiteral("a new photo, p%1").arg(file.photo);
    } else {
        text = of.copyOf != 0 ? QStringLiteral("a copy of p%1's file").arg(origin)
                              : QStringLiteral("p%1's file").arg(origin);
        const QString was = m_recorded.value(origin).path;
        text += was == pathOf(file) ? QStringLiteral(", at its name")
                                    : QStringLiteral(", catalogued as %1").arg(shortPath(was));
        if (!file.unchanged)
            text += file.inodeKept ? QStringLiteral(", changed in place") : QStringLiteral(", written anew");
    }
    const auto identity = m_inodes == Inodes::Last ? identityOf(pathOf(file)) : std::nullopt;
    for (auto it = m_recorded.cbegin(); identity && it != m_recorded.cend(); ++it)
        if (it.key() != origin && identity->first == it.value().device && identity->second == it.value().inode)
            text += QStringLiteral(", on p%1's old inode").arg(it.key());
    if (m_waiting.contains(origin))
        text += QStringLiteral(", its marks waiting since an earlier change");
    return text;
}

QString RenamedPhotoFolder::account() const
{
    QStringList lines;
    for (const Photo& of : m_photos)
        lines << QStringLiteral("  ") + describe(of.number);
    lines << QStringLiteral("changes:");
    for (const QString& change : m_log)
        lines << QStringLiteral("  ") + change;
    return lines.join(QLatin1Char('\n'));
}

QStringList RenamedPhotoFolder::problems(const Seen& seen, const QString& shownFolder, bool wholeRoot) const
{
    const auto relative = [&](const QString& path) { return shortPath(path); };
    const auto inScope = [&](const QString& path) {
        if (!wholeRoot)
            return QFileInfo(path).path() == folderPath();
        return path.startsWith(m_root + QLatin1Char('/'))
            || (!m_copies.isEmpty() && path.startsWith(m_copies + QLatin1Char('/')));
    };
    const auto holderOf = [&](const QString& marks) {
        if (marks == kUnmarked)
            return 0;
        for (const auto& [number, recorded, isWaiting] : markedRecords())
            if (recorded->marks == marks)
                return number;
        return -1;
    };
    const auto namesOf = [&](const QList<int>& holders) {
        QStringList names;
        for (int holder : holders)
            names << (holder == 0 ? QStringLiteral("none") : QStringLiteral("p%1's").arg(holder));
        return names.join(QStringLiteral(" or "));
    };

    QStringList problems;
    QHash<QString, qsizetype> files;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (inScope(pathOf(m_files.at(i))))
            files.insert(pathOf(m_files.at(i)), i);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QStringList rows = seen.rows.values(it.key());
        if (rows.size() != 1)
            problems << QStringLiteral("%1 (%2): %3 rows").arg(relative(it.key()), why(it.value())).arg(rows.size());
        if (rows.isEmpty())
            continue;
        const int holder = holderOf(rows.first());
        const QList<int> allowed = allowedMarks(it.value());
        // (And where the marks it should hold are instead.)
        QStringList elsewhere;
        for (const auto& [number, recorded, isWaiting] : markedRecords()) {
            if (!allowed.contains(number) || number == holder)
                continue;
            for (auto row = seen.rows.cbegin(); row != seen.rows.cend(); ++row)
                if (row.value() == recorded->marks)
                    elsewhere << QStringLiteral("p%1's are on %2").arg(number).arg(relative(row.key()));
            if (seen.waiting.contains(recorded->marks))
                elsewhere << QStringLiteral("p%1's wait").arg(number);
        }
        const QString instead =
            elsewhere.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(elsewhere.join(QStringLiteral(", ")));
        if (!allowed.contains(holder))
            problems << QStringLiteral("%1 (%2) holds %3 marks, expected %4%5")
                            .arg(relative(it.key()), why(it.value()),
                                 holder < 0 ? QLatin1Char('"') + rows.first() + QLatin1Char('"') : namesOf({holder}),
                                 namesOf(allowed), instead);
    }
    for (const QString& path : seen.rows.uniqueKeys())
        if (inScope(path) && !files.contains(path))
            problems << QStringLiteral("%1: a row (%2) but no file").arg(relative(path), seen.rows.value(path));
    if (wholeRoot) {
        for (const auto& [number, recorded, isWaiting] : markedRecords()) {
            const qsizetype places = std::count(seen.rows.cbegin(), seen.rows.cend(), recorded->marks)
                + seen.waiting.count(recorded->marks);
            if (places == 0)
                problems << QStringLiteral("p%1's marks are lost: on no photo and not waiting").arg(number);
            else if (places > 1)
                problems << QStringLiteral("p%1's marks are in %2 places").arg(number).arg(places);
        }
    }
    if (seen.shown) {
        QStringList expected;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it.key().startsWith(shownFolder + QLatin1Char('/')))
                expected << QFileInfo(it.key()).fileName();
        expected.sort();
        if (*seen.shown != expected)
            problems << QStringLiteral("the window shows %1, expected %2")
                            .arg(seen.shown->join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    }
    return problems;
}

} // namespace larkspin::test
