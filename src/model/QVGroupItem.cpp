/*
 * Implements the nodes of a photo group tree, in which inner nodes hold child groups and leaves
 * hold photos. Type and value live in a data object that copies of a node share, so equal data
 * pointers mean the same group even across copied trees. Removal and the check for vanished files
 * go down to the photos and drop emptied groups on the way back up. Texts, icons and sort order
 * are chosen by group type, partly from the QVGroupType::info table, and the copy or move walk
 * turns group names into folder paths.
 */
#include "model/QVGroupItem.h"

#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVCriterionNumberText.h"
#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupType.h"
#include "model/QVMetadataText.h"
#include "model/QVModelServices.h"
#include "model/QVValueCompare.h"
#include "platform/FileAttributes.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "platform/TypeIdentifier.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPixmap>

#include <array>
#include <mutex>

namespace {

const QString kIsAscending = QStringLiteral("isAscending");
const QString kUnknowGroupType = QStringLiteral("Unknow Group Type");

// True only for a real string. An invalid value also converts to an empty string, but it must stay
// distinct because callers treat missing values separately.
bool isEmptyText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

// The prefix of the name picks the source: the system's folder icon, the icon theme by type
// identifier or by file extension, or else the built-in images. For "flag_16_s" the paths tried
// are ":/images/flag_16_s.png", then ".svg", then the bare name. A name that matches nothing gives
// a null icon.
QIcon loadNamedIcon(const QString& name)
{
    if (name == QLatin1String("@folder"))
        return QFileIconProvider().icon(QFileIconProvider::Folder);
    QMimeDatabase mimes;
    if (name.startsWith(QLatin1String("@uti:"))) {
        const QString mime = platform::TypeIdentifier::mimeType(name.mid(5));
        const QString iconName = mime.isEmpty() ? QStringLiteral("image-x-generic") : mimes.mimeTypeForName(mime).iconName();
        return QIcon::fromTheme(iconName, QFileIconProvider().icon(QFileIconProvider::File));
    }
    if (name.startsWith(QLatin1String("@ext:"))) {
        // Only the extension is matched, so the made-up file name, such as "x.jpg", need not exist
        // on disk.
        const QMimeType mime = mimes.mimeTypeForFile(QStringLiteral("x.") + name.mid(5), QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(mime.iconName(), QFileIconProvider().icon(QFileIconProvider::File));
    }
    for (const char* suffix : {".png", ".svg", ""}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return {};
}

// Each name is looked up and its image files read once, not at every paint
// of every group row.
QIcon namedIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    static std::mutex mutex;
    static QHash<QString, QIcon> cache;
    // The lock is held while the icon loads, so two threads asking for the same new name load it
    // once. Null icons are cached as well, which saves repeated searches for a name without an
    // image.
    const std::lock_guard lock(mutex);
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    return *cache.insert(name, loadNamedIcon(name));
}

// Builds a level list of [column, level index, group type] for the levels
// `column` names a column of.
QVariantList levelList(const QVariantList& groupTypes, const std::function<QString(qint32)>& column)
{
    QVariantList levels;
    for (qsizetype i = 0; i < groupTypes.size(); ++i) {
        const qint32 type = groupTypes.at(i).toInt();
        const QString name = column(type);
        // Levels without a column are left out, but the index still counts them: if only the third
        // of three levels has a column, the result is one entry with index 2.
        if (!name.isEmpty())
            levels.append(QVariant(QVariantList{name, quint64(i), groupTypes.at(i)}));
    }
    return levels;
}

QString keyOfSource(qint32 type, QVGroupType::Source source)
{
    const QVGroupType::Info* info = QVGroupType::info(type);
    // The key is given only for the source asked about, so a column of one metadata table does not
    // turn up in the level list of another.
    return info && info->source == source && info->key ? QString::fromLatin1(info->key) : QString();
}

// One safe path component for a group's folder.
QString safeComponent(QString name)
{
    // A slash would split one group name into two nested folders, so "a/b" becomes "a:b".
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (name.isEmpty())
        return QStringLiteral("_");
    // These two names mean the current and the parent directory. They become "_" and "__", which
    // are ordinary names of the same length.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString(name.size(), QLatin1Char('_'));
    return name;
}

QString appendPath(const QString& parent, const QString& component)
{
    if (parent.isEmpty())
        return component;
    // A parent such as "/" already ends in a slash and must not get a second one.
    return parent.endsWith(QLatin1Char('/')) ? parent + component : parent + QLatin1Char('/') + component;
}

// Whether `path` stays inside `root` (a relative walk stays relative).
bool staysInside(const QString& root, const QString& path)
{
    // The path is cleaned before the test so that parent steps inside it count: "a/../../b"
    // becomes "../b" and is refused for a relative walk.
    const QString cleaned = QDir::cleanPath(path);
    if (root.isEmpty())
        // A leading ":" (a group name that began with "/") is a plain name
        // here, not one of Qt's resource paths.
        return !cleaned.startsWith(QLatin1Char('/')) && cleaned != QLatin1String("..")
               && !cleaned.startsWith(QLatin1String("../")) && cleaned != QLatin1String(".");
    return QVStringExt::isParentOfPath(QDir::cleanPath(root), cleaned);
}

} // namespace

QVGroupItem::QVGroupItem(DataPtr data)
    : m_data(std::move(data))
{
}

QVGroupItem::~QVGroupItem() = default;

// ---- Construction and accessors --------------------------------------------------

QVGroupItem::Ptr QVGroupItem::groupItemWithParent(const Ptr& parent, qint32 type, const QVariant& value)
{
    Ptr node = groupItemWithParent(parent, QVGroupItemData::groupItemDataWithType(type, value));
    // The data can refer to its node only once the node is owned by a shared pointer. The variant
    // that takes existing data skips this step, so making a node from shared data does not
    // redirect that data.
    node->m_data->setGroupItem(node);
    return node;
}

QVGroupItem::Ptr QVGroupItem::groupItemWithParent(const Ptr& parent, const DataPtr& data)
{
    return makeNode(parent, data, nullptr);
}

namespace {

// Hands out the memory of an arena that its allocations keep alive; a node
// gives nothing back on its own, the arena goes with the last node.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    // allocate_shared keeps a copy of the allocator beside the node, so this pointer is what holds
    // the arena alive for as long as one of its nodes or a weak reference to it remains.
    std::shared_ptr<std::pmr::memory_resource> arena;

