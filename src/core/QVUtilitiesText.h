#pragma once

#include "platform/Predicate.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QWidget;

// Class operations of QVUtilities, on text, places, copies and file types.
//
// Address dictionaries are QVariants holding a QVariantMap of the reverse
// geocoder's address ("SubLocality", "City", "State", "Name", "Country" as
// texts, "FormattedAddressLines" as a list of texts); none or the null object
// stand for "no address known". Thread-safe unless noted.
struct QVUtilitiesText {
    // Place texts. The short text joins SubLocality, City and State (and
    // Name when none of them is there, and Country while fewer than three
    // parts are there) with ", ", skipping repeats ignoring case; null when
    // no part is present. The long text is the formatted address lines
    // joined with ", ", else the short text.
    static QString shortLocationStringForAddressDictionary(const QVariant& address);
    static QString longLocationStringForAddressDictionary(const QVariant& address);

    // Orders two addresses by `compareKey`: "LongLocation", "ShortLocation"
    // or an address key. Addresses and values that are missing sort last;
    // texts compare as the desktop sorts names (case ignored, numbers by
    // value). Answers -1, 0 or 1.
    static int compareAddressDictionary(const QVariant& address, const QVariant& otherDict, const QString& compareKey);
    // The order of place groups: 0 for the same long place text, else by
    // Country, State, City, SubLocality and Name, else by the long text.
    static int compareAddressDictionary(const QVariant& address, const QVariant& otherDict);
    static bool isEqualAddressDictionary(const QVariant& address, const QVariant& otherDict);

    // Copies the file beside itself under the first free name "<base> copy.ext",
    // "<base> copy 1.ext", ... (the localised word "copy"; a copy suffix of
    // the source's base name is dropped first). The copy keeps the source's
    // modification date and its user extended attributes. Answers whether
    // the copy was made; `error` receives the reason when it was not, and
    // `copyPath`, when given, the new file's path.
    static bool duplicateItemWithFileManager(const QString& path, QString* error, QString* copyPath = nullptr);
    // The free name the duplicate would get, without copying ("" for an
    // empty path).
    static QString duplicateItemPath(const QString& path);

    // The user-namespace ("user.*") extended attributes of a file, as name and
    // value pairs (empty when it has none or the file system keeps none).
    using ExtendedAttributes = QList<QPair<QByteArray, QByteArray>>;
    static ExtendedAttributes userExtendedAttributes(const QString& path);
    // Sets on the file each of `attributes` that it lacks now (values it has
    // are left alone). Answers NO when one could not be set.
    static bool restoreMissingExtendedAttributes(const QString& path, const ExtendedAttributes& attributes);

    // The display name of an image-library key (here mostly type
    // identifiers: "public.jpeg" gives "JPEG"); the key itself when unknown.
    static QString imageIOLocalizedString(const QString& key);
    // YES for the types whose files carry metadata when written:
    // "public.jpeg", "public.tiff", "public.png", "com.adobe.photoshop-image"
    // (ignoring case).
    static bool isUTISupportMetadata(const QString& identifier);
    // The executable's file name.
    static QString appName();

    // Shows the errors one after another as alerts on the window, each one
    // window-modal; the list is emptied as they are shown (the first is
    // taken out before its alert opens). An empty list shows nothing. Main
    // thread only.
    static void showAlertWithErrorArray(const std::shared_ptr<QStringList>& errors, QWidget* window);

    // YES when the predicate, searched depth first through compound
    // predicates, compares a key path equal (exactly) to one of `keys`; a
    // leading "QV?-" of the key path is dropped first.
    static bool isPredicate(const platform::PredicatePtr& predicate, const QStringList& includeCritionKeys);
};
