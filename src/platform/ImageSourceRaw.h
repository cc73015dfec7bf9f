#pragma once

#include "platform/ImageSourceInfo.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

namespace platform {

// Camera raw files through libraw, in the sensor's pixel order (libraw's own
// rotation is switched off; the orientation is answered as metadata).
struct ImageSourceRaw {
    // The developed size and what libraw parsed of the shot (make, model,
    // date, exposure, lens, GPS, orientation) as metadata dictionaries; for
    // a CR3 file, what its own boxes record instead, and the size of its
    // largest image track when libraw cannot open it. False when neither
    // gives a size.
    static bool info(const QString& path, ImageSourceInfo* info, QVariantMap* metadata);
    // With `maxSize` above 0: the embedded preview when it is at least that
    // large, else a half-size development, fitted into `maxSize`; with 0 the
    // full development. When the sensor data cannot be developed (a format
    // libraw does not decode, a stripped or damaged file), the largest
    // embedded preview that decodes (a CR3's in its preview box among
    // them), turned as its own orientation says.
    static QImage image(const QString& path, int maxSize);
};

} // namespace platform
