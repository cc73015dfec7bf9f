#include "core/QVPhotoSettlement.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

using Known = QVPhotoSettlement::Known;
using Evidence = QVPhotoSettlement::Evidence;
using Digest = std::optional<std::pair<quint64, quint64>>;
using Pairs = QList<std::pair<qsizetype, qsizetype>>;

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

struct Place {
    QString folder;
    QString name;
    bool operator==(const Place& other) const { return folder == other.folder && name == other.name; }
};
size_t qHash(const Place& key, size_t seed = 0) { return qHashMulti(seed, key.folder, key.name); }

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
        , m_pictures(size_t(m_files.size()))
    {
        // The same answer whatever order they came in.
        std::sort(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) {
            return std::make_pair(a.waiting, a.id) < std::make_pair(b.waiting, b.id);
        });
        std::sort(m_files.begin(), m_files.end(), [](const auto& a, const auto& b) {
            return a.folder != b.folder ? a.folder < b.folder : a.found.fileName < b.found.fileName;
        });
        for (qsizetype j = 0; j < m_files.size(); ++j)
            m_fileAt.insert({m_files.at(j).folder, m_files.at(j).found.fileName}, j);
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            m_rowsAt.insert({m_rows.at(i).folder, m_rows.at(i).recorded.fileName}, i);
            if (const auto& identity = m_rows.at(i).recorded.identity)
                m_rowsOfInode.insert({identity->first, identity->second}, i);
        }
    }

    QVPhotoSettlement::Answer run()
    {
        using Tier = Pairs (Settling::*)();
        const std::pair<Tier, Evidence> tiers[] = {
            {&Settling::keptAsBackup, Evidence::SavedWithBackup},  {&Settling::sameFile, Evidence::SameFile},
            {&Settling::editedInPlace, Evidence::EditedInPlace}, {&Settling::sameContent, Evidence::SameContent},
            {&Settling::nameSizeTime, Evidence::NameSizeTime}, {&Settling::samePicture, Evidence::SamePicture},
            {&Settling::editedAsFarAsKnown, Evidence::EditedInPlace}, {&Settling::savedAnew, Evidence::SavedAnew},
            {&Settling::shiftedInTime, Evidence::ShiftedInTime},
        };
        for (bool settledSome = true; settledSome;) {
            settledSome = false;
            for (const auto& [tier, evidence] : tiers) {
                const Pairs pairs = (this->*tier)();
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
            const QVPhotoSettlement::File& file = m_files.at(j);
            if (row < 0)
                answer.newFiles.append({file.folder, file.found.fileName});
            else
                answer.matches.append({m_rows.at(row).id, m_rows.at(row).waiting, file.folder, file.found.fileName,
                                       m_evidence[size_t(row)]});
        }
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_fileOfRow[size_t(i)] < 0 && !m_rows.at(i).waiting)
                answer.unsettled.append(m_rows.at(i).id);
        return answer;
    }

