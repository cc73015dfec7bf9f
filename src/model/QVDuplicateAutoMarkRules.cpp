/*
 * Decides which of two duplicate photos to mark by trying rules in a fixed order until one gives a
 * non-zero comparison. The comparison says which photo ranks greater; the rule's parameter then
 * says whether the greater or the lesser one is marked. An optional map carries volume kinds and
 * one file path from call to call, so a walk over a group can avoid repeated lookups.
 */
#include "model/QVDuplicateAutoMarkRules.h"

#include "core/QVDatabase.h"
#include "model/QVValueCompare.h"
#include "platform/FileAttributes.h"

#include <QFile>

#include <sys/stat.h>

#include <optional>

namespace {

const QString kRuleType = QStringLiteral("RuleType");
const QString kRuleParam = QStringLiteral("RuleParam");
const QString kFolderVolumeDict = QStringLiteral("FolderVolumeDict");
const QString kPathURL1 = QStringLiteral("PathURL1");
// The photo whose path "PathURL1" holds, so that it is used for that photo only.
const QString kPathURL1FileId = QStringLiteral("PathURL1FileId");

// A file date of a rule, seconds since 1970; nullopt when it cannot be read.
std::optional<double> fileDate(const QString& path, qint32 ruleType)
{
    if (ruleType == QVDuplicateAutoMarkRules::AccessDate) {
        // Access time comes straight from stat. Joining seconds and nanoseconds in a double keeps
        // well under a microsecond of precision for present-day dates.
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return double(info.st_atim.tv_sec) + double(info.st_atim.tv_nsec) / 1e9;
    }
    const std::optional<platform::FileAttributes> attributes = platform::FileAttributes::of(path);
    if (!attributes)
        return std::nullopt;
    if (ruleType == QVDuplicateAutoMarkRules::CreationDate)
        return attributes->creationDate;
    return attributes->modificationDate;
}

bool hasTags(QVDatabase* db, const QVImageFileItem& item)
{
    // Without a database both photos count as untagged, so the rule ties.
    return db && !db->tagWithFileId(item.fileId()).isEmpty();
}

} // namespace

QVDuplicateAutoMarkRules::QVDuplicateAutoMarkRules()
{
    // Enum order is rule priority, and the values must stay contiguous for this loop. False means
    // the lesser photo is marked, so flagged, higher-rated, tagged or newer photos are kept. The
    // volume rule takes a ranking of kinds instead.
    for (qint32 type = Flag; type <= AccessDate; ++type) {
        const QVariant param = type == VolumeKind ? QVariant(QVariantList{0, 2, 1}) : QVariant(false);
        m_rulesArray.append(QVariantMap{{kRuleType, type}, {kRuleParam, param}});
    }
}

int QVDuplicateAutoMarkRules::compareImageFileItem(const QVImageFileItem& a, const QVImageFileItem& b,
                                                   QVDatabase* db, qint32 ruleType, const QVariant& ruleParam,
                                                   QVariantMap* option)
{
    switch (ruleType) {
    case Flag:
        return a.flagged() == b.flagged() ? 0 : (a.flagged() ? 1 : -1);
    case Star:
        return QVValueCompare::threeWay(a.star(), b.star());
    case HasTags: {
        const bool aTags = hasTags(db, a);
        const bool bTags = hasTags(db, b);
        return aTags == bTags ? 0 : (aTags ? 1 : -1);
    }
    case VolumeKind:
        return compareVolumeKinds(a, b, db, ruleParam.toList(), option);
    case DateAdded:
        // Linux file systems keep no date of adding a file to its folder.
        return 0;
    case CreationDate:
    case ModificationDate:
    case AccessDate:
        // The parameter does not affect the answer; it tells the comparison which photo will be
        // kept, and so whose path to remember.
        return compareFileDates(a, b, db, ruleType, ruleParam.toBool(), option);
    default:
        return 0;
    }
}

