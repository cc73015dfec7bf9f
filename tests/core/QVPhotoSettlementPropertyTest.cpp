// Which photo each file of a change is, by random runs of what users and
// their programs do to the photos of several folders on one or two volumes
// while the program is closed. The model follows each file's photo (its
// lineage: a copy, a backup a tool kept and a new picture are photos of
// their own) and what the catalogue recorded of each photo when it last saw
// it, rows of older versions included, and the waiting marks of photos whose
// rows left earlier. Each answer is judged by what the evidence can tell,
// not by how the rule goes about telling it.
//
// LARKSPIN_PROPERTY_SEEDS runs more seeds; LARKSPIN_PROPERTY_SEED runs one
// and prints its account.

#include "core/QVPhotoSettlement.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace {

using Known = QVPhotoIdentity::Known;
using Evidence = QVPhotoSettlement::Evidence;
using Digest = std::pair<quint64, quint64>;

constexpr qint64 kSpan = QVFileIdentity::fingerprintSpan;
// The capture time of a camera whose clock was never set.
const QString kClockNeverSet = QStringLiteral("2000:01:01 00:00:00");

enum class Volumes { InodesLast, MadeUpInodes, Two };

// ---- The model --------------------------------------------------------------

struct Volume {
    quint64 device = 0;
    bool inodesLast = true;
    bool birthTimes = true;
    // The numbers freed, of which a local file system hands the lowest to
    // the next file it makes, and the next never used. (A volume of made-up
    // inodes numbers a file by its entry's place in its folder.)
    std::set<quint64> freed;
    quint64 next = 12;
};

// What reading a file tells.
struct Content {
    qint64 size = 0;
    qint64 ends = 0;
    std::optional<qint64> middle;
    Digest digest;
    QString capture;
    QSize pixels;
    std::optional<qint64> picture;
};

struct DiskFile {
    int photo = 0;
    QString folder;
    QString name;
    quint64 inode = 0;
    std::optional<double> birth;
    double time = 0;
    Content content;
};

// A photo row or a waiting mark, as the catalogue recorded it.
struct ModelRow {
    qint64 id = 0;
    int photo = 0;
    bool waiting = false;
    QString folder;
    Known recorded;
};

// A photo saved anew by a tool that kept its old file beside it.
struct Backup {
    int photo = 0;
    QString folder;
    QString name;
    QString backup;
};

QString placeOf(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

class World {
public:
    World(Volumes kind, unsigned seed);

    const Volume& volumeOf(const QString& folder) const { return volumes.at(m_volumeOf.value(folder)); }
    qsizetype fileAt(const QString& folder, const QString& name) const
    {
        for (qsizetype i = 0; i < files.size(); ++i)
            if (files.at(i).folder == folder && files.at(i).name == name)
                return i;
        return -1;
    }
    // What a look at the file tells, and what reading it tells too.
    Known found(const DiskFile& file) const;
    Known read(const DiskFile& file) const;

    QList<Volume> volumes;
    QStringList folders;
    QList<DiskFile> files;
    // Files outside the roots whose marks wait for them.
    QList<DiskFile> away;
    QList<ModelRow> rows;
    QList<Backup> backups;
    QStringList before;
    QStringList steps;

private:
    unsigned roll(unsigned n) { return unsigned(m_random() % n); }
    bool chance(int percent) { return int(m_random() % 100) < percent; }
    qint64 unique() { return qint64((++m_values * 0x9E3779B97F4A7C15ull) >> 1); }
    double tick()
    {
        m_now += 0.15 + roll(900) / 1000.0;
        return m_now;
    }
    // A FAT volume keeps modification times to two seconds.
    double timeIn(const QString& folder, double time) const
    {
        return volumeOf(folder).inodesLast ? time : 2 * std::floor(time / 2);
    }
    std::optional<double> bornNow(const QString& folder)
    {
        return volumeOf(folder).birthTimes ? std::optional(tick()) : std::nullopt;
    }
    quint64 newInode(const QString& folder);
    void freeInode(const DiskFile& file)
    {
        Volume& volume = volumes[m_volumeOf.value(file.folder)];
        if (volume.inodesLast)
            volume.freed.insert(file.inode);
    }
    QString pick(const QStringList& among) { return among.at(qsizetype(roll(unsigned(among.size())))); }
    QStringList namesIn(const QString& folder) const;
    QString freeName(const QString& folder, const QString& prefix, const QString& suffix);
    QString cameraName(const QString& folder) { return freeName(folder, QStringLiteral("IMG_"), QStringLiteral(".jpg")); }
    QString capture();
    QSize pixels();
    Content newContent(char kind, const QString& capture, QSize pixels);
    Content edited(Content content);
    Content savedByEditor(Content content);
    Content shifted(Content content);
    qsizetype write(const QString& folder, const QString& name, const Content& content, int photo,
                    std::optional<double> keptTime = std::nullopt);
    void rewrite(qsizetype i, const Content& content, bool inPlace);
    void moveTo(qsizetype i, const QString& folder, const QString& name);
    void remove(qsizetype i);
    void rename(const QString& folder, const QList<std::pair<QString, QString>>& moves);
    int shoot(const QString& folder, const QString& name = QString());
    void keepBackup(qsizetype i, bool shift);
    Known record(const DiskFile& file);
    void change();

    std::mt19937 m_random;
    QHash<QString, int> m_volumeOf;
    int m_photos = 0;
    qint64 m_ids = 0;
    quint64 m_values = 0;
    double m_now = 1700000000;
    int m_seconds = 0;
    qint64 m_rawSize = 0;
    qint64 m_scanSize = 0;
    qint64 m_scanEnds = 0;
    bool m_renamesOnly = false;
};

World::World(Volumes kind, unsigned seed)
    : m_random(seed)
{
    // One volume, or a local one (whose inodes last and that records birth
    // times) and a FAT card. A local volume of an older file system records
    // no birth times.
    if (kind != Volumes::MadeUpInodes)
        volumes.append({2049, true, kind == Volumes::Two || chance(80), {}, 12});
    if (kind != Volumes::InodesLast)
        volumes.append({64769, false, false, {}, 12});
    m_rawSize = 12000000 + qint64(roll(100000));
    m_scanSize = 25000000 + qint64(roll(100000));
    m_scanEnds = unique();
    const int folderCount = 2 + int(roll(3));
    for (int k = 0; k < folderCount; ++k) {
        const QString folder = QString(QLatin1Char(char('A' + k)));
        folders.append(folder);
        m_volumeOf.insert(folder, kind == Volumes::Two ? (k == 0 ? 0 : k == 1 ? 1 : int(roll(2))) : 0);
    }
    for (const QString& folder : std::as_const(folders))
        for (int wanted = 3 + int(roll(6)); namesIn(folder).size() < wanted;)
            shoot(folder);
    // Copies of a few photos, their times kept or not.
    for (int n = int(roll(3)); n > 0; --n) {
        const qsizetype i = qsizetype(roll(unsigned(files.size())));
        const QString folder = pick(folders);
        const QString name = fileAt(folder, files.at(i).name) < 0 ? files.at(i).name : cameraName(folder);
        const bool keepTime = chance(70);
        write(folder, name, files.at(i).content, ++m_photos, keepTime ? std::optional(files.at(i).time) : std::nullopt);
        before << QStringLiteral("copy %1 to %2%3").arg(placeOf(files.at(i).folder, files.at(i).name),
                                                         placeOf(folder, name), keepTime ? " keeping its time" : "");
    }
    for (const DiskFile& file : std::as_const(files))
        rows.append({++m_ids, file.photo, false, file.folder, record(file)});
    // Photos whose rows left, their marks waiting: deleted, or moved out of
    // the roots; then new photos, catalogued, that may take their inodes.
    for (int n = int(roll(4)); n > 0 && !files.isEmpty(); --n) {
        const qsizetype i = qsizetype(roll(unsigned(files.size())));
        const DiskFile file = files.at(i);
        for (ModelRow& row : rows)
            if (!row.waiting && row.photo == file.photo)
                row.waiting = true;
        const bool kept = chance(50);
        if (kept)
            away.append(file);
        before << QStringLiteral("%1 %2, its marks waiting").arg(kept ? "move out" : "delete", placeOf(file.folder, file.name));
        remove(i);
    }
    for (int n = int(roll(3)); n > 0; --n) {
        const QString folder = pick(folders);
        const qsizetype first = files.size();
        shoot(folder);
        for (qsizetype i = first; i < files.size(); ++i) {
            rows.append({++m_ids, files.at(i).photo, false, folder, record(files.at(i))});
            before << QStringLiteral("new photo %1, catalogued").arg(placeOf(folder, files.at(i).name));
        }
    }
    // Some runs only rename and move files, and delete some: every file
    // that is left keeps its inode.
    m_renamesOnly = chance(12);
    for (int n = 1 + int(roll(5)); n > 0; --n)
        change();
    // A card mounted again numbers its files anew.
    for (const QString& folder : std::as_const(folders)) {
        if (volumeOf(folder).inodesLast || chance(60))
            continue;
        quint64 place = 12;
        for (const QString& name : namesIn(folder))
            files[fileAt(folder, name)].inode = place++;
    }
}

quint64 World::newInode(const QString& folder)
{
    Volume& volume = volumes[m_volumeOf.value(folder)];
    if (!volume.inodesLast) {
        QSet<quint64> taken;
        for (const DiskFile& file : std::as_const(files))
            if (file.folder == folder)
                taken.insert(file.inode);
        quint64 place = 12;
        while (taken.contains(place))
            ++place;
        return place;
    }
    if (!volume.freed.empty() && chance(85)) {
        const quint64 inode = *volume.freed.begin();
        volume.freed.erase(volume.freed.begin());
        return inode;
    }
    return volume.next++;
}

QStringList World::namesIn(const QString& folder) const
{
    QStringList names;
    for (const DiskFile& file : files)
        if (file.folder == folder)
            names.append(file.name);
    names.sort();
    return names;
}

QString World::freeName(const QString& folder, const QString& prefix, const QString& suffix)
{
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n).rightJustified(4, QLatin1Char('0')) + suffix;
        if (fileAt(folder, name) < 0 && !std::any_of(rows.cbegin(), rows.cend(), [&](const ModelRow& row) {
                return row.folder == folder && row.recorded.fileName == name && chance(70);
            }))
            return name;
    }
}

