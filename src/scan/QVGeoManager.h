#pragma once

// Reverse geocoding and the cached place names.
class QVGeoManager {
public:
    // Whether a reverse geocoder is available on this system.
    static bool canUseGeocoder() { return false; }
};