    explicit ArenaAllocator(std::shared_ptr<std::pmr::memory_resource> resource) : arena(std::move(resource)) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) // NOLINT: converting, as allocators are
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept {}
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const
    {
        return arena == other.arena;
    }
};

} // namespace

QVGroupItem::Ptr QVGroupItem::makeNode(const Ptr& parent, const DataPtr& data, const Arena& arena)
{
    auto node = arena ? std::allocate_shared<QVGroupItem>(ArenaAllocator<QVGroupItem>(arena), data)
                      : std::make_shared<QVGroupItem>(data);
    // This links upwards only. The new node is not in the parent's child list until the caller
    // appends it.
    node->m_parent = parent;
    return node;
}

QVGroupItem::List& QVGroupItem::groupChildren()
{
    if (!m_children)
        m_children.emplace();
    return *m_children;
}

QList<std::shared_ptr<QVOutlineItem>> QVGroupItem::children() const
{
    QList<std::shared_ptr<QVOutlineItem>> items;
    if (m_children) {
        items.reserve(m_children->size());
        for (const Ptr& child : *m_children)
            items.append(child);
    }
    return items;
}

QVariant QVGroupItem::firstImageFileItemVariant() const
{
    if (!m_imageFiles || m_imageFiles->isEmpty())
        return {};
    return QVImageFileItem::toVariant(m_imageFiles->first());
}

// ---- Tree queries ----------------------------------------------------------------

quint64 QVGroupItem::imageFileCount() const
{
    // A photo list settles the count even when it is empty; children are added up only for a node
    // that has no such list.
    if (m_imageFiles)
        return quint64(m_imageFiles->size());
    quint64 count = 0;
    if (m_children) {
        for (const Ptr& child : *m_children)
            count += child->imageFileCount();
    }
    return count;
}

std::optional<QVGroupItem::List> QVGroupItem::leafGroupItemArray() const
{
    // A leaf gives no list for itself, and neither does a node without children; the caller has to
    // handle a leaf on its own.
    if (isLeafNode() || !m_children || m_children->isEmpty())
        return std::nullopt;
    // The first child speaks for its siblings: when it is a leaf, the whole child list is returned
    // without looking at the rest, so leaves and inner groups must not be mixed under one parent.
    if (m_children->first()->isLeafNode())
        return *m_children;
    List leaves;
    for (const Ptr& child : *m_children) {
        if (const std::optional<List> below = child->leafGroupItemArray())
            leaves.append(*below);
    }
    return leaves;
}

QVGroupItem::Ptr QVGroupItem::firstLeafGroupItem() const
{
    // In a const method shared_from_this gives a pointer to const, hence the cast.
    if (isLeafNode())
        return std::const_pointer_cast<QVGroupItem>(shared_from_this());
    if (!m_children || m_children->isEmpty())
        return {};
    return m_children->first()->firstLeafGroupItem();
}

bool QVGroupItem::isUnspecified() const
{
    const QVariant value = m_data->value();
    // For tags an empty string counts as unspecified too; for other types it is an ordinary value.
    return platform::isAbsent(value) || (m_data->type() == QVGroupType::Tags && isEmptyText(value));
}

// ---- Copies and list state ---------------------------------------------------------

QVGroupItem::Ptr QVGroupItem::copyWithParent(const Ptr& parent) const
{
    return copyWithParent(parent, nullptr);
}

