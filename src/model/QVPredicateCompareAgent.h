#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTimeZone>
#include <QVariant>

#include <functional>
#include <optional>

// The receiver of the smart filters' custom operators: wraps the value of a
// "QV?-" key and answers
//   isNotContain:      (text) YES when the value is none or the null object;
//                      NO when the text is; else whether the value's text
//                      does not contain the text, ignoring case (an empty
//                      text is contained nowhere)
//   isInDaysWithKey:   ("today", "yesterday", "this week", "this month",
//                      "this year") whether the date falls in that day,
//                      week, month or year of the clock's calendar; NO for a
//                      value that is no date and for any other name
//   isWithinWithKey:   ("days-7", "weeks-2", "months-3", "years-1": unit,
//                      "-", count with "_" for ".") whether the date is
//                      strictly after now minus the count of units and not
//                      after now; NO for a value that is no date, a text
//                      without "-" and any other unit
//
// The operators are pure functions of the value, the argument and a clock;
// the instance operations use the agent's own clock when it was given one,
// else the process-wide default clock (the system's, replaceable for tests).
// Agents are values, carried in QVariants; any thread.
class QVPredicateCompareAgent {
public:
    // Now, the time zone of the calendar and its first day of the week.
    struct Clock {
        std::function<QDateTime()> now;
        QTimeZone timeZone;
        Qt::DayOfWeek firstDayOfWeek = Qt::Monday;

        QDateTime currentDate() const { return now ? now() : QDateTime::currentDateTime(); }

        // The system clock, time zone and the locale's first day of the week.
        static Clock system();
        // A clock standing still at `now`.
        static Clock fixed(const QDateTime& now, const QTimeZone& timeZone, Qt::DayOfWeek firstDayOfWeek = Qt::Monday);
    };

    QVPredicateCompareAgent() = default;
    explicit QVPredicateCompareAgent(const QVariant& value)
        : m_value(value)
    {
    }

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }

    bool hasClock() const { return m_hasClock; }
    // The agent's own clock, else the default clock.
    Clock clock() const;
    void setClock(const Clock& clock);

    bool isNotContain(const QVariant& text) const;
    bool isInDaysWithKey(const QVariant& name) const;
    bool isWithinWithKey(const QVariant& text) const;

    // One of the three selectors (by name, "isNotContain:" ...) with its
    // argument; NO for any other selector.
    bool performCustomSelector(const QString& selector, const QVariant& argument) const;
    // The same for a receiver carried in a QVariant, as a key-value source
    // hands it on: NO when `receiver` holds no agent.
    static bool performCustomSelector(const QString& selector, const QVariant& receiver, const QVariant& argument);

    static bool isNotContain(const QVariant& value, const QVariant& text);
    static bool isInDaysWithKey(const QVariant& value, const QVariant& name, const Clock& clock);
    static bool isWithinWithKey(const QVariant& value, const QVariant& text, const Clock& clock);

    // The clock of agents without their own.
    static Clock defaultClock();
    static void setDefaultClock(const Clock& clock);
    static void resetDefaultClock();

    // An agent carried in a variant and back; nullopt when it holds none.
    QVariant toVariant() const { return QVariant::fromValue(*this); }
    static std::optional<QVPredicateCompareAgent> fromVariant(const QVariant& value);

private:
    QVariant m_value;
    Clock m_clock;
    bool m_hasClock = false;
};

Q_DECLARE_METATYPE(QVPredicateCompareAgent)
