#pragma once

#include "controls/QVOutlineItem.h"
#include "core/QVAliasObject.h"

#include <QList>
#include <QString>

#include <memory>

class QVFolderAliasItem;

// A heading of the source list (local, network or removable volumes) with
// the rows of its root folders. Main thread only.
class QVSourceCategoryItem : public QVOutlineItem {
public:
    using List = QList<std::shared_ptr<QVFolderAliasItem>>;

    explicit QVSourceCategoryItem(const QString& categoryName);

    static std::shared_ptr<QVSourceCategoryItem> sourceCategoryWithName(const QString& name);

    QString categoryName() const { return m_categoryName; }
    // The root rows, in order.
    const List& folderAliasItems() const { return m_children; }
    // Replaces the root rows whole (numbering them).
    void setChildren(const List& children);

    // Lists again the folders at `path` under every root (each is asked);
    // YES when any listing changed.
    bool refreshChilden(const QString& path, bool recursive);
    // Lists again, all the way down, the folders of the first root row of
    // this very root folder.
    void refreshAliasObject(const QVAliasObjectPtr& aliasObject);

    QString displayName() const override { return m_categoryName; }
    QList<std::shared_ptr<QVOutlineItem>> children() const override;

private:
    QString m_categoryName;
    List m_children;
};
