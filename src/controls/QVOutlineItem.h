#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

// The base of every node the outline lists show. The base answers nothing.
class QVOutlineItem {
public:
    virtual ~QVOutlineItem() = default;

    // The title of the row.
    virtual QString displayName() const { return {}; }
    // The second, smaller line.
    virtual QString description() const { return {}; }
    // The tool tip.
    virtual QString tip() const { return {}; }
    // The icons drawn stacked in the icon square; the node writes a value for
    // its data source through `value` (the base writes 0).
    virtual QList<QIcon> displayIcons(double* value) const
    {
        if (value)
            *value = 0;
        return {};
    }
    virtual QList<std::shared_ptr<QVOutlineItem>> children() const { return {}; }
};
