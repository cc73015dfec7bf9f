#include "core/QVPhotoSettlement.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

using Known = QVPhotoSettlement::Known;
using Evidence = QVPhotoSettlement::Evidence;
using Digest = std::optional<std::pair<quint64, quint64>>;

struct SizeTime {
    qint64 size = 0;
    double time = 0;
    bool operator==(const SizeTime& other) const { return size == other.size && time == other.time; }
};
size_t qHash(const SizeTime& key, size_t seed = 0) { return qHashMulti(seed, key.size, key.time); }

struct InodeKey {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const InodeKey& other) const { return device == other.device && inode == other.inode; }
};
size_t qHash(const InodeKey& key, size_t seed = 0) { return qHashMulti(seed, key.device, key.inode); }

class Settling {
public:
    Settling(QList<QVPhotoSettlement::Row> rows, QList<QVPhotoSettlement::File> files,
             const QVPhotoSettlement::Reading& reading)
        : m_rows(std::move(rows))
        , m_files(std::move(files))
        , m_reading(reading)
        , m_fileOfRow(size_t(m_rows.size()), -1)
        , m_rowOfFile(size_t(m_files.size()), -1)
        , m_evidence(size_t(m_rows.size()), Evidence::SameFile)
        , m_fingerprints(size_t(m_files.size()))
        , m_captures(size_t(m_files.size()))
        , m_digests(size_t(m_files.size()))
    {
        // The same answer whatever order they came in.
        std::sort(m_rows.begin(), m_rows.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
        std::sort(m_files.begin(), m_files.end(),
                  [](const auto& a, const auto& b) { return a.found.fileName < b.found.fileName; });
    }

    QVPhotoSettlement::Answer run()
    {
        using Tier = QList<std::pair<qsizetype, qsizetype>> (Settling::*)();
        const std::pair<Tier, Evidence> tiers[] = {
            {&Settling::sameFile, Evidence::SameFile},       {&Settling::editedInPlace, Evidence::EditedInPlace},
            {&Settling::sameContent, Evidence::SameContent}, {&Settling::nameSizeTime, Evidence::NameSizeTime},
            {&Settling::savedAnew, Evidence::SavedAnew},       {&Settling::shiftedInTime, Evidence::ShiftedInTime},
        };
        for (bool settledSome = true; settledSome;) {
            settledSome = false;
            for (const auto& [tier, evidence] : tiers) {
                const QList<std::pair<qsizetype, qsizetype>> pairs = (this->*tier)();
                for (const auto& [row, file] : pairs)
                    take(row, file, evidence);
                if (!pairs.isEmpty()) {
                    settledSome = true;
                    break;
                }
            }
        }
        QVPhotoSettlement::Answer answer;
        for (qsizetype j = 0; j < m_files.size(); ++j) {
            const qsizetype row = m_rowOfFile[size_t(j)];
            if (row < 0)
                answer.newFiles.append(m_files.at(j).found.fileName);
            else
                answer.matches.append({m_rows.at(row).id, m_files.at(j).found.fileName, m_evidence[size_t(row)]});
        }
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_fileOfRow[size_t(i)] < 0 && m_rows.at(i).from == 0)
                answer.unsettled.append(m_rows.at(i).id);
        return answer;
    }

private:
    bool rowFree(qsizetype i) const { return m_fileOfRow[size_t(i)] < 0; }
    bool fileFree(qsizetype j) const { return m_rowOfFile[size_t(j)] < 0; }
    const Known& recorded(qsizetype i) const { return m_rows.at(i).recorded; }
    const Known& found(qsizetype j) const { return m_files.at(j).found; }

    void take(qsizetype row, qsizetype file, Evidence evidence)
    {
        m_fileOfRow[size_t(row)] = file;
        m_rowOfFile[size_t(file)] = row;
        m_evidence[size_t(row)] = evidence;
        if (m_rows.at(row).from != 0 && evidence != Evidence::SavedAnew && evidence != Evidence::EditedInPlace)
            m_carriedFrom.insert(m_rows.at(row).from);
    }

    // Of the candidate pairs, those whose row and file are in no other.
    static QList<std::pair<qsizetype, qsizetype>> singled(const QList<std::pair<qsizetype, qsizetype>>& candidates)
    {
        QHash<qsizetype, int> rows;
        QHash<qsizetype, int> files;
        for (const auto& [row, file] : candidates) {
            ++rows[row];
            ++files[file];
        }
        QList<std::pair<qsizetype, qsizetype>> pairs;
        for (const auto& pair : candidates)
            if (rows.value(pair.first) == 1 && files.value(pair.second) == 1)
                pairs.append(pair);
        return pairs;
    }

