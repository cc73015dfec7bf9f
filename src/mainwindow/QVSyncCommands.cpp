/*
 * Carries star ratings and tags between the catalogue, the metadata inside photo files and the
 * file manager's tags. A command gets the selected photos as chains whose last items hold the
 * photo lists, walks and thins these lists with keepPhotos, and leaves the metadata and catalogue
 * writes to m_edit, which also knows about failures and a Cancel. Writes into files are first
 * batched by WriteGroups; filesWrittenFollowUp then reports failures, regroups and refreshes.
 * Steps that can run after a command has returned capture copies of their data, while those that
 * end within it refer to its locals.
 */
#include "mainwindow/QVSyncCommands.h"

#include "controls/QVSheet.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilitiesMetadata.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVProgressSheetSession.h"
#include "platform/FileTags.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanSteps.h"

#include <QHash>
#include <QDialog>
#include <QMainWindow>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

const QString kProgressLabelKey = QStringLiteral("ItemCountInfoWithSync");
const QString kRating = QStringLiteral("Rating");
const QString kKeywords = QStringLiteral("Keywords");

QVariantList toVariantList(const QStringList& texts)
{
    QVariantList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// The bridge's writes of one run: photos whose property dictionaries are
// equal (told apart by a key) share one group, written three files a run.
class WriteGroups {
public:
    // Only the first photo's properties are kept for a key, so the key must cover every value in
    // them. Two photos with the key {"4"} end up as one group with two paths.
    void add(const QString& path, const QStringList& key, const QVariantMap& properties)
    {
        auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            // The index is taken before the group is appended, when the size is still the position
            // the new group will get.
            found = m_index.insert(key, int(m_groups.size()));
            m_groups.append({properties, {}});
        }
        m_groups[*found].paths.append(path);
    }

    // The groups' writes of those of their paths that are in `paths`.
    void write(QVExifToolManager& manager, const QStringList& paths, const QVExifToolManager::WriteJobPtr& job,
               const QVExifToolManager::ResultBlock& resultBlock) const
    {
        // The caller may ask for only some of the paths that were added; a group with none of them
        // is skipped without a call to the manager.
        const QSet<QString> wanted(paths.cbegin(), paths.cend());
        for (const Group& group : m_groups) {
            QStringList groupPaths;
            for (const QString& path : group.paths)
                if (wanted.contains(path))
                    groupPaths.append(path);
            if (!groupPaths.isEmpty())
                manager.writeProperty(group.properties, groupPaths, QVSyncCommands::exifToolUnitSize, resultBlock,
                                      job);
        }
    }

    // The run's write of the groups (a copy of them: the run may outlive
    // the command), under the sync count line.
    QVMetadataEditCommands::ValueWrite valueWrite() const
    {
        QVMetadataEditCommands::ValueWrite write;
        write.bridgeWrite = [groups = *this](QVExifToolManager& bridge, const QStringList& paths,
                                             const QVExifToolManager::WriteJobPtr& job,
                                             QVExifToolManager::ResultBlock resultBlock) {
            groups.write(bridge, paths, job, resultBlock);
        };
        write.progressLabelKey = kProgressLabelKey;
        return write;
    }

private:
    struct Group {
        QVariantMap properties;
        QStringList paths;
    };
    QList<Group> m_groups;
    QHash<QStringList, int> m_index;
};

// Keeps the order and any repeats of the names, and drops those that leave no keyword.
QStringList keywordsOfNames(const QStringList& names)
{
    QStringList keywords;
    for (const QString& name : names) {
        const QString keyword = QVStringExt::keywordString(name);
        if (!keyword.isEmpty())
            keywords.append(keyword);
    }
    return keywords;
}

} // namespace

QVSyncCommands::QVSyncCommands(QVAppDelegate& delegate, QVMainWindowController& controller)
    : m_delegate(delegate), m_controller(controller), m_edit(delegate, controller)
{
}

QVDatabase* QVSyncCommands::mainFileDb() const { return m_delegate.mainFileDb().get(); }

QWidget* QVSyncCommands::window() const { return m_controller.window(); }

