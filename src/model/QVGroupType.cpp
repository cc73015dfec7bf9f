/*
 * Answers two questions about grouping: how a group type is read, titled and compared, and on
 * which calendar day a date value falls. The first is a lookup in a constant table indexed by the
 * type number. The second converts the value to the calendar's time zone and keeps the last few
 * results for local times in a cache of the calling thread, so neither lookup takes a lock here.
 */
#include "model/QVGroupType.h"

#include "model/QVPredicateCompareAgent.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>

namespace {

using C = QVGroupType::Comparison;
using S = QVGroupType::Source;
// Short names for the default direction column: dates, flags and star ratings start descending,
// the other types ascending.
constexpr bool asc = true;
constexpr bool desc = false;

// The position of a row is its type number, so rows must not be reordered or left out: row 12 is
// FileStars because Rating is 12, and row 65 is the duplicates. The array has lastType + 1 = 66
// places; a missing row would not fail to compile but leave an empty entry at the end and shift
// the types after the gap.
constexpr std::array<QVGroupType::Info, QVGroupType::lastType + 1> table = {{
    {nullptr, S::None, "", "total_n", asc, C::Equal},
    {"ModificationDate", S::Item, "GroupType_ModifiedDate_Year", "date_n", desc, C::Year},
    {"ModificationDate", S::Item, "GroupType_ModifiedDate_Month", "date_n", desc, C::YearMonth},
    {"DateTimeOriginal", S::Exif, "GroupType_CaptureDate_Year", "date_n", desc, C::Year},
    {"DateTimeOriginal", S::Exif, "GroupType_CaptureDate_Month", "date_n", desc, C::YearMonth},
    {nullptr, S::Item, "GroupType_Folder", "@folder", asc, C::Standard},
    {"UTIType", S::Item, nullptr, "@uti:public.image", asc, C::Text},
    {"FileSize", S::Item, nullptr, "fileSize_n", asc, C::Value},
    {nullptr, S::Item, "ImageSize", "fileSize_n", asc, C::Value},
    {"ImageDPI", S::Item, nullptr, "dpi_n", asc, C::Value},
    {"ColorModel", S::Item, nullptr, "colorModel_n", asc, C::Text},
    {"FileFlag", S::Item, nullptr, "flag_16_s", desc, C::Value},
    {"FileStars", S::Item, nullptr, "star_16_s", desc, C::Value},
    {"Tag", S::Item, nullptr, "tag_n", asc, C::EmptyLastText},
    {nullptr, S::Gps, "FileLocation", "location_n", asc, C::Address},
    {"Make", S::Tiff, nullptr, "camera_n", asc, C::Text},
    {"Model", S::Tiff, nullptr, "camera_n", asc, C::Text},
    {"LensMake", S::Exif, nullptr, "lens_n", asc, C::Text},
    {"LensModel", S::ExifAux, nullptr, "lens_n", asc, C::Text},
    {"LensInfo", S::ExifAux, nullptr, "lens_n", asc, C::Text},
    {"FocalLength", S::Exif, nullptr, "focal_n", asc, C::Value},
    {"FNumber", S::Exif, nullptr, "aperture_n", asc, C::Value},
    {"ExposureTime", S::Exif, nullptr, "exposure_n", asc, C::Value},
    {"ExposureBiasValue", S::Exif, nullptr, "exposure_n", asc, C::Value},
    {"ExposureMode", S::Exif, nullptr, "exposure_n", asc, C::Value},
    {"ExposureProgram", S::Exif, nullptr, "exposure_n", asc, C::Value},
    {"ISOSpeedRatings", S::Exif, nullptr, "iso_n", asc, C::IntegerThenValue},
    {"FocusDistance", S::Exif, nullptr, "focal_n", asc, C::Value},
    {"SubjectDistance", S::None, nullptr, "@ext:jpeg", asc, C::Value},
    {"Flash", S::Exif, nullptr, "flash_n", asc, C::Value},
    {"MeteringMode", S::Exif, nullptr, "@ext:jpeg", asc, C::Value},
    {"WhiteBalance", S::Exif, nullptr, "whitebalance_n", asc, C::Value},
    {"Contrast", S::Exif, nullptr, "contrast_n", asc, C::Value},
    {"Saturation", S::Exif, nullptr, "saturation_n", asc, C::Value},
    {"Sharpness", S::Exif, nullptr, "sharpness_n", asc, C::Value},
    {"ObjectName", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Headline", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Caption_Abstract", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Writer_Editor", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Keywords", S::Iptc, nullptr, "iptc_n", asc, C::EmptyLastKeywords},
    {"SubjectReference", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Byline", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"BylineTitle", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiAdrExtadr", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiAdrCity", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiAdrRegion", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiAdrPcode", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiAdrCtry", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiTelWork", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiEmailWork", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CiUrlWork", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"CopyrightNotice", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"UsageTerms", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"ObjectAttributeReference", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Scene", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"SubLocation", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"City", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Province_State", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Country_PrimaryLocationName", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Country_PrimaryLocationCode", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"OriginalTransmissionReference", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"SpecialInstructions", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Source", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"Credit", S::Iptc, nullptr, "iptc_n", asc, C::Text},
    {"StarRating", S::Iptc, nullptr, "iptc_n", desc, C::Value},
    {nullptr, S::Item, "Duplicate", "duplicate_16_s", asc, C::Duplicate},
}};

} // namespace