// A capture time of its own, with sub-seconds or without.
QString World::capture()
{
    const int s = 40000 + 7 * ++m_seconds;
    QString time = QString::asprintf("2021:05:%02d %02d:%02d:%02d", 1 + s / 86400 % 28, s / 3600 % 24, s / 60 % 60, s % 60);
    if (chance(50))
        time += QString::asprintf(".%02d", int(roll(100)));
    return time;
}

QSize World::pixels()
{
    static const QSize sizes[] = {{4000, 3000}, {4000, 3000}, {6000, 4000}, {3000, 2000}, {3024, 4032}};
    return sizes[roll(5)];
}

Content World::newContent(char kind, const QString& capture, QSize pixels)
{
    Content c;
    c.capture = capture;
    c.pixels = pixels;
    // Raws of one camera, and scans of one scanner whose white borders make
    // the ends of each file alike, have one size.
    c.size = kind == 'z' ? m_rawSize
        : kind == 's'    ? m_scanSize
        : kind == 'n'    ? (chance(40) ? 20000 + qint64(roll(100000)) : 150000 + qint64(roll(900000)))
                         : 300000 + qint64(roll(6000000));
    c.ends = kind == 's' ? m_scanEnds : unique();
    if (c.size > 2 * kSpan)
        c.middle = unique();
    c.digest = {quint64(unique()), quint64(unique())};
    if (chance(92))
        c.picture = unique();
    return c;
}

// Its tags written: the image data as it was, the file another length.
Content World::edited(Content c)
{
    const qint64 grown = chance(10) ? 0 : 1 + qint64(roll(4000));
    c.size += grown;
    c.ends = unique();
    if (grown)
        c.middle = c.size > 2 * kSpan ? std::optional(unique()) : std::nullopt;
    c.digest = {quint64(unique()), quint64(unique())};
    return c;
}

// Saved anew by an editor: new image data (cropped, at times), the capture
// time kept.
Content World::savedByEditor(Content c)
{
    c.size = 300000 + qint64(roll(6000000));
    c.ends = unique();
    c.middle = unique();
    c.digest = {quint64(unique()), quint64(unique())};
    if (c.picture)
        c.picture = unique();
    if (chance(25))
        c.pixels = pixels();
    return c;
}

// Its capture time shifted: the same length, the image data where it was.
Content World::shifted(Content c)
{
    if (c.capture.isEmpty())
        return edited(c);
    const int hour = (c.capture.mid(11, 2).toInt() + 1 + int(roll(2))) % 24;
    c.capture = c.capture.left(11) + QString::asprintf("%02d", hour) + c.capture.mid(13);
    c.ends = unique();
    c.digest = {quint64(unique()), quint64(unique())};
    return c;
}

qsizetype World::write(const QString& folder, const QString& name, const Content& content, int photo,
                       std::optional<double> keptTime)
{
    DiskFile file;
    file.photo = photo;
    file.folder = folder;
    file.name = name;
    file.content = content;
    file.inode = newInode(folder);
    file.birth = bornNow(folder);
    file.time = timeIn(folder, keptTime ? *keptTime : tick());
    files.append(file);
    return files.size() - 1;
}

void World::rewrite(qsizetype i, const Content& content, bool inPlace)
{
    if (!inPlace) {
        // Written beside it and renamed over it: the new file takes its inode
        // before the old one's is freed.
        const quint64 inode = newInode(files.at(i).folder);
        freeInode(files.at(i));
        files[i].inode = inode;
        files[i].birth = bornNow(files.at(i).folder);
    }
    files[i].content = content;
    files[i].time = timeIn(files.at(i).folder, tick());
}

void World::moveTo(qsizetype i, const QString& folder, const QString& name)
{
    DiskFile& file = files[i];
    if (m_volumeOf.value(folder) != m_volumeOf.value(file.folder)) {
        // To another volume: copied, its time kept, and removed.
        const quint64 inode = newInode(folder);
        freeInode(file);
        file.inode = inode;
        file.birth = bornNow(folder);
        file.time = timeIn(folder, file.time);
    } else if (!volumeOf(folder).inodesLast && folder != file.folder) {
        file.inode = newInode(folder);
    }
    file.folder = folder;
    file.name = name;
}

void World::remove(qsizetype i)
{
    freeInode(files.at(i));
    files.removeAt(i);
}

// All at once, as a series of mv through temporary names does.
void World::rename(const QString& folder, const QList<std::pair<QString, QString>>& moves)
{
    QHash<QString, QString> to;
    for (const auto& [from, target] : moves)
        to.insert(from, target);
    for (DiskFile& file : files)
        if (file.folder == folder && to.contains(file.name))
            file.name = to.value(file.name);
}

