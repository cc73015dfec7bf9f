/*
 * Holds the root folder rows under one heading and hands refresh requests down to them.
 * setChildren stores and numbers the list that both refresh methods later walk.
 */
#include "mainwindow/QVSourceCategoryItem.h"

#include "mainwindow/QVFolderAliasItem.h"

QVSourceCategoryItem::QVSourceCategoryItem(const QString& categoryName)
    : m_categoryName(categoryName)
{
}

std::shared_ptr<QVSourceCategoryItem> QVSourceCategoryItem::sourceCategoryWithName(const QString& name)
{
    return std::make_shared<QVSourceCategoryItem>(name);
}

void QVSourceCategoryItem::setChildren(const List& children)
{
    m_children = children;
    for (int i = 0; i < m_children.size(); ++i)
        m_children.at(i)->setIndexInParent(i);
}

bool QVSourceCategoryItem::refreshChilden(const QString& path, bool recursive)
{
    bool changed = false;
    // The call stands before `||`, so a root is refreshed even after an earlier one reported a
    // change; the other order would skip it.
    for (const auto& root : std::as_const(m_children))
        changed = root->refreshChilden(path, recursive) || changed;
    return changed;
}

void QVSourceCategoryItem::refreshAliasObject(const QVAliasObjectPtr& aliasObject)
{
    for (const auto& root : std::as_const(m_children)) {
        // Matches the alias object itself, not its path, and stops at the first root that has it.
        if (root->aliasObject() == aliasObject) {
            root->refreshChilden(QString(), true);
            return;
        }
    }
}

QList<std::shared_ptr<QVOutlineItem>> QVSourceCategoryItem::children() const
{
    QList<std::shared_ptr<QVOutlineItem>> nodes;
    for (const auto& root : m_children)
        nodes.append(root);
    return nodes;
}
