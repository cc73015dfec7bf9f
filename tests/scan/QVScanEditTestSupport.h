#pragma once

// Helpers of the tree edit tests: group chains cut from a working tree, a
// main data source that counts the publications it applies, an operation
// that drains the attach list on the scan queue, and photos of the scan
// fixture's root folder grouped through the real push step.

#include "QVScanTestSupport.h"

#include "model/QVGroupTreeDataSource.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "scan/QVGroupItemChainArray.h"
#include "scan/QVScanSteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace edittest {

using grouptest::treeText;

// Copies of the nodes from the top-level group down to `leaf`, sharing
// their data; the leaf copy holds `photos`.
inline QVGroupItem::Chain chainOf(const QVGroupItem::Ptr& leaf, const QVGroupItem::ImageList& photos)
{
    QVGroupItem::Chain chain;
    for (QVGroupItem::Ptr node = leaf; node; node = node->parent())
        chain.prepend(QVGroupItem::groupItemWithParent(nullptr, node->data()));
    chain.last()->setImageFiles(photos);
    return chain;
}

// The leaf that holds `item`, or null.
inline QVGroupItem::Ptr leafOf(const QVGroupItem::List& list, const QVImageFileItem::Ptr& item)
{
    for (const QVGroupItem::Ptr& node : list) {
        if (node->imageFiles() && node->imageFiles()->contains(item))
            return node;
        if (const QVGroupItem::List* children = node->childList())
            if (QVGroupItem::Ptr found = leafOf(*children, item))
                return found;
    }
    return nullptr;
}

// Runs the main thread's queued calls for a moment.
inline void spin(int ms = 60)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The main window's group list, stood in for: publications of `work` are
// applied and counted, with the text of each applied tree.
class Publications {
public:
    explicit Publications(const QVWorkGroupItemArray& work)
    {
        source.setGroupItemArray_work(work);
        QVGroupTreeDataSource::setMainDataSource(&source);
        QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied,
                         [this] { trees << treeText(source.groupItemArray()); });
    }
    ~Publications() { QVGroupTreeDataSource::setMainDataSource(nullptr); }
    Publications(const Publications&) = delete;
    Publications& operator=(const Publications&) = delete;

    qsizetype count()
    {
        spin();
        return trees.size();
    }

    QVGroupTreeDataSource source;
    QStringList trees;
};

// Drains the attach list with itself as owner (a scan-queue operation).
class DrainOperation : public platform::Operation {
public:
    explicit DrainOperation(QVAppDelegateAttachListPtr list) : m_list(std::move(list)) {}
    void main() override { QVScanSteps::drainAttachQueue(m_list, *this); }

private:
    QVAppDelegateAttachListPtr m_list;
};

inline void enqueue(const QVAppDelegateAttachListPtr& list, const std::shared_ptr<QVScanAttachOperation>& edit)
{
    list->append(edit);
}

// The scan fixture with photos of its root folder in a working tree.
class EditFixture : public scantest::ScanFixture {
protected:
    struct Photo {
        QVImageFileItem::Ptr item;
        QVariantMap row;
    };

    void SetUp() override
    {
        ScanFixture::SetUp();
        rootFolder = addFolder(aliasId);
    }

    // A catalogue row in `folderId` with `columns`; its size and time are
    // the file's when it exists, else 10 bytes at 1.0.
    Photo addPhoto(const QString& name, QVariantMap columns = {}, qint64 folderId = 0)
    {
        folderId = folderId ? folderId : rootFolder;
        const QString folderPath = db->pathOfFolderId(folderId);
        const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(folderPath + "/" + name);
        columns.insert(QStringLiteral("FolderId"), folderId);
        columns.insert(QStringLiteral("FileName"), name);
        if (!columns.contains(QStringLiteral("FileSize")))
            columns.insert(QStringLiteral("FileSize"), file ? file->size : qint64(10));
        columns.insert(QStringLiteral("ModificationDate"), file ? file->modificationDate : 1.0);
        const qint64 id = db->insertImageFileWithDictionary(columns);
        EXPECT_GT(id, 0) << name.toStdString();
        const QVImageFileItem::Ptr item = QVScanSteps::photoItem(
            columns, id, folderId, columns.value(QStringLiteral("FileSize")).toULongLong(),
            columns.value(QStringLiteral("ModificationDate")).toDouble());
        return {item, columns};
    }

    // Pushes the photos into the working tree with the request's grouping.
    void group(const QList<Photo>& photos, const QVariantMap& request)
    {
        const QVScanContext context = QVScanContext::fromDictionary(request);
        for (const Photo& photo : photos)
            QVGroupTreeBuilder::pushImageFileItem(photo.item, photo.row,
                                                  db->pathOfFolderId(photo.item->folderId()), context.pushStep(),
                                                  *work);
    }

    // Runs the edits on the scan queue inside one drain and waits for the
    // scan and build queues.
    void drain(const QList<std::shared_ptr<QVScanAttachOperation>>& edits)
    {
        for (const auto& edit : edits)
            enqueue(attachList, edit);
        runToEnd(std::make_shared<DrainOperation>(attachList));
    }

    qint64 rootFolder = 0;
};

} // namespace edittest
