#pragma once

#include <QList>
#include <QMetaType>

#include <memory>

class QVGroupItem;

// The working group tree of a scan ("WorkGroupItemArray" of the scan
// dictionary): the top-level groups into which the scan queue inserts
// photos. One mutable list shared by reference by every operation of a
// request; a publication whose list is no longer the working one is
// dropped.
using QVWorkGroupItemArray = std::shared_ptr<QList<std::shared_ptr<QVGroupItem>>>;
Q_DECLARE_METATYPE(QVWorkGroupItemArray)

// What a scan request asks of the group list beside the browser (its data
// source). Main thread only.
class QVAppDelegateGroupList {
public:
    virtual ~QVAppDelegateGroupList() = default;

    // Drops every delayed request aimed at the data source (the pending
    // retries of a tree publication).
    virtual void cancelDelayedRequests() = 0;
    // No published tree and no working tree; the list reloads, scrolls to
    // the top and forgets that the user scrolled it.
    virtual void clearTrees() = 0;
    // Makes a new empty working tree, keeps it and answers it.
    virtual QVWorkGroupItemArray makeWorkGroupItemArray() = 0;
    // The working tree; null before the first scan of a non-empty selection
    // and after a scan of an empty one.
    virtual QVWorkGroupItemArray workGroupItemArray() const = 0;
};