int QVDuplicateAutoMarkRules::compareVolumeKinds(const QVImageFileItem& a, const QVImageFileItem& b, QVDatabase* db,
                                                 const QVariantList& order, QVariantMap* option)
{
    // The same folder means the same volume kind, so no lookup is needed.
    if (a.folderId() == b.folderId())
        return 0;
    // This is a copy of the cached map, so additions are lost unless it is put back into the
    // option map below.
    QVariantMap cache = option ? option->value(kFolderVolumeDict).toMap() : QVariantMap();
    auto kindOf = [&](qint64 folderId) {
        const QString key = QString::number(folderId);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return it.value().toInt();
        // Without a database the kind is -1 for both folders, which ties.
        const qint32 kind = db ? db->getAliasTypeByFolderId(folderId) : -1;
        cache.insert(key, kind);
        return kind;
    };
    const qint32 aKind = kindOf(a.folderId());
    const qint32 bKind = kindOf(b.folderId());
    // Stored before the tie check, so that kinds looked up for a tie are kept too.
    if (option)
        option->insert(kFolderVolumeDict, cache);
    if (aKind == bKind)
        return 0;
    // Earlier kinds rank higher: with the order 0, 2, 1 they get ranks 3, 2 and 1, and an unlisted
    // kind gets -1.
    auto rank = [&](qint32 kind) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order.at(i).toInt() == kind)
                return order.size() - i;
        }
        return qsizetype(-1);
    };
    return QVValueCompare::threeWay(rank(aKind), rank(bKind));
}

int QVDuplicateAutoMarkRules::compareFileDates(const QVImageFileItem& a, const QVImageFileItem& b, QVDatabase* db,
                                               qint32 ruleType, bool markGreater, QVariantMap* option)
{
    QString aPath;
    // A missing id reads as 0 and could match a photo with id 0, so the presence of the path is
    // checked as well.
    if (option && option->value(kPathURL1FileId).toLongLong() == a.fileId() && option->contains(kPathURL1))
        aPath = option->value(kPathURL1).toString();
    if (aPath.isEmpty())
        aPath = a.filePath(db);
    if (aPath.isEmpty())
        return 0;
    const QString bPath = b.filePath(db);
    if (bPath.isEmpty())
        return 0;
    const std::optional<double> aDate = fileDate(aPath, ruleType);
    const std::optional<double> bDate = fileDate(bPath, ruleType);
    // An unreadable date on either side leaves the decision to the next rule.
    if (!aDate || !bDate)
        return 0;
    const int answer = QVValueCompare::threeWay(*aDate, *bDate);
    // True when b is the photo that stays unmarked. With markGreater false, dates 100 for a and
    // 200 for b give -1: a is marked and b's path is remembered for a following call that passes b
    // first.
    const bool bKept = (answer == -1 && !markGreater) || (answer == 1 && markGreater);
    if (answer != 0 && option && bKept) {
        option->insert(kPathURL1, bPath);
        option->insert(kPathURL1FileId, b.fileId());
    }
    return answer;
}

// Both pointers are dereferenced, so neither may be null.
QVImageFileItem::Ptr QVDuplicateAutoMarkRules::autoMarkImageFileItem(const QVImageFileItem::Ptr& a,
                                                                     const QVImageFileItem::Ptr& b, QVDatabase* db,
                                                                     QVariantMap* option) const
{
    for (const QVariant& record : m_rulesArray) {
        const QVariantMap rule = record.toMap();
        const qint32 type = rule.value(kRuleType).toInt();
        const QVariant param = rule.value(kRuleParam);
        const int answer = compareImageFileItem(*a, *b, db, type, param, option);
        if (answer == 0)
            continue;
        // The volume parameter is a list, not a boolean, so that rule is set by its type to mark
        // the greater rank.
        const bool markGreater = type == VolumeKind || param.toBool();
        // For stars 3 against 5 the answer is -1 and markGreater is false, so both sides of the
        // test are false and a, the lower-rated photo, is marked.
        return (answer == 1) == markGreater ? a : b;
    }
    return b;
}
