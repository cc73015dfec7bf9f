/*
 * Passes both positions in degrees, latitude before longitude, to the geocoder's distance
 * function.
 */
#include "model/QVLocation.h"

#include "platform/ReverseGeocoder.h"

double QVLocation::distanceFromLocation(const QVLocation& location) const
{
    return platform::ReverseGeocoder::distanceBetween(m_latitude, m_longitude, location.m_latitude,
                                                      location.m_longitude);
}
