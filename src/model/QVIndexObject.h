/*
 * Pairs a value with a number so that a list of such pairs can be sorted by the number, whatever
 * the values are.
 */
#pragma once

#include "core/QVSortCompare.h"

#include <QVariant>

#include <memory>

// An (index, object) pair ordered by its index alone.
class QVIndexObject : public QVSortCompare {
public:
    QVIndexObject(qint64 index, QVariant object)
        : m_index(index)
        , m_object(std::move(object))
    {
    }

    static std::shared_ptr<QVIndexObject> qvIndexObjectWithIndex(qint64 index, const QVariant& object)
    {
        return std::make_shared<QVIndexObject>(index, object);
    }

    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QVariant object() const { return m_object; }
    void setObject(const QVariant& object) { m_object = object; }

    int sortCompare(const QVSortCompare& other, const QVariant&) const override
    {
        // An object of another type gives -2, outside the usual -1, 0 and 1. Indexes are compared,
        // not subtracted, since a difference could overflow.
        const auto* o = dynamic_cast<const QVIndexObject*>(&other);
        if (!o)
            return -2;
        return m_index < o->m_index ? -1 : (m_index > o->m_index ? 1 : 0);
    }

private:
    qint64 m_index;
    QVariant m_object;
};
