/*
 * Forwards the application's group list requests to the window's group tree data source through a
 * guarded pointer, so each call does nothing, or answers a null tree, once that object is
 * destroyed.
 */
#include "mainwindow/QVMainWindowGroupList.h"

#include "model/QVGroupTreeDataSource.h"

#include <type_traits>

static_assert(std::is_same_v<QVWorkGroupItemArray, QVGroupTreeDataSource::WorkArray>,
              "the hub's working tree is the data source's");

QVMainWindowGroupList::QVMainWindowGroupList(QVGroupTreeDataSource* dataSource)
    : m_dataSource(dataSource)
{
}

void QVMainWindowGroupList::cancelDelayedRequests()
{
    if (m_dataSource)
        m_dataSource->cancelDelayedPublications();
}

void QVMainWindowGroupList::clearTrees()
{
    if (m_dataSource)
        m_dataSource->beginScanRequest(false);
}

QVWorkGroupItemArray QVMainWindowGroupList::makeWorkGroupItemArray()
{
    if (!m_dataSource)
        return nullptr;
    auto work = std::make_shared<QVWorkGroupItemArray::element_type>();
    // The data source gets the same shared tree that the caller receives, not a second one.
    m_dataSource->setGroupItemArray_work(work);
    return work;
}

QVWorkGroupItemArray QVMainWindowGroupList::workGroupItemArray() const
{
    return m_dataSource ? m_dataSource->groupItemArray_work() : nullptr;
}