QVGroupItem::List QVGroupItem::copiesOfList(const List& nodes)
{
    // A block for about two nodes a group to start with; the arena grows
    // by larger blocks as it needs. It is used by the copying thread alone,
    // and freed by whichever thread lets the last node go.
    constexpr std::size_t nodeBytes = 256;
    // For 100 nodes the first block is 100 * 2 * 256 = 51200 bytes; up to 8 nodes stay at the
    // minimum of 4096.
    const Arena arena = std::make_shared<std::pmr::monotonic_buffer_resource>(
        std::max<std::size_t>(4096, std::size_t(nodes.size()) * 2 * nodeBytes));
    List copies;
    copies.reserve(nodes.size());
    // The copied top nodes get no parent, while the nodes below them point to their copied
    // parents.
    for (const Ptr& node : nodes)
        copies.append(node->copyWithParent(nullptr, arena));
    return copies;
}

QVGroupItem::Ptr QVGroupItem::copyWithParent(const Ptr& parent, const Arena& arena) const
{
    // The data object is shared and not copied. That lets chains and selections made from one tree
    // be matched in another by data pointer, and it also means that a change to the data shows in
    // both trees.
    Ptr copy = makeNode(parent, m_data, arena);
    if (m_imageFiles) {
        // The list is shared until either side changes it, so that a copy
        // costs its groups and not every photo; each thread changes only
        // its own lists.
        copy->m_imageFiles = *m_imageFiles;
    } else if (m_children) {
        List& children = copy->groupChildren();
        children.reserve(m_children->size());
        for (const Ptr& child : *m_children)
            children.append(child->copyWithParent(copy, arena));
    }
    return copy;
}

void QVGroupItem::updateDataGroupItem()
{
    // Copying leaves the shared data pointing at whichever node was set last. Calling this on a
    // tree's top node makes the data of the whole tree refer to its own nodes.
    m_data->setGroupItem(shared_from_this());
    if (m_children) {
        for (const Ptr& child : *m_children)
            child->updateDataGroupItem();
    }
}

void QVGroupItem::expandItemWithOutlineView(const std::function<void(const DataPtr& data)>& expand) const
{
    // Groups that have been opened or closed before keep their state. A parent is handed to the
    // callback before its children, so expansion runs from the top down.
    if (m_data->collapsed() == QVGroupItemData::NeverToggled && !isLeafNode() && expand)
        expand(m_data);
    if (m_children) {
        for (const Ptr& child : *m_children)
            child->expandItemWithOutlineView(expand);
    }
}

// ---- Insertion and removal -----------------------------------------------------------

void QVGroupItem::sortAddImageFileItem(const QVImageFileItem::Ptr& item, qint32 sortType, bool isDescending)
{
    if (!m_imageFiles)
        m_imageFiles.emplace();
    // Type 0 keeps the order of arrival; with any other type QVSortAdd decides where the photo
    // goes.
    if (sortType == 0)
        m_imageFiles->append(item);
    else
        QVSortAdd::sortAddObject(*m_imageFiles, item, QVariant(sortType), isDescending, true);
}

bool QVGroupItem::isEmptyNode() const
{
    return (!m_imageFiles || m_imageFiles->isEmpty()) && (!m_children || m_children->isEmpty());
}

void QVGroupItem::pruneEmptyChildren()
{
    // Only direct children are tested, and a child counts as empty only when its own lists are.
    // Deeper levels must therefore be pruned first, as checkFileItemExist does by going down
    // before it calls this.
    if (m_children)
        m_children->removeIf([](const Ptr& child) { return child->isEmptyNode(); });
}

// Each photo that is found leaves both this tree and the argument. The walk can therefore stop as
// soon as the argument is empty, and a caller that still needs its list has to pass a copy.
void QVGroupItem::removeImageFiles(ImageList& imageFiles)
{
    if (imageFiles.isEmpty())
        return;
    if (!m_imageFiles || m_imageFiles->isEmpty()) {
        if (!m_children)
            return;
        for (qsizetype i = 0; i < m_children->size() && !imageFiles.isEmpty();) {
            // The copied pointer keeps the child alive while it is removed from the list. The
            // index advances only when the child stays, because removal moves the next one into
            // its place.
            const Ptr child = m_children->at(i);
            child->removeImageFiles(imageFiles);
            if (child->isEmptyNode())
                m_children->removeAt(i);
            else
                ++i;
        }
        return;
    }
    // Walk the shorter list and look its entries up in the longer one.
    ImageList& own = *m_imageFiles;
    // With 3 photos here and 100 to remove, 3 entries are walked and not 100. Because a match
    // leaves both lists, it makes no difference to the outcome which of them is walked, and
    // repeated entries are matched one for one.
    const bool walkArgument = own.size() <= imageFiles.size();
    ImageList& walked = walkArgument ? imageFiles : own;
    ImageList& searched = walkArgument ? own : imageFiles;
    for (qsizetype i = 0; i < walked.size() && !searched.isEmpty();) {
        const qsizetype at = searched.indexOf(walked.at(i));
        if (at >= 0) {
            searched.removeAt(at);
            walked.removeAt(i);
        } else {
            ++i;
        }
    }
}