// A new picture, or a burst of them, of a random kind: a capture time of its
// own, a burst without sub-seconds or with them, a clock never set, no
// capture time (a screenshot, a stripped JPEG), a raw of the camera's one
// size, a scan, or the picture of another photo with other metadata.
int World::shoot(const QString& folder, const QString& name)
{
    const unsigned kind = roll(100);
    const auto add = [&](char type, const QString& time, QSize size) {
        write(folder, name.isEmpty() || fileAt(folder, name) >= 0 ? cameraName(folder) : name,
              newContent(type, time, size), ++m_photos);
    };
    if (kind < 40) {
        add('c', capture(), pixels());
    } else if (kind < 53) {
        QString second = capture();
        second = QVPhotoIdentity::secondOf(second);
        const QSize size = pixels();
        const bool subSeconds = kind >= 48;
        for (int n = 2 + int(roll(2)), k = 0; k < n; ++k)
            add('c', subSeconds ? second + QString::asprintf(".%02d", 10 * k + 5) : second, chance(75) ? size : pixels());
        return 1;
    } else if (kind < 60) {
        add('c', kClockNeverSet, pixels());
    } else if (kind < 74) {
        if (name.isEmpty() && chance(50))
            write(folder, freeName(folder, QStringLiteral("Screenshot "), QStringLiteral(".png")),
                  newContent('n', QString(), QSize(1920, 1080)), ++m_photos);
        else
            add('n', QString(), QSize(1920, 1080));
    } else if (kind < 81) {
        add('z', QVPhotoIdentity::secondOf(capture()), QSize(6000, 4000));
    } else if (kind < 88) {
        if (name.isEmpty())
            write(folder, freeName(folder, QStringLiteral("scan"), QStringLiteral(".tif")),
                  newContent('s', QString(), QSize(2480, 3508)), ++m_photos);
        else
            add('s', QString(), QSize(2480, 3508));
    } else {
        QList<qsizetype> pictures;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (files.at(i).content.picture)
                pictures.append(i);
        if (pictures.isEmpty()) {
            add('c', capture(), pixels());
            return 1;
        }
        Content content = files.at(pictures.at(qsizetype(roll(unsigned(pictures.size()))))).content;
        if (chance(50))
            content.capture = capture();
        content.ends = unique();
        content.digest = {quint64(unique()), quint64(unique())};
        if (chance(60)) {
            content.size += 1 + qint64(roll(3000));
            content.middle = unique();
        }
        write(folder, name.isEmpty() || fileAt(folder, name) >= 0 ? cameraName(folder) : name, content, ++m_photos);
    }
    return 1;
}

// A tool that keeps the old file as a backup ("IMG_0001.jpg_original") and
// writes the photo anew at its name.
void World::keepBackup(qsizetype i, bool shift)
{
    const QString name = files.at(i).name;
    const QString backup = name + QStringLiteral("_original");
    if (fileAt(files.at(i).folder, backup) >= 0)
        return;
    const Content content = shift ? shifted(files.at(i).content) : edited(files.at(i).content);
    const int photo = files.at(i).photo;
    files[i].name = backup;
    files[i].photo = ++m_photos;
    const QString folder = files.at(i).folder;
    write(folder, name, content, photo);
    backups.append({photo, folder, name, backup});
}

// What the catalogue records of a file: rows of older versions recorded no
// inode, birth time, fingerprint (or its middle) or picture; some rows keep
// a digest; an older row kept no sub-seconds.
Known World::record(const DiskFile& file)
{
    Known known;
    known.fileName = file.name;
    known.fileSize = file.content.size;
    known.modificationDate = file.time;
    const Volume& volume = volumeOf(file.folder);
    if (chance(92))
        known.identity = std::make_pair(volume.device, file.inode);
    if (file.birth && chance(75))
        known.birthTime = file.birth;
    if (chance(80)) {
        known.fingerprint = file.content.ends;
        if (file.content.middle && chance(85))
            known.middleFingerprint = file.content.middle;
    }
    if (chance(30))
        known.digest = file.content.digest;
    known.captureTime = file.content.capture;
    if (chance(15))
        known.captureTime = QVPhotoIdentity::secondOf(known.captureTime);
    if (chance(95))
        known.pixelSize = file.content.pixels;
    if (file.content.picture && chance(75))
        known.picture = file.content.picture;
    known.inodesLast = volume.inodesLast;
    return known;
}

Known World::found(const DiskFile& file) const
{
    Known known;
    known.fileName = file.name;
    known.fileSize = file.content.size;
    known.modificationDate = file.time;
    known.identity = std::make_pair(volumeOf(file.folder).device, file.inode);
    known.birthTime = file.birth;
    known.inodesLast = volumeOf(file.folder).inodesLast;
    return known;
}

Known World::read(const DiskFile& file) const
{
    Known known = found(file);
    known.fingerprint = file.content.ends;
    known.middleFingerprint = file.content.middle;
    known.digest = file.content.digest;
    known.captureTime = file.content.capture;
    known.pixelSize = file.content.pixels;
    known.picture = file.content.picture;
    return known;
}

