#pragma once

#include "controls/QVOutlineItem.h"
#include "model/QVGroupItemData.h"
#include "model/QVImageFileItem.h"
#include "core/QVSortCompare.h"

#include <QIcon>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>

class QVDatabase;

// A node of the group tree. Each level holds the groups of one group type,
// one per distinct value; the nodes of the last level are leaves and hold
// the photos in their sort order. A tree is built on the scan queue and
// handed to the main thread as a copy whose nodes are new but share each
// node's QVGroupItemData and every photo item. A node is used by one thread
// only: the working tree's by the scan queue, a shown copy's by the main
// thread.
class QVGroupItem : public QVOutlineItem, public QVSortCompare, public std::enable_shared_from_this<QVGroupItem> {
public:
    using Ptr = std::shared_ptr<QVGroupItem>;
    using List = QList<Ptr>;
    using ImageList = QList<QVImageFileItem::Ptr>;
    using DataPtr = std::shared_ptr<QVGroupItemData>;
    // A group chain: node copies from a top-level group down to one leaf.
    using Chain = QList<Ptr>;
    // [folder id, folder path] pairs known to exist.
    using FolderPathList = QList<QPair<qint64, QString>>;
    // The copy and move walk's callback: a path relative to the walk's
    // parent path and a photo (null for the group's own folder); answers
    // whether to go on.
    using CopyMoveBlock = std::function<bool(const QString& path, const QVImageFileItem::Ptr& item)>;

    explicit QVGroupItem(DataPtr data);
    ~QVGroupItem() override;

    // ---- Construction and accessors ----------------------------------------
    // A node with new data (type, value, collapsed 0, groupItem the node).
    static Ptr groupItemWithParent(const Ptr& parent, qint32 type, const QVariant& value);
    // A node holding `data`; the data's groupItem is left alone.
    static Ptr groupItemWithParent(const Ptr& parent, const DataPtr& data);

    Ptr parent() const { return m_parent.lock(); }
    void setParent(const Ptr& parent) { m_parent = parent; }
    // The child groups, made empty on first use.
    List& groupChildren();
    // The child list when one was made, else nullptr.
    const List* childList() const { return m_children ? &*m_children : nullptr; }
    void setChildren(const List& children) { m_children = children; }
    // The photos of a leaf; nullopt for an inner node.
    std::optional<ImageList>& imageFiles() { return m_imageFiles; }
    const std::optional<ImageList>& imageFiles() const { return m_imageFiles; }
    void setImageFiles(const std::optional<ImageList>& imageFiles) { m_imageFiles = imageFiles; }
    const DataPtr& data() const { return m_data; }
    void setData(const DataPtr& data) { m_data = data; }
    // YES when the photo list exists, even when empty.
    bool isLeafNode() const { return m_imageFiles.has_value(); }
    // The first photo of a leaf in a QVariant (the duplicates context of the
    // sorted insertion); none without photos.
    QVariant firstImageFileItemVariant() const;

    // QVOutlineItem.
    QString displayName() const override;
    QList<QIcon> displayIcons(double* value) const override;
    QList<std::shared_ptr<QVOutlineItem>> children() const override;

    // ---- Tree queries --------------------------------------------------------
    quint64 imageFileCount() const;
    // The leaves below the node in tree order: nullopt for a leaf and for a
    // node without children; the node's own child list when its first child
    // is a leaf.
    std::optional<List> leafGroupItemArray() const;
    // The node when it is a leaf; else the first leaf of the first child
    // only; null without one.
    Ptr firstLeafGroupItem() const;
    // The value is none or the null object, or an empty text of type 13.
    bool isUnspecified() const;

    // ---- Copies and list state ----------------------------------------------
    // A deep copy sharing the data and the photo items (a leaf's photo list
    // is copied when either side first changes it).
    Ptr copyWithParent(const Ptr& parent) const;
    // Copies of `nodes` as copyWithParent(nullptr) makes them, all their
    // nodes in a few blocks of memory that go when the last of them goes:
    // a publication's copies are made, read and freed together.
    static List copiesOfList(const List& nodes);
    // Points each data of the subtree at its node.
    void updateDataGroupItem();
    // Calls `expand` with the data of every inner node below and including
    // this one whose collapsed state is still 0 (the group list expands
    // their rows).
    void expandItemWithOutlineView(const std::function<void(const DataPtr& data)>& expand) const;

