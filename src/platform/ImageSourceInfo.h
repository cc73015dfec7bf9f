#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace platform {

// What a decoder knows of one image without decoding its pixels; it becomes
// the top level of the image's property dictionary.
struct ImageSourceInfo {
    int width = 0;
    int height = 0;
    int depth = 0;        // bits per colour component; 0 when unknown
    bool hasAlpha = false;
    QString colorModel;   // "RGB", "Gray", "CMYK" or "Lab"; empty when unknown
    double dpiWidth = 0;  // 0 when the container says nothing
    double dpiHeight = 0;
    QByteArray iccProfile;

    bool isValid() const { return width > 0 && height > 0; }

    // The top-level entries: "PixelWidth", "PixelHeight", "DPIWidth",
    // "DPIHeight" (72 when neither the container nor `metadata`'s TIFF
    // resolution gives one), "Depth", "HasAlpha", "ColorModel" (the ICC
    // profile's colour space wins), "ProfileName" and "Orientation" (from
    // `metadata`'s TIFF dictionary), added to `metadata`.
    QVariantMap propertiesWith(QVariantMap metadata) const;

    // The description text of an ICC profile ('desc' tag, v2 or v4 form);
    // empty when the profile has none or is malformed.
    static QString iccDescription(const QByteArray& profile);
    // The colour model of an ICC profile's data colour space, or empty.
    static QString iccColorModel(const QByteArray& profile);
};

} // namespace platform