// One thing users or their programs do, in a folder or across them.
void World::change()
{
    const QString folder = pick(folders);
    // (A backup a tool kept is left as it is: once it is renamed or written
    // to, nothing tells it is one.)
    QStringList names = namesIn(folder);
    names.removeIf([](const QString& name) { return !QVPhotoSettlement::backedUpName(name).isEmpty(); });
    const auto at = [&](const QString& name) { return fileAt(folder, name); };
    const auto any = [&] { return names.at(qsizetype(roll(unsigned(names.size())))); };
    static const unsigned renames[] = {0, 1, 2, 4, 5, 6, 7, 9, 17};
    const unsigned op = m_renamesOnly ? renames[roll(std::size(renames))] : roll(22);
    if (names.isEmpty() && m_renamesOnly)
        return;
    if (names.isEmpty() && op != 10 && op != 18) {
        shoot(folder);
        steps << QStringLiteral("%1: new photos").arg(folder);
        return;
    }
    switch (op) {
    case 0: {
        const QString a = any();
        const QString b = any();
        rename(folder, {{a, b}, {b, a}});
        steps << QStringLiteral("%1: swap %2 %3").arg(folder, a, b);
        break;
    }
    case 1: {
        if (names.size() < 3)
            return change();
        const qsizetype k = qsizetype(roll(unsigned(names.size() - 2)));
        rename(folder, {{names[k], names[k + 1]}, {names[k + 1], names[k + 2]}, {names[k + 2], names[k]}});
        steps << QStringLiteral("%1: ring from %2").arg(folder, names[k]);
        break;
    }
    case 2: {
        const qsizetype k = qsizetype(roll(unsigned(names.size())));
        remove(at(names[k]));
        QList<std::pair<QString, QString>> moves;
        for (qsizetype i = k + 1; i < names.size(); ++i)
            moves.append({names[i], names[i - 1]});
        rename(folder, moves);
        steps << QStringLiteral("%1: delete %2 and renumber down").arg(folder, names[k]);
        break;
    }
    case 3: {
        const qsizetype k = qsizetype(roll(unsigned(names.size())));
        const QString last = cameraName(folder);
        QList<std::pair<QString, QString>> moves;
        for (qsizetype i = k; i < names.size(); ++i)
            moves.append({names[i], i + 1 < names.size() ? names[i + 1] : last});
        rename(folder, moves);
        shoot(folder, names[k]);
        steps << QStringLiteral("%1: insert at %2 and renumber up").arg(folder, names[k]);
        break;
    }
    case 4: {
        QStringList shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), m_random);
        QList<std::pair<QString, QString>> moves;
        for (qsizetype i = 0; i < names.size(); ++i)
            moves.append({names[i], shuffled[i]});
        rename(folder, moves);
        steps << QStringLiteral("%1: re-sorted").arg(folder);
        break;
    }
    case 5: {
        QList<std::pair<QString, QString>> moves;
        for (const QString& name : names)
            moves.append({name, QStringLiteral("trip-") + name});
        rename(folder, moves);
        steps << QStringLiteral("%1: new prefix").arg(folder);
        break;
    }
    case 6: {
        const QString from = any();
        const QString to = cameraName(folder);
        rename(folder, {{from, to}});
        steps << QStringLiteral("%1: rename %2 to %3").arg(folder, from, to);
        break;
    }
    case 7: {
        const QString from = any();
        QStringList into = folders;
        if (m_renamesOnly)
            into.removeIf([&](const QString& other) { return m_volumeOf.value(other) != m_volumeOf.value(folder); });
        const QString to = pick(into);
        const QString name = fileAt(to, from) < 0 && chance(70) ? from : cameraName(to);
        moveTo(at(from), to, name);
        steps << QStringLiteral("move %1 to %2").arg(placeOf(folder, from), placeOf(to, name));
        break;
    }
    case 8: {
        const QString from = any();
        const QString to = pick(folders);
        const QString name = fileAt(to, from) < 0 && chance(50) ? from : cameraName(to);
        const bool keepTime = chance(60);
        const DiskFile file = files.at(at(from));
        write(to, name, file.content, ++m_photos, keepTime ? std::optional(file.time) : std::nullopt);
        steps << QStringLiteral("copy %1 to %2%3").arg(placeOf(folder, from), placeOf(to, name), keepTime ? " keeping its time" : "");
        break;
    }
    case 9: {
        const QString gone = any();
        remove(at(gone));
        steps << QStringLiteral("%1: delete %2").arg(folder, gone);
        break;
    }
    case 10: {
        for (int n = 1 + int(roll(2)); n > 0; --n)
            shoot(folder);
        steps << QStringLiteral("%1: new photos").arg(folder);
        break;
    }
    case 11: {
        // Formatted and shot again: the camera numbers from the start.
        const bool clockNeverSet = chance(50);
        for (const QString& name : namesIn(folder))
            remove(at(name));
        for (qsizetype k = 0; k < names.size() + qsizetype(roll(3)) - 1; ++k) {
            const QString name = freeName(folder, QStringLiteral("IMG_"), QStringLiteral(".jpg"));
            write(folder, name, newContent('c', clockNeverSet ? kClockNeverSet : capture(), pixels()), ++m_photos);
        }
        steps << QStringLiteral("%1: formatted and shot again%2").arg(folder, clockNeverSet ? ", the clock never set" : "");
        break;
    }
    case 12: {
        const QString name = any();
        const bool inPlace = chance(40);
        rewrite(at(name), savedByEditor(files.at(at(name)).content), inPlace);
        steps << QStringLiteral("%1: %2 saved by an editor%3").arg(folder, name, inPlace ? " in place" : "");
        break;
    }
    case 13: {
        const QString name = any();
        const bool inPlace = chance(30);
        rewrite(at(name), edited(files.at(at(name)).content), inPlace);
        steps << QStringLiteral("%1: %2's tags written%3").arg(folder, name, inPlace ? " in place" : "");
        break;
    }
    case 14: {
        const QString name = any();
        const bool inPlace = chance(30);
        rewrite(at(name), shifted(files.at(at(name)).content), inPlace);
        steps << QStringLiteral("%1: %2 shifted in time%3").arg(folder, name, inPlace ? " in place" : "");
        break;
    }
    case 15: {
        // Every file's tags written through a temporary file, one after the
        // other: each takes the inode the one before freed.
        for (const QString& name : names)
            rewrite(at(name), edited(files.at(at(name)).content), false);
        steps << QStringLiteral("%1: every file's tags written through temporary files").arg(folder);
        break;
    }
    case 16: {
        const QString name = any();
        const bool shift = chance(50);
        keepBackup(at(name), shift);
        steps << QStringLiteral("%1: %2 %3, its old file kept as a backup").arg(folder, name, shift ? "shifted in time" : "tags written");
        break;
    }
    case 17: {
        // The folder moved whole (one photo saved anew on the way, at times).
        const QString to = folder + QStringLiteral("-moved");
        if (folders.contains(to))
            return change();
        folders.append(to);
        m_volumeOf.insert(to, m_volumeOf.value(folder));
        for (DiskFile& file : files)
            if (file.folder == folder)
                file.folder = to;
        const bool saved = !m_renamesOnly && chance(40);
        if (saved)
            rewrite(fileAt(to, names.first()), savedByEditor(files.at(fileAt(to, names.first())).content), false);
        steps << QStringLiteral("%1 moved whole to %2%3").arg(folder, to, saved ? ", its first photo saved on the way" : "");
        break;
    }
    case 18: {
        if (away.isEmpty())
            return change();
        const DiskFile file = away.takeAt(qsizetype(roll(unsigned(away.size()))));
        const QString to = folders.contains(file.folder) && chance(70) ? file.folder : folder;
        const QString name = fileAt(to, file.name) < 0 && chance(70) ? file.name : cameraName(to);
        const bool keepTime = chance(60);
        write(to, name, file.content, file.photo, keepTime ? std::optional(file.time) : std::nullopt);
        steps << QStringLiteral("restore %1 to %2%3").arg(placeOf(file.folder, file.name), placeOf(to, name),
                                                           keepTime ? " keeping its time" : "");
        break;
    }
    case 19: {
        const QString a = any();
        const QString b = any();
        if (a == b)
            return change();
        remove(at(b));
        rename(folder, {{a, b}});
        steps << QStringLiteral("%1: %2 renamed over %3").arg(folder, a, b);
        break;
    }
    case 20: {
        // Saved by an editor under another name, the original deleted.
        const QString name = any();
        const QString to = freeName(folder, QStringLiteral("edit-"), QStringLiteral(".jpg"));
        const DiskFile file = files.at(at(name));
        write(folder, to, savedByEditor(file.content), file.photo);
        remove(at(name));
        steps << QStringLiteral("%1: %2 saved by an editor as %3, the original deleted").arg(folder, name, to);
        break;
    }
    default: {
        for (const QString& name : names)
            keepBackup(at(name), false);
        steps << QStringLiteral("%1: every file's tags written, the old files kept as backups").arg(folder);
        break;
    }
    }
}


// ---- Settling ---------------------------------------------------------------

struct Settled {
    // The answer, with the plain pairs a scan settles before the rule.
    QVPhotoSettlement::Answer answer;
    // The rule's own answer.
    QVPhotoSettlement::Answer rule;
    // How often what was read of which file ("picture A/IMG_0001.jpg").
    QMap<QString, int> reads;
};

