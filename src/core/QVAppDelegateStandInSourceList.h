#pragma once

#include "core/QVAppDelegateSourceList.h"

#include <QList>
#include <QString>

#include <memory>

class QVAppDelegate;

// Stands in for the main window's source list until it exists: the root
// folders of the root-folder manager (those shown in the source list) in
// list order, each followed by the subfolders looked up so far below it
// while it is expanded; rows count in that order. Its selection handling is
// the source list's: selected roots are resolved, the window title follows,
// "LastSelectFolder" is saved and a scan is requested (forced while
// ignorePathArray is set). It draws nothing. Main thread only.
class QVAppDelegateStandInSourceList : public QVAppDelegateSourceList {
public:
    explicit QVAppDelegateStandInSourceList(QVAppDelegate& delegate);
    ~QVAppDelegateStandInSourceList() override;

    QList<ItemPtr> selectedItemArray() const override { return m_selected; }
    ItemPtr folderItemWithAliasObject(const QVAliasObjectPtr& aliasObject, const QString& relativePath,
                                      bool tryLoad) override;
    void expandItem(const ItemPtr& item) override;
    int rowForItem(const ItemPtr& item) const override;
    void selectRowIndexes(const QList<int>& rows) override;
    void scrollRowToVisible(int) override {}
    void reloadData() override;
    void notifySelectionChanged() override;
    void insertFolderAlias(const QVAliasObjectPtr& aliasObject) override;
    bool ignorePathArray() const override { return m_ignorePathArray; }
    void setIgnorePathArray(bool value) override { m_ignorePathArray = value; }

    // The rows in order (tests and the placeholder read them).
    QList<ItemPtr> rows() const;

private:
    class Folder;
    void selectionDidChange();

    QVAppDelegate& m_delegate;
    QList<std::shared_ptr<Folder>> m_roots;
    QList<ItemPtr> m_selected;
    bool m_ignorePathArray = false;
};
