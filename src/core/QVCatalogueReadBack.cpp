#include "core/QVCatalogueReadBack.h"

#include "core/QVAliasMerge.h"
#include "core/QVCatalogueOldRows.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVLeftMarks.h"
#include "platform/Null.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <csignal>

namespace {

using Result = QVCatalogueReadBack::Result;
using Run = QVCatalogueReadBack::Run;

// A step of the giving ends once it has written this long, or this many
// entries: the window's writes, which wait at most a few seconds, go
// between two steps.
constexpr qint64 kStepMs = 100;
constexpr int kStepEntries = 4096;
// Entries between two looks at the clock and at the ask to stop.
constexpr int kLookEvery = 64;

// A photo's marks as an entry under the old catalogue's ids (its root and
// keywords), and whether some of them were lost.
struct Marks {
    QVLeftMarks::Entry entry;
    bool partly = false;
};

Marks marksOf(const QVCatalogueOldRows& old, qint64 id, const QVCatalogueOldRows::Photo& photo, double now)
{
    Marks marks;
    QVLeftMarks::Entry& entry = marks.entry;
    // The row's id is the old catalogue's: the new one gives ids anew.
    if (const auto folder = old.folders.constFind(photo.folderId); folder != old.folders.cend()) {
        entry.aliasId = folder->first;
        entry.relativePath = folder->second;
    }
    entry.fileName = photo.fileName;
    entry.fileSize = photo.size;
    entry.modificationDate = photo.modificationDate;
    if (const auto identity = old.identities.constFind(id); identity != old.identities.cend()) {
        entry.identity = identity->deviceInode;
        entry.fingerprint = identity->fingerprint;
        entry.middleFingerprint = identity->middleFingerprint;
    }
    entry.digest = photo.digest;
    entry.leftDate = now;
    // Older copies of the row differ, and the live one was lost: which of
    // them holds the last marks is not known, and none are given (nor the
    // turn: the file keeps its own).
    if (old.versionsDiffer(id)) {
        entry.orientation = 0;
        marks.partly = true;
        return marks;
    }
    entry.flag = photo.flag;
    // A turn is the user's only against the file's orientation: where that
    // was lost, the file keeps the turn its own orientation gives.
    entry.orientation = old.orientationOf(id);
    entry.rotateAngle = entry.orientation == 0 ? 0 : photo.angle;
    entry.stars = quint64(photo.stars);
    // The keywords whose rows were read.
    QStringList known;
    for (const QString& text : photo.tag.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 oldId = text.trimmed().toLongLong(&ok);
        if (ok && !old.tags.value(oldId).isEmpty())
            known << QString::number(oldId);
    }
    entry.tag = known.join(QLatin1Char(','));
    marks.partly = entry.orientation == 0 || old.lostKeywordOf(photo.tag);
    return marks;
}

// What the read tells, before anything is given; `cancelled` is asked
// every few thousand photos (what it answers is then not whole).
Result countsOf(const QVCatalogueOldRows& old, double now, const std::function<bool()>& cancelled)
{
    Result result;
    result.photosFound = old.photosFound();
    result.photosRead = qint64(old.photos.size());
    qint64 counted = 0;
    for (const auto& [id, photo] : old.photos) {
        if (++counted % 4096 == 0 && cancelled && cancelled())
            break;
        const Marks marks = marksOf(old, id, photo, now);
        result.photosWithMarks += QVLeftMarks::hasMarks(marks.entry, true) ? 1 : 0;
        result.photosPartly += marks.partly ? 1 : 0;
    }
    result.photosLost = old.photosLost();
    result.waitingRead = qint64(old.waiting.size());
    result.waitingLost = old.waitingLost();
    result.treesPassedOver = old.treesPassedOver();
    result.olderCopiesDiffer = old.olderCopiesDiffer();
    return result;
}

// The giving, in steps, from where the row naming the copy says the last
// one stopped.
class Giving {
public:
    Giving(QVDatabase& db, const QVCatalogueOldRows& old, const Run& run, Result& result)
        : m_db(db)
        , m_old(old)
        , m_run(run)
        , m_result(result)
    {
    }