// The range is tested before the cast, as a negative type would become a huge index. The pointer
// leads into the constant table, so callers may keep it and never free it.
const QVGroupType::Info* QVGroupType::info(qint32 type)
{
    return isValid(type) ? &table[std::size_t(type)] : nullptr;
}

namespace {

// The last calendar dates of local times this thread worked out, by the
// local date and time and the calendar's zone: the group values a photo is
// compared with come again and again, and each conversion asks the C
// library for the local zone's rules.
struct CalendarDates {
    static constexpr int size = 8;
    struct Entry {
        QDate local;
        // No time of day is -1, so an unused entry matches nothing.
        int localMs = -1;
        QDate date;
    };
    // The zone the stored dates were worked out for; one zone at a time.
    QTimeZone zone;
    std::array<Entry, size> entries;
    // The entry overwritten next; it runs round the array, so the oldest result goes first.
    int next = 0;
};
thread_local CalendarDates t_calendarDates;

} // namespace

// The same moment can fall on different days: 23:30 UTC on 31 December is 1 January in a zone one
// hour ahead, and so belongs to another year group.
QDate QVGroupType::calendarDate(const QVariant& value)
{
    if (value.typeId() != QMetaType::QDateTime)
        return {};
    const QDateTime dateTime = value.toDateTime();
    const QTimeZone clockZone = QVPredicateCompareAgent::defaultClock().timeZone;
    // A clock without a valid zone means the system's zone.
    const QTimeZone zone = clockZone.isValid() ? clockZone : QTimeZone::systemTimeZone();
    // The cache key holds the bare date and time without an offset, so a UTC value would be
    // mistaken for a local one with the same digits. Such values, and invalid ones, are converted
    // directly.
    if (dateTime.timeSpec() != Qt::LocalTime || !dateTime.isValid())
        return dateTime.toTimeZone(zone).date();
    CalendarDates& cache = t_calendarDates;
    // Dates stored for another zone would be wrong now, so a change of zone empties the whole
    // cache.
    if (cache.zone != zone) {
        cache = CalendarDates();
        cache.zone = zone;
    }
    const QDate local = dateTime.date();
    const int localMs = dateTime.time().msecsSinceStartOfDay();
    for (const CalendarDates::Entry& entry : cache.entries)
        if (entry.localMs == localMs && entry.local == local)
            return entry.date;
    const QDate date = dateTime.toTimeZone(zone).date();
    cache.entries[size_t(cache.next)] = {local, localMs, date};
    // After entry 7 comes entry 0 again.
    cache.next = (cache.next + 1) % CalendarDates::size;
    return date;
}
