/*
 * Builds the key-to-value maps that describe a scan, a check, a change or a rescan from the
 * delegate's state at the moment of the call. A builder takes an ordered key list, has each key
 * turned into a value from one set of sources, and puts the pairs into a map; filter, search and
 * request-specific keys follow. The maps for scan, check and rescan end at the first key without a
 * valid value, so the order of those lists decides what is lost when something is absent. The
 * change map leaves out just the invalid keys.
 */
#include "core/QVAppDelegateScanDictionary.h"

#include "core/QVAliasObject.h"
#include "core/QVAppDelegate.h"
#include "core/QVDatabase.h"
#include "core/QVMutableNumber.h"
#include "core/QVOpenFiles.h"
#include "core/QVScanRoot.h"
#include "platform/OperationQueue.h"

#include <QDateTime>

namespace {

// What a variant's values are made from.
struct Sources {
    // Held by reference, so a Sources must not outlive the builder call that makes it.
    const QVAppDelegate& delegate;
    QVariant workGroupItemArray;
    // Set for a rescan only; the other builders leave it invalid, and their key lists do not name
    // its key.
    QVariant aliasObject;
    bool recurseSubFolder = false;
};

// Turns one key into its value. An unknown key gives an invalid variant, which in an ordered
// dictionary also drops every key after it, so a spelling here must match the key lists letter by
// letter.
QVariant valueForKey(const QString& key, const Sources& s)
{
    const QVAppDelegate& d = s.delegate;
    // A variant made with fromValue is valid even around a null pointer, so an absent connection
    // or queue does not cut the dictionary short; whoever reads the value has to check it.
    if (key == QLatin1String("Database"))
        return QVariant::fromValue(d.scanFileDb());
    if (key == QLatin1String("OperationQueue"))
        return QVariant::fromValue(d.scanOperationQueue());
    if (key == QLatin1String(QVScanRoot::aliasObjectKey))
        return s.aliasObject;
    if (key == QLatin1String("GroupTypeArray"))
        return d.groupTypeArrayForScan();
    if (key == QLatin1String("WorkGroupItemArray"))
        return s.workGroupItemArray;
    // The step through quint32 keeps a set top bit from being sign-extended: the 32-bit value
    // 0x80000001 arrives as 2147483649.
    if (key == QLatin1String("SortType"))
        return QVariant::fromValue<quint64>(static_cast<quint32>(d.sortType()));
    if (key == QLatin1String("DescendingSort"))
        return d.descendingSort();
    if (key == QLatin1String("Filter"))
        return QVariant::fromValue<quint64>(d.filter());
    if (key == QLatin1String("RecurseSubFolder"))
        return s.recurseSubFolder;
    // Seconds since the epoch with their fraction, as the cast to double comes before the
    // division: 1500 ms gives 1.5.
    if (key == QLatin1String("PushImageFileItemTime"))
        return QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(
            static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    if (key == QLatin1String("PushImageFileItemCount"))
        return QVariant::fromValue(QVMutableNumber::mutableNumberWithNumber(QVariant::fromValue<quint64>(0)));
    // Without a manager or a hook the value is an empty list, which is still valid, so the
    // thumbnail keys and the others after it in the scan's list are kept.
    if (key == QLatin1String("ScanFinishedArray")) {
        const auto& hook = d.services().scanFinishedArray;
        const auto manager = d.scanFinishedManager();
        return manager && hook ? hook(*manager) : QVariantList();
    }
    if (key == QLatin1String("BuilidThumbOperationQueue"))
        return QVariant::fromValue(d.buildThumbOperationQueue());
    if (key == QLatin1String("BuilidThumbDatabase"))
        return QVariant::fromValue(d.buildThumbDb());
    if (key == QLatin1String("BuildThumbSize"))
        return d.thumbnailSize();
    if (key == QLatin1String("AttachOperationArray"))
        return QVariant::fromValue(d.scanAttachedOperationArray());
    if (key == QLatin1String("GroupOrderDict"))
        return d.groupOrderDict(); // a copy taken now
    // A new empty list for each dictionary; copies of that dictionary share it through the
    // pointer.
    if (key == QLatin1String("ImageFilePropertyArray"))
        return QVariant::fromValue(std::make_shared<QVariantList>());
    if (key == QLatin1String("UpdateSelect"))
        return true;
    return {};
}

// Evaluates every key, also those after an invalid value, and keeps the order and the invalid
// values. Cutting off or skipping is left to the caller.
QVAppDelegateScanDictionary::Pairs pairsForKeys(const QStringList& keys, const Sources& sources)
{
    QVAppDelegateScanDictionary::Pairs pairs;
    for (const QString& key : keys)
        pairs.append({key, valueForKey(key, sources)});
    return pairs;
}

void addOptional(QVariantMap& dictionary, const QString& key, const QVariant& value)
{
    if (value.isValid())
        dictionary.insert(key, value);
}

// Runs after the ordered pairs are in, so these keys are present even when the pairs were cut
// short. An empty search leaves its key out altogether.
void addFilterKeys(QVariantMap& dictionary, const QVAppDelegate& delegate, const QVariant& smartFilterPredicate)
{
    addOptional(dictionary, QStringLiteral("SmartFilterPredicate"), smartFilterPredicate);
    if (!delegate.searchString().isEmpty())
        dictionary.insert(QStringLiteral("SearchString"), delegate.searchString());
}

} // namespace

// Stops at the first invalid value instead of skipping it. With the scan's list and an invalid
// WorkGroupItemArray, at most Database, OperationQueue and GroupTypeArray get in, whatever the
// later values are.
QVariantMap QVAppDelegateScanDictionary::dictionaryWithPairs(const Pairs& pairs)
{
    QVariantMap dictionary;
    for (const auto& [key, value] : pairs) {
        if (!value.isValid())
            break;
        dictionary.insert(key, value);
    }
    return dictionary;
}

// The order matters in two ways: a key can be lost to an invalid value before it, and rescanKeys
// inserts by position, counting on OperationQueue being second and GroupOrderDict last.
QStringList QVAppDelegateScanDictionary::scanKeys()
{
    return {QStringLiteral("Database"),
            QStringLiteral("OperationQueue"),
            QStringLiteral("GroupTypeArray"),
            QStringLiteral("WorkGroupItemArray"),
            QStringLiteral("SortType"),
            QStringLiteral("DescendingSort"),
            QStringLiteral("Filter"),
            QStringLiteral("RecurseSubFolder"),
            QStringLiteral("PushImageFileItemTime"),
            QStringLiteral("PushImageFileItemCount"),
            QStringLiteral("ScanFinishedArray"),
            QStringLiteral("BuilidThumbOperationQueue"),
            QStringLiteral("BuilidThumbDatabase"),
            QStringLiteral("BuildThumbSize"),
            QStringLiteral("AttachOperationArray"),
            QStringLiteral("GroupOrderDict")};
}

// WorkGroupItemArray comes first, so without a valid tree none of these keys get in.
QStringList QVAppDelegateScanDictionary::checkKeys()
{
    return {QStringLiteral("WorkGroupItemArray"),
            QStringLiteral("GroupTypeArray"),
            QStringLiteral("SortType"),
            QStringLiteral("DescendingSort"),
            QStringLiteral("Filter"),
            QStringLiteral("AttachOperationArray"),
            QStringLiteral("Database"),
            QStringLiteral("BuilidThumbDatabase"),
            QStringLiteral("BuilidThumbOperationQueue"),
            QStringLiteral("BuildThumbSize"),
            QStringLiteral("GroupOrderDict")};
}

QStringList QVAppDelegateScanDictionary::rescanKeys()
{
    // The scan's pairs with the root folder after the queue, and the list
    // of new files and the selection mark before the order overrides.
    QStringList keys = scanKeys();
    // Index 2 is the place just after OperationQueue. An invalid root folder therefore leaves only
    // the first two keys of the list.
    keys.insert(2, QString::fromLatin1(QVScanRoot::aliasObjectKey));
    // Inserting at size - 1 puts a key just before the last one. The 17 keys become 18 and then
    // 19, with ImageFilePropertyArray at 16, UpdateSelect at 17 and GroupOrderDict still last at
    // 18.
    keys.insert(keys.size() - 1, QStringLiteral("ImageFilePropertyArray"));
    keys.insert(keys.size() - 1, QStringLiteral("UpdateSelect"));
    return keys;
}

QVariantMap QVAppDelegateScanDictionary::scanDictionary(const QVAppDelegate& delegate,
                                                        const QVariant& workGroupItemArray,
                                                        const QVariant& smartFilterPredicate)
{
    const Sources sources{delegate, workGroupItemArray, QVariant(), delegate.recurseSubFolder()};
    QVariantMap dictionary = dictionaryWithPairs(pairsForKeys(scanKeys(), sources));
    addFilterKeys(dictionary, delegate, smartFilterPredicate);
    // Added outside the ordered pairs and only when there are open files, so the absence of the
    // key means there are none.
    if (delegate.openFiles())
        dictionary.insert(QStringLiteral("OpenFiles"), QVariant::fromValue(delegate.openFiles()));
    return dictionary;
}

QVariantMap QVAppDelegateScanDictionary::checkDictionary(const QVAppDelegate& delegate,
                                                         const QVariant& workGroupItemArray,
                                                         const QVariant& smartFilterPredicate)
{
    // The false is a filler: the check's keys do not include RecurseSubFolder.
    const Sources sources{delegate, workGroupItemArray, QVariant(), false};
    QVariantMap dictionary = dictionaryWithPairs(pairsForKeys(checkKeys(), sources));
    addFilterKeys(dictionary, delegate, smartFilterPredicate);
    return dictionary;
}

QVariantMap QVAppDelegateScanDictionary::changeDictionary(const QVAppDelegate& delegate,
                                                          const QVariant& workGroupItemArray,
                                                          const QVariant& smartFilterPredicate)
{
    const Sources sources{delegate, workGroupItemArray, QVariant(), delegate.recurseSubFolder()};
    QVariantMap dictionary;
    QStringList keys = scanKeys();
    keys << QStringLiteral("ImageFilePropertyArray") << QStringLiteral("UpdateSelect");
    // Each value is tested by itself here, so an invalid tree costs only its own key and the rest
    // still goes in. That also makes it harmless that the two extra keys stand after
    // GroupOrderDict.
    for (const auto& [key, value] : pairsForKeys(keys, sources))
        addOptional(dictionary, key, value);
    addFilterKeys(dictionary, delegate, smartFilterPredicate);
    return dictionary;
}

// The root folder, the path below it and the recursion come from the caller, not from the
// delegate's current setting, so one folder can be rescanned without its subfolders while the
// selection shows them.
QVariantMap QVAppDelegateScanDictionary::rescanDictionary(const QVAppDelegate& delegate, const QVariant& aliasObject,
                                                          const QString& relativePath, bool recurseSubFolder,
                                                          const QVariant& workGroupItemArray,
                                                          const QVariant& smartFilterPredicate)
{
    const Sources sources{delegate, workGroupItemArray, aliasObject, recurseSubFolder};
    QVariantMap dictionary = dictionaryWithPairs(pairsForKeys(rescanKeys(), sources));
    addFilterKeys(dictionary, delegate, smartFilterPredicate);
    // Only a null path leaves the key out; an empty string that is not null is passed on.
    if (!relativePath.isNull())
        dictionary.insert(QString::fromLatin1(QVScanRoot::relativePathKey), relativePath);
    dictionary.insert(QStringLiteral("IsOpenFilesScanFolder"), true);
    return dictionary;
}