    void give()
    {
        QVDatabaseResultSet rows = m_db.executeQuery(
            QStringLiteral("select PhotoGiven,WaitingGiven from ReadBack where KeptName = ?"), {m_run.keptName});
        if (rows.next()) {
            if (!platform::isAbsent(rows.value(0)))
                m_photoGiven = rows.value(0).toLongLong();
            if (!platform::isAbsent(rows.value(1)))
                m_waitingGiven = rows.value(1).toLongLong();
        }
        rows.close();
        // The roots first, with the row that names the copy: from then on
        // what is given is recorded as it goes.
        const bool rooted = step([this] {
            return giveRoots()
                && m_db.executeUpdate(QStringLiteral("insert or ignore into ReadBack (KeptName,Whole) values (?,0)"),
                                      {m_run.keptName});
        });
        m_result.roots = m_rootIds.size();
        const bool given = rooted && givePhotos() && giveWaiting() && step([this] {
            // What the alert tells, kept with the last step until it is shown.
            m_result.given = true;
            m_result.allRoots = allRootsRead();
            const bool written = m_db.executeUpdate(
                QStringLiteral("update ReadBack set Whole = 1, Counts = ? where KeptName = ?"),
                {m_result.toText(), m_run.keptName});
            QVCatalogueReadBack::endHereForTest("giving");
            return written;
        });
        m_result.given = given;
        m_result.allRoots = given && allRootsRead();
    }

private:
    bool cancelled() const { return m_run.cancelled && m_run.cancelled(); }
    bool allRootsRead() const
    {
        qint64 withData = 0;
        for (const auto& [id, root] : m_old.roots)
            withData += root.data.isEmpty() ? 0 : 1;
        return m_old.rootsComplete() && m_rootIds.size() == withData;
    }
    // One transaction: begun, written by `write` (NO rolls it back), and
    // committed; another connection waiting for the file goes first
    // after it.
    bool step(const std::function<bool()>& write)
    {
        if (cancelled() || !m_db.beginTransaction())
            return false;
        QElapsedTimer held;
        held.start();
        if (!write() || cancelled() || !m_db.commit()) {
            m_db.rollback();
            return false;
        }
        ++m_result.steps;
        m_result.longestStepMs = std::max(m_result.longestStepMs, held.elapsed());
        m_db.yieldToWaitingWriters();
        return true;
    }
    // Whether the step that began at `began` has written long enough, or
    // is asked to stop; looked at every few entries.
    bool stepIsOver(int written, const QElapsedTimer& began) const
    {
        return written > kStepEntries || (written % kLookEvery == 0 && (began.elapsed() >= kStepMs || cancelled()));
    }

    // Each old root as the new catalogue's root of its folder: one it had,
    // or one added. (Idempotent: a step done again finds the rows the last
    // one added.)
    bool giveRoots()
    {
        for (const auto& [id, root] : m_old.roots) {
            if (root.data.isEmpty())
                continue;
            const auto given = QVAliasMerge::insertOrFind(m_db, root);
            if (!given)
                return false;
            m_rootIds.insert(id, given->aliasId);
        }
        return true;
    }

    // Every photo's marks, in the order of the old ids, those an earlier
    // start gave passed over. Nothing limits their count: the limit of the
    // entries photos leave is not theirs.
    bool givePhotos()
    {
        const qint64 total = qint64(m_old.photos.size());
        const bool given = giveInSteps(
            m_old.photos, m_photoGiven, QStringLiteral("PhotoGiven"),
            [&](const auto& photo) -> std::optional<QVLeftMarks::Entry> {
                QVLeftMarks::Entry entry = marksOf(m_old, photo.first, photo.second, m_run.now).entry;
                return QVLeftMarks::hasMarks(entry, true) ? std::optional(entry) : std::nullopt;
            },
            [&](qint64 done) {
                if (m_run.progress)
                    m_run.progress(done, total);
                QVCatalogueReadBack::endHereForTest("storing");
            });
        if (given && m_run.progress)
            m_run.progress(total, total);
        return given;
    }

    // The marks that waited in the old catalogue wait in the new one, in
    // the order of their old ids.
    bool giveWaiting()
    {
        return giveInSteps(
            m_old.waiting, m_waitingGiven, QStringLiteral("WaitingGiven"),
            [](const auto& waiting) { return std::optional(waiting.second); }, [](qint64) {});
    }

    // The entries `entryOf` makes of `rows` (by their old ids; none: the
    // row gives none), past `givenUpTo`, stored under the new catalogue's
    // ids in steps, each recording in `column` how far it went; `stepped`
    // is told after each step how many rows are behind.
    template <typename Rows, typename EntryOf, typename Stepped>
    bool giveInSteps(const Rows& rows, const std::optional<qint64>& givenUpTo, const QString& column,
                     const EntryOf& entryOf, const Stepped& stepped)
    {
        auto next = givenUpTo ? rows.upper_bound(*givenUpTo) : rows.begin();
        qint64 done = qint64(std::distance(rows.begin(), next));
        while (next != rows.end()) {
            const bool written = step([&] {
                QElapsedTimer began;
                began.start();
                int count = 0;
                for (; next != rows.end(); ++next, ++done) {
                    if (++count > 1 && stepIsOver(count, began))
                        break;
                    std::optional<QVLeftMarks::Entry> entry = entryOf(*next);
                    if (!entry)
                        continue;
                    entry->aliasId = m_rootIds.value(entry->aliasId);
                    entry->tag = tagsOf(entry->tag);
                    if (!QVLeftMarks::store(m_db, *entry))
                        return false;
                }
                const qint64 last = next == rows.end() ? rows.rbegin()->first : std::prev(next)->first;
                return m_db.executeUpdate(QStringLiteral("update ReadBack set %1 = ? where KeptName = ?").arg(column),
                                          {last, m_run.keptName});
            });
            if (!written)
                return false;
            stepped(done);
        }
        return true;
    }

