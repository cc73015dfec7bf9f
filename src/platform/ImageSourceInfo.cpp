/*
 * Builds the top level of an image's property dictionary and picks the description and colour
 * model out of raw ICC profile bytes. propertiesWith() fills in the size and resolution, then asks
 * iccColorModel() and iccDescription() for the profile's share. Both go by fixed offsets through
 * big-endian readers that answer 0 outside the data, so a cut-off profile is met as zeros.
 */
#include "platform/ImageSourceInfo.h"

#include <cmath>

namespace platform {

namespace {

quint32 be32(const QByteArray& data, qsizetype offset)
{
    // A field outside the data reads as 0, the same as a stored 0, so callers have to treat 0 as
    // absent.
    if (offset < 0 || offset + 4 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint16 be16(const QByteArray& data, qsizetype offset)
{
    if (offset < 0 || offset + 2 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
    return quint16(p[0] << 8 | p[1]);
}

// Resolution in dots per inch from a TIFF dictionary's X or Y resolution.
double tiffResolution(const QVariantMap& tiff, const char* key)
{
    const QVariant value = tiff.value(QLatin1String(key));
    if (!value.isValid())
        return 0;
    double dpi = value.toDouble();
    // Unit 3 is the centimetre: 100 per centimetre becomes 254 per inch.
    if (tiff.value(QStringLiteral("ResolutionUnit")).toInt() == 3)
        dpi *= 2.54;
    return std::isfinite(dpi) && dpi > 0 && dpi < 1e6 ? dpi : 0;
}

} // namespace

QString ImageSourceInfo::iccDescription(const QByteArray& profile)
{
    // The tag count follows the 128-byte header; the limit of 1000 keeps a damaged count from
    // driving a long loop.
    const quint32 count = be32(profile, 128);
    if (profile.size() < 132 || count > 1000)
        return {};
    for (quint32 i = 0; i < count; ++i) {
        // An entry is signature, offset and size, 4 bytes each, so entry 2 starts at 132 + 24 =
        // 156.
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (be32(profile, entry) != 0x64657363) // 'desc'
            continue;
        const qsizetype offset = be32(profile, entry + 4);
        const qsizetype size = be32(profile, entry + 8);
        // The 12 bytes cover the type, a reserved field and the count read below.
        if (offset <= 0 || size < 12 || offset + size > profile.size())
            return {};
        const quint32 type = be32(profile, offset);
        if (type == 0x64657363) { // 'desc': ASCII count then text
            const qsizetype length = be32(profile, offset + 8);
            if (length <= 0 || 12 + length > size)
                return {};
            QByteArray text = profile.mid(offset + 12, length);
            const qsizetype nul = text.indexOf('\0');
            return QString::fromLatin1(nul < 0 ? text : text.left(nul)).trimmed();
        }
        if (type == 0x6D6C7563) { // 'mluc': the first record, UTF-16BE
            const quint32 records = be32(profile, offset + 8);
            if (records == 0 || size < 28)
                return {};
            const qsizetype length = be32(profile, offset + 20);
            const qsizetype start = be32(profile, offset + 24);
            // The text's offset counts from the start of the tag, not of the profile, hence the
            // comparison with the tag's size.
            if (start + length > size || length < 0)
                return {};
            QString text;
            // An odd last byte is left out: length 5 reads units at 0 and 2.
            for (qsizetype k = 0; k + 1 < length; k += 2)
                text.append(QChar(be16(profile, offset + start + k)));
            const qsizetype nul = text.indexOf(QChar(0));
            return (nul < 0 ? text : text.left(nul)).trimmed();
        }
        return {};
    }
    return {};
}

QString ImageSourceInfo::iccColorModel(const QByteArray& profile)
{
    switch (be32(profile, 16)) {
    case 0x52474220: return QStringLiteral("RGB");  // 'RGB '
    case 0x47524159: return QStringLiteral("Gray"); // 'GRAY'
    case 0x434D594B: return QStringLiteral("CMYK"); // 'CMYK'
    case 0x4C616220: return QStringLiteral("Lab");  // 'Lab '
    default: return {};
    }
}

QVariantMap ImageSourceInfo::propertiesWith(QVariantMap metadata) const
{
    const QVariantMap tiff = metadata.value(QStringLiteral("{TIFF}")).toMap();
    double dpiX = dpiWidth;
    double dpiY = dpiHeight;
    // The two values stand or fall together: 300 by 0 from the container drops the 300 and takes
    // both from the TIFF dictionary.
    if (dpiX <= 0 || dpiY <= 0) {
        dpiX = tiffResolution(tiff, "XResolution");
        dpiY = tiffResolution(tiff, "YResolution");
    }
    if (dpiX <= 0 || dpiY <= 0)
        dpiX = dpiY = 72;

    metadata.insert(QStringLiteral("PixelWidth"), qlonglong(width));
    metadata.insert(QStringLiteral("PixelHeight"), qlonglong(height));
    metadata.insert(QStringLiteral("DPIWidth"), dpiX);
    metadata.insert(QStringLiteral("DPIHeight"), dpiY);
    // An unknown depth leaves a "Depth" already in the metadata as it was.
    if (depth > 0)
        metadata.insert(QStringLiteral("Depth"), depth);
    metadata.insert(QStringLiteral("HasAlpha"), hasAlpha);
    const QString iccModel = iccColorModel(iccProfile);
    const QString model = iccModel.isEmpty() ? colorModel : iccModel;
    if (!model.isEmpty())
        metadata.insert(QStringLiteral("ColorModel"), model);
    const QString profileName = iccDescription(iccProfile);
    if (!profileName.isEmpty())
        metadata.insert(QStringLiteral("ProfileName"), profileName);
    const QVariant orientation = tiff.value(QStringLiteral("Orientation"));
    if (orientation.isValid())
        metadata.insert(QStringLiteral("Orientation"), orientation);
    return metadata;
}

} // namespace platform
