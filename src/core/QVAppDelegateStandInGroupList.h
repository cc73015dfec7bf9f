#pragma once

#include "core/QVAppDelegateGroupList.h"

// Stands in for the group list beside the browser until it exists: it keeps
// the working tree of the current scan and shows nothing.
class QVAppDelegateStandInGroupList : public QVAppDelegateGroupList {
public:
    void cancelDelayedRequests() override {}
    void clearTrees() override { m_work.reset(); }
    QVWorkGroupItemArray makeWorkGroupItemArray() override
    {
        m_work = std::make_shared<QVWorkGroupItemArray::element_type>();
        return m_work;
    }
    QVWorkGroupItemArray workGroupItemArray() const override { return m_work; }

private:
    QVWorkGroupItemArray m_work;
};
