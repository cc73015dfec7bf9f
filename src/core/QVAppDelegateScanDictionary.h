#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QVAppDelegate;

// The list of image file property records a disk pass collects ("Image
// FilePropertyArray"): one mutable list shared by the operations of a pass.
using QVImageFilePropertyArray = std::shared_ptr<QVariantList>;

// Builds the scan dictionary, the named values a scan, check or re-scan
// request hands to the operations of the scan queue. Values inside
// (connections, queues, mutable numbers, lists) are shared by reference
// among every copy made from one request. Main thread.
class QVAppDelegateScanDictionary {
public:
    using Pairs = QList<QPair<QString, QVariant>>;

    // The dictionary of `pairs`, in order, ending at the first pair whose
    // value is none: the pairs after it are not added.
    static QVariantMap dictionaryWithPairs(const Pairs& pairs);

    // The scan variant, with its optional "SmartFilterPredicate",
    // "SearchString" and "OpenFiles" (the caller adds "AliasObject" and
    // "RelativePath" to each pass's copy).
    static QVariantMap scanDictionary(const QVAppDelegate& delegate, const QVariant& workGroupItemArray,
                                      const QVariant& smartFilterPredicate);
    // The check variant, with its optional "SmartFilterPredicate" and
    // "SearchString".
    static QVariantMap checkDictionary(const QVAppDelegate& delegate, const QVariant& workGroupItemArray,
                                       const QVariant& smartFilterPredicate);
    // The re-scan variant of one root folder (a QVAliasObjectPtr), with its
    // optional "SmartFilterPredicate", "RelativePath" and "SearchString".
    // It also carries "IsOpenFilesScanFolder" YES, with which its disk pass
    // announces no scan end: re-scans are not counted as passes, so their
    // end must not lower the count of a scan that runs meanwhile (the key's
    // only other use needs "OpenFiles", which a re-scan never has).
    static QVariantMap rescanDictionary(const QVAppDelegate& delegate, const QVariant& aliasObject,
                                        const QString& relativePath, bool recurseSubFolder,
                                        const QVariant& workGroupItemArray, const QVariant& smartFilterPredicate);

    // The change variant: the scan's pairs (but the root) with a new list of
    // new files, each pair that has a value (a change settles the catalogue
    // also while no tree is shown), and the optional "SmartFilterPredicate"
    // and "SearchString".
    static QVariantMap changeDictionary(const QVAppDelegate& delegate, const QVariant& workGroupItemArray,
                                        const QVariant& smartFilterPredicate);

    // The keys of each variant's pairs, in order.
    static QStringList scanKeys();
    static QStringList checkKeys();
    static QStringList rescanKeys();
};