    // ---- Insertion and removal ---------------------------------------------
    // Adds a photo to this leaf (making it one): appended under sort type 0,
    // else inserted at its sorted place after its equals.
    void sortAddImageFileItem(const QVImageFileItem::Ptr& item, qint32 sortType, bool isDescending);
    // Removes the listed photos from the leaves below (by identity) and from
    // `imageFiles`, which ends holding the photos that were not found; drops
    // children left empty.
    void removeImageFiles(ImageList& imageFiles);
    // Follows a chain whose first entry is a child of this node and removes
    // the photos of its leaf entry.
    void removeImageFilesWithRemoveGroupItemChain(Chain& chain);
    // Reconciles the photos below with the disk: removed file ids go to
    // `removedFileIds`, chains of changed photos to `modifiedFileChains`;
    // `removedFolderIds` and `existFolderPaths` remember folders across calls
    // (a folder of a root that is not mounted with an empty path: its photos
    // stay as they are).
    void checkFileItemExist(QList<qint64>& removedFileIds, QList<Chain>& modifiedFileChains,
                            QList<qint64>& removedFolderIds, FolderPathList& existFolderPaths, QVDatabase* db);

    // ---- Texts and icons -------------------------------------------------------
    QString fullDisplayName() const;
    // The folder name of the group for copies and moves by groups: one safe
    // path component (never "", "." or "..", no "/" and no control
    // characters).
    QString groupCopyPathName() const;
    QList<QIcon> groupHeadCellIcon(double* angle) const;
    // The walk of the copy and move commands: one folder per group, then
    // the photos of each leaf; stops at the first NO. Paths that would leave
    // the walk's folder are refused with NO.
    bool copyMoveToWithBlock(const CopyMoveBlock& block, const QString& parentPath = QString()) const;

    // ---- Group-type class operations ------------------------------------------
    static bool isAscendingWithGroupType(qint32 type, const QVariantMap& groupOrderDict);
    // The catalogue key; null for 0, 5, 8, 14, 65 and types outside 1 to 64.
    static QString dbKeyWithGroupType(qint32 type);
    static QString descriptionWithGroupType(qint32 type);
    static QIcon imageWithGroupType(qint32 type);
    // The name behind imageWithGroupType ("" outside 0 to 65); names that
    // start with "@" stand for platform icons ("@folder", "@uti:...", "@ext:...").
    static QString imageNameWithGroupType(qint32 type);
    // Level lists [column, level index, group type] of each table for a
    // grouping; empty when the grouping has no level read from the table.
    static QVariantList exifTypeForGroupType(const QVariantList& groupTypes);
    static QVariantList exifAuxiliaryTypeForGroupType(const QVariantList& groupTypes);
    static QVariantList tiffTypeForGroupType(const QVariantList& groupTypes);
    static QVariantList iptcTypeForGroupType(const QVariantList& groupTypes);
    static QVariantList gpsTypeForGroupType(const QVariantList& groupTypes);

    // ---- Metadata value texts ----------------------------------------------------
    static QString descriptionWithDbKey(const QString& key);
    static QString stringWithDbKey(const QString& key, const QVariant& value);

    // ---- Ordering ----------------------------------------------------------------
    // Two groups of one level; the context is a QVariantMap with
    // "isAscending", or the duplicates context ("selfImageFileItem",
    // "imageFileItem", "PushDatabase").
    int sortCompare(const QVSortCompare& other, const QVariant& context) const override;

    // The QVSizeBucket of a byte or pixel count (0 to 11).
    static qint64 sizeBucket(qint64 value);
    // A group without photos and without child groups.
    bool isEmptyNode() const;

private:
    using Arena = std::shared_ptr<std::pmr::memory_resource>;
    // A node holding `data`, from `arena` when given.
    static Ptr makeNode(const Ptr& parent, const DataPtr& data, const Arena& arena);
    Ptr copyWithParent(const Ptr& parent, const Arena& arena) const;
    void checkLeafFileItemExist(QList<qint64>& removedFileIds, QList<Chain>& modifiedFileChains,
                                QList<qint64>& removedFolderIds, FolderPathList& existFolderPaths, QVDatabase* db);
    bool copyMoveWalk(const CopyMoveBlock& block, const QString& parentPath, const QString& root) const;
    // Removes the children left without photos and children.
    void pruneEmptyChildren();
    int compareValues(qint32 type, const QVariant& a, const QVariant& b, const QVariantMap& context) const;

    std::weak_ptr<QVGroupItem> m_parent;
    std::optional<List> m_children;
    std::optional<ImageList> m_imageFiles;
    DataPtr m_data;
};