// Settles the world's rows and marks with its files, given in `order`
// shuffled where there is one. As a scan does, the photo rows whose own
// places plainly hold their files are settled first (on a volume of made-up
// inodes, by a size and time that no other row or file of the folder has; a
// row of an older file that recorded no identity, by such a size and time; a
// row at a backup's name beside a file at the name it is the backup of, that
// no row stands at, never), and the rule is given the rest.
Settled settle(const World& world, std::mt19937* order = nullptr)
{
    Settled settled;
    QList<QVPhotoSettlement::Row> rows;
    QList<QVPhotoSettlement::File> files;
    QSet<qsizetype> plainFiles;
    for (const ModelRow& row : world.rows) {
        const qsizetype own = world.fileAt(row.folder, row.recorded.fileName);
        if (!row.waiting && own >= 0) {
            const DiskFile& file = world.files.at(own);
            const Known found = world.found(file);
            int rowsOf = 0;
            int filesOf = 0;
            bool rowAtBase = false;
            const QString base = QVPhotoSettlement::backedUpName(file.name);
            for (const ModelRow& other : world.rows) {
                rowsOf += !other.waiting && other.folder == row.folder && other.recorded.fileSize == found.fileSize
                    && other.recorded.modificationDate == found.modificationDate;
                rowAtBase = rowAtBase || (!other.waiting && other.folder == row.folder && other.recorded.fileName == base);
            }
            for (const DiskFile& other : world.files)
                filesOf += other.folder == file.folder && other.content.size == file.content.size && other.time == file.time;
            const bool sizeAndTime = row.recorded.fileSize == found.fileSize
                && row.recorded.modificationDate == found.modificationDate;
            const bool unique = rowsOf == 1 && filesOf == 1;
            const bool plain = (QVPhotoSettlement::isPlain(row.recorded, found, unique)
                                || (!row.recorded.identity && sizeAndTime && unique))
                && (base.isEmpty() || world.fileAt(file.folder, base) < 0 || rowAtBase);
            if (plain && !plainFiles.contains(own)) {
                settled.answer.matches.append({row.id, false, file.folder, file.name, Evidence::SameFile});
                plainFiles.insert(own);
                continue;
            }
        }
        rows.append({row.id, row.waiting, row.folder, row.recorded, own < 0});
    }
    QHash<QString, const Content*> contentAt;
    for (qsizetype i = 0; i < world.files.size(); ++i) {
        const DiskFile& file = world.files.at(i);
        contentAt.insert(placeOf(file.folder, file.name), &file.content);
        if (!plainFiles.contains(i))
            files.append({file.folder, world.found(file)});
    }
    if (order) {
        std::shuffle(rows.begin(), rows.end(), *order);
        std::shuffle(files.begin(), files.end(), *order);
    }
    const auto read = [&](const char* what, const QVPhotoSettlement::File& file) -> const Content& {
        const QString place = placeOf(file.folder, file.found.fileName);
        ++settled.reads[QLatin1String(what) + QLatin1Char(' ') + place];
        return *contentAt.value(place);
    };
    QVPhotoSettlement::Reading reading;
    reading.fingerprint = [&](const QVPhotoSettlement::File& file) {
        const Content& content = read("fingerprint", file);
        return std::optional(QVFileIdentity::Fingerprint{content.ends, content.middle});
    };
    reading.capture = [&](const QVPhotoSettlement::File& file) {
        const Content& content = read("capture", file);
        return std::make_pair(content.capture, content.pixels);
    };
    reading.digest = [&](const QVPhotoSettlement::File& file) { return std::optional(read("digest", file).digest); };
    reading.picture = [&](const QVPhotoSettlement::File& file) { return read("picture", file).picture; };
    settled.rule = QVPhotoSettlement::settle(rows, files, reading);
    settled.answer.matches.append(settled.rule.matches);
    settled.answer.newFiles = settled.rule.newFiles;
    settled.answer.unsettled = settled.rule.unsettled;
    return settled;
}

// ---- What the evidence can tell ---------------------------------------------

// The kinds of evidence that tell a photo's file by what it still is, not by
// what it could have become. Where one of them links a row to its photo's
// file and to nothing else still open, the evidence tells them.
enum class Tells { ByInode, BySameFile, ByContent, ByName, ByPicture, ByPictureAndMoment, ByBackup };
constexpr Tells kTells[] = {Tells::ByInode,   Tells::BySameFile,          Tells::ByContent, Tells::ByName,
                            Tells::ByPicture, Tells::ByPictureAndMoment, Tells::ByBackup};
// Which is asked first: a backup beside it, the file itself, its content,
// its name, its picture.
int strength(Tells kind)
{
    switch (kind) {
    case Tells::ByBackup:
        return 0;
    case Tells::ByInode:
    case Tells::BySameFile:
        return 1;
    case Tells::ByContent:
        return 3;
    case Tells::ByName:
        return 4;
    case Tells::ByPicture:
    case Tells::ByPictureAndMoment:
        return 5;
    }
    return 9;
}
const char* const kTellsNames[] = {"its inode and birth time", "its inode, size and time", "its content",
                                   "its name, size and time", "its picture", "its picture and capture time",
                                   "its name beside the backup of its old file"};
const char* const kEvidenceNames[] = {"", "same file", "edited in place", "same content", "name, size and time",
                                      "same picture", "saved anew", "shifted in time", "saved with a backup"};

class Judge {
public:
    Judge(const World& world, const Settled& settled);
    QStringList faults();

private:
    const Known& recorded(qsizetype r) const { return m_world.rows.at(r).recorded; }
    const Known& seen(qsizetype f) const { return m_seen.at(f); }
    bool waiting(qsizetype r) const { return m_world.rows.at(r).waiting; }
    QString rowName(qsizetype r) const
    {
        const ModelRow& row = m_world.rows.at(r);
        return QStringLiteral("%1 %2 (photo %3, %4)")
            .arg(row.waiting ? "mark" : "row")
            .arg(row.id)
            .arg(row.photo)
            .arg(placeOf(row.folder, row.recorded.fileName));
    }
    QString fileName(qsizetype f) const
    {
        const DiskFile& file = m_world.files.at(f);
        return QStringLiteral("%1 (photo %2)").arg(placeOf(file.folder, file.name)).arg(file.photo);
    }

    bool sameSizeAndTime(const Known& a, const Known& b) const
    {
        return a.fileSize && a.modificationDate && a.fileSize == b.fileSize && a.modificationDate == b.modificationDate;
    }
    // An inode is a file only on a volume whose inodes last, of one device,
    // and while its birth time is the one recorded where both know one.
    bool sameInode(qsizetype r, qsizetype f) const
    {
        const Known& row = recorded(r);
        const Known& file = seen(f);
        return file.inodesLast && row.identity && row.identity == file.identity
            && !(row.birthTime && file.birthTime && row.birthTime != file.birthTime);
    }
    bool sameInodeAndBirth(qsizetype r, qsizetype f) const
    {
        return sameInode(r, f) && recorded(r).birthTime && seen(f).birthTime;
    }
    // The content: size and fingerprint (the middles agreeing where both
    // know them, a stored digest agreeing), or the stored digest.
    bool sameContent(qsizetype r, qsizetype f) const
    {
        const Known& row = recorded(r);
        const Known& file = seen(f);
        if (row.fileSize != file.fileSize)
            return false;
        const bool digestAgrees = row.digest && row.digest == file.digest;
        return digestAgrees
            || (row.fingerprint && row.fingerprint == file.fingerprint
                && QVFileIdentity::middlesAgree(row.middleFingerprint, file.middleFingerprint)
                && (!row.digest || digestAgrees));
    }
    bool otherContent(qsizetype r, qsizetype f) const
    {
        const Known& row = recorded(r);
        const Known& file = seen(f);
        return row.fileSize != file.fileSize || (row.fingerprint && row.fingerprint != file.fingerprint)
            || (row.middleFingerprint && row.middleFingerprint != file.middleFingerprint)
            || (row.digest && row.digest != file.digest);
    }
    bool samePicture(qsizetype r, qsizetype f) const
    {
        return recorded(r).picture && recorded(r).picture == seen(f).picture;
    }
    bool otherPicture(qsizetype r, qsizetype f) const
    {
        return recorded(r).picture && seen(f).picture && recorded(r).picture != seen(f).picture;
    }
    bool sameMoment(qsizetype r, qsizetype f) const
    {
        return QVPhotoIdentity::sameMoment(recorded(r).captureTime, seen(f).captureTime);
    }
    bool otherMoment(qsizetype r, qsizetype f) const
    {
        return !recorded(r).captureTime.isEmpty() && !seen(f).captureTime.isEmpty() && !sameMoment(r, f);
    }
    // Its image data known to differ: another picture, pixel size, or the
    // middle of a file of one length (a date shift leaves both as they were).
    bool otherImage(qsizetype r, qsizetype f) const
    {
        const Known& row = recorded(r);
        const Known& file = seen(f);
        return otherPicture(r, f) || (!row.pixelSize.isEmpty() && row.pixelSize != file.pixelSize)
            || (row.fileSize == file.fileSize && row.middleFingerprint && file.middleFingerprint
                && row.middleFingerprint != file.middleFingerprint);
    }
    bool ownName(qsizetype r, qsizetype f) const { return recorded(r).fileName == seen(f).fileName; }
    bool ownPlace(qsizetype r, qsizetype f) const
    {
        return ownName(r, f) && m_world.rows.at(r).folder == m_world.files.at(f).folder;
    }
    // The file at its name beside a backup that holds the row's file as it
    // recorded it, showing the row's picture.
    bool besideBackup(qsizetype r, qsizetype f) const;
    bool tells(Tells kind, qsizetype r, qsizetype f) const;
    bool linked(qsizetype r, qsizetype f) const;
    bool toldApart(qsizetype r, qsizetype f) const;
    bool backupInvolved(qsizetype f) const;

