#pragma once

#include "platform/Null.h"

#include <QList>
#include <QVariant>

// One entry of the geocoding manager's address cache: an address and every
// position that was resolved to it, in the order they were resolved.
struct QVGeoAddressRecord {
    // The Geo row's id (qint64), or the null object for the record of
    // places without an address, which lives in memory only.
    QVariant geoId;
    // The geocoder's address dictionary (QVariantMap), or the null object
    // for places without an address.
    QVariant addressDict;
    // Degrees, paired by index.
    QList<double> longitudes;
    QList<double> latitudes;

    bool isNoAddressRecord() const { return platform::isNull(addressDict); }
};
