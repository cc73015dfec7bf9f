/*
 * Assembles the menus of the smart-filter editor as lists of criteria, each attribute carrying the
 * operators that may follow it. The factory creates a tree and builds it once; after that the main
 * list can still grow, when an attribute from the EXIF or IPTC list is promoted into it. Promotion
 * finds its place by looking for the entries named "EXIF" and "FileStars", so those names and the
 * separator between them matter. The static key lists group the same attribute names by kind of
 * value and have to stay in step with what the build step creates.
 */
#include "model/QVCriterionTree.h"

#include "model/QVAutoSizeLabelCriterion.h"
#include "model/QVDBKeyCriterion.h"
#include "model/QVKeyPathCriterion.h"
#include "model/QVSeparatorCriterion.h"
#include "model/QVSubMenuCriterion.h"
#include "model/QVTextFieldCriterion.h"
#include "platform/Localized.h"

#include <algorithm>

namespace {

QVCriterionPtr findByName(const QList<QVCriterionPtr>& list, const QString& name)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const QVCriterionPtr& c) { return c->name() == name; });
    return it == list.cend() ? nullptr : *it;
}

// T selects the criterion class; the result is converted to the common pointer type so that
// different classes can share one list.
template <typename T>
QVCriterionPtr attribute(const QString& name, const QList<QVCriterionPtr>& operators)
{
    return T::criterionWithNameChildArray(name, operators);
}

QVCriterionPtr dbKey(const QString& name, const QList<QVCriterionPtr>& operators)
{
    return attribute<QVDBKeyCriterion>(name, operators);
}

QList<QVCriterionPtr> stringOperations(bool includeEmpty)
{
    return QVCriterion::stringOperationArrayWithIncludeEmpty(includeEmpty);
}

// Without a unit the operators receive an empty string, which keeps a null pointer away from the
// text conversion.
QList<QVCriterionPtr> numberOperations(bool includeEmpty, quint64 dataType, const char* unit = nullptr)
{
    return QVCriterion::numberOperationArrayWithIncludeEmpty(includeEmpty, dataType,
                                                             unit ? QString::fromLatin1(unit) : QString());
}

// Names and constants are matched lists when constants are given; leaving them out passes an empty
// list.
QList<QVCriterionPtr> enumeration(std::initializer_list<const char*> names, const QVariantList& constants = {})
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return QVCriterion::enumKeyPathArrayWithArray(list, constants, true);
}

// Takes the list by value and sorts that copy. The stable sort keeps identifiers that differ only
// in case in the order they came in.
QStringList sortedIgnoringCase(QStringList list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

} // namespace

std::shared_ptr<QVCriterionTree> QVCriterionTree::criterionTreeWithImageTypes(const QStringList& imageTypes)
{
    // The constructor is private, so std::make_shared could not call it; the object is created
    // here and handed to the pointer.
    std::shared_ptr<QVCriterionTree> tree(new QVCriterionTree);
    tree->build(imageTypes);
    return tree;
}