    const World& m_world;
    const Settled& m_settled;
    QList<Known> m_seen;
    // The answer: each row's file and evidence, each file's row.
    QHash<qsizetype, qsizetype> m_fileOfRow;
    QHash<qsizetype, qsizetype> m_rowOfFile;
    QHash<qsizetype, Evidence> m_evidence;
    // Each row's photo's file, where it is there.
    QHash<qsizetype, qsizetype> m_ownFile;
};

Judge::Judge(const World& world, const Settled& settled)
    : m_world(world)
    , m_settled(settled)
{
    QHash<QString, qsizetype> fileAt;
    QHash<int, qsizetype> fileOfPhoto;
    for (qsizetype f = 0; f < world.files.size(); ++f) {
        m_seen.append(world.read(world.files.at(f)));
        fileAt.insert(placeOf(world.files.at(f).folder, world.files.at(f).name), f);
        fileOfPhoto.insert(world.files.at(f).photo, f);
    }
    QHash<std::pair<qint64, bool>, qsizetype> rowOf;
    for (qsizetype r = 0; r < world.rows.size(); ++r) {
        rowOf.insert({world.rows.at(r).id, world.rows.at(r).waiting}, r);
        if (fileOfPhoto.contains(world.rows.at(r).photo))
            m_ownFile.insert(r, fileOfPhoto.value(world.rows.at(r).photo));
    }
    for (const QVPhotoSettlement::Match& match : settled.answer.matches) {
        const qsizetype r = rowOf.value({match.rowId, match.waiting}, -1);
        const qsizetype f = fileAt.value(placeOf(match.folder, match.fileName), -1);
        if (r < 0 || f < 0)
            continue;
        m_fileOfRow.insert(r, f);
        m_rowOfFile.insert(f, r);
        m_evidence.insert(r, match.evidence);
    }
}

// The backup holds the row's file: on a volume whose inodes last, that very
// file; on one of made-up inodes, a file of its size and time, and of the
// content it recorded. A size and time there tell nothing of a row at
// another name, unless its content or its own picture agrees too.
bool Judge::besideBackup(qsizetype r, qsizetype f) const
{
    const DiskFile& file = m_world.files.at(f);
    const ModelRow& row = m_world.rows.at(r);
    for (qsizetype k = 0; k < m_world.files.size(); ++k) {
        const DiskFile& backup = m_world.files.at(k);
        if (backup.folder != file.folder || QVPhotoSettlement::backedUpName(backup.name) != file.name)
            continue;
        const bool recordedContent = recorded(r).fingerprint || recorded(r).digest;
        const bool atItsName = row.folder == file.folder
            && (row.recorded.fileName == file.name || row.recorded.fileName == backup.name);
        const bool holdsRow = seen(k).inodesLast
            ? sameInode(r, k) && sameSizeAndTime(recorded(r), seen(k))
            : sameSizeAndTime(recorded(r), seen(k))
                && (recordedContent ? sameContent(r, k) : atItsName || recorded(r).picture);
        const std::optional<qint64> picture = recorded(r).picture ? recorded(r).picture : seen(k).picture;
        if (holdsRow && picture && picture == seen(f).picture)
            return true;
    }
    return false;
}

bool Judge::tells(Tells kind, qsizetype r, qsizetype f) const
{
    switch (kind) {
    case Tells::ByInode:
        // (A file written over in place keeps its inode and birth time: one
        // whose capture time and length are both other, and whose picture
        // is not known to be the same, may be another picture.)
        return sameInodeAndBirth(r, f)
            && !(otherMoment(r, f) && (otherImage(r, f) || recorded(r).fileSize != seen(f).fileSize)
                 && !samePicture(r, f));
    case Tells::BySameFile:
        return sameInode(r, f) && sameSizeAndTime(recorded(r), seen(f));
    case Tells::ByContent:
        return sameContent(r, f);
    case Tells::ByName:
        // (A copy in another folder is held against a stored digest.)
        return ownName(r, f) && sameSizeAndTime(recorded(r), seen(f))
            && (ownPlace(r, f) || !recorded(r).digest || recorded(r).digest == seen(f).digest);
    case Tells::ByPicture:
        return samePicture(r, f);
    case Tells::ByPictureAndMoment:
        return samePicture(r, f) && sameMoment(r, f);
    case Tells::ByBackup:
        return besideBackup(r, f);
    }
    return false;
}

// Whether anything the evidence holds links a row to a file: the file
// itself, edited in place (an inode whose birth time is not known counts
// only at the row's own place or where that place is empty), its content,
// its name, size and time where no other open row or file has that size and
// time, its picture, a capture time that no other open row of its folder
// and no other open file of the file's folder shares, no capture time on
// either side at its own name where the pictures are not known to differ,
// its length, pixel size and middle at its own name, or a backup beside it.
bool Judge::linked(qsizetype r, qsizetype f) const
{
    const Known& row = recorded(r);
    const Known& file = seen(f);
    const QString& rowFolder = m_world.rows.at(r).folder;
    const QString& fileFolder = m_world.files.at(f).folder;
    const bool placeEmpty = m_world.fileAt(rowFolder, row.fileName) < 0;
    if (sameInode(r, f) && (sameSizeAndTime(row, file) || sameInodeAndBirth(r, f) || ownPlace(r, f) || placeEmpty))
        return true;
    if (sameContent(r, f) || samePicture(r, f) || besideBackup(r, f))
        return true;
    // Another row or file left open at the end was open when the rule
    // weighed this one: a photo row is told from the photo rows, a mark from
    // every row.
    const auto openRows = [&](const std::function<bool(qsizetype)>& shares) {
        for (qsizetype other = 0; other < m_world.rows.size(); ++other)
            if (other != r && !m_fileOfRow.contains(other) && (waiting(r) || !waiting(other)) && shares(other))
                return true;
        return false;
    };
    const auto openFiles = [&](const std::function<bool(qsizetype)>& shares) {
        for (qsizetype other = 0; other < m_world.files.size(); ++other)
            if (other != f && !m_rowOfFile.contains(other) && shares(other))
                return true;
        return false;
    };
    if (tells(Tells::ByName, r, f)
        && !openRows([&](qsizetype other) { return sameSizeAndTime(recorded(other), file); })
        && !openFiles([&](qsizetype other) { return sameSizeAndTime(seen(other), file); }))
        return true;
    const bool pixelsAgree = row.pixelSize.isEmpty() || row.pixelSize == file.pixelSize;
    if (sameMoment(r, f) && (ownName(r, f) || pixelsAgree)
        && !openRows([&](qsizetype other) {
               return m_world.rows.at(other).folder == rowFolder
                   && QVPhotoIdentity::sameMoment(recorded(other).captureTime, row.captureTime);
           })
        && !openFiles([&](qsizetype other) {
               return m_world.files.at(other).folder == fileFolder
                   && QVPhotoIdentity::sameMoment(seen(other).captureTime, file.captureTime);
           }))
        return true;
    if (ownName(r, f) && row.captureTime.isEmpty() && file.captureTime.isEmpty() && !otherPicture(r, f))
        return true;
    return ownName(r, f) && row.fileSize == file.fileSize && !row.pixelSize.isEmpty() && row.pixelSize == file.pixelSize
        && row.middleFingerprint && row.middleFingerprint == file.middleFingerprint && otherMoment(r, f);
}

