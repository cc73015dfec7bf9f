/*
 * Keeps a list and a cursor: with entries A, B, C and one step back to B, pushing D leaves A, B,
 * D, with D current.
 */
#include "mainwindow/QVPathHistory.h"

void QVPathHistory::pushPathDictionaryArray(const QVariantList& entry)
{
    if (m_position + 1 < qint64(m_pathArray.size()))
        m_pathArray.erase(m_pathArray.begin() + (m_position + 1), m_pathArray.end());
    m_pathArray.append(entry);
    m_position = qint64(m_pathArray.size()) - 1;
}

QVariantList QVPathHistory::back()
{
    if (!canBack())
        return {};
    return m_pathArray.at(--m_position);
}

QVariantList QVPathHistory::forward()
{
    if (!canForward())
        return {};
    return m_pathArray.at(++m_position);
}