// Must run once per tree: the compound and IPTC lists are appended to, so a second call would
// double their entries.
void QVCriterionTree::build(const QStringList& imageTypes)
{
    // One label object serves as the child of all three compound roots.
    const QVCriterionPtr label =
        QVAutoSizeLabelCriterion::criterionWithName(platform::localized("of the following are true"));
    for (const char* name : {"All", "Any", "None"})
        m_compoundCriterionArray.append(QVKeyPathCriterion::criterionWithName(QLatin1String(name), {label}));

    // Both submenu criteria are kept in locals because they go into the main menu first and
    // receive their children at the end, once those lists exist. The menu entry and the local
    // refer to the same object.
    auto exif = QVSubMenuCriterion::criterionWithName(QStringLiteral("EXIF"));
    auto iptc = QVSubMenuCriterion::criterionWithName(QStringLiteral("IPTC"));
    // The order here is the menu order. "FileStars", one separator and "EXIF" must stay adjacent
    // in a fresh tree, at indexes 9, 10 and 11, because tryAddSubMenuCriterion recognises the
    // first promotion by that distance.
    m_simpleCriterionArray = {
        dbKey(QStringLiteral("FileName"), stringOperations(false)),
        dbKey(QStringLiteral("Tag"), stringOperations(true)),
        dbKey(QStringLiteral("UTIType"), QVCriterion::utiTypeArrayWithArray(sortedIgnoringCase(imageTypes))),
        dbKey(QStringLiteral("ModificationDate"), QVCriterion::dateOperationArray()),
        dbKey(QStringLiteral("FileSize"), QVCriterion::fileSizeOperationArray()),
        attribute<QVKeyPathCriterion>(QStringLiteral("ImageSize"), QVCriterion::imageSizeOperationArray()),
        dbKey(QStringLiteral("ImageDPI"), numberOperations(true, QVTextFieldCriterion::Integer)),
        attribute<QVKeyPathCriterion>(QStringLiteral("FileLocation"), stringOperations(true)),
        attribute<QVKeyPathCriterion>(QStringLiteral("Flagged"),
                                      {QVKeyPathCriterion::criterionWithName(QStringLiteral("Yes")),
                                       QVKeyPathCriterion::criterionWithName(QStringLiteral("No"))}),
        dbKey(QStringLiteral("FileStars"), numberOperations(false, QVTextFieldCriterion::Integer)),
        QVSeparatorCriterion::criterion(),
        exif,
        iptc,
    };

    const quint64 decimal = QVTextFieldCriterion::Decimal;
    // MeteringMode lists its constants explicitly because they are not consecutive: "Other" is
    // 255, not 7. Its names and constants pair up by position, so an entry has to be added to or
    // removed from both. The other enumerations pass no constants.
    m_exifCriterionArray = {
        dbKey(QStringLiteral("Make"), stringOperations(true)),
        dbKey(QStringLiteral("Model"), stringOperations(true)),
        dbKey(QStringLiteral("LensModel"), stringOperations(true)),
        attribute<QVKeyPathCriterion>(QStringLiteral("Date Taken"), QVCriterion::dateOperationArray()),
        dbKey(QStringLiteral("FocalLength"), numberOperations(true, decimal, "millimeters")),
        dbKey(QStringLiteral("FNumber"), numberOperations(true, decimal)),
        dbKey(QStringLiteral("ExposureTime"), numberOperations(true, decimal, "seconds")),
        dbKey(QStringLiteral("ExposureMode"), enumeration({"Auto exposure", "Manual exposure", "Auto bracket"})),
        dbKey(QStringLiteral("ExposureProgram"),
              enumeration({"Not defined", "Manual", "Normal program", "Aperture priority", "Shutter priority",
                           "Creative program", "Action program", "Portrait mode", "Landscape mode"})),
        dbKey(QStringLiteral("ISOSpeedRatings"), numberOperations(true, QVTextFieldCriterion::Integer)),
        dbKey(QStringLiteral("FocusDistance"), numberOperations(true, decimal, "meters")),
        dbKey(QStringLiteral("Flash"), enumeration({"Flash did not fire", "Flash fired"})),
        dbKey(QStringLiteral("MeteringMode"),
              enumeration({"Unknown", "Average", "CenterWeightedAveragem", "Spot", "MultiSpot", "Pattern", "Partial",
                           "Other"},
                          {0, 1, 2, 3, 4, 5, 6, 255})),
        dbKey(QStringLiteral("WhiteBalance"), enumeration({"Auto white balance", "Manual white balance"})),
        dbKey(QStringLiteral("Contrast"), enumeration({"Normal", "Soft", "Hard"})),
        dbKey(QStringLiteral("Saturation"), enumeration({"Normal", "Low saturation", "High saturation"})),
        dbKey(QStringLiteral("Sharpness"), enumeration({"Normal", "Soft", "Hard"})),
    };

    for (const QString& key : iptcKeys()) {
        // StarRating is the one IPTC attribute compared as a number; stringKeys and numberKeys
        // make the same exception.
        const bool stars = key == QLatin1String("StarRating");
        m_iptcCriterionArray.append(
            dbKey(key, stars ? numberOperations(true, QVTextFieldCriterion::Integer) : stringOperations(true)));
    }
    exif->setSubMenuCriterionArray(m_exifCriterionArray);
    iptc->setSubMenuCriterionArray(m_iptcCriterionArray);
}

// Any type other than Compound gets the main attribute menu. The answer is a reference to the
// tree's own list, so a later promotion changes it and invalidates iterators into it.
const QList<QVCriterionPtr>& QVCriterionTree::rootsForRowType(QVRuleEditorRow::RowType type) const
{
    return type == QVRuleEditorRow::RowType::Compound ? m_compoundCriterionArray : m_simpleCriterionArray;
}

QVCriterionPtr QVCriterionTree::findCriterionByName(const QString& name) const
{
    return findByName(m_simpleCriterionArray, name);
}