// Whether a row's own record tells a file of another photo from its photo:
// its capture time and its image data both other. No single change a photo
// goes through makes both other: an editor keeps the capture time, a date
// shift the image data. (What a file is of other rows is left to the pairs
// the evidence tells, below.)
bool Judge::toldApart(qsizetype r, qsizetype f) const
{
    return otherMoment(r, f) && otherImage(r, f);
}

bool Judge::backupInvolved(qsizetype f) const
{
    const DiskFile& file = m_world.files.at(f);
    const QString base = QVPhotoSettlement::backedUpName(file.name);
    if (!base.isEmpty() && m_world.fileAt(file.folder, base) >= 0)
        return true;
    return std::any_of(m_world.files.cbegin(), m_world.files.cend(), [&](const DiskFile& other) {
        return other.folder == file.folder && QVPhotoSettlement::backedUpName(other.name) == file.name;
    });
}

QStringList Judge::faults()
{
    QStringList faults;
    const qsizetype rowCount = m_world.rows.size();
    const qsizetype fileCount = m_world.files.size();

    // Each match of a row with another photo's file: the evidence must link
    // them and must not tell them apart ("can't tell").
    for (auto it = m_fileOfRow.cbegin(); it != m_fileOfRow.cend(); ++it) {
        const qsizetype r = it.key();
        const qsizetype f = it.value();
        if (m_world.rows.at(r).photo == m_world.files.at(f).photo)
            continue;
        const char* evidence = kEvidenceNames[int(m_evidence.value(r))];
        if (!linked(r, f))
            faults << QStringLiteral("%1 took %2 by %3 with nothing to link them").arg(rowName(r), fileName(f), evidence);
        else if (toldApart(r, f))
            faults << QStringLiteral("%1 took %2 by %3, though the evidence tells them apart")
                          .arg(rowName(r), fileName(f), evidence);
    }

    // The pairs the evidence tells: a row and its photo's file that a kind
    // links, where every other row and file that kind (or a stronger one)
    // links them to is told too (a photo row is held back by a waiting mark
    // only by a stronger kind). Of the photos that share a picture, one
    // whose capture time is not known may be any of them.
    QList<QHash<qsizetype, QList<qsizetype>>> filesOf(std::size(kTells));
    QList<QHash<qsizetype, QList<qsizetype>>> rowsOf(std::size(kTells));
    const auto mayBe = [&](Tells kind, qsizetype r, qsizetype f) {
        return kind == Tells::ByPictureAndMoment ? samePicture(r, f) && !otherMoment(r, f) : tells(kind, r, f);
    };
    for (qsizetype r = 0; r < rowCount; ++r)
        for (qsizetype f = 0; f < fileCount; ++f)
            for (const Tells kind : kTells)
                if (mayBe(kind, r, f)) {
                    filesOf[int(kind)][r].append(f);
                    rowsOf[int(kind)][f].append(r);
                }
    QHash<qsizetype, Tells> told;
    QSet<qsizetype> toldFiles;
    for (bool more = true; more;) {
        more = false;
        for (auto own = m_ownFile.cbegin(); own != m_ownFile.cend(); ++own) {
            const qsizetype r = own.key();
            const qsizetype f = own.value();
            if (told.contains(r))
                continue;
            for (const Tells kind : kTells) {
                if (!tells(kind, r, f))
                    continue;
                // Of this kind, or of a stronger one (which is asked first):
                // a waiting mark holds a photo row back only by a stronger
                // one, a photo row holds a mark back by any of its kind. (Of
                // photo rows that share a picture, none holds back one that
                // the capture time tells.)
                const auto openRowOf = [&](Tells by) {
                    return [&, by](qsizetype other) {
                        if (other == r || told.contains(other))
                            return false;
                        if (by == kind || strength(by) < strength(kind))
                            return waiting(r) || !waiting(other) || strength(by) < strength(kind);
                        return waiting(r) && !waiting(other) && strength(by) == strength(kind);
                    };
                };
                const auto openFile = [&](qsizetype other) { return other != f && !toldFiles.contains(other); };
                bool alone = true;
                for (const Tells by : kTells) {
                    alone = alone && std::none_of(rowsOf[int(by)][f].cbegin(), rowsOf[int(by)][f].cend(), openRowOf(by));
                    if (by == kind || strength(by) < strength(kind))
                        alone = alone && std::none_of(filesOf[int(by)][r].cbegin(), filesOf[int(by)][r].cend(), openFile);
                }
                const auto openRow = openRowOf(kind);
                // A size and time another open row or file has tells nothing.
                if (alone && kind == Tells::ByName) {
                    for (qsizetype other = 0; other < rowCount && alone; ++other)
                        alone = !(openRow(other) && sameSizeAndTime(recorded(other), recorded(r)));
                    for (qsizetype other = 0; other < fileCount && alone; ++other)
                        alone = !(openFile(other) && sameSizeAndTime(seen(other), seen(f)));
                }
                if (alone) {
                    told.insert(r, kind);
                    toldFiles.insert(f);
                    more = true;
                    break;
                }
            }
        }
    }
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        const qsizetype r = it.key();
        const qsizetype f = m_ownFile.value(r);
        const char* by = kTellsNames[int(it.value())];
        if (m_fileOfRow.value(r, -1) != f) {
            const qsizetype got = m_fileOfRow.value(r, -1);
            faults << QStringLiteral("%1 lost %2, which %3 tells, %4")
                          .arg(rowName(r), fileName(f), by,
                               got < 0 ? QStringLiteral("and got no file") : QStringLiteral("for ") + fileName(got));
        } else if (QVPhotoSettlement::isWeak(m_evidence.value(r))) {
            faults << QStringLiteral("%1 kept %2, which %3 tells, only as %4")
                          .arg(rowName(r), fileName(f), by, kEvidenceNames[int(m_evidence.value(r))]);
        }
    }

    // Reads: once each, only where a row asks for them, never of a file
    // taken by its inode, size and time; none at all where every file kept
    // its inode.
    bool keptInodes = true;
    for (qsizetype f = 0; f < fileCount && keptInodes; ++f) {
        keptInodes = !backupInvolved(f) && std::any_of(m_ownFile.cbegin(), m_ownFile.cend(), [&](qsizetype own) {
            return own == f && seen(f).inodesLast
                && sameInode(m_ownFile.key(own), f) && sameSizeAndTime(recorded(m_ownFile.key(own)), seen(f));
        });
    }
    if (keptInodes && !m_settled.reads.isEmpty())
        faults << QStringLiteral("every file kept its inode, yet %1 was read").arg(m_settled.reads.firstKey());
    QHash<QString, qsizetype> fileAt;
    for (qsizetype f = 0; f < fileCount; ++f)
        fileAt.insert(placeOf(m_world.files.at(f).folder, m_world.files.at(f).name), f);
    for (auto it = m_settled.reads.cbegin(); it != m_settled.reads.cend(); ++it) {
        const QString what = it.key().section(QLatin1Char(' '), 0, 0);
        const qsizetype f = fileAt.value(it.key().section(QLatin1Char(' '), 1), -1);
        if (it.value() > 1)
            faults << QStringLiteral("%1 read %2 times").arg(it.key()).arg(it.value());
        if (f < 0)
            continue;
        const auto anyRow = [&](const std::function<bool(const Known&)>& asks) {
            return std::any_of(m_world.rows.cbegin(), m_world.rows.cend(), [&](const ModelRow& row) { return asks(row.recorded); });
        };
        const bool asked = what == QLatin1String("fingerprint")
            ? anyRow([&](const Known& row) { return row.fileSize == seen(f).fileSize; })
            : what == QLatin1String("digest")
            ? anyRow([&](const Known& row) { return row.digest && row.fileSize == seen(f).fileSize; })
            : what == QLatin1String("picture") ? backupInvolved(f) || anyRow([](const Known& row) { return bool(row.picture); })
                                               : true;
        if (!asked)
            faults << QStringLiteral("%1 read, though no row asks for it").arg(it.key());
        if (m_rowOfFile.contains(f) && m_evidence.value(m_rowOfFile.value(f)) == Evidence::SameFile && !backupInvolved(f))
            faults << QStringLiteral("%1 read, though its row takes it as the same file").arg(it.key());
    }
    return faults;
}

