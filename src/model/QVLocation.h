#pragma once

#include <QMetaType>

#include <memory>

class QVLocation;

// Positions are shared, immutable objects: a photo's group value, a waiting
// geocoding request and a lookup all hold the same one, and the geocoding
// manager tells waiting positions apart by object identity.
using QVLocationPtr = std::shared_ptr<const QVLocation>;

// A GPS position: latitude and longitude in degrees (north and east
// positive), with the great-circle distance to another position.
class QVLocation {
public:
    QVLocation() = default;
    QVLocation(double latitude, double longitude) : m_latitude(latitude), m_longitude(longitude) {}

    static QVLocationPtr locationWithLatitude(double latitude, double longitude)
    {
        return std::make_shared<const QVLocation>(latitude, longitude);
    }

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }

    bool operator==(const QVLocation& other) const
    {
        return m_latitude == other.m_latitude && m_longitude == other.m_longitude;
    }

    // Metres along the Earth's surface to `location`.
    double distanceFromLocation(const QVLocation& location) const;

private:
    double m_latitude = 0.0;
    double m_longitude = 0.0;
};

// A position can be a group value (a QVariant holding a QVLocationPtr).
Q_DECLARE_METATYPE(QVLocationPtr)
// A photo's position read from its GPS row, as a plain value.
Q_DECLARE_METATYPE(QVLocation)
