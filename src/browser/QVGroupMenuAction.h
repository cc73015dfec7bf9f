#pragma once

#include <QMetaType>
#include <QVariant>

#include <optional>

// What one item of a group path bar's menu asks for, carried as the
// item's data (QAction::data). `value` by type: Add the group type (an
// integer), Remove the level's index, Replace [level index, group type],
// Swap [lower index, higher index], Order [group type, ascending]; every
// number a 32-bit integer.
class QVGroupMenuAction {
public:
    enum Type : qint32 { Add = 0, Remove = 1, Replace = 2, Swap = 3, Order = 4 };

    QVGroupMenuAction() = default;
    QVGroupMenuAction(qint32 type, const QVariant& value) : m_type(type), m_value(value) {}

    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    const QVariant& value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }

    // The action an item carries, or none.
    static std::optional<QVGroupMenuAction> fromVariant(const QVariant& data);

    bool operator==(const QVGroupMenuAction& other) const
    {
        return m_type == other.m_type && m_value == other.m_value;
    }

private:
    qint32 m_type = Add;
    QVariant m_value;
};

Q_DECLARE_METATYPE(QVGroupMenuAction)
