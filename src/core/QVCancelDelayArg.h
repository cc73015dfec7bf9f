#pragma once

#include <QVariant>

// Wraps the argument of a delayed call. Every holder equals every object, so
// cancelling the pending calls of a (target, name) with a new holder cancels
// whatever they carried: the latest request wins. Main thread only.
class QVCancelDelayArg {
public:
    QVCancelDelayArg() = default;

    QVariant contextObj() const { return m_contextObj; }
    void setContextObj(const QVariant& contextObj) { m_contextObj = contextObj; }

    template <typename T>
    bool operator==(const T&) const { return true; }

private:
    QVariant m_contextObj;
};
