#pragma once

#include "platform/Null.h"

#include <QVariant>

#include <optional>

// One key of an information panel's merged selection, fed the photos'
// values in any order: none when no photo has a value, the value when
// every photo has the same one, the multivalue (the null object) when they
// differ or only some photos have one. Of values that count as the same
// (texts differing in case), the one of the photo first in the selection is
// kept. A catalogue NULL (the null object) counts as no value.
class QVInfoMergedValue {
public:
    // `position` is the photo's place in the selection; `same` says whether
    // two present values count as the same.
    template <typename Same>
    void add(qsizetype position, const QVariant& value, Same&& same)
    {
        const bool present = !platform::isAbsent(value);
        switch (m_state) {
        case State::Unseen:
            m_state = present ? State::Single : State::Absent;
            m_value = present ? value : QVariant();
            m_position = position;
            break;
        case State::Absent:
            if (present)
                m_state = State::Multiple;
            break;
        case State::Single:
            if (!present || !same(m_value, value)) {
                m_state = State::Multiple;
                m_value = QVariant();
            } else if (position < m_position) {
                m_value = value;
                m_position = position;
            }
            break;
        case State::Multiple: break;
        }
    }
    // The same value as the one held came again (from an identical stored
    // value): only its place counts.
    void addHeld(qsizetype position)
    {
        if (m_state == State::Single && position < m_position)
            m_position = position;
    }

    bool isMultiple() const { return m_state == State::Multiple; }
    // Whether the photos so far had no value.
    bool isAbsent() const { return m_state == State::Absent; }
    // Whether the value held is the one of the photo at `position`.
    bool holdsValueOf(qsizetype position) const { return m_state == State::Single && m_position == position; }
    // The merged entry: none when no photo had a value, the null object
    // for a multivalue.
    std::optional<QVariant> entry() const
    {
        switch (m_state) {
        case State::Single: return m_value;
        case State::Multiple: return platform::null();
        default: return std::nullopt;
        }
    }

private:
    enum class State { Unseen, Absent, Single, Multiple };
    State m_state = State::Unseen;
    QVariant m_value;
    qsizetype m_position = 0;
};