// Follows a chain of nodes, one a level, down to a leaf and removes the photos that the chain's
// last node lists. Each level finds the child that shares its data with the first entry, drops
// that entry and passes the rest on. The caller's chain is shortened by this.
void QVGroupItem::removeImageFilesWithRemoveGroupItemChain(Chain& chain)
{
    if (chain.isEmpty())
        return;
    const Ptr head = chain.first();
    if (!m_imageFiles || m_imageFiles->isEmpty()) {
        if (!m_children)
            return;
        const qsizetype index = [&] {
            for (qsizetype i = 0; i < m_children->size(); ++i) {
                // Comparing data and not nodes lets a chain built from separate nodes, as
                // checkLeafFileItemExist builds it, find its groups in this tree.
                if (m_children->at(i)->m_data == head->m_data)
                    return i;
            }
            return qsizetype(-1);
        }();
        if (index < 0)
            return;
        // The last entry stays, since the leaf reads the photos to remove from it.
        if (chain.size() >= 2)
            chain.removeFirst();
        const Ptr child = m_children->at(index);
        child->removeImageFilesWithRemoveGroupItemChain(chain);
        if (child->isEmptyNode())
            m_children->removeAt(index);
        return;
    }
    if (head->m_imageFiles && !head->m_imageFiles->isEmpty()) {
        // A copy is passed because removeImageFiles takes the photos it finds out of its argument;
        // the chain's own list stays whole.
        ImageList photos = *head->m_imageFiles;
        removeImageFiles(photos);
    }
}

void QVGroupItem::checkFileItemExist(QList<qint64>& removedFileIds, QList<Chain>& modifiedFileChains,
                                     QList<qint64>& removedFolderIds, FolderPathList& existFolderPaths,
                                     QVDatabase* db)
{
    if (!isLeafNode()) {
        if (!m_children)
            return;
        for (const Ptr& child : *m_children)
            child->checkFileItemExist(removedFileIds, modifiedFileChains, removedFolderIds, existFolderPaths, db);
        // The children have been checked by now, so a group that lost its last photo is dropped
        // here, and its parent, if that leaves it empty, one level further up.
        pruneEmptyChildren();
        return;
    }
    checkLeafFileItemExist(removedFileIds, modifiedFileChains, removedFolderIds, existFolderPaths, db);
}

void QVGroupItem::checkLeafFileItemExist(QList<qint64>& removedFileIds, QList<Chain>& modifiedFileChains,
                                         QList<qint64>& removedFolderIds, FolderPathList& existFolderPaths,
                                         QVDatabase* db)
{
    ImageList changed;
    ImageList& photos = *m_imageFiles;
    // The folder's path; empty when the folder is gone; nullopt when its
    // root is known but not mounted, or the folder cannot be looked at now
    // (no permission, an I/O error, a lost mount), so its photos stay as
    // they are. Folders found are cached in `existFolderPaths`, those that
    // are out of reach with an empty path.
    auto folderPathOf = [&](qint64 folderId) -> std::optional<QString> {
        // Both lists are handed through the whole walk, so a folder is looked up at most once in a
        // check, however many photos and leaves refer to it.
        if (removedFolderIds.contains(folderId))
            return QString();
        for (const auto& [id, path] : existFolderPaths) {
            if (id == folderId)
                return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        }
        const QString path = db ? db->pathOfFolderId(folderId) : QString();
        if (path.isEmpty() && db && db->folderDataWithIdAndFields(folderId, {QStringLiteral("Id")}).isValid()) {
            existFolderPaths.append({folderId, QString()});
            return std::nullopt;
        }
        const platform::FileAttributes::Lookup folder = platform::FileAttributes::lookup(path);
        if (folder.isUnavailable()) {
            existFolderPaths.append({folderId, QString()});
            return std::nullopt;
        }
        // Something other than a directory at this path counts as a missing folder, because the
        // photos cannot be inside it.
        if (!folder.exists() || !folder.attributes->isDirectory) {
            removedFolderIds.append(folderId);
            return QString();
        }
        existFolderPaths.append({folderId, path});
        return path;
    };
    for (qsizetype i = 0; i < photos.size();) {
        const QVImageFileItem::Ptr photo = photos.at(i);
        bool remove = false;
        const std::optional<QString> folder = folderPathOf(photo->folderId());
        // No answer about the folder is no proof that the photo is gone, so the photo is skipped
        // and neither removed nor reported.
        if (!folder) {
            ++i;
            continue;
        }
        if (folder->isEmpty()) {
            remove = true;
        } else {
            const QString path = appendPath(*folder, photo->fileName());
            // Only a file that is certainly gone leaves; one that cannot be
            // looked at now stays as it is.
            const platform::FileAttributes::Lookup lookup = platform::FileAttributes::lookup(path);
            const std::optional<platform::FileAttributes>& file = lookup.attributes;
            if (!file) {
                // A failed lookup removes the photo only when it says the file is gone; other
                // failures leave it in place.
                remove = lookup.isGone();
            } else if (quint64(file->size) != photo->fileSize() || file->modificationDate != photo->modifiedDate()) {
                // The photo's file saved anew (in place, or written beside
                // it and renamed over it) is read again into its row. A
                // file that is another photo's, or a photo moved meanwhile,
                // is left to the scan its rename brings.
                if (!QVModelServices::hasImageImporter(path))
                    remove = true;
                else if (!photo->isOtherPhotosFile(db, path, *file))
                    changed.append(photo);
            }
        }
        if (remove) {
            removedFileIds.append(photo->fileId());
            // The next photo moves into this position, so the index must not advance.
            photos.removeAt(i);
        } else {
            ++i;
        }
    }
    if (changed.isEmpty())
        return;
    // The report is a path of new nodes from the top group to this leaf, built by prepending while
    // walking up. They share the data of the real nodes but have no parents or children, and only
    // the leaf carries photos, namely the changed ones.
    Chain chain;
    Ptr leaf = groupItemWithParent(Ptr(), m_data);
    leaf->m_imageFiles = changed;
    chain.append(leaf);
    for (Ptr ancestor = parent(); ancestor; ancestor = ancestor->parent())
        chain.prepend(groupItemWithParent(Ptr(), ancestor->m_data));
    modifiedFileChains.append(chain);
}

