#pragma once

#include "model/QVImageFileItem.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QVDatabase;

// The fixed, ordered rules that pick which photo of a pair of duplicates is
// marked, so that the browser's auto-select keeps one photo of each
// duplicate group. Rules (QVAutoMarkRuleType): 1 flag, 2 star rating, 3 has
// tags, 4 kind of the root folder's volume, 5 date added to the folder (not
// kept on Linux: it never decides), 6 creation date, 7 content modification
// date, 8 content access date. Main thread, with the main-thread connection.
class QVDuplicateAutoMarkRules {
public:
    enum RuleType : qint32 {
        Flag = 1,
        Star = 2,
        HasTags = 3,
        VolumeKind = 4,
        DateAdded = 5,
        CreationDate = 6,
        ModificationDate = 7,
        AccessDate = 8,
    };

    QVDuplicateAutoMarkRules();

    // Records {"RuleType": number, "RuleParam": parameter} in order.
    const QVariantList& rulesArray() const { return m_rulesArray; }

    // -1, 0 or 1 for `a` against `b` under one rule; 0 when it cannot decide.
    // `option` (may be null) caches folder volume kinds ("FolderVolumeDict")
    // and the kept photo's path ("PathURL1") for one walk over a group.
    static int compareImageFileItem(const QVImageFileItem& a, const QVImageFileItem& b, QVDatabase* db,
                                    qint32 ruleType, const QVariant& ruleParam, QVariantMap* option);
    // The photo of the pair to mark: the first rule that decides picks it;
    // `b` when none does.
    QVImageFileItem::Ptr autoMarkImageFileItem(const QVImageFileItem::Ptr& a, const QVImageFileItem::Ptr& b,
                                               QVDatabase* db, QVariantMap* option) const;

private:
    static int compareVolumeKinds(const QVImageFileItem& a, const QVImageFileItem& b, QVDatabase* db,
                                  const QVariantList& order, QVariantMap* option);
    static int compareFileDates(const QVImageFileItem& a, const QVImageFileItem& b, QVDatabase* db,
                                qint32 ruleType, bool markGreater, QVariantMap* option);

    QVariantList m_rulesArray;
};