    // How many of `times` are each one's moment: a capture time without
    // sub-seconds is the same moment as every one of its second. Several
    // sharing one tell none of them apart.
    static QList<int> sameMoments(const QStringList& times)
    {
        struct Second {
            int withoutSubSeconds = 0;
            int all = 0;
            QHash<QString, int> bySubSeconds;
        };
        QHash<QString, Second> seconds;
        for (const QString& time : times) {
            if (time.isEmpty())
                continue;
            const QString whole = QVPhotoIdentity::secondOf(time);
            Second& second = seconds[whole];
            ++second.all;
            if (time == whole)
                ++second.withoutSubSeconds;
            else
                ++second.bySubSeconds[time];
        }
        QList<int> counts;
        for (const QString& time : times) {
            if (time.isEmpty()) {
                counts.append(0);
                continue;
            }
            const QString whole = QVPhotoIdentity::secondOf(time);
            const Second& second = seconds[whole];
            counts.append(time == whole ? second.all : second.withoutSubSeconds + second.bySubSeconds.value(time));
        }
        return counts;
    }

    // Of the rows still unsettled, whether another of the row's folder has
    // its capture time.
    QHash<qsizetype, bool> sharedAmongFreeRows(const QList<qsizetype>& rows) const
    {
        QHash<qint64, QList<qsizetype>> byFolder;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i))
                byFolder[m_rows.at(i).from].append(i);
        QHash<qsizetype, bool> shared;
        for (const QList<qsizetype>& folder : std::as_const(byFolder)) {
            QStringList times;
            for (const qsizetype i : folder)
                times.append(recorded(i).captureTime);
            const QList<int> counts = sameMoments(times);
            for (qsizetype k = 0; k < folder.size(); ++k)
                shared.insert(folder.at(k), counts.at(k) > 1);
        }
        QHash<qsizetype, bool> asked;
        for (const qsizetype i : rows)
            asked.insert(i, shared.value(i));
        return asked;
    }

    const std::optional<QVFileIdentity::Fingerprint>& fingerprintOf(qsizetype j)
    {
        auto& cached = m_fingerprints[size_t(j)];
        if (!cached)
            cached = m_reading.fingerprint ? m_reading.fingerprint(found(j).fileName)
                                           : std::optional<QVFileIdentity::Fingerprint>();
        return *cached;
    }
    const std::pair<QString, QSize>& captureOf(qsizetype j)
    {
        auto& cached = m_captures[size_t(j)];
        if (!cached)
            cached = m_reading.capture ? m_reading.capture(found(j).fileName) : std::pair<QString, QSize>();
        return *cached;
    }
    const Digest& digestOf(qsizetype j)
    {
        auto& cached = m_digests[size_t(j)];
        if (!cached)
            cached = m_reading.digest ? m_reading.digest(found(j).fileName) : Digest();
        return *cached;
    }
    // The file as far as it was read.
    Known foundWithReadings(qsizetype j)
    {
        Known known = found(j);
        if (const auto& fingerprint = m_fingerprints[size_t(j)]; fingerprint && *fingerprint) {
            known.fingerprint = (*fingerprint)->ends;
            known.middleFingerprint = (*fingerprint)->middle;
        }
        if (const auto& capture = m_captures[size_t(j)]) {
            known.captureTime = capture->first;
            known.pixelSize = capture->second;
        }
        return known;
    }

    // The pairs of unsettled rows and files of one device and inode (on a
    // volume whose inodes last) that `holds` says are the row's file.
    template <typename Holds>
    QList<std::pair<qsizetype, qsizetype>> byInode(const Holds& holds) const
    {
        QMultiHash<InodeKey, qsizetype> files;
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).identity && found(j).inodesLast)
                files.insert({found(j).identity->first, found(j).identity->second}, j);
        QList<std::pair<qsizetype, qsizetype>> candidates;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i) || !recorded(i).identity)
                continue;
            const InodeKey key{recorded(i).identity->first, recorded(i).identity->second};
            for (auto it = files.constFind(key); it != files.cend() && it.key() == key; ++it)
                if (holds(recorded(i), found(*it)))
                    candidates.append({i, *it});
        }
        return candidates;
    }

    // 1. The file itself: its device, inode, size and time.
    QList<std::pair<qsizetype, qsizetype>> sameFile()
    {
        const QList<std::pair<qsizetype, qsizetype>> candidates = byInode(&QVPhotoIdentity::sameFile);
        // Hard links: of the rows and files of one inode, those of one name
        // pair.
        QList<std::pair<qsizetype, qsizetype>> named;
        for (const auto& [i, j] : candidates)
            if (recorded(i).fileName == found(j).fileName)
                named.append({i, j});
        QList<std::pair<qsizetype, qsizetype>> pairs = singled(candidates);
        QSet<qsizetype> paired;
        for (const auto& [i, j] : std::as_const(pairs))
            paired.insert(j);
        for (const auto& [i, j] : singled(named))
            if (!paired.contains(j))
                pairs.append({i, j});
        return pairs;
    }

    // 2. Its inode with another size or time: edited in place.
    QList<std::pair<qsizetype, qsizetype>> editedInPlace()
    {
        const QList<std::pair<qsizetype, qsizetype>> candidates = byInode(&QVPhotoIdentity::sameInode);
        QList<std::pair<qsizetype, qsizetype>> pairs;
        for (const auto& [i, j] : singled(candidates)) {
            captureOf(j);
            if (recorded(i).fileSize == found(j).fileSize)
                fingerprintOf(j);
            const Known file = foundWithReadings(j);
            if (!QVPhotoIdentity::isOtherPicture(recorded(i), file))
                pairs.append({i, j});
        }
        return pairs;
    }

    // 3. The same content: size and fingerprint, or the stored digest.
    QList<std::pair<qsizetype, qsizetype>> sameContent()
    {
        QMultiHash<qint64, qsizetype> rowsBySize;
        QMultiHash<qint64, qsizetype> filesBySize;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i) && recorded(i).fileSize && (recorded(i).fingerprint || recorded(i).digest))
                rowsBySize.insert(*recorded(i).fileSize, i);
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).fileSize)
                filesBySize.insert(*found(j).fileSize, j);
        QList<std::pair<qsizetype, qsizetype>> candidates;
        for (auto it = rowsBySize.cbegin(); it != rowsBySize.cend(); ++it) {
            const qsizetype i = *it;
            const QList<qsizetype> files = filesBySize.values(it.key());
            if (files.isEmpty())
                continue;
            // The one row and the one file of a size that share its name and
            // time need no reading: no content can pair either with another,
            // and their name, size and time pair them next.
            if (files.size() == 1 && rowsBySize.count(it.key()) == 1
                && recorded(i).fileName == found(files.first()).fileName
                && QVPhotoIdentity::sameSizeAndTime(recorded(i), found(files.first())))
                continue;
            for (const qsizetype j : files)
                if (holdsContent(i, j))
                    candidates.append({i, j});
        }
        return singled(candidates);
    }

    bool holdsContent(qsizetype i, qsizetype j)
    {
        const Known& row = recorded(i);
        if (row.fingerprint) {
            const std::optional<QVFileIdentity::Fingerprint>& fingerprint = fingerprintOf(j);
            if (!fingerprint || fingerprint->ends != *row.fingerprint
                || !QVFileIdentity::middlesAgree(row.middleFingerprint, fingerprint->middle))
                return false;
            // Ends alone, where the middle is not known on both sides, are
            // held against a stored digest.
            const bool wholeByEnds = *row.fileSize <= 2 * QVFileIdentity::fingerprintSpan;
            if (!row.digest || wholeByEnds || (row.middleFingerprint && fingerprint->middle))
                return true;
        }
        return row.digest && digestOf(j) == row.digest;
    }

    // 4. Name, size and time, told apart from every other of that size and
    // time.
    QList<std::pair<qsizetype, qsizetype>> nameSizeTime()
    {
        QHash<SizeTime, int> rowsOf;
        QHash<SizeTime, int> filesOf;
        QMultiHash<QString, qsizetype> filesByName;
        const auto keyOf = [](const Known& known) {
            return SizeTime{known.fileSize.value_or(-1), known.modificationDate.value_or(-1)};
        };
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i) && recorded(i).fileSize && recorded(i).modificationDate)
                ++rowsOf[keyOf(recorded(i))];
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).fileSize && found(j).modificationDate) {
                ++filesOf[keyOf(found(j))];
                filesByName.insert(found(j).fileName, j);
            }
        QList<std::pair<qsizetype, qsizetype>> candidates;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i) || recorded(i).fileName.isEmpty())
                continue;
            for (auto it = filesByName.constFind(recorded(i).fileName);
                 it != filesByName.cend() && it.key() == recorded(i).fileName; ++it) {
                const SizeTime key = keyOf(found(*it));
                if (!QVPhotoIdentity::sameSizeAndTime(recorded(i), found(*it)) || rowsOf.value(key) != 1
                    || filesOf.value(key) != 1)
                    continue;
                // A copy elsewhere is held against the photo's stored digest.
                if (m_rows.at(i).from != 0 && recorded(i).digest && digestOf(*it) != recorded(i).digest)
                    continue;
                candidates.append({i, *it});
            }
        }
        return singled(candidates);
    }

    // The unsettled rows that may be saved anew here: this folder's, and
    // those of the folders others came from.
    QList<qsizetype> rowsSavedAnew() const
    {
        QList<qsizetype> rows;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i) && (m_rows.at(i).from == 0 || m_carriedFrom.contains(m_rows.at(i).from)))
                rows.append(i);
        return rows;
    }

    // 5. The photo saved anew: the file of its capture time, that time
    // singling out one unsettled row of its folder and one unclaimed file
    // (at the photo's own name, or of its pixel size); or, where neither
    // side has a capture time, the file at its own name.
    QList<std::pair<qsizetype, qsizetype>> savedAnew()
    {
        const QList<qsizetype> rows = rowsSavedAnew();
        if (rows.isEmpty())
            return {};
        QList<qsizetype> files;
        QStringList fileTimes;
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j)) {
                files.append(j);
                fileTimes.append(captureOf(j).first);
            }
        if (files.isEmpty())
            return {};
        const QList<int> fileCounts = sameMoments(fileTimes);
        const QHash<qsizetype, bool> sharedRow = sharedAmongFreeRows(rows);
        QHash<QString, QList<qsizetype>> filesBySecond;
        QHash<QString, qsizetype> filesByName;
        for (qsizetype k = 0; k < files.size(); ++k) {
            filesByName.insert(found(files.at(k)).fileName, files.at(k));
            if (fileCounts.at(k) == 1)
                filesBySecond[QVPhotoIdentity::secondOf(fileTimes.at(k))].append(files.at(k));
        }
        QList<std::pair<qsizetype, qsizetype>> candidates;
        for (const qsizetype i : rows) {
            const Known& row = recorded(i);
            if (row.captureTime.isEmpty()) {
                const auto own = filesByName.constFind(row.fileName);
                if (own != filesByName.cend() && captureOf(*own).first.isEmpty())
                    candidates.append({i, *own});
                continue;
            }
            if (sharedRow.value(i))
                continue;
            for (const qsizetype j : filesBySecond.value(QVPhotoIdentity::secondOf(row.captureTime))) {
                const auto& [time, pixels] = captureOf(j);
                const bool ownName = found(j).fileName == row.fileName;
                const bool samePixels = row.pixelSize.isEmpty() || pixels.isEmpty() || row.pixelSize == pixels;
                if (QVPhotoIdentity::sameMoment(row.captureTime, time) && (ownName || samePixels))
                    candidates.append({i, j});
            }
        }
        return singled(candidates);
    }

    // 6. The photo shifted in time: the file at its own name of its file
    // size and pixel size and its image data where it was (the middle of its
    // fingerprint, known on both sides: a size and pixel size alone tell
    // nothing), only its capture time other.
    QList<std::pair<qsizetype, qsizetype>> shiftedInTime()
    {
        QHash<QString, qsizetype> filesByName;
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j))
                filesByName.insert(found(j).fileName, j);
        QList<std::pair<qsizetype, qsizetype>> candidates;
        for (const qsizetype i : rowsSavedAnew()) {
            const Known& row = recorded(i);
            const auto own = filesByName.constFind(row.fileName);
            if (own == filesByName.cend() || row.captureTime.isEmpty() || !row.fileSize || row.pixelSize.isEmpty()
                || row.fileSize != found(*own).fileSize)
                continue;
            const auto& [time, pixels] = captureOf(*own);
            if (time.isEmpty() || QVPhotoIdentity::sameMoment(row.captureTime, time) || pixels != row.pixelSize)
                continue;
            const std::optional<QVFileIdentity::Fingerprint>& fingerprint = fingerprintOf(*own);
            if (fingerprint && row.middleFingerprint && fingerprint->middle && *row.middleFingerprint == *fingerprint->middle)
                candidates.append({i, *own});
        }
        return singled(candidates);
    }

    QList<QVPhotoSettlement::Row> m_rows;
    QList<QVPhotoSettlement::File> m_files;
    const QVPhotoSettlement::Reading& m_reading;
    std::vector<qsizetype> m_fileOfRow;
    std::vector<qsizetype> m_rowOfFile;
    std::vector<Evidence> m_evidence;
    std::vector<std::optional<std::optional<QVFileIdentity::Fingerprint>>> m_fingerprints;
    std::vector<std::optional<std::pair<QString, QSize>>> m_captures;
    std::vector<std::optional<Digest>> m_digests;
    // The folders whose rows came here by what their files hold.
    QSet<qint64> m_carriedFrom;
};

} // namespace

QVPhotoSettlement::Answer QVPhotoSettlement::settle(const QList<Row>& rows, const QList<File>& files,
                                                    const Reading& reading)
{
    return Settling(rows, files, reading).run();
}
