#pragma once

#include "core/QVAppDelegateGroupList.h"
#include "model/QVGroupTreeDataSource.h"

#include <QPointer>

// The hub's group list: the main window's group tree data source, whose
// working tree the scan requests fill and whose published tree the list
// shows. Once the data source is gone every request is ignored and no
// working tree is answered. Main thread only.
class QVMainWindowGroupList : public QVAppDelegateGroupList {
public:
    explicit QVMainWindowGroupList(QVGroupTreeDataSource* dataSource);

    QVGroupTreeDataSource* dataSource() const { return m_dataSource; }

    void cancelDelayedRequests() override;
    void clearTrees() override;
    QVWorkGroupItemArray makeWorkGroupItemArray() override;
    QVWorkGroupItemArray workGroupItemArray() const override;

private:
    QPointer<QVGroupTreeDataSource> m_dataSource;
};