// ---- Texts and icons -----------------------------------------------------------------------

QString QVGroupItem::displayName() const
{
    const qint32 type = m_data->type();
    const QVariant value = m_data->value();
    // A null value and an invalid one mean different things: a place that is null is an unknown
    // location, while an invalid one goes on to the switch and is shown as having no GPS data.
    if (platform::isNull(value))
        return platform::localized(type == QVGroupType::Place ? "Unknown Location" : "Unspecified");
    if (!QVGroupType::isValid(type))
        return kUnknowGroupType;
    switch (type) {
    case QVGroupType::All:
        return platform::localized("All");
    case QVGroupType::ModifiedYear:
    case QVGroupType::CaptureYear:
        return QString::number(QVGroupType::calendarDate(value).year());
    case QVGroupType::ModifiedMonth:
    case QVGroupType::CaptureMonth: {
        const QDate date = QVGroupType::calendarDate(value);
        const QVariantList grouping = QVModelServices::groupTypeArrayForScan();
        const int yearType = type == QVGroupType::ModifiedMonth ? QVGroupType::ModifiedYear : QVGroupType::CaptureYear;
        bool noYear = false;
        for (qsizetype i = 0; i < grouping.size(); ++i) {
            if (grouping.at(i).toInt() == yearType) {
                // The year is left out of the month's text only when the matching year level comes
                // directly before this month level in the grouping. March then uses the key
                // "month_noyear_3", otherwise "month_3".
                noYear = i + 1 < grouping.size() && grouping.at(i + 1).toInt() == type;
                break;
            }
        }
        const QString key = (noYear ? QStringLiteral("month_noyear_") : QStringLiteral("month_"))
                            + QString::number(date.month());
        return platform::localizedFormat(key, date.year());
    }
    case QVGroupType::Folder: {
        const QString path = value.toString();
        const QString name = QFileInfo(path).fileName();
        // A path such as "/" has no last component, so the whole path is shown.
        return name.isEmpty() ? path : name;
    }
    case QVGroupType::FileSize:
    case QVGroupType::PixelSize: {
        // The index is the bucket number from sizeBucket: its 11 limits make 12 ranges, and the
        // two tables have to change together.
        static const std::array<const char*, 12> buckets = {
            "0 ~ 10K", "10 ~ 50K", "50 ~ 100K", "100 ~ 200K", "200 ~ 500K", "500K ~ 1M",
            "1 ~ 5M",  "5 ~ 10M",  "10 ~ 20M",  "20 ~ 50M",   "50 ~ 100M",  "> 100M"};
        const qint64 bucket = value.toLongLong();
        return bucket >= 0 && bucket < qint64(buckets.size()) ? QString::fromLatin1(buckets[std::size_t(bucket)])
                                                               : kUnknowGroupType;
    }
    case QVGroupType::Flag:
        return platform::localized(value.toBool() ? "Flagged" : "Unflagged");
    case QVGroupType::Rating: {
        const qint64 stars = value.toLongLong();
        if (stars >= 1 && stars <= 5)
            return platform::localizedFormat(QStringLiteral("Star"), stars);
        // Zero stars is a valid rating with its own text; a value outside 0 to 5 is not.
        return stars == 0 ? platform::localized("NoStar") : kUnknowGroupType;
    }
    case QVGroupType::Tags: {
        const QString text = stringWithDbKey(QStringLiteral("Tag"), value);
        return text.isEmpty() ? platform::localized("NoTag") : text;
    }
    case QVGroupType::Place: {
        if (!value.isValid())
            return platform::localized("NoGPS");
        const QString text = QVUtilities::shortLocationStringForAddressDictionary(value);
        return text.isEmpty() ? platform::localized("Unknown Location") : text;
    }
    case QVGroupType::Duplicates: {
        const List shown = QVModelServices::shownGroupItemArray();
        quint64 position = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // The number is the node's place among the shown groups, counted from 1 and found by
            // identity. A node that is not in that list, such as a copy, gets 0.
            if (shown.at(i).get() == this) {
                position = quint64(i) + 1;
                break;
            }
        }
        return platform::localizedFormat(QStringLiteral("Duplicate Group"), position);
    }
    default: {
        const QString key = dbKeyWithGroupType(type);
        return key.isEmpty() ? kUnknowGroupType : stringWithDbKey(key, value);
    }
    }
}

