#pragma once

#include <QMetaType>

// A geographic position in degrees (north and east positive), as read from
// a photo's GPS row. A plain value; any thread.
struct QVLocation {
    double latitude = 0.0;
    double longitude = 0.0;

    bool operator==(const QVLocation& other) const = default;
};

Q_DECLARE_METATYPE(QVLocation)
