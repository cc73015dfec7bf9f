#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// The table of group types (QVGroupType, 0 to 65): each type's catalogue key,
// the table its level value is read from, its level title, icon, default
// direction and how two of its groups compare. Constant; any thread.
class QVGroupType {
public:
    enum Type : qint32 {
        All = 0,
        ModifiedYear = 1,
        ModifiedMonth = 2,
        CaptureYear = 3,
        CaptureMonth = 4,
        Folder = 5,
        FileType = 6,
        FileSize = 7,
        PixelSize = 8,
        Flag = 11,
        Rating = 12,
        Tags = 13,
        Place = 14,
        FocusDistance = 27,
        Keywords = 39,
        Duplicates = 65,
    };
    static constexpr qint32 lastType = 65;

    enum class Comparison {
        Equal,
        Year,
        YearMonth,
        Standard,
        Text,
        Value,
        IntegerThenValue,
        EmptyLastText,
        EmptyLastKeywords,
        Address,
        Duplicate,
    };
    enum class Source { None, Item, Exif, ExifAux, Tiff, Iptc, Gps };

    struct Info {
        const char* key;        // catalogue key, nullptr for none
        Source source;          // where a scan reads the level's value
        const char* titleKey;   // localisation key of the level title; nullptr: the key's label
        const char* icon;       // image name; "@folder", "@uti:<id>" and "@ext:<ext>" name platform icons
        bool ascending;         // default direction
        Comparison comparison;
    };

    static bool isValid(qint32 type) { return type >= 0 && type <= lastType; }
    // The row of a type; nullptr outside 0 to 65.
    static const Info* info(qint32 type);

    // The calendar date of a date value in the calendar's time zone (that of
    // QVPredicateCompareAgent's default clock, so that tests can fix it);
    // invalid for a value that is no date.
    static QDate calendarDate(const QVariant& value);
};