    // Old keyword ids as the new catalogue's, each keyword found there or
    // added; a keyword whose row was not read is left out.
    QString tagsOf(const QString& oldIds)
    {
        QStringList ids;
        for (const QString& text : oldIds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 oldId = text.trimmed().toLongLong(&ok);
            const auto tag = ok ? m_old.tags.constFind(oldId) : m_old.tags.cend();
            if (tag == m_old.tags.cend() || tag->isEmpty())
                continue;
            qint64 newId = m_tagIds.value(*tag);
            if (newId == 0) {
                newId = m_db.findTagIdByTag(*tag);
                if (newId == 0)
                    newId = m_db.insertTag(*tag);
                m_tagIds.insert(*tag, newId);
            }
            if (newId > 0 && !ids.contains(QString::number(newId)))
                ids << QString::number(newId);
        }
        return ids.join(QLatin1Char(','));
    }

    QVDatabase& m_db;
    const QVCatalogueOldRows& m_old;
    const Run& m_run;
    Result& m_result;
    QHash<qint64, qint64> m_rootIds;
    QHash<QString, qint64> m_tagIds;
    std::optional<qint64> m_photoGiven;
    std::optional<qint64> m_waitingGiven;
};

QString countText(const std::optional<qint64>& count) { return count ? QString::number(*count) : QString(); }

} // namespace

QString QVCatalogueReadBack::Result::toText() const
{
    return QStringLiteral("roots=%1;allRoots=%2;photosFound=%3;photosRead=%4;photosWithMarks=%5;photosLost=%6;"
                          "photosPartly=%7;waitingRead=%8;waitingLost=%9;olderCopiesDiffer=%10")
        .arg(roots)
        .arg(allRoots ? 1 : 0)
        .arg(photosFound ? 1 : 0)
        .arg(photosRead)
        .arg(photosWithMarks)
        .arg(countText(photosLost))
        .arg(photosPartly)
        .arg(waitingRead)
        .arg(countText(waitingLost))
        .arg(olderCopiesDiffer ? 1 : 0);
}

std::optional<QVCatalogueReadBack::Result> QVCatalogueReadBack::Result::fromText(const QString& text)
{
    QHash<QString, QString> values;
    for (const QString& pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        values.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    if (!values.contains(QStringLiteral("photosRead")))
        return std::nullopt;
    const auto number = [&](const char* key) { return values.value(QString::fromLatin1(key)).toLongLong(); };
    const auto count = [&](const char* key) {
        const QString value = values.value(QString::fromLatin1(key));
        return value.isEmpty() ? std::nullopt : std::optional<qint64>(value.toLongLong());
    };
    Result result;
    result.roots = number("roots");
    result.allRoots = number("allRoots") != 0;
    result.photosFound = number("photosFound") != 0;
    result.photosRead = number("photosRead");
    result.photosWithMarks = number("photosWithMarks");
    result.photosLost = count("photosLost");
    result.photosPartly = number("photosPartly");
    result.waitingRead = number("waitingRead");
    result.waitingLost = count("waitingLost");
    result.olderCopiesDiffer = number("olderCopiesDiffer") != 0;
    result.given = true;
    return result;
}

QVCatalogueReadBack::Result QVCatalogueReadBack::giveBack(const QString& path, QVDatabase& db, const Run& run)
{
    // What was read of a read cut short is not given: it stays owed.
    const auto cutShort = [&run] { return run.cancelled && run.cancelled(); };
    endHereForTest("reading");
    const QVCatalogueOldRows old = QVCatalogueOldRows::read(path, run.cancelled);
    if (cutShort())
        return {};
    Result result = countsOf(old, run.now, run.cancelled);
    if (cutShort())
        return {};
    Giving(db, old, run, result).give();
    return result;
}

QVCatalogueReadBack::Result QVCatalogueReadBack::giveBack(const QString& path, QVDatabase& db, double now)
{
    Run run;
    run.keptName = QFileInfo(path).fileName();
    run.now = now;
    return giveBack(path, db, run);
}

QVCatalogueReadBack::Given QVCatalogueReadBack::wasGiven(QVDatabase& db, const QString& keptName,
                                                         std::optional<Result>* result)
{
    QVDatabaseResultSet rows =
        db.executeQuery(QStringLiteral("select Whole,Counts from ReadBack where KeptName = ?"), {keptName});
    Given given = Given::Not;
    if (rows.next()) {
        // Rows of older files were given whole, in one transaction.
        given = !platform::isAbsent(rows.value(0)) && rows.value(0).toLongLong() == 0 ? Given::InPart : Given::Whole;
        if (result && given == Given::Whole)
            *result = platform::isAbsent(rows.value(1)) ? std::nullopt : Result::fromText(rows.value(1).toString());
    }
    rows.close();
    return given;
}

void QVCatalogueReadBack::endHereForTest(const char* step)
{
    static const QByteArray killAt = qgetenv("LARKSPIN_TEST_KILL_AT");
    static const QByteArray terminateAt = qgetenv("LARKSPIN_TEST_TERMINATE_AT");
    if (!killAt.isEmpty() && killAt == step)
        ::raise(SIGKILL);
    if (!terminateAt.isEmpty() && terminateAt == step)
        ::raise(SIGTERM);
}