QString QVGroupItem::fullDisplayName() const
{
    const qint32 type = m_data->type();
    const QVariant value = m_data->value();
    if (type == QVGroupType::Folder && !platform::isAbsent(value))
        return value.toString();
    if (type == QVGroupType::Place && !platform::isAbsent(value)) {
        const QString text = QVUtilities::longLocationStringForAddressDictionary(value);
        // An address that yields no long text falls through to the short name and its fallbacks.
        if (!text.isEmpty())
            return text;
    }
    return displayName();
}

QString QVGroupItem::groupCopyPathName() const
{
    QString name;
    const QVariant value = m_data->value();
    // Folders made from places use the long address where there is one, unlike the short text on
    // screen.
    if (m_data->type() == QVGroupType::Place && !platform::isAbsent(value))
        name = QVUtilities::longLocationStringForAddressDictionary(value);
    if (name.isEmpty())
        name = displayName();
    // The name can come from metadata and hold any characters, so it is reduced to a single path
    // component before it is joined to a path.
    return safeComponent(name);
}

QList<QIcon> QVGroupItem::groupHeadCellIcon(double* angle) const
{
    // These icons are drawn upright; the caller's angle is reset so that it does not keep a value
    // from an earlier photo.
    if (angle)
        *angle = 0;
    const qint32 type = m_data->type();
    const QVariant value = m_data->value();
    if (type == QVGroupType::Rating)
        return {namedIcon(value.toLongLong() != 0 ? QStringLiteral("star_16_s") : QStringLiteral("star_16_n"))};
    if (type == QVGroupType::Flag)
        return {namedIcon(value.toLongLong() != 0 ? QStringLiteral("flag_16_s") : QStringLiteral("flag_16_n"))};
    // The prefix sends loadNamedIcon to the icon theme, which gives each file type its own icon.
    if (type == QVGroupType::FileType)
        return {namedIcon(QStringLiteral("@ext:") + (platform::isAbsent(value) ? QString() : value.toString()))};
    return {imageWithGroupType(type)};
}

QList<QIcon> QVGroupItem::displayIcons(double* value) const
{
    if (m_data->type() != QVGroupType::Duplicates)
        return groupHeadCellIcon(value);
    // A duplicates group is shown by its first photo. The image the photo already holds is
    // preferred, and the thumbnail database is asked only when there is none.
    if (m_imageFiles && !m_imageFiles->isEmpty()) {
        const QVImageFileItem::Ptr first = m_imageFiles->first();
        QImage thumbnail = first->thumbnailImage();
        if (thumbnail.isNull())
            thumbnail = first->thumbnailImageWithDatabase(QVModelServices::mainThumbDb(), nullptr);
        if (!thumbnail.isNull()) {
            // The thumbnail is returned as stored, and the caller receives the photo's rotation
            // separately.
            if (value)
                *value = first->rotateAngle();
            return {QIcon(QPixmap::fromImage(thumbnail))};
        }
    }
    if (value)
        *value = 0;
    return {imageWithGroupType(QVGroupType::Duplicates)};
}

bool QVGroupItem::copyMoveToWithBlock(const CopyMoveBlock& block, const QString& parentPath) const
{
    return copyMoveWalk(block, parentPath, parentPath);
}

// Calls the block for this group's folder with a null photo, then for its photos or its child
// groups, so a folder is announced before anything in it. With parent "/out", group "A" and child
// "B", the paths are "/out/A" and then "/out/A/B". The first false, from the block or the path
// check, ends the whole walk.
bool QVGroupItem::copyMoveWalk(const CopyMoveBlock& block, const QString& parentPath, const QString& root) const
{
    const QString path = appendPath(parentPath, groupCopyPathName());
    // The root is passed down unchanged, so each level is tested against the folder where the walk
    // began and not merely against its parent. The test comes before the block sees the path.
    if (!staysInside(root, path))
        return false;
    if (!block(path, QVImageFileItem::Ptr()))
        return false;
    if (!m_imageFiles || m_imageFiles->isEmpty()) {
        if (m_children) {
            for (const Ptr& child : *m_children) {
                if (!child->copyMoveWalk(block, path, root))
                    return false;
            }
        }
        return true;
    }
    for (const QVImageFileItem::Ptr& photo : *m_imageFiles) {
        if (!block(path, photo))
            return false;
    }
    return true;
}