// The catalogue gives a file's tags as ids joined by commas. Parts that are not numbers and ids
// without a name are passed over: from "3,x,7" only 3 and 7 are looked up.
QStringList QVSyncCommands::tagNamesOfFile(QVDatabase& db, qint64 fileId)
{
    QStringList names;
    const QString ids = db.tagWithFileId(fileId);
    if (ids.isEmpty())
        return names;
    for (const QString& part : ids.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (!ok)
            continue;
        const QString name = db.tagWithTagId(id);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Takes apart the comma-joined text that readFileTags uses as a key; a comma therefore always
// separates two keywords.
QStringList QVSyncCommands::keywordsOfText(const QString& text)
{
    return keywordsOfNames(text.split(QLatin1Char(',')));
}

// Visits the photos in order and removes from the lists, in place, those for which `visit` returns
// false. Callers also use it as a plain loop by returning true throughout. Chains that are empty
// or whose last item has no photo list are skipped.
void QVSyncCommands::keepPhotos(Chains& chains, const std::function<bool(const QVImageFileItem::Ptr& photo)>& visit)
{
    for (QVGroupItem::Chain& chain : chains) {
        if (chain.isEmpty() || !chain.last()->imageFiles())
            continue;
        QVGroupItem::ImageList& photos = *chain.last()->imageFiles();
        // The index moves on only when the photo stays. After a removal the next photo has slid
        // into the same place: with b refused in a, b, c, index 1 is visited twice, first for b
        // and then for c.
        for (qsizetype i = 0; i < photos.size();) {
            if (visit(photos.at(i)))
                ++i;
            else
                photos.removeAt(i);
        }
    }
}

// Counts entries in the lists, so a photo that is in two chains counts twice.
qint64 QVSyncCommands::photoCount(const Chains& chains)
{
    qint64 count = 0;
    for (const QVGroupItem::Chain& chain : chains)
        if (!chain.isEmpty() && chain.last()->imageFiles())
            count += chain.last()->imageFiles()->size();
    return count;
}

void QVSyncCommands::regroupChanged(QVMetadataEditCommands& run, const Chains& chains, QVSyncTypes types,
                                    const QList<Dependency>& dependencies, QList<int> groupTypes,
                                    QStringList criterionKeys)
{
    // The caller's fixed group types and keys are extended by those of the kinds that were synced.
    // After doSyncToIPTC with ratings alone the test gets the types 1, 2, 3, 4 and 64 and the keys
    // ModificationDate, Date Taken and StarRating.
    for (const Dependency& dependency : dependencies) {
        if (types & dependency.syncType) {
            groupTypes << dependency.groupType;
            criterionKeys << QString::fromLatin1(dependency.criterionKey);
        }
    }
    if (run.changedList().isEmpty())
        return;
    const QVMetadataEditCommands::RegroupDecision decision = run.regroupTest(groupTypes, criterionKeys);
    if (decision.regroup)
        run.requestRegroup(chains, decision.predicate);
}

QVMetadataEditCommands::FollowUp QVSyncCommands::filesWrittenFollowUp(QVSyncTypes types,
                                                                      const QList<Dependency>& dependencies)
{
    // The handler holds copies and gets its run as an argument, so it does not depend on the
    // QVSyncCommands that made it still being there.
    return [types, dependencies](QVMetadataEditCommands& run, Chains& changed) {
        // (Also for a write that ended after the command returned; none after a Cancel.)
        run.showFailureAlert("FailedSyncIPTCOne", "FailedSyncIPTCMultiple");
        if (!run.fromFileList().isEmpty())
            run.redisplayBadges(64);
        // The rewritten files' dates changed too.
        regroupChanged(run, changed, types, dependencies, {1, 2, 3, 4},
                       {QStringLiteral("ModificationDate"), QStringLiteral("Date Taken")});
        run.refreshAfterEdit(false);
    };
}

void QVSyncCommands::showFailureAlert() { m_edit.showFailureAlert("FailedSyncIPTCOne", "FailedSyncIPTCMultiple"); }

// ---- The options sheet -------------------------------------------------------------------

void QVSyncCommands::showOptionsSheet(QVAppDelegate& delegate, QVMainWindowController& controller,
                                      CommandWithTypes command)
{
    QWidget* mainWindow = controller.window();
    if (!mainWindow)
        return;
    auto* options = new QVSyncIPTCWindowController;
    // Pointers are copied into the handler so that it does not refer to this function's locals,
    // however late it runs.
    QVAppDelegate* d = &delegate;
    QVMainWindowController* c = &controller;
    QVSheet::qvBeginSheet(mainWindow, options->window(), [d, c, options, command](qint64 returnCode) {
        // The choices are read first, and the controller is released before the early return, so
        // that it goes after a Cancel as well.
        const QVSyncTypes types = options->syncTypes();
        options->deleteLater();
        if (returnCode != QVSheet::ReturnOK || types == 0)
            return;
        // The holds need a name: they have to last until the command below has returned, not just
        // to the end of this statement.
        const QVMetadataEditCommands::QueueHolds holds = QVMetadataEditCommands::holdBackgroundQueues(*d);
        QVSyncCommands run(*d, *c);
        (run.*command)(types);
    });
}

void QVSyncCommands::syncToIPTC(QVAppDelegate& delegate, QVMainWindowController& controller)
{
    showOptionsSheet(delegate, controller, &QVSyncCommands::doSyncToIPTC);
}

void QVSyncCommands::syncFromIPTC(QVAppDelegate& delegate, QVMainWindowController& controller)
{
    showOptionsSheet(delegate, controller, &QVSyncCommands::doSyncFromIPTC);
}

// ---- To the files ----------------------------------------------------------------------------

QVSyncCommands::Chains QVSyncCommands::selectedForExifTool(QVSyncTypes types, bool writing)
{
    const std::shared_ptr<QVExifToolManager> manager = m_delegate.exifToolManager();
    // An empty result also stands for a missing database. Callers therefore fetch `db` without a
    // test of their own and use it only once photoCount is above 0.
    if (!manager || !mainFileDb() || !(types & (QVSyncTypeRating | QVSyncTypeTags)))
        return {};
    // The extension list has to be loaded before the filter below asks about it; files that can be
    // read and files that can be written are told apart.
    if (writing)
        manager->loadWriteExts();
    else
        manager->loadReadExts();
    return m_edit.selectedChains([&manager, writing](const QVImageFileItem::Ptr& photo) {
        const QString extension = QVStringExt::pathExtension(photo->fileName());
        return writing ? manager->isWritableFileExt(extension) : manager->isReadableFileExt(extension);
    });
}

void QVSyncCommands::doSyncToIPTC(QVSyncTypes types)
{
    Chains chains = selectedForExifTool(types, true);
    QVDatabase* db = mainFileDb();
    if (photoCount(chains) == 0)
        return;

    // What each file gets, and what its IPTC row then holds.
    WriteGroups groups;
    QHash<qint64, qint64> ratings;
    QHash<qint64, QString> keywordTexts;
    QVImageFileItem::FolderCache folders;
    keepPhotos(chains, [&](const QVImageFileItem::Ptr& photo) {
        const qint64 id = photo->fileId();
        QVariantMap properties;
        // The first entry is kept for the rating and stays empty when ratings are not synced. A
        // rating of 4 with the tags Sea and Sun gives {"4", "Sea", "Sun"}, the tags alone {"",
        // "Sea", "Sun"}.
        QStringList key{QString()};
        if (types & QVSyncTypeRating) {
            // More than five stars are written as 5, both to the file and to its IPTC row.
            const qint64 rating = qint64(std::min<quint64>(photo->star(), 5));
            ratings.insert(id, rating);
            properties.insert(kRating, rating);
            key.first() = QString::number(rating);
        }
        if (types & QVSyncTypeTags) {
            QStringList names = tagNamesOfFile(*db, id);
            // Sorting makes photos with the same tags in a different order produce the same key,
            // so that they share one group. It also fixes the order in the file and in the IPTC
            // row.
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            properties.insert(kKeywords, toVariantList(names));
            keywordTexts.insert(id, names.join(QLatin1Char(',')));
            key += names;
        }
        // A photo without a known path joins no group but stays in the chains that are handed to
        // the write.
        const QString path = photo->filePath(db, folders);
        if (!path.isEmpty())
            groups.add(path, key, properties);
        return true;
    });

    QVMetadataEditCommands::ValueWrite write = groups.valueWrite();
    write.iptcWrite = [ratings, keywordTexts, types](QVDatabase& catalogue, qint64 fileId) {
        // The call stands before `&& stored` so that a rating that could not be stored does not
        // keep the keywords from being tried; one failure still makes the result false.
        bool stored = true;
        if (types & QVSyncTypeRating)
            stored = catalogue.updateOrInsertIPTCWithImageFileId(fileId, ratings.value(fileId)) && stored;
        if (types & QVSyncTypeTags)
            stored = catalogue.updateOrInsertIPTCWithImageFileId(fileId, keywordTexts.value(fileId)) && stored;
        return stored;
    };
    // The catalogue holds the values already.
    write.valueWrite = [](QVDatabase&, qint64) { return true; };
    const QVMetadataEditCommands::FollowUp followUp =
        filesWrittenFollowUp(types, {{QVSyncTypeRating, 64, "StarRating"}, {QVSyncTypeTags, 39, "Keywords"}});
    // On false the follow-up is not run here. It was passed along so that a write that ends later
    // can still run it.
    if (!m_edit.writeMetadataViaExifTool(chains, write, followUp))
        return;
    followUp(m_edit, chains);
}

// ---- From the files --------------------------------------------------------------------------

void QVSyncCommands::doSyncFromIPTC(QVSyncTypes types)
{
    // Works in two phases: the files are read in parallel into `results`, and only when no reader
    // is left are the values entered in the catalogue.
    Chains chains = selectedForExifTool(types, false);
    QVDatabase* db = mainFileDb();
    if (photoCount(chains) == 0)
        return;

    // The files to read; a photo whose path is unknown is not read.
    QList<QPair<qint64, QString>> files;
    QVImageFileItem::FolderCache folders;
    keepPhotos(chains, [&](const QVImageFileItem::Ptr& photo) {
        const QString path = photo->filePath(db, folders);
        if (!path.isEmpty())
            files.append({photo->fileId(), path});
        return true;
    });

    // Each read enters the IPTC columns of a file that was read, also when
    // it holds none; a file no reader opens, or that gives no properties, is
    // not read.
    const std::shared_ptr<QVImageImporterManager> importers = m_delegate.imageImporterManager();
    const std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::create(concurrentReads);
    // Guards `results`, which the reading operations fill from several threads. Once the queue has
    // been waited for, it is read without the lock.
    std::mutex resultsMutex;
    QHash<qint64, QVariantMap> results;
    std::atomic<qint64> done{0};
    QVMetadataEditCommands::ProgressWait wait;
    wait.total = files.size();
    wait.labelKey = kProgressLabelKey;
    wait.start = [&] {
        for (const auto& [fileId, path] : std::as_const(files)) {
            // The id and the path are copied because they change with each turn of the loop;
            // everything else is captured by reference and must outlive the operation.
            queue->addOperation([&, fileId, path] {
                const QVImageImporterManager::Importer importer =
                    importers ? importers->imageImporterForImageURL(path) : nullptr;
                const QVariantMap properties =
                    importer ? QVImageImporterManager::propertiesAtIndex(0, importer, false, [](double) { return false; })
                             : QVariantMap();
                if (!properties.isEmpty()) {
                    const QVariantMap columns = QVUtilitiesMetadata::databaseDictFromIPTCPropDict(
                        properties.value(QString::fromLatin1(QVExifToolManager::iptcDictionaryKey)).toMap());
                    // The lock is taken only for the insertion, so reading and converting the
                    // files can go on side by side.
                    const std::lock_guard lock(resultsMutex);
                    results.insert(fileId, columns);
                }
                // Files that gave nothing are counted too, otherwise the progress would stop short
                // of the total.
                done.fetch_add(1);
            });
        }
    };
    wait.isFinished = [&queue] { return queue->operationCount() == 0; };
    wait.done = [&done] { return done.load(); };
    // A Cancel drops the reads that have not begun and waits for the running ones. What was read
    // by then stays in `results` and is still entered in the catalogue below.
    wait.cancel = [&queue](qint64 returnCode) {
        if (returnCode != QVSheet::ReturnCancel)
            return;
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
    };
    QVMetadataEditCommands::waitWithProgressSheet(window(), wait);
    // No operation may be left after this line: they refer to locals of this function, and the
    // code below uses `results` without the lock.
    queue->waitUntilAllOperationsAreFinished();

    // Photos not read keep their catalogue values and are not regrouped.
    keepPhotos(chains, [&results](const QVImageFileItem::Ptr& photo) { return results.contains(photo->fileId()); });

    QHash<qint64, quint64> ratings;
    QVMetadataEditCommands::ValueWrite write;
    write.valueWrite = [&, types](QVDatabase& catalogue, qint64 fileId) {
        const QVariantMap columns = results.value(fileId);
        // Both values go into one row update. The row is never empty, because selectedForExifTool
        // returns no photos when neither kind was chosen.
        QVariantMap row;
        if (types & QVSyncTypeRating) {
            const quint64 rating = QVScanSteps::clampedStarRating(columns.value(QStringLiteral("StarRating")));
            ratings.insert(fileId, rating);
            row.insert(QStringLiteral("FileStars"), QVariant::fromValue<quint64>(rating));
        }
        if (types & QVSyncTypeTags) {
            const QVariant keywords = columns.value(kKeywords);
            const QString tag =
                platform::isAbsent(keywords) ? QString() : QVScanSteps::tagTextForKeywords(catalogue, keywords.toString());
            // Missing keywords, or keywords that give no tag, are stored as null and so clear the
            // tags the photo had.
            row.insert(QStringLiteral("Tag"), tag.isEmpty() ? platform::null() : QVariant(tag));
        }
        return catalogue.updateImageFileWithId(fileId, row);
    };
    // Relies on the value write having run for the same photo, since that is what fills `ratings`;
    // an id not found there would set 0 stars.
    write.itemUpdate = [&ratings, types](const QVImageFileItem::Ptr& item) {
        if (types & QVSyncTypeRating)
            item->setStar(ratings.value(item->fileId()));
    };
    m_edit.writeCatalogueOnly(chains, write);
    // Only photos whose catalogue row could not be written are failed here.
    showFailureAlert();

    regroupChanged(m_edit, chains, types, {{QVSyncTypeRating, 12, "FileStars"}, {QVSyncTypeTags, 13, "Tag"}});
    m_edit.redisplayBadges(64);
    m_edit.refreshAfterEdit(true);
}

// ---- File-manager tags -----------------------------------------------------------------------

std::unique_ptr<QVProgressSheetSession> QVSyncCommands::beginFileTagRun(Chains& chains, qint64 threshold)
{
    // A null result means there is nothing to do, either for want of a database or because no
    // photo is selected. Otherwise the total is at least 1, so the loops can divide by it.
    if (!mainFileDb())
        return nullptr;
    chains = m_edit.selectedChains({});
    const qint64 total = photoCount(chains);
    if (total == 0)
        return nullptr;
    // A Cancel on the sheet is passed to m_edit, which is why the loops over the photos ask
    // m_edit.isCancelled().
    return std::make_unique<QVProgressSheetSession>(
        window(), total, kProgressLabelKey, threshold,
        [this](qint64 returnCode) { m_edit.cancelExifToolWrite(returnCode); });
}

void QVSyncCommands::syncTagsToFinderTags()
{
    Chains chains;
    const std::unique_ptr<QVProgressSheetSession> run = beginFileTagRun(chains, progressSheetThreshold);
    if (!run)
        return;
    QVProgressSheetSession& sheet = *run;
    QVDatabase* db = mainFileDb();
    const qint64 total = sheet.total();
    qint64 position = 0;
    QVImageFileItem::FolderCache folders;
    keepPhotos(chains, [&](const QVImageFileItem::Ptr& photo) {
        // After a Cancel the remaining photos are only passed over; files handled before it keep
        // their new tags.
        if (m_edit.isCancelled())
            return true;
        // A file whose tags cannot be written keeps the ones it has.
        if (const QString path = photo->filePath(db, folders); !path.isEmpty())
            platform::FileTags::setTagNames(path, tagNamesOfFile(*db, photo->fileId()));
        // Photos without a path are counted as well, so that the bar reaches its end.
        ++position;
        sheet.setProgress(double(position) / double(total), position);
        sheet.runOnce();
        return true;
    });
    sheet.end();
}

void QVSyncCommands::syncTagsFromFinderTags()
{
    // Held across either variant, until the chosen one has returned.
    const QVMetadataEditCommands::QueueHolds holds = QVMetadataEditCommands::holdBackgroundQueues(m_delegate);
    if (m_delegate.dontAutoSyncIPTC())
        doSyncTagsFromFinderTags_DontSyncToIPTC();
    else
        doSyncTagsFromFinderTags_SyncToIPTC();
}

// Reads the file manager's tags of the selected photos into `keys` (file id to comma-joined
// keywords) and `keyOrder` (each distinct key once). A result without a sheet tells the caller to
// stop: nothing was selected, there is no database, or the user cancelled.
QVSyncCommands::FileTagRead QVSyncCommands::readFileTags(Chains& chains, qint64 threshold, double barShare,
                                                         bool keepUnresolved)
{
    FileTagRead read;
    read.sheet = beginFileTagRun(chains, threshold);
    if (!read.sheet)
        return read;
    QVProgressSheetSession& sheet = *read.sheet;
    QVDatabase& db = *mainFileDb();
    const qint64 total = sheet.total();
    QSet<QString> keysMet;
    QVImageFileItem::FolderCache folders;
    qint64 position = 0;
    keepPhotos(chains, [&](const QVImageFileItem::Ptr& photo) {
        if (m_edit.isCancelled())
            return true;
        const QString path = photo->filePath(&db, folders);
        // Decides only about photos whose path is unknown. A file whose tags cannot be read is
        // dropped in any case, while one that is readable but has no tags stays, with an empty
        // key.
        bool keep = keepUnresolved;
        if (!path.isEmpty()) {
            const platform::FileTags::Read tags = platform::FileTags::tagNames(path);
            keep = tags.isReadable();
            if (keep) {
                // The names Sea and Sun become "Sea,Sun". The file's order is kept, so the same
                // tags in another order make another key.
                const QString key = keywordsOfNames(*tags.names).join(QLatin1Char(','));
                read.keys.insert(photo->fileId(), key);
                // Keys are listed in the order they are first met, which the hash of `keys` would
                // not preserve.
                if (!keysMet.contains(key)) {
                    keysMet.insert(key);
                    read.keyOrder.append(key);
                }
            }
        }
        ++position;
        // The reading fills only its share of the bar: with 0.1, photo 50 of 100 sets it to 0.05.
        // A share of 0 leaves the bar alone.
        if (barShare > 0)
            sheet.setBarValue(double(position) / double(total) * barShare);
        sheet.runOnce();
        return keep;
    });
    // Without its sheet a cancelled reading looks to the callers like an empty selection, and they
    // return before anything is written.
    if (m_edit.isCancelled())
        read.sheet.reset();
    return read;
}

void QVSyncCommands::doSyncTagsFromFinderTags_DontSyncToIPTC()
{
    Chains chains;
    // The bar is left to the catalogue writes (share 0), and photos without a known path are
    // dropped, so each photo that remains has a key.
    const FileTagRead read = readFileTags(chains, catalogueOnlyProgressSheetThreshold, 0, false);
    if (!read.sheet)
        return;
    QVProgressSheetSession& sheet = *read.sheet;
    const qint64 total = sheet.total();

    // Each key's keyword ids, found or added once; after a Cancel the
    // photos updated so far stay so.
    QHash<QString, QString> tagTexts;
    qint64 position = 0;
    QVMetadataEditCommands::ValueWrite write;
    write.valueWrite = [&](QVDatabase& catalogue, qint64 fileId) {
        // Tested for each photo because a Cancel can come while the sheet gets its turn below; the
        // photos after it are not updated.
        if (m_edit.isCancelled())
            return false;
        const QString key = read.keys.value(fileId);
        auto text = tagTexts.constFind(key);
        if (text == tagTexts.constEnd())
            text = tagTexts.insert(key, QVScanSteps::tagTextForKeywords(catalogue, key));
        const bool stored = catalogue.updateImageFileWithIdTag(fileId, *text);
        ++position;
        sheet.setProgress(double(position) / double(total), position);
        sheet.runOnce();
        return stored;
    };
    m_edit.writeCatalogueOnly(chains, write);
    sheet.runTurns(2, 10);
    sheet.end();
    showFailureAlert();
    regroupChanged(m_edit, chains, QVSyncTypeTags, {{QVSyncTypeTags, 13, "Tag"}});
    m_controller.updateInfo();
}

void QVSyncCommands::doSyncTagsFromFinderTags_SyncToIPTC()
{
    // The writable extensions are loaded here because this command takes the whole selection and
    // does not pass through selectedForExifTool.
    if (const std::shared_ptr<QVExifToolManager> manager = m_delegate.exifToolManager())
        manager->loadWriteExts();
    Chains chains;
    // Reading takes the first tenth of the bar. Photos without a known path stay in the chains
    // here and go on to the write without a key.
    const FileTagRead read = readFileTags(chains, progressSheetThreshold, 0.1, true);
    if (!read.sheet)
        return;
    QVProgressSheetSession& sheet = *read.sheet;
    QVDatabase* db = mainFileDb();

    // The keyword rows come first, committed before any file is written: a
    // file must not name rows that were rolled back.
    QHash<QString, QString> tagTexts;
    bool keywordsStored = db->beginTransaction();
    if (keywordsStored) {
        // Following `keyOrder` looks up the keywords, and adds new ones, in the order in which the
        // photos brought them.
        for (const QString& key : read.keyOrder)
            tagTexts.insert(key, QVScanSteps::tagTextForKeywords(*db, key));
        keywordsStored = db->commit();
        // Reached only when the commit failed; if the transaction could not be opened there is
        // nothing to undo.
        if (!keywordsStored)
            db->rollback();
    }
    // No file has been touched yet, so all photos can simply be marked as failed. The sheet is
    // closed before the alert appears.
    if (!keywordsStored) {
        sheet.end();
        m_edit.failAll(chains);
        showFailureAlert();
        return;
    }

    WriteGroups groups;
    QVImageFileItem::FolderCache folders;
    keepPhotos(chains, [&](const QVImageFileItem::Ptr& photo) {
        const auto key = read.keys.constFind(photo->fileId());
        const QString path = photo->filePath(db, folders);
        if (key != read.keys.constEnd() && !path.isEmpty()) {
            const QStringList keywords = keywordsOfText(*key);
            // Keywords are the only property, so they serve as the group's key themselves. Files
            // without keywords share the empty key and get null in place of a list.
            groups.add(path, keywords,
                       {{kKeywords, keywords.isEmpty() ? platform::null() : QVariant(toVariantList(keywords))}});
        }
        return true;
    });
    QVMetadataEditCommands::ValueWrite write = groups.valueWrite();
    // Copies: the write may outlive the command after a Cancel.
    write.iptcWrite = [keys = read.keys](QVDatabase& catalogue, qint64 fileId) {
        return catalogue.updateOrInsertIPTCWithImageFileId(fileId, keys.value(fileId));
    };
    // Goes from the file id to its key and from there to the tag text made above, so photos with
    // equal tags share one text.
    write.valueWrite = [keys = read.keys, tagTexts](QVDatabase& catalogue, qint64 fileId) {
        return catalogue.updateImageFileWithIdTag(fileId, tagTexts.value(keys.value(fileId)));
    };
    write.unwritableFails = true;
    // The write continues on the sheet that showed the reading, which left the bar at 0.1.
    write.progressSheet = &sheet;
    write.barValue = [](qint64 done, qint64 writes, double elapsedSeconds) {
        // Until the first write is done the bar creeps from 0.1 to 0.2 within three seconds (0.15
        // after 1.5 seconds) and waits there. After that the finished writes fill the rest: 5 of
        // 10 give 0.6. It does not jump back, as any finished write lies above 0.2.
        if (done <= 0)
            return elapsedSeconds <= 3.0 ? 0.1 + std::max(0.0, elapsedSeconds) * 0.1 / 3.0 : 0.2;
        return writes > 0 ? 0.2 + double(done) / double(writes) * 0.8 : 1.0;
    };
    const QVMetadataEditCommands::FollowUp followUp =
        filesWrittenFollowUp(QVSyncTypeTags, {{QVSyncTypeTags, 13, "Tag"}, {QVSyncTypeTags, 39, "Keywords"}});
    if (!m_edit.writeMetadataViaExifTool(chains, write, followUp))
        return;
    // The sheet is closed first, because the follow-up may show the failure alert.
    sheet.end();
    followUp(m_edit, chains);
}