// Returns the criterion object held by the submenu list, and the main menu gets that same object,
// not a copy. The EXIF list is searched first and so wins if a name is in both.
QVCriterionPtr QVCriterionTree::tryAddSubMenuCriterion(const QString& name)
{
    QVCriterionPtr found = findByName(m_exifCriterionArray, name);
    if (!found)
        found = findByName(m_iptcCriterionArray, name);
    // Stops for an unknown name, and also for one already in the main menu, so repeated calls do
    // not insert it twice.
    if (!found || findCriterionByName(name))
        return found;
    qsizetype exif = -1;
    qsizetype stars = -1;
    // Walks back from the end and stops as soon as both landmarks are known. Indexes are looked up
    // on each call because earlier promotions shift "EXIF" down.
    for (qsizetype i = m_simpleCriterionArray.size() - 1; i >= 0 && (exif < 0 || stars < 0); --i) {
        const QString current = m_simpleCriterionArray.at(i)->name();
        if (exif < 0 && current == QLatin1String("EXIF"))
            exif = i;
        else if (stars < 0 && current == QLatin1String("FileStars"))
            stars = i;
    }
    // If a landmark is missing, the attribute is still returned but not inserted. "EXIF" must be
    // at index 1 or later, since the insertion goes one place before it, ahead of the separator
    // above it.
    if (exif >= 1 && stars >= 0) {
        // In a fresh tree exif is 11 and stars is 9, so the attribute goes in at 10 and a
        // separator then takes 10, moving it to 11. On the next promotion exif is 13: the new
        // attribute goes in at 12, after the first one, and 13 exceeds 9 + 2, so no further
        // separator is added.
        m_simpleCriterionArray.insert(exif - 1, found);
        // The first added attribute gets a separator of its own after
        // "FileStars".
        if (exif <= stars + 2)
            m_simpleCriterionArray.insert(stars + 1, QVSeparatorCriterion::criterion());
    }
    return found;
}

// The order of these keys is also the order of the IPTC submenu, because build walks this list.
const QStringList& QVCriterionTree::iptcKeys()
{
    static const QStringList keys{
        QStringLiteral("ObjectName"), QStringLiteral("Headline"), QStringLiteral("Caption_Abstract"),
        QStringLiteral("Writer_Editor"), QStringLiteral("Keywords"), QStringLiteral("StarRating"),
        QStringLiteral("SubjectReference"), QStringLiteral("Byline"), QStringLiteral("BylineTitle"),
        QStringLiteral("CiAdrExtadr"), QStringLiteral("CiAdrCity"), QStringLiteral("CiAdrRegion"),
        QStringLiteral("CiAdrPcode"), QStringLiteral("CiAdrCtry"), QStringLiteral("CiTelWork"),
        QStringLiteral("CiEmailWork"), QStringLiteral("CiUrlWork"), QStringLiteral("CopyrightNotice"),
        QStringLiteral("UsageTerms"), QStringLiteral("ObjectAttributeReference"), QStringLiteral("Scene"),
        QStringLiteral("SubLocation"), QStringLiteral("City"), QStringLiteral("Province_State"),
        QStringLiteral("Country_PrimaryLocationName"), QStringLiteral("Country_PrimaryLocationCode"),
        QStringLiteral("OriginalTransmissionReference"), QStringLiteral("SpecialInstructions"),
        QStringLiteral("Source"), QStringLiteral("Credit"),
    };
    return keys;
}

const QStringList& QVCriterionTree::stringKeys()
{
    // Computed once, on the first call. A key added to iptcKeys becomes a string key here without
    // further change, matching the default operators build gives it.
    static const QStringList keys = [] {
        QStringList list{QStringLiteral("FileName"), QStringLiteral("Tag"),   QStringLiteral("FileLocation"),
                         QStringLiteral("Make"),     QStringLiteral("Model"), QStringLiteral("LensModel")};
        for (const QString& key : iptcKeys()) {
            if (key != QLatin1String("StarRating"))
                list.append(key);
        }
        return list;
    }();
    return keys;
}

// Has to name exactly the attributes that build creates with numberOperations, across the main,
// EXIF and IPTC lists.
const QStringList& QVCriterionTree::numberKeys()
{
    static const QStringList keys{
        QStringLiteral("ImageDPI"),     QStringLiteral("FileStars"),       QStringLiteral("FocalLength"),
        QStringLiteral("FNumber"),      QStringLiteral("ExposureTime"),    QStringLiteral("ISOSpeedRatings"),
        QStringLiteral("FocusDistance"), QStringLiteral("StarRating"),
    };
    return keys;
}

// Names the EXIF attributes built with enumeration. "UTIType" and "Flagged" also offer fixed
// choices but appear in none of the key lists.
const QStringList& QVCriterionTree::enumerationKeys()
{
    static const QStringList keys{
        QStringLiteral("ExposureMode"), QStringLiteral("ExposureProgram"), QStringLiteral("Flash"),
        QStringLiteral("MeteringMode"), QStringLiteral("WhiteBalance"),    QStringLiteral("Contrast"),
        QStringLiteral("Saturation"),   QStringLiteral("Sharpness"),
    };
    return keys;
}

// "Date Taken" is spelt with a space, as in build; lookups compare names exactly.
const QStringList& QVCriterionTree::dateKeys()
{
    static const QStringList keys{QStringLiteral("ModificationDate"), QStringLiteral("Date Taken")};
    return keys;
}

const QStringList& QVCriterionTree::sizeKeys()
{
    static const QStringList keys{QStringLiteral("FileSize"), QStringLiteral("ImageSize")};
    return keys;
}