// ---- The account of a run ---------------------------------------------------

QString hashText(const std::optional<qint64>& value)
{
    return value ? QString::number(quint64(*value) % 100000) : QStringLiteral("-");
}

QString describe(const Known& known)
{
    return QStringLiteral("size %1 time %2 inode %3 born %4 ends %5 middle %6 digest %7 capture \"%8\" %9x%10 picture %11")
        .arg(known.fileSize.value_or(0))
        .arg(QString::number(known.modificationDate.value_or(0), 'f', 3))
        .arg(known.identity ? QStringLiteral("%1:%2").arg(known.identity->first).arg(known.identity->second) : QStringLiteral("-"))
        .arg(known.birthTime ? QString::number(*known.birthTime, 'f', 3) : QStringLiteral("-"))
        .arg(hashText(known.fingerprint), hashText(known.middleFingerprint),
             known.digest ? hashText(qint64(known.digest->first)) : QStringLiteral("-"), known.captureTime)
        .arg(known.pixelSize.width())
        .arg(known.pixelSize.height())
        .arg(hashText(known.picture));
}

std::string account(const World& world, const Settled& settled)
{
    QStringList lines;
    for (const QString& folder : world.folders) {
        const Volume& volume = world.volumeOf(folder);
        lines << QStringLiteral("folder %1 on device %2 (%3)")
                     .arg(folder)
                     .arg(volume.device)
                     .arg(!volume.inodesLast ? "made-up inodes" : volume.birthTimes ? "inodes last, birth times" : "inodes last");
    }
    lines << QStringLiteral("before:") << world.before;
    lines << QStringLiteral("the catalogue:");
    for (const ModelRow& row : world.rows)
        lines << QStringLiteral("  %1 %2 (photo %3) %4: %5")
                     .arg(row.waiting ? "mark" : "row")
                     .arg(row.id)
                     .arg(row.photo)
                     .arg(placeOf(row.folder, row.recorded.fileName), describe(row.recorded));
    lines << QStringLiteral("then:") << world.steps;
    lines << QStringLiteral("the files:");
    for (const DiskFile& file : world.files)
        lines << QStringLiteral("  %1 (photo %2): %3").arg(placeOf(file.folder, file.name)).arg(file.photo).arg(describe(world.read(file)));
    lines << QStringLiteral("the answer:");
    for (const QVPhotoSettlement::Match& match : settled.answer.matches)
        lines << QStringLiteral("  %1: %2 %3 by %4")
                     .arg(placeOf(match.folder, match.fileName), match.waiting ? "mark" : "row")
                     .arg(match.rowId)
                     .arg(kEvidenceNames[int(match.evidence)]);
    for (const auto& [folder, name] : settled.answer.newFiles)
        lines << QStringLiteral("  %1: new").arg(placeOf(folder, name));
    QStringList unsettled;
    for (const qint64 id : settled.answer.unsettled)
        unsettled << QString::number(id);
    lines << QStringLiteral("  rows without a file: ") + unsettled.join(QStringLiteral(", "));
    lines << QStringLiteral("read: ") + QStringList(settled.reads.keys()).join(QStringLiteral(", "));
    for (QString& line : lines)
        if (!line.startsWith(QLatin1Char(' ')) && !line.endsWith(QLatin1Char(':')) && !line.startsWith(QStringLiteral("folder")))
            line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n')).toStdString();
}

bool sameAnswer(const QVPhotoSettlement::Answer& a, const QVPhotoSettlement::Answer& b)
{
    const auto key = [](const QVPhotoSettlement::Match& m) {
        return std::make_tuple(m.rowId, m.waiting, m.folder, m.fileName, m.evidence);
    };
    return a.newFiles == b.newFiles && a.unsettled == b.unsettled && a.matches.size() == b.matches.size()
        && std::equal(a.matches.cbegin(), a.matches.cend(), b.matches.cbegin(),
                      [&](const auto& x, const auto& y) { return key(x) == key(y); });
}

int fromEnvironment(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : otherwise;
}

class SettlementModelTest : public ::testing::TestWithParam<Volumes> {};

// Random runs of renames, swaps, rings, renumberings, moves and copies
// across folders, deletions, new photos, cards shot again, editors' saves,
// tags written and dates shifted (in place, through temporary files one
// after the other, with a backup kept), folders moved whole and photos
// brought back: every file is the photo its evidence tells, no row takes
// another photo's file that the evidence tells apart or links to nothing,
// reads are made once and only where asked for, and the answer is the same
// whatever order the rows and files come in.
TEST_P(SettlementModelTest, EachFileIsThePhotoItsEvidenceTells)
{
    const int seeds = fromEnvironment("LARKSPIN_PROPERTY_SEEDS", 2000);
    const int only = fromEnvironment("LARKSPIN_PROPERTY_SEED", 0);
    for (int seed = only ? only : 1; seed <= (only ? only : seeds); ++seed) {
        const World world(GetParam(), unsigned(seed));
        const Settled settled = settle(world);
        QStringList faults = Judge(world, settled).faults();
        std::mt19937 order(unsigned(seed) * 7919u);
        const Settled shuffled = settle(world, &order);
        if (!sameAnswer(settled.rule, shuffled.rule) || settled.reads != shuffled.reads)
            faults << QStringLiteral("the rows and files given in another order gave another answer");
        if (only)
            std::printf("seed %d:\n%s\n", seed, account(world, settled).c_str());
        if (!faults.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << " (LARKSPIN_PROPERTY_SEED=" << seed << "):\n  "
                          << faults.join(QStringLiteral("\n  ")).toStdString() << "\n"
                          << account(world, settled);
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, SettlementModelTest,
                         ::testing::Values(Volumes::InodesLast, Volumes::MadeUpInodes, Volumes::Two),
                         [](const ::testing::TestParamInfo<Volumes>& info) {
                             return std::string(info.param == Volumes::InodesLast     ? "InodesLast"
                                                : info.param == Volumes::MadeUpInodes ? "MadeUpInodes"
                                                                                      : "TwoVolumes");
                         });

} // namespace
