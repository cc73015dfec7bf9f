#pragma once

#include "mainwindow/QVFolderItem.h"

// The row of one root folder in the source list: a folder row without
// parent or name whose path is where the root resolved to. It follows the
// root's mount state without being made again: while the root is not
// mounted it has no path, no subfolders, generic icons with the alias
// badge and the "TryMounted" line; mounted, its folder's icon and path.
class QVFolderAliasItem : public QVFolderItem {
public:
    explicit QVFolderAliasItem(QVAliasObjectPtr aliasObject);

    static std::shared_ptr<QVFolderAliasItem> folderAliasItemWithAliasObject(const QVAliasObjectPtr& aliasObject);

    const QVAliasObjectPtr& aliasObject() const { return m_aliasObject; }

    // The resolved path; null while not mounted.
    QString folderPath() const override;
    QString displayName() const override;
    QList<QIcon> displayIcons(double* value) const override;
    // The path, or the "TryMounted" text while not mounted.
    QString description() const override;

    // The generic icon of a root that is not mounted, by its volume type,
    // and the badge drawn over it.
    static QIcon genericIcon(quint32 aliasType);
    static QIcon aliasBadge();

private:
    QVAliasObjectPtr m_aliasObject;
};