// ---- Group-type class operations ------------------------------------------------------------

bool QVGroupItem::isAscendingWithGroupType(qint32 type, const QVariantMap& groupOrderDict)
{
    // The order chosen for a type, stored under its number as text, comes before the table's
    // default. A type that is in neither is ascending.
    const auto it = groupOrderDict.constFind(QString::number(type));
    if (it != groupOrderDict.constEnd())
        return it.value().toBool();
    const QVGroupType::Info* info = QVGroupType::info(type);
    return info ? info->ascending : true;
}

QString QVGroupItem::dbKeyWithGroupType(qint32 type)
{
    // Types outside 1 to 64 have no column here; the duplicates level, type 65, therefore gives an
    // empty key.
    if (type < 1 || type > 64)
        return {};
    const QVGroupType::Info* info = QVGroupType::info(type);
    return info->key ? QString::fromLatin1(info->key) : QString();
}

QString QVGroupItem::descriptionWithGroupType(qint32 type)
{
    const QVGroupType::Info* info = QVGroupType::info(type);
    // A title key that is present but empty gives an empty title on purpose of the table entry;
    // only a missing one falls back to the description of the column.
    if (info && info->titleKey)
        return info->titleKey[0] ? platform::localized(info->titleKey) : QString();
    return descriptionWithDbKey(dbKeyWithGroupType(type));
}

QString QVGroupItem::imageNameWithGroupType(qint32 type)
{
    const QVGroupType::Info* info = QVGroupType::info(type);
    return info ? QString::fromLatin1(info->icon) : QString();
}

QIcon QVGroupItem::imageWithGroupType(qint32 type)
{
    return namedIcon(imageNameWithGroupType(type));
}

QVariantList QVGroupItem::exifTypeForGroupType(const QVariantList& groupTypes)
{
    return levelList(groupTypes, [](qint32 type) {
        // Focus distance appears in two level lists, as SubjectDistance here and as FocusDistance
        // in the auxiliary one. Both entries carry the same level index, so either table can
        // supply the value for that level.
        if (type == QVGroupType::FocusDistance)
            return QStringLiteral("SubjectDistance");
        return keyOfSource(type, QVGroupType::Source::Exif);
    });
}

QVariantList QVGroupItem::exifAuxiliaryTypeForGroupType(const QVariantList& groupTypes)
{
    return levelList(groupTypes, [](qint32 type) {
        if (type == QVGroupType::FocusDistance)
            return QStringLiteral("FocusDistance");
        return keyOfSource(type, QVGroupType::Source::ExifAux);
    });
}

QVariantList QVGroupItem::tiffTypeForGroupType(const QVariantList& groupTypes)
{
    return levelList(groupTypes, [](qint32 type) { return keyOfSource(type, QVGroupType::Source::Tiff); });
}

QVariantList QVGroupItem::iptcTypeForGroupType(const QVariantList& groupTypes)
{
    return levelList(groupTypes, [](qint32 type) { return keyOfSource(type, QVGroupType::Source::Iptc); });
}

QVariantList QVGroupItem::gpsTypeForGroupType(const QVariantList& groupTypes)
{
    // A place needs four columns read together, so the first element of its entry is a list of
    // names where the other level lists hold a single name.
    static const QStringList columns{QStringLiteral("LatitudeRef"), QStringLiteral("Latitude"),
                                     QStringLiteral("LongitudeRef"), QStringLiteral("Longitude")};
    QVariantList levels;
    for (qsizetype i = 0; i < groupTypes.size(); ++i) {
        if (groupTypes.at(i).toInt() == QVGroupType::Place)
            levels.append(QVariant(QVariantList{columns, quint64(i), groupTypes.at(i)}));
    }
    return levels;
}

QString QVGroupItem::descriptionWithDbKey(const QString& key)
{
    return QVMetadataText::descriptionWithDbKey(key);
}

QString QVGroupItem::stringWithDbKey(const QString& key, const QVariant& value)
{
    return QVMetadataText::stringWithDbKey(key, value);
}

qint64 QVGroupItem::sizeBucket(qint64 value)
{
    static constexpr std::array<qint64, 11> limits = {10240,    51200,    102400,   204800,   512000,   1048576,
                                                      5242880,  10485760, 20971520, 52428800, 104857600};
    // Counts the limits that lie below the value, so a value equal to a limit stays in the lower
    // bucket: 10240 gives 0, 10241 gives 1, and anything above 104857600 gives 11. Zero and
    // negative values give 0.
    qint64 bucket = 0;
    for (const qint64 limit : limits) {
        if (value > limit)
            ++bucket;
    }
    return bucket;
}