private:
    bool rowFree(qsizetype i) const { return m_fileOfRow[size_t(i)] < 0; }
    bool fileFree(qsizetype j) const { return m_rowOfFile[size_t(j)] < 0; }
    const Known& recorded(qsizetype i) const { return m_rows.at(i).recorded; }
    const Known& found(qsizetype j) const { return m_files.at(j).found; }
    bool ownPlace(qsizetype i, qsizetype j) const
    {
        return m_rows.at(i).folder == m_files.at(j).folder && recorded(i).fileName == found(j).fileName;
    }
    // Whether no file stands at the row's own place now.
    bool placeEmpty(qsizetype i) const
    {
        return m_rows.at(i).placeEmpty && !m_fileAt.contains({m_rows.at(i).folder, recorded(i).fileName});
    }

    void take(qsizetype row, qsizetype file, Evidence evidence)
    {
        m_fileOfRow[size_t(row)] = file;
        m_rowOfFile[size_t(file)] = row;
        m_evidence[size_t(row)] = evidence;
        // What its own file tells brings the row's folder to the file's: a
        // folder moved whole, whose photos saved anew on the way are found
        // by their names there.
        const QString& from = m_rows.at(row).folder;
        const QString& to = m_files.at(file).folder;
        if (from != to
            && (evidence == Evidence::SameFile || evidence == Evidence::SameContent
                || evidence == Evidence::NameSizeTime || evidence == Evidence::SamePicture))
            m_carried[from].insert(to);
    }

    // Of the candidate pairs, those whose row and file are in no other. The
    // photo rows' come first: a waiting mark takes a file only where no
    // photo row asks for it.
    Pairs singled(const Pairs& candidates) const
    {
        const auto singledAmong = [](const Pairs& among) {
            QHash<qsizetype, int> rows;
            QHash<qsizetype, int> files;
            for (const auto& [row, file] : among) {
                ++rows[row];
                ++files[file];
            }
            Pairs pairs;
            for (const auto& pair : among)
                if (rows.value(pair.first) == 1 && files.value(pair.second) == 1)
                    pairs.append(pair);
            return pairs;
        };
        Pairs photos;
        Pairs waiting;
        QSet<qsizetype> askedFor;
        for (const auto& pair : candidates) {
            if (m_rows.at(pair.first).waiting) {
                waiting.append(pair);
            } else {
                photos.append(pair);
                askedFor.insert(pair.second);
            }
        }
        Pairs pairs = singledAmong(photos);
        waiting.removeIf([&](const auto& pair) { return askedFor.contains(pair.second); });
        pairs.append(singledAmong(waiting));
        return pairs;
    }

    // The candidates singled out, and where they are not, those of them of
    // one place singled out among themselves.
    Pairs singledOrAtOwnPlace(const Pairs& candidates) const
    {
        Pairs pairs = singled(candidates);
        QSet<qsizetype> rows;
        QSet<qsizetype> files;
        for (const auto& [row, file] : std::as_const(pairs)) {
            rows.insert(row);
            files.insert(file);
        }
        pairs.append(atOwnPlace(candidates, rows, files));
        return pairs;
    }

    // Of the candidate pairs of a row and a file at its own place, neither
    // among `rows` and `files`, those whose row and file are in no other.
    Pairs atOwnPlace(const Pairs& candidates, const QSet<qsizetype>& rows, const QSet<qsizetype>& files) const
    {
        Pairs own;
        for (const auto& [row, file] : candidates)
            if (ownPlace(row, file) && !rows.contains(row) && !files.contains(file))
                own.append({row, file});
        return singled(own);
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

    // Of the unsettled rows, whether another of the row's folder has its
    // capture time: of a photo row, another photo row; of a waiting mark,
    // any other.
    QHash<qsizetype, bool> sharedAmongFreeRows() const
    {
        QHash<QString, QList<qsizetype>> byFolder;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i))
                byFolder[m_rows.at(i).folder].append(i);
        QHash<qsizetype, bool> shared;
        for (const QList<qsizetype>& folder : std::as_const(byFolder)) {
            QStringList photoTimes;
            QStringList allTimes;
            for (const qsizetype i : folder) {
                allTimes.append(recorded(i).captureTime);
                photoTimes.append(m_rows.at(i).waiting ? QString() : recorded(i).captureTime);
            }
            const QList<int> photoCounts = sameMoments(photoTimes);
            const QList<int> allCounts = sameMoments(allTimes);
            for (qsizetype k = 0; k < folder.size(); ++k)
                shared.insert(folder.at(k), (m_rows.at(folder.at(k)).waiting ? allCounts : photoCounts).at(k) > 1);
        }
        return shared;
    }

    // The free files at the row's name in the folders it may have been saved
    // anew in.
    QList<qsizetype> filesAtOwnName(qsizetype i) const
    {
        QList<qsizetype> files;
        const auto add = [&](const QString& folder) {
            if (const auto own = m_fileAt.constFind({folder, recorded(i).fileName}); own != m_fileAt.cend() && fileFree(*own))
                files.append(*own);
        };
        add(m_rows.at(i).folder);
        for (const QString& folder : m_carried.value(m_rows.at(i).folder))
            add(folder);
        return files;
    }

    const std::optional<QVFileIdentity::Fingerprint>& fingerprintOf(qsizetype j)
    {
        auto& cached = m_fingerprints[size_t(j)];
        if (!cached)
            cached = m_reading.fingerprint ? m_reading.fingerprint(m_files.at(j))
                                           : std::optional<QVFileIdentity::Fingerprint>();
        return *cached;
    }
    const std::pair<QString, QSize>& captureOf(qsizetype j)
    {
        auto& cached = m_captures[size_t(j)];
        if (!cached)
            cached = m_reading.capture ? m_reading.capture(m_files.at(j)) : std::pair<QString, QSize>();
        return *cached;
    }
    const Digest& digestOf(qsizetype j)
    {
        auto& cached = m_digests[size_t(j)];
        if (!cached)
            cached = m_reading.digest ? m_reading.digest(m_files.at(j)) : Digest();
        return *cached;
    }
    const std::optional<qint64>& pictureOf(qsizetype j)
    {
        auto& cached = m_pictures[size_t(j)];
        if (!cached)
            cached = m_reading.picture ? m_reading.picture(m_files.at(j)) : std::optional<qint64>();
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
        if (const auto& picture = m_pictures[size_t(j)])
            known.picture = *picture;
        return known;
    }
    // Whether the file, read as far as it takes, is plainly another picture
    // than the row's.
    bool isOtherPicture(qsizetype i, qsizetype j)
    {
        const QString& time = captureOf(j).first;
        if (recorded(i).captureTime.isEmpty() || time.isEmpty()
            || QVPhotoIdentity::sameMoment(recorded(i).captureTime, time))
            return false;
        if (recorded(i).fileSize == found(j).fileSize)
            fingerprintOf(j);
        // Its picture as it was is its image data as it was, however the
        // metadata around it changed (its tags written and its date shifted).
        if (recorded(i).picture && pictureOf(j) && *pictureOf(j) == *recorded(i).picture)
            return false;
        return QVPhotoIdentity::isOtherPicture(recorded(i), foundWithReadings(j));
    }

    // The pairs of unsettled rows and files of one device and inode (on a
    // volume whose inodes last) that `holds` says are the row's file.
    template <typename Holds>
    Pairs byInode(const Holds& holds) const
    {
        QMultiHash<InodeKey, qsizetype> files;
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).identity && found(j).inodesLast)
                files.insert({found(j).identity->first, found(j).identity->second}, j);
        Pairs candidates;
        if (files.isEmpty())
            return candidates;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i) || !recorded(i).identity)
                continue;
            const InodeKey key{recorded(i).identity->first, recorded(i).identity->second};
            for (auto it = files.constFind(key); it != files.cend() && it.key() == key; ++it)
                if (holds(i, *it))
                    candidates.append({i, *it});
        }
        return candidates;
    }

    // Whether the file is the row's very file, unchanged: its inode with its
    // size and time where inodes last; else (a made-up inode tells nothing)
    // its size and time with the content it recorded (`unlessUnrecorded`:
    // or with none, where it recorded none).
    bool isVeryFile(qsizetype i, qsizetype j, bool unlessUnrecorded = true)
    {
        if (found(j).inodesLast)
            return QVPhotoIdentity::sameFile(recorded(i), found(j));
        return QVPhotoIdentity::sameSizeAndTime(recorded(i), found(j))
            && ((unlessUnrecorded && !recorded(i).fingerprint && !recorded(i).digest) || holdsContent(i, j));
    }

    // Whether the row's very file is among the unsettled files.
    bool ownFileFree(qsizetype i)
    {
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && isVeryFile(i, j))
                return true;
        return false;
    }

    // How many unsettled rows recorded the picture.
    qsizetype rowsShowing(qint64 picture) const
    {
        qsizetype count = 0;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            count += rowFree(i) && recorded(i).picture == picture ? 1 : 0;
        return count;
    }

    // 0. A photo saved anew by a program that kept the old file beside it
    // under a backup's name: the photo is the file at the name the backup
    // is of, where that shows the photo's picture; the backup is a file of
    // its own. (Before the file itself: the backup is the row's file.)
    Pairs keptAsBackup()
    {
        Pairs candidates;
        for (qsizetype k = 0; k < m_files.size(); ++k) {
            if (!fileFree(k))
                continue;
            const QString& folder = m_files.at(k).folder;
            const QString base = QVPhotoSettlement::backedUpName(found(k).fileName);
            const auto atBase = base.isEmpty() ? m_fileAt.cend() : m_fileAt.constFind({folder, base});
            if (atBase == m_fileAt.cend() || !fileFree(*atBase))
                continue;
            const qsizetype j = *atBase;
            // Nothing was saved anew where the file at the base name is its
            // row's file as it was (the backup catalogued as a photo of its
            // own before).
            const QList<qsizetype> atBaseRows = m_rowsAt.values({folder, base});
            if (std::any_of(atBaseRows.cbegin(), atBaseRows.cend(),
                            [&](qsizetype i) { return rowFree(i) && isVeryFile(i, j, false); }))
                continue;
            // The backup is the photo's own file: on a volume of made-up
            // inodes, of its size and time and of the content it recorded
            // (`Backup::Timeless`: of its size and content, a FAT rename
            // having touched its time; `Backup::ChangedSince`: its file
            // changed since that shows the picture it recorded and no other
            // row's, its very file gone). The file at its base name shows
            // the same picture.
            enum class Backup { VeryFile, Timeless, ChangedSince };
            const auto add = [&](const QList<qsizetype>& rows, Backup how) {
                bool photoRow = false;
                for (const qsizetype i : rows) {
                    if (!rowFree(i) || candidates.contains({i, j}))
                        continue;
                    const bool veryFile = isVeryFile(i, k);
                    const bool backupIsOwn = how == Backup::VeryFile ? veryFile
                        : how == Backup::Timeless
                        ? !found(k).inodesLast && recorded(i).fileSize == found(k).fileSize && holdsContent(i, k)
                            && !ownFileFree(i)
                        : !veryFile && recorded(i).picture && pictureOf(k) == recorded(i).picture
                            && rowsShowing(*recorded(i).picture) == 1 && !ownFileFree(i);
                    if (!backupIsOwn)
                        continue;
                    const std::optional<qint64> own = recorded(i).picture ? recorded(i).picture : pictureOf(k);
                    const std::optional<qint64>& picture = pictureOf(j);
                    if (picture && own && *picture == *own) {
                        candidates.append({i, j});
                        photoRow = photoRow || !m_rows.at(i).waiting;
                    }
                }
                return photoRow;
            };
            // The photo's row, at the name the backup is of or already at
            // the backup's; where no photo row is, renamed or moved before
            // the program saved it anew, the row whose very file the backup
            // is: by its inode on a volume whose inodes last, else by its
            // size and time with its content or its own picture, else by
            // its size and content alone; where none is either, the row at
            // either name whose picture the backup shows (its file changed
            // once more before it was saved anew).
            QList<qsizetype> rows = atBaseRows;
            rows.append(m_rowsAt.values({folder, found(k).fileName}));
            if (add(rows, Backup::VeryFile))
                continue;
            QList<qsizetype> elsewhere;
            if (found(k).inodesLast) {
                if (found(k).identity)
                    elsewhere = m_rowsOfInode.values({found(k).identity->first, found(k).identity->second});
            } else {
                for (qsizetype i = 0; i < m_rows.size(); ++i)
                    if (rowFree(i) && QVPhotoIdentity::sameSizeAndTime(recorded(i), found(k))
                        && (recorded(i).picture || holdsContent(i, k)))
                        elsewhere.append(i);
            }
            elsewhere.removeIf([&](qsizetype i) { return rows.contains(i); });
            if (add(elsewhere, Backup::VeryFile))
                continue;
            if (!found(k).inodesLast && elsewhere.isEmpty()) {
                QList<qsizetype> ofContent;
                for (qsizetype i = 0; i < m_rows.size(); ++i)
                    if (rowFree(i) && recorded(i).fileSize == found(k).fileSize && holdsContent(i, k))
                        ofContent.append(i);
                if (add(ofContent, Backup::Timeless))
                    continue;
            }
            add(rows, Backup::ChangedSince);
        }
        return singled(candidates);
    }

    // 1. The file itself: its device, inode, birth time, size and time.
    Pairs sameFile()
    {
        const Pairs candidates =
            byInode([this](qsizetype i, qsizetype j) { return QVPhotoIdentity::sameFile(recorded(i), found(j)); });
        // Hard links: of the rows and files of one inode, those of one
        // name pair.
        Pairs placed;
        for (const auto& [i, j] : candidates)
            if (recorded(i).fileName == found(j).fileName)
                placed.append({i, j});
        Pairs pairs = singled(candidates);
        QSet<qsizetype> paired;
        for (const auto& [i, j] : std::as_const(pairs))
            paired.insert(j);
        for (const auto& [i, j] : singled(placed))
            if (!paired.contains(j))
                pairs.append({i, j});
        return pairs;
    }

    // 2. Its inode with another size or time: edited in place. A file born
    // anew that took the freed inode is not the photo's: where a birth time
    // is not known on both sides, the inode counts only at the photo's own
    // place or where nothing stands there now, and only after the content,
    // the name and the picture were looked for (`editedAsFarAsKnown`): a
    // file that took the freed inode shows another photo's.
    Pairs editedInPlace() { return editedInPlaceWhere(true); }
    Pairs editedAsFarAsKnown() { return editedInPlaceWhere(false); }
    Pairs editedInPlaceWhere(bool birthTimesKnown)
    {
        const Pairs candidates = byInode([this, birthTimesKnown](qsizetype i, qsizetype j) {
            if (!QVPhotoIdentity::sameInode(recorded(i), found(j)))
                return false;
            if (QVPhotoIdentity::bothKnowBirthTime(recorded(i), found(j)))
                return birthTimesKnown;
            return !birthTimesKnown && (ownPlace(i, j) || placeEmpty(i));
        });
        Pairs pairs;
        for (const auto& [i, j] : singled(candidates))
            if (!isOtherPicture(i, j))
                pairs.append({i, j});
        return pairs;
    }

    // 3. The same content: size and fingerprint, or the stored digest.
    Pairs sameContent()
    {
        QMultiHash<qint64, qsizetype> rowsBySize;
        QMultiHash<qint64, qsizetype> filesBySize;
        QHash<qint64, int> anyRowsOfSize;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i) || !recorded(i).fileSize)
                continue;
            ++anyRowsOfSize[*recorded(i).fileSize];
            if (recorded(i).fingerprint || recorded(i).digest)
                rowsBySize.insert(*recorded(i).fileSize, i);
        }
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).fileSize)
                filesBySize.insert(*found(j).fileSize, j);
        Pairs candidates;
        for (auto it = rowsBySize.cbegin(); it != rowsBySize.cend(); ++it) {
            const qsizetype i = *it;
            const QList<qsizetype> files = filesBySize.values(it.key());
            if (files.isEmpty())
                continue;
            // The one row and the one file of a size that share their place
            // and time need no reading: no content can pair either with
            // another, and their name, size and time pair them next (no
            // other row of the size, with a fingerprint or without, stands
            // in the way).
            if (files.size() == 1 && anyRowsOfSize.value(it.key()) == 1 && ownPlace(i, files.first())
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
    Pairs nameSizeTime()
    {
        // (A photo row is told apart from the other photo rows; a waiting
        // mark from every row.)
        QHash<SizeTime, int> photoRowsOf;
        QHash<SizeTime, int> rowsOf;
        QHash<SizeTime, int> filesOf;
        QMultiHash<QString, qsizetype> filesByName;
        const auto keyOf = [](const Known& known) {
            return SizeTime{known.fileSize.value_or(-1), known.modificationDate.value_or(-1)};
        };
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i) && recorded(i).fileSize && recorded(i).modificationDate) {
                ++rowsOf[keyOf(recorded(i))];
                if (!m_rows.at(i).waiting)
                    ++photoRowsOf[keyOf(recorded(i))];
            }
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j) && found(j).fileSize && found(j).modificationDate) {
                ++filesOf[keyOf(found(j))];
                filesByName.insert(found(j).fileName, j);
            }
        Pairs candidates;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i) || recorded(i).fileName.isEmpty())
                continue;
            for (auto it = filesByName.constFind(recorded(i).fileName);
                 it != filesByName.cend() && it.key() == recorded(i).fileName; ++it) {
                const SizeTime key = keyOf(found(*it));
                if (!QVPhotoIdentity::sameSizeAndTime(recorded(i), found(*it))
                    || (m_rows.at(i).waiting ? rowsOf : photoRowsOf).value(key) != 1 || filesOf.value(key) != 1)
                    continue;
                // A copy in another folder is held against the photo's
                // stored digest.
                if (m_rows.at(i).folder != m_files.at(*it).folder && recorded(i).digest
                    && digestOf(*it) != recorded(i).digest)
                    continue;
                candidates.append({i, *it});
            }
        }
        return singled(candidates);
    }

    // 5. The same picture: the image data as it was, whatever a tool did
    // to the metadata around it (its capture time shifted included). Where
    // one picture is several photos', the pairs that agree in their capture
    // times, then those of one place.
    Pairs samePicture()
    {
        QMultiHash<qint64, qsizetype> rowsByPicture;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i) && recorded(i).picture)
                rowsByPicture.insert(*recorded(i).picture, i);
        if (rowsByPicture.isEmpty())
            return {};
        Pairs candidates;
        for (qsizetype j = 0; j < m_files.size(); ++j) {
            if (!fileFree(j))
                continue;
            const std::optional<qint64>& picture = pictureOf(j);
            if (!picture)
                continue;
            if (!rowsByPicture.contains(*picture))
                continue;
            // (Not to a row elsewhere whose capture time is another, where
            // a row at the file's own name recorded no picture and the
            // file's capture time is its: the file is that row's, its
            // picture the same. The time is read only where such a row is.)
            const QList<qsizetype> atItsName = m_rowsAt.values({m_files.at(j).folder, found(j).fileName});
            const auto untold = [&](qsizetype r) { return rowFree(r) && !m_rows.at(r).waiting && !recorded(r).picture; };
            const QString time = std::any_of(atItsName.cbegin(), atItsName.cend(), untold) ? captureOf(j).first : QString();
            const auto agrees = [&](qsizetype r) {
                return !time.isEmpty() && !recorded(r).captureTime.isEmpty()
                    && QVPhotoIdentity::sameMoment(recorded(r).captureTime, time);
            };
            const bool ownRowUntold = std::any_of(atItsName.cbegin(), atItsName.cend(),
                                                  [&](qsizetype r) { return untold(r) && agrees(r); });
            for (auto it = rowsByPicture.constFind(*picture); it != rowsByPicture.cend() && it.key() == *picture; ++it)
                if (!ownRowUntold || ownPlace(*it, j) || agrees(*it))
                    candidates.append({*it, j});
        }
        Pairs pairs = singled(candidates);
        if (pairs.size() == candidates.size())
            return pairs;
        QSet<qsizetype> rows;
        QSet<qsizetype> files;
        for (const auto& [row, file] : std::as_const(pairs)) {
            rows.insert(row);
            files.insert(file);
        }
        Pairs agreeing;
        for (const auto& [row, file] : std::as_const(candidates)) {
            const QString& recordedTime = recorded(row).captureTime;
            const QString& time = captureOf(file).first;
            if (!rows.contains(row) && !files.contains(file)
                && (recordedTime.isEmpty() || time.isEmpty() || QVPhotoIdentity::sameMoment(recordedTime, time)))
                agreeing.append({row, file});
        }
        const Pairs agreed = singledOrAtOwnPlace(agreeing);
        pairs.append(agreed);
        if (!agreed.isEmpty())
            return pairs;
        // Where no capture time agrees (every photo of the picture shifted
        // in one run), the file at the photo's own name.
        pairs.append(atOwnPlace(candidates, rows, files));
        return pairs;
    }

    // Whether an unsettled row may have been saved anew in the file's
    // folder: its own, or one its folder's other photos came to.
    bool mayBeSavedIn(qsizetype i, const QString& folder) const
    {
        const QString& from = m_rows.at(i).folder;
        return from == folder || m_carried.value(from).contains(folder);
    }

    // 6. The photo saved anew: the file of its capture time, that time
    // singling out one unsettled row of its folder and one unclaimed file
    // of the folder (at the photo's own name, or of its pixel size); or,
    // where neither side has a capture time and their pictures are not
    // known to differ, the file at its own name.
    Pairs savedAnew()
    {
        QHash<QString, QList<qsizetype>> filesByFolder;
        for (qsizetype j = 0; j < m_files.size(); ++j)
            if (fileFree(j))
                filesByFolder[m_files.at(j).folder].append(j);
        if (filesByFolder.isEmpty())
            return {};
        QList<qsizetype> rows;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (rowFree(i))
                rows.append(i);
        if (rows.isEmpty())
            return {};
        const QHash<qsizetype, bool> sharedRow = sharedAmongFreeRows();
        // Per folder, its free files by the second of a capture time that
        // no other of them has.
        struct FolderFiles {
            QHash<QString, QList<qsizetype>> bySecond;
        };
        QHash<QString, FolderFiles> folders;
        for (auto it = filesByFolder.cbegin(); it != filesByFolder.cend(); ++it) {
            QStringList times;
            for (const qsizetype j : it.value())
                times.append(captureOf(j).first);
            const QList<int> counts = sameMoments(times);
            FolderFiles& folder = folders[it.key()];
            for (qsizetype k = 0; k < it.value().size(); ++k)
                if (counts.at(k) == 1)
                    folder.bySecond[QVPhotoIdentity::secondOf(times.at(k))].append(it.value().at(k));
        }
        Pairs candidates;
        for (const qsizetype i : std::as_const(rows)) {
            const Known& row = recorded(i);
            if (row.captureTime.isEmpty()) {
                for (const qsizetype own : filesAtOwnName(i)) {
                    // Another picture put under its name is no save of it.
                    if (!captureOf(own).first.isEmpty()
                        || (row.picture && pictureOf(own) && *pictureOf(own) != *row.picture))
                        continue;
                    candidates.append({i, own});
                }
                continue;
            }
            if (sharedRow.value(i))
                continue;
            const QString second = QVPhotoIdentity::secondOf(row.captureTime);
            for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
                if (!mayBeSavedIn(i, folder.key()))
                    continue;
                for (const qsizetype j : folder->bySecond.value(second)) {
                    const auto& [time, pixels] = captureOf(j);
                    const bool ownName = found(j).fileName == row.fileName;
                    const bool samePixels = row.pixelSize.isEmpty() || pixels.isEmpty() || row.pixelSize == pixels;
                    if (QVPhotoIdentity::sameMoment(row.captureTime, time) && (ownName || samePixels))
                        candidates.append({i, j});
                }
            }
        }
        return singled(candidates);
    }

    // 7. The photo shifted in time: the file at its own name of its file
    // size and pixel size and its image data where it was (the middle of its
    // fingerprint, known on both sides: a size and pixel size alone tell
    // nothing), only its capture time other.
    Pairs shiftedInTime()
    {
        Pairs candidates;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (!rowFree(i))
                continue;
            const Known& row = recorded(i);
            if (row.captureTime.isEmpty() || !row.fileSize || row.pixelSize.isEmpty() || !row.middleFingerprint)
                continue;
            for (const qsizetype own : filesAtOwnName(i)) {
                if (row.fileSize != found(own).fileSize)
                    continue;
                const auto& [time, pixels] = captureOf(own);
                if (time.isEmpty() || QVPhotoIdentity::sameMoment(row.captureTime, time) || pixels != row.pixelSize)
                    continue;
                const std::optional<QVFileIdentity::Fingerprint>& fingerprint = fingerprintOf(own);
                if (fingerprint && fingerprint->middle && *row.middleFingerprint == *fingerprint->middle)
                    candidates.append({i, own});
            }
        }
        return singled(candidates);
    }

    QList<QVPhotoSettlement::Row> m_rows;
    QList<QVPhotoSettlement::File> m_files;
    const QVPhotoSettlement::Reading& m_reading;
    QHash<Place, qsizetype> m_fileAt;
    QMultiHash<Place, qsizetype> m_rowsAt;
    QMultiHash<InodeKey, qsizetype> m_rowsOfInode;
    std::vector<qsizetype> m_fileOfRow;
    std::vector<qsizetype> m_rowOfFile;
    std::vector<Evidence> m_evidence;
    std::vector<std::optional<std::optional<QVFileIdentity::Fingerprint>>> m_fingerprints;
    std::vector<std::optional<std::pair<QString, QSize>>> m_captures;
    std::vector<std::optional<Digest>> m_digests;
    std::vector<std::optional<std::optional<qint64>>> m_pictures;
    // The folders whose rows came to other folders by what their files
    // hold: from, to.
    QHash<QString, QSet<QString>> m_carried;
};

} // namespace

QVPhotoSettlement::Answer QVPhotoSettlement::settle(const QList<Row>& rows, const QList<File>& files,
                                                    const Reading& reading)
{
    return Settling(rows, files, reading).run();
}

bool QVPhotoSettlement::isPlain(const Known& recorded, const Known& found, bool sizeAndTimeUnique)
{
    if (found.inodesLast)
        return QVPhotoIdentity::sameFile(recorded, found);
    return sizeAndTimeUnique && QVPhotoIdentity::sameSizeAndTime(recorded, found);
}

QString QVPhotoSettlement::backedUpName(const QString& name)
{
    for (const QLatin1String suffix : {QLatin1String("_original"), QLatin1String(".bak"), QLatin1String(".orig"),
                                       QLatin1String("~")})
        if (name.size() > suffix.size() && name.endsWith(suffix))
            return name.left(name.size() - suffix.size());
    return QString();
}