// ---- Ordering ------------------------------------------------------------------------------------

int QVGroupItem::sortCompare(const QVSortCompare& other, const QVariant& context) const
{
    const auto* o = dynamic_cast<const QVGroupItem*>(&other);
    if (o == this)
        return 0;
    // The result -2 sets an object that is no group item apart from the ordinary results of an
    // ordering.
    if (!o)
        return -2;
    // Copies of one group share their data, so they are equal without a look at the value.
    if (m_data == o->m_data)
        return 0;
    const QVariant a = m_data->value();
    const QVariant b = o->m_data->value();
    const bool bothNone = !a.isValid() && !b.isValid();
    const bool bothNull = platform::isNull(a) && platform::isNull(b);
    const QVDuplidateGroupData::Ptr aDup = QVDuplidateGroupData::fromVariant(a);
    // Two missing values of the same kind are equal, and so are two values holding the same digest
    // object. Answering here avoids a comparison that might have to read files.
    if (bothNone || bothNull || (aDup && aDup == QVDuplidateGroupData::fromVariant(b)))
        return 0;
    const qint32 type = m_data->type();
    if (type != o->m_data->type())
        return -1;
    const QVariantMap map = context.toMap();
    const bool ascending = map.value(kIsAscending).toBool();
    // Groups without a value belong at the end in either direction. The sign follows the
    // direction, so they still come last when a descending sort reverses the result. Invalid is
    // tested before null, which gives the order: real values, null, invalid.
    const int last = ascending ? 1 : -1;
    if (!a.isValid())
        return last;
    if (!b.isValid())
        return -last;
    if (platform::isNull(a))
        return last;
    if (platform::isNull(b))
        return -last;
    return compareValues(type, a, b, map);
}

int QVGroupItem::compareValues(qint32 type, const QVariant& a, const QVariant& b, const QVariantMap& context) const
{
    const QVGroupType::Info* info = QVGroupType::info(type);
    if (!info)
        return 0;
    // Used for empty texts, which go to the end by the same rule as the missing values in
    // sortCompare.
    const int last = context.value(kIsAscending).toBool() ? 1 : -1;
    using C = QVGroupType::Comparison;
    switch (info->comparison) {
    case C::Equal:
        return 0;
    case C::Year:
    case C::YearMonth: {
        const QDate da = QVGroupType::calendarDate(a);
        const QDate db = QVGroupType::calendarDate(b);
        const int years = QVValueCompare::threeWay(da.year(), db.year());
        // A year level ignores the rest of the date, so all days of one year form one group. A
        // month level goes on to compare months within equal years.
        if (years != 0 || info->comparison == C::Year)
            return years;
        return QVValueCompare::threeWay(da.month(), db.month());
    }
    case C::Standard:
        return QVValueCompare::standardCompare(a.toString(), b.toString());
    case C::Text:
        return QVValueCompare::caseInsensitiveCompare(a.toString(), b.toString());
    case C::Value:
        return QVValueCompare::valueCompare(a, b);
    case C::IntegerThenValue: {
        auto integer = [](const QVariant& v) {
            return QVCriterionNumberText::isNumber(v) ? v.toLongLong()
                                                       : QVCriterionNumberText::leadingInteger(v.toString());
        };
        // Whole numbers decide first, so 200 comes before 1600 although its text would sort after
        // it. The full values are compared only when the integers are equal.
        const int r = QVValueCompare::threeWay(integer(a), integer(b));
        return r != 0 ? r : QVValueCompare::valueCompare(a, b);
    }
    case C::EmptyLastText:
    case C::EmptyLastKeywords: {
        const bool aEmpty = isEmptyText(a);
        const bool bEmpty = isEmptyText(b);
        if (aEmpty && bEmpty)
            return 0;
        if (aEmpty)
            return last;
        if (bEmpty)
            return -last;
        if (info->comparison == C::EmptyLastText)
            return QVValueCompare::caseInsensitiveCompare(a.toString(), b.toString());
        // Both texts go through sortedKeywords first, so they are not compared in their stored
        // order.
        return QVValueCompare::caseInsensitiveCompare(QVMetadataText::sortedKeywords(a.toString()),
                                                       QVMetadataText::sortedKeywords(b.toString()));
    }
    case C::Address:
        return QVUtilities::compareAddressDictionary(a, b);
    case C::Duplicate: {
        const QVDuplidateGroupData::Ptr mine = QVDuplidateGroupData::fromVariant(a);
        const QVDuplidateGroupData::Ptr theirs = QVDuplidateGroupData::fromVariant(b);
        if (!mine || !theirs)
            return 0;
        // The context has to carry both photos and the database connection for missing digests to
        // be obtained. Without them only digests already held are compared, and a missing one
        // gives -1 or 1, so the photos are not taken for duplicates.
        return mine->compare(*theirs, context);
    }
    }
    return 0;
}
