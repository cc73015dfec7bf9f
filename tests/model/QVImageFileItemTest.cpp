// Photo items: fields, catalogue facts, paths, thumbnails, the render cache,
// the vector answer, the filter and search test and the photo order.

#include "QVImageFileItemTestSupport.h"

#include "core/QVImages.h"
#include "model/QVGroupItem.h"
#include "model/QVImageFileItem.h"
#include "platform/Null.h"

#include <QBuffer>
#include <QImage>

#include <thread>

#include <gtest/gtest.h>

using modeltest::ModelFixture;

namespace {

// File and folder id are both 1 whatever the name, and no row backs the item. It serves tests that
// look at fields alone; a test that needs the catalogue takes its items from addPhoto.
QVImageFileItem::Ptr item(const QString& name, quint64 size = 0, double date = 0)
{
    return QVImageFileItem::imageFileItemWithId(1, 1, name, size, date);
}

// An entry for the render cache with no picture put into it. The cache test needs just its
// identity, compared by shared pointer, and its fit-in mark, which decides which of the two clears
// drops it.
QVImageFileItem::Images images(bool fitIn)
{
    auto frames = std::make_shared<QVImages>();
    frames->setIsFitIn(fitIn);
    return frames;
}

// Encodes a real PNG in memory, so a load goes through decoding. The callers give different sizes
// (8x6, then 4x3) to recognise afterwards which stored thumbnail came back.
QByteArray pngData(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

TEST(QVImageFileItemTest, MadeWithFiveFieldsAndDisplaySizeTurnsQuarterTurns)
{
    const auto photo = QVImageFileItem::imageFileItemWithId(7, 3, "a.jpg", 1234, 99.5);
    EXPECT_EQ(photo->fileId(), 7);
    EXPECT_EQ(photo->folderId(), 3);
    EXPECT_EQ(photo->fileName(), "a.jpg");
    EXPECT_EQ(photo->fileSize(), 1234u);
    EXPECT_EQ(photo->modifiedDate(), 99.5);
    EXPECT_FALSE(photo->isSelected());
    EXPECT_FALSE(photo->flagged());
    EXPECT_EQ(photo->star(), 0u);
    EXPECT_FALSE(photo->sortData().isValid());
    EXPECT_TRUE(photo->thumbnailImage().isNull());
    EXPECT_FALSE(photo->appropriateImageForScale(1.0));

    photo->setImageSize(QSizeF(400, 300));
    // Width and height swap where the angle is an odd multiple of 90, in either direction: 400x300
    // gives 300x400 at 90, -90 and 270. At 45 the size stays as it was set, with no bounding box
    // worked out.
    const QList<std::pair<double, QSizeF>> turns{
        {0, {400, 300}}, {90, {300, 400}}, {180, {400, 300}}, {-90, {300, 400}}, {270, {300, 400}}, {45, {400, 300}}};
    for (const auto& [angle, size] : turns) {
        photo->setRotateAngle(angle);
        EXPECT_EQ(photo->displaySize(), size) << angle;
    }
}

TEST(QVImageFileItemTest, PhotoOrderForEverySortType)
{
    const QDateTime taken(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The two dates run against the names and sizes, so reading the date in place of either turns
    // the sign. As plain text without case, "IMG_2" would sort after "img_10" because '2' follows
    // '1'; by number 2 comes before 10.
    const auto a = item("IMG_2.jpg", 100, 50);
    const auto b = item("img_10.jpg", 200, 40);
    a->setImageSize(QSizeF(10.7, 10)); // 107 pixels
    b->setImageSize(QSizeF(10, 10.75)); // 107.5, truncated to 107
    // The expected result is -1, 0 or 1 for an order and -2 for "cannot be compared", so a caller
    // must not take just any negative number for "comes first".
    struct Case {
        int sortType;
        int aAgainstB;
    };
    const QList<Case> cases{
        {1, -1},  // digit runs by value, case ignored
        {2, -1},  // 100 < 200 bytes
        {3, 1},   // modified later
        {4, 1},   // no date taken on either: modification dates
        {6, 0},   // pixel counts truncated
        {0, -2},  // catalogue order compares nothing
        {7, -2},  // unknown sort types neither
        {-1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortType);
        EXPECT_EQ(a->sortCompare(*b, c.sortType), c.aAgainstB);
        // A photo against itself is equal even for types 0, 7 and -1, where two different photos
        // give -2.
        EXPECT_EQ(a->sortCompare(*a, c.sortType), 0);
    }
    // Sort type 5: no extension cannot be compared, with anything.
    EXPECT_EQ(a->sortCompare(*b, 5), -2);
    a->setSortData(QStringLiteral("jpg"));
    EXPECT_EQ(a->sortCompare(*b, 5), -2);
    // The null object counts as no extension, just like sort data that was never set. Here the
    // missing key is on the item asked; in the check before it was on the argument.
    b->setSortData(platform::null());
    EXPECT_EQ(b->sortCompare(*a, 5), -2);
    b->setSortData(QStringLiteral("PNG"));
    // Case is ignored: "jpg" comes before "png". By character code 'P' (80) would come before 'j'
    // (106), and the result would be 1.
    EXPECT_EQ(a->sortCompare(*b, 5), -1);
    EXPECT_EQ(a->sortCompare(*a, 5), 0);
    // Sort type 4: a date taken against the other's modification date.
    a->setSortData(taken); // 2020, long after 40 s past 1970
    // Sort data is one slot shared by types 4 and 5, and b still holds the text "PNG" in it. That
    // is no date, so b is judged by its modification date of 40 seconds.
    EXPECT_EQ(a->sortCompare(*b, 4), 1);
    b->setSortData(QDateTime(QDate(2021, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(a->sortCompare(*b, 4), -1);
}

TEST_F(ModelFixture, CatalogueFactsAndTheirDefaults)
{
    const auto photo = addPhoto(rootFolderId, "a.jpg",
                                {{"UTIType", "public.jpeg"},
                                 {"CreationDate", 12.5},
                                 {"ImageDPI", 300},
                                 {"ColorModel", "RGB"},
                                 {"ColorSyncProfile", "sRGB IEC61966-2.1"},
                                 {"FileFlag", 1},
                                 {"FileStars", 4},
                                 {"Tag", "1,2"}});
    EXPECT_EQ(photo->utiTypeWithDatabase(db.get()), "public.jpeg");
    EXPECT_EQ(photo->creationDateWithDatabase(db.get()), 12.5);
    EXPECT_EQ(photo->dpiWithDatabase(db.get()).toInt(), 300);
    EXPECT_EQ(photo->colorModelWithDatabase(db.get()), "RGB");
    EXPECT_EQ(photo->colorSyncProfileWithDatabase(db.get()).toString(), "sRGB IEC61966-2.1");
    EXPECT_TRUE(photo->flaggedWithDatabase(db.get()));
    EXPECT_EQ(photo->starRatingWithDatabase(db.get()), 4u);
    EXPECT_EQ(photo->tagsWithDatabase(db.get()), "1,2");

    // Two ways of knowing nothing: b.jpg has a row without these columns, while id 999 has no row
    // at all. Both must give the same defaults.
    for (const auto& other :
         {addPhoto(rootFolderId, "b.jpg"), QVImageFileItem::imageFileItemWithId(999, rootFolderId, "gone.jpg", 1, 1)}) {
        EXPECT_TRUE(other->utiTypeWithDatabase(db.get()).isNull());
        EXPECT_EQ(other->creationDateWithDatabase(db.get()), 0.0);
        EXPECT_FALSE(other->dpiWithDatabase(db.get()).isValid());
        EXPECT_TRUE(other->colorModelWithDatabase(db.get()).isNull());
        EXPECT_FALSE(other->colorSyncProfileWithDatabase(db.get()).isValid());
        EXPECT_FALSE(other->flaggedWithDatabase(db.get()));
        EXPECT_EQ(other->starRatingWithDatabase(db.get()), 0u);
        // In Qt a null QString also equals "", so this accepts null and empty alike, unlike the
        // isNull checks above.
        EXPECT_EQ(other->tagsWithDatabase(db.get()), "");
        EXPECT_FALSE(other->locationWithDatabase(db.get()));
    }
}

TEST_F(ModelFixture, PathsAndTheFolderCache)
{
    const qint64 sub = addFolder("sub");
    const auto photo = addPhoto(sub, "a.jpg");
    EXPECT_EQ(photo->filePath(db.get()), rootPath() + "/sub/a.jpg");

    // Maps a folder id to the folder's full path. The caller owns it and passes it to successive
    // calls, so photos of one folder can share a lookup.
    QVImageFileItem::FolderCache cache;
    EXPECT_EQ(photo->filePath(db.get(), cache), rootPath() + "/sub/a.jpg");
    EXPECT_EQ(cache.value(sub), rootPath() + "/sub");
    // A path that matches neither disk nor catalogue: getting it back proves that a hit is
    // answered from the cache alone.
    cache.insert(sub, "/elsewhere");
    EXPECT_EQ(photo->folderPath(db.get(), cache), "/elsewhere");

    // A folder without a row is not cached, so it is asked again.
    const auto orphan = QVImageFileItem::imageFileItemWithId(99, 4242, "x.jpg", 1, 1);
    EXPECT_TRUE(orphan->filePath(db.get()).isNull());
    EXPECT_TRUE(orphan->folderPath(db.get(), cache).isNull());
    EXPECT_FALSE(cache.contains(4242));
}

TEST_F(ModelFixture, LocationFromTheGpsRow)
{
    struct Case {
        QVariant latRef, lat, lonRef, lon;
        double latitude, longitude;
    };
    // S and W in either case make the number negative, so 33.9 with "s" becomes -33.9; without a
    // reference the number keeps its sign. The last case has a row but no numbers, and they count
    // as 0.
    const QList<Case> cases{
        {"N", 48.5, "E", 2.25, 48.5, 2.25},
        {"s", 33.9, "w", 18.4, -33.9, -18.4},
        {QVariant(), 10.0, QVariant(), 20.0, 10.0, 20.0},
        {"S", QVariant(), "W", QVariant(), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const auto photo = addPhoto(rootFolderId, "gps.jpg");
        // The numbers go in even when invalid, but an invalid reference is left out of the map, so
        // the insert is given no such column.
        QVariantMap gps{{"Latitude", c.lat}, {"Longitude", c.lon}};
        if (c.latRef.isValid())
            gps.insert("LatitudeRef", c.latRef);
        if (c.lonRef.isValid())
            gps.insert("LongitudeRef", c.lonRef);
        ASSERT_TRUE(db->insertGPSWithImageFileId(photo->fileId(), gps));
        const std::optional<QVLocation> location = photo->locationWithDatabase(db.get());
        // Stops the test here, because the next lines dereference the optional. It also holds for
        // the row without numbers: the row alone makes a location, whereas the group value of type
        // 14 stays null when the latitude is missing.
        ASSERT_TRUE(location);
        EXPECT_DOUBLE_EQ(location->latitude(), c.latitude);
        EXPECT_DOUBLE_EQ(location->longitude(), c.longitude);
    }
}

TEST_F(ModelFixture, ThumbnailsAreCachedAndRegisteredOnlyWhenLoaded)
{
    QList<QVImageFileItem*> pushed;
    // The hook records raw pointers, which are only compared and never followed. It refers to a
    // local of this test, so nothing may push a thumbnail once the body has ended.
    QVModelServices::setPushThumbnail(
        [&](const QVImageFileItem::Ptr& item, const QVImageBrowserIndex*) { pushed.append(item.get()); });
    const auto photo = addPhoto(rootFolderId, "a.jpg");

    EXPECT_FALSE(photo->isThumbnailExist(thumbDb.get()));
    EXPECT_TRUE(photo->thumbnailData(thumbDb.get()).isNull());
    EXPECT_TRUE(photo->thumbnailImageWithDatabase(thumbDb.get(), nullptr).isNull());
    EXPECT_TRUE(pushed.isEmpty());

    // This insert names no file size or date, and the item (1000 bytes, 1.7e9) still accepts the
    // row. Where they are given and differ, as in the next test, the thumbnail is hidden.
    ASSERT_TRUE(thumbDb->insertThumbnailWithFileId(photo->fileId(), pngData(8, 6)));
    EXPECT_TRUE(photo->isThumbnailExist(thumbDb.get()));
    EXPECT_EQ(photo->loadThumbnail(thumbDb.get(), false).size(), QSize(8, 6));
    EXPECT_TRUE(photo->thumbnailImage().isNull()); // a plain load caches nothing
    EXPECT_EQ(photo->thumbnailImage_NoBuffer_NoPreload(thumbDb.get()).size(), QSize(8, 6));
    // Two loads have succeeded by now, yet neither registered the photo: only the calls that keep
    // the image in the item do that.
    EXPECT_TRUE(pushed.isEmpty());

    // The failed load above was not remembered: this one loads and registers.
    const QImage shown = photo->thumbnailImageWithDatabase(thumbDb.get(), nullptr);
    EXPECT_EQ(shown.size(), QSize(8, 6));
    // The PNG was written from plain ARGB32, so the premultiplied format comes from a conversion
    // on the way into the cache.
    EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(pushed, QList<QVImageFileItem*>{photo.get()});
    // Answered from the image the item now holds, so the photo is not registered a second time.
    photo->thumbnailImageWithDatabase(thumbDb.get(), nullptr);
    EXPECT_EQ(pushed.size(), 1);

    // A preloaded image is refused while the item holds one, so the 8x6 picture stays. Once the
    // reference is cleared, the same call succeeds and registers the photo again, which makes two
    // entries.
    EXPECT_FALSE(photo->applyPreloadThumbnail(QImage(2, 2, QImage::Format_ARGB32), nullptr));
    photo->clearThumbnailRef();
    EXPECT_TRUE(photo->thumbnailImage().isNull());
    EXPECT_TRUE(photo->applyPreloadThumbnail(QImage(2, 2, QImage::Format_ARGB32), nullptr));
    EXPECT_EQ(photo->thumbnailImage().size(), QSize(2, 2));
    EXPECT_EQ(pushed.size(), 2);
}

TEST_F(ModelFixture, AThumbnailBuiltForAnotherFileIsNotShown)
{
    // "files.db" was made anew: the id is given again, to another photo.
    const auto photo = addPhoto(rootFolderId, "new.jpg", {}, 2048, 300.5);
    // The row carries the size and date of the file it was built from: 999 bytes and 12.0 against
    // the photo's 2048 and 300.5. A matching id alone is not enough.
    ASSERT_TRUE(thumbDb->insertThumbnailWithFileId(photo->fileId(), pngData(8, 6), 999, 12.0));
    EXPECT_FALSE(photo->isThumbnailExist(thumbDb.get()));
    EXPECT_TRUE(photo->thumbnailData(thumbDb.get()).isNull());
    EXPECT_TRUE(photo->thumbnailImageWithDatabase(thumbDb.get(), nullptr).isNull());

    // Its own thumbnail, once built, is.
    ASSERT_TRUE(thumbDb->updateThumbnailWithFileId(photo->fileId(), pngData(4, 3), 2048, 300.5));
    EXPECT_TRUE(photo->isThumbnailExist(thumbDb.get()));
    EXPECT_EQ(photo->thumbnailImageWithDatabase(thumbDb.get(), nullptr).size(), QSize(4, 3));
}

TEST_F(ModelFixture, VectorAnswerIsAskedOnceAndNeedsAType)
{
    int asked = 0;
    // isVector() takes no database, so the item reaches the catalogue through this service to read
    // its type.
    QVModelServices::setMainFileDb([this] { return db.get(); });
    QVModelServices::setIsVectorType([&](const QString& type) {
        ++asked;
        return type == "com.adobe.encapsulated-postscript";
    });
    const auto eps = addPhoto(rootFolderId, "a.eps", {{"UTIType", "com.adobe.encapsulated-postscript"}});
    const auto untyped = addPhoto(rootFolderId, "b");
    EXPECT_TRUE(eps->isVector());
    EXPECT_TRUE(eps->isVector());
    EXPECT_FALSE(untyped->isVector());
    // The first call on eps asks and the second reuses the answer. The untyped photo is answered
    // as not vector without asking, so the count stays at one.
    EXPECT_EQ(asked, 1);
}

TEST_F(ModelFixture, RenderCacheChoosesByScale)
{
    QVModelServices::setMainFileDb([this] { return db.get(); });
    QVModelServices::setIsVectorType([](const QString& type) { return type == "com.adobe.pdf"; });
    for (const bool vector : {false, true}) {
        SCOPED_TRACE(vector);
        const auto photo = addPhoto(rootFolderId, "p", {{"UTIType", vector ? "com.adobe.pdf" : "public.jpeg"}});
        const auto half = images(false);
        const auto twice = images(false);
        // Both start at the opposite of what the plain photo should report, so a result left
        // unwritten fails the checks.
        bool matched = true;
        bool hasNull = true;
        photo->addImage(half, 0.5);
        EXPECT_EQ(photo->appropriateImageForScale(1.0, &matched, &hasNull), half);
        EXPECT_EQ(matched, vector); // only a vector photo scales up without loss
        EXPECT_FALSE(hasNull);
        photo->addImage(twice, 2.0);
        if (vector) {
            // A vector photo keeps one picture of each kind.
            EXPECT_EQ(photo->appropriateImageForScale(0.1), twice);
            // Both pictures are of the kind that is not fit-in, so the second took the place of
            // the first, and the scale no longer matters. The steps below need several scales side
            // by side and apply to the plain photo only.
            continue;
        }
        // With 0.5 and 2.0 held, a request for 1.0 takes the larger one and counts as matched,
        // since it need only be scaled down.
        EXPECT_EQ(photo->appropriateImageForScale(1.0, &matched), twice);
        EXPECT_TRUE(matched);
        // The same scale again, or the same image at another scale: ignored.
        photo->addImage(images(false), 2.0);
        photo->addImage(twice, 3.0);
        // Nothing held reaches 2.5, so the largest below it is returned, unmatched. Had the add at
        // 3.0 been accepted, the same picture would come back, but as matched.
        EXPECT_EQ(photo->appropriateImageForScale(2.5, &matched), twice);
        EXPECT_FALSE(matched);
        // A scale of 10000 or more is never the upper candidate.
        const auto huge = images(false);
        photo->addImage(huge, 10000.0);
        // Both limits meet here: 10000 is not taken as the picture above 5000, and the best one
        // below is still the one at 2.0.
        EXPECT_EQ(photo->appropriateImageForScale(5000.0), twice);
        // Failed loads are remembered and survive both clears.
        const auto fitIn = images(true);
        photo->addImage(nullptr, 0.25);
        photo->addImage(fitIn, 0.75);
        photo->appropriateImageForScale(0.3, nullptr, &hasNull);
        EXPECT_TRUE(hasNull);
        photo->clearUnFitInImages();
        // The first clear dropped the pictures at 0.5, 2.0 and 10000. The failure marker at 0.25
        // lies nearer to 0.1 than 0.75 does, but it is never handed out as a picture.
        EXPECT_EQ(photo->appropriateImageForScale(0.1), fitIn);
        photo->clearFitInImage();
        // No picture is left, but hasNull still tells the caller that a decode was tried and
        // failed, which differs from never having tried.
        EXPECT_FALSE(photo->appropriateImageForScale(0.1, &matched, &hasNull));
        EXPECT_TRUE(hasNull);
        // A later decode of the failed scale replaces its marker; another
        // failure leaves the marker alone.
        photo->addImage(nullptr, 0.25);
        const auto retried = images(true);
        photo->addImage(retried, 0.25);
        EXPECT_EQ(photo->appropriateImageForScale(0.25, &matched, &hasNull), retried);
        EXPECT_TRUE(matched);
        EXPECT_FALSE(hasNull);
        photo->addImage(nullptr, 0.25);
        photo->appropriateImageForScale(0.25, nullptr, &hasNull);
        // A failure reported for a scale that already holds a picture is dropped, so the good
        // picture gets no marker beside it.
        EXPECT_FALSE(hasNull);
    }
}

TEST_F(ModelFixture, FilterAndSearchTest)
{
    const qint64 red = db->insertTag("red car");
    const qint64 blue = db->insertTag("blue");
    const qint64 empty = db->insertTag("");
    // The Tag column lists tag ids joined by commas. The tag with the empty text stands between
    // the other two, so skipping it must not end the walk through the list.
    const auto photo = addPhoto(rootFolderId, "IMG_0001.JPG",
                                {{"Tag", QString("%1,%2,%3").arg(red).arg(empty).arg(blue)}});
    const platform::PredicatePtr never = platform::Predicate::falsePredicate();
    // Both numbers are sums of bits. In filter, 1 asks for flagged, 2 for rated and 8 for the
    // smart predicate; in searchFlag, 1 searches the name and 2 the tag texts. The predicate is
    // false for any photo, so its effect shows as the photo being hidden.
    struct Case {
        bool flagged;
        quint64 star;
        QString search;
        quint64 filter;
        quint32 searchFlag;
        bool smartNever;
        bool shown;
    };
    // One matching part is enough: "x,,0001" finds IMG_0001.JPG by its last part although x is not
    // in the name. An empty search shows the photo, but ",," hides it, since there is a search and
    // no part that could match.
    const QList<Case> cases{
        {false, 0, "", 0, 3, false, true},
        {false, 3, "", 1, 3, false, false},       // flagged only
        {true, 0, "", 2, 3, false, false},        // rated only
        {true, 2, "", 3, 3, false, true},
        {false, 0, "img", 0, 1, false, true},     // name, ignoring case
        {false, 0, ",,", 0, 3, false, false},     // only empty parts
        {false, 0, "x,,0001", 0, 1, false, true}, // empty parts skipped
        {false, 0, "blue", 0, 1, false, false},   // tags not searched with bit 1
        {false, 0, "blue", 0, 3, false, true},
        {false, 0, "car,bl", 0, 2, false, true},
        {false, 0, "car,blue", 0, 0, false, true}, // no search bits: no search
        {false, 0, "carblue", 0, 3, false, false},
        {false, 0, "car,b", 0, 2, false, true},    // a tag id without a text is skipped
        {false, 0, "", 8, 3, true, false},         // the smart filter decides
        {false, 0, "", 8, 3, false, true},         // bit 8 without a predicate
        {false, 0, "", 0, 3, true, true},          // a predicate without bit 8
        {false, 0, "", 4, 3, false, true},         // the duplicates bit is not tested
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " filter " + std::to_string(c.filter));
        photo->setFlagged(c.flagged);
        photo->setStar(c.star);
        EXPECT_EQ(photo->isMatchedForSearchString(c.search, c.filter, c.smartNever ? never : nullptr, db.get(),
                                                  c.searchFlag),
                  c.shown);
    }
    // A part never matches across two tags.
    EXPECT_FALSE(photo->isMatchedForSearchString("carb", 0, nullptr, db.get(), 2));
    // The tag without a text is left out together with its separator, so no double comma appears.
    EXPECT_EQ(photo->tagNamesWithDatabase(db.get()), "red car,blue");
}

TEST_F(ModelFixture, GroupValuesFromTheMetadataTables)
{
    const double modified = 1.6e9;
    const QDateTime modifiedDate = QDateTime::fromSecsSinceEpoch(qint64(modified), QTimeZone::utc());
    // Text without a zone is read as local time, while the modification date is built in UTC. The
    // checks therefore compare milliseconds since the epoch.
    const QDateTime july = QDateTime::fromString("2015:07:04 10:20:30", "yyyy:MM:dd HH:mm:ss");
    const QDateTime digitized = QDateTime::fromString("2016:01:02 03:04:05", "yyyy:MM:dd HH:mm:ss");
    // One photo per case, with a row's values for five metadata tables. The expected list has one
    // entry for each level in grouping, in the same order.
    struct Case {
        const char* name;
        QVariantMap exif, exifAux, tiff, iptc, gps;
        QVariantList grouping;
        qint32 sortType;
        QVariantList expected; // invalid entries: the null object stays
        // What the call returns beside the filled list: a date in the cases with sort type 4, even
        // when no level asks for one, and nothing with sort type 1.
        QVariant taken;
    };
    const QVariant none;
    // The original date comes first, and the digitized one only when the original is absent. An
    // original that is present but unreadable goes straight to the modification date, though a
    // good digitized date is there. A text such as "n/a" or one of blanks alone counts as no
    // value.
    const QList<Case> cases{
        {"original date", {{"DateTimeOriginal", "2015:07:04 10:20:30"}}, {}, {}, {}, {}, {3, 4}, 1, {july, july}, none},
        {"digitized when no original",
         {{"DateTimeDigitized", "2016:01:02 03:04:05"}}, {}, {}, {}, {}, {3}, 4, {digitized}, digitized},
        {"unparsable original: the modification date",
         {{"DateTimeOriginal", "garbage"}, {"DateTimeDigitized", "2016:01:02 03:04:05"}}, {}, {}, {}, {}, {4}, 1,
         {modifiedDate}, none},
        {"no Exif row", {}, {}, {}, {}, {}, {3, 16}, 4, {modifiedDate, none}, modifiedDate},
        {"date taken without a date level", {{"DateTimeOriginal", "2015:07:04 10:20:30"}}, {}, {}, {}, {}, {15}, 4,
         {none}, july},
        {"camera model n/a", {}, {}, {{"Make", "Canon"}, {"Model", "n/a"}}, {}, {}, {15, 16}, 1, {"Canon", none}, none},
        {"blank caption", {}, {}, {}, {{"Caption_Abstract", " \n\r "}}, {}, {37}, 1, {none}, none},
        {"caption with a line break", {}, {}, {}, {{"Caption_Abstract", "a\nb"}, {"Keywords", "k"}}, {}, {37, 39}, 1,
         {"a b", "k"}, none},
        {"focus distance from the auxiliary table", {{"SubjectDistance", 1.5}}, {{"FocusDistance", 2.5}}, {}, {}, {},
         {27}, 1, {2.5}, none},
        {"subject distance without one", {{"SubjectDistance", 1.5}, {"FNumber", 2.8}}, {{"LensModel", "L"}}, {}, {},
         {}, {27, 21, 18}, 1, {1.5, 2.8, "L"}, none},
        {"subject distance level never has a value", {{"SubjectDistance", 1.5}}, {}, {}, {}, {}, {28}, 1, {none}, none},
        {"position", {}, {}, {}, {}, {{"Latitude", 1.0}, {"LatitudeRef", "S"}, {"Longitude", 2.0}}, {14}, 1,
         {QVariant::fromValue(QVLocation{-1.0, 2.0})}, none},
        {"position without numbers", {}, {}, {}, {}, {{"LatitudeRef", "S"}, {"Longitude", 2.0}}, {14}, 1, {none}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = addPhoto(rootFolderId, "p.jpg", {}, 1, modified);
        // An empty map writes no row at all, so these cases test a missing row rather than a row
        // with empty columns.
        if (!c.exif.isEmpty())
            db->insertExifWithImageFileId(photo->fileId(), c.exif);
        if (!c.exifAux.isEmpty())
            db->insertExifAuxWithImageFileId(photo->fileId(), c.exifAux);
        if (!c.tiff.isEmpty())
            db->insertTiffWithImageFileId(photo->fileId(), c.tiff);
        if (!c.iptc.isEmpty())
            db->insertIPTCWithImageFileId(photo->fileId(), c.iptc);
        if (!c.gps.isEmpty())
            db->insertGPSWithImageFileId(photo->fileId(), c.gps);
        // The slots start as the null object and the loader writes only what it finds, so a slot
        // still null afterwards means there was no value.
        QVariantList data(c.grouping.size(), platform::null());
        const QVariant taken = photo->loadGroupAndSortData(data, c.grouping, c.sortType, db.get());
        // Must stop the case on a mismatch, because the loop uses the index of one list to read
        // the other.
        ASSERT_EQ(data.size(), c.expected.size());
        for (qsizetype i = 0; i < data.size(); ++i) {
            const QVariant& want = c.expected.at(i);
            if (!want.isValid()) {
                EXPECT_TRUE(platform::isNull(data.at(i))) << i;
            } else if (want.typeId() == QMetaType::QDateTime) {
                EXPECT_EQ(data.at(i).toDateTime().toMSecsSinceEpoch(), want.toDateTime().toMSecsSinceEpoch()) << i;
            } else if (want.metaType() == QMetaType::fromType<QVLocation>()) {
                EXPECT_EQ(data.at(i).value<QVLocation>(), want.value<QVLocation>());
            } else {
                EXPECT_EQ(data.at(i), want) << i;
            }
        }
        EXPECT_EQ(taken.isValid(), c.taken.isValid());
        if (c.taken.isValid()) {
            EXPECT_EQ(taken.toDateTime().toMSecsSinceEpoch(), c.taken.toDateTime().toMSecsSinceEpoch());
        }
    }
    // Only the three tables of the other part, keyed by "FileId", are read.
    const auto photo = addPhoto(rootFolderId, "q.jpg");
    QVariantList data{platform::null()};
    // The two calls break the condition one half at a time: first a table that is not among the
    // three, then a key column other than "FileId".
    photo->loadOtherGroupData(data, QVGroupItem::tiffTypeForGroupType({15}), "ImageFile", "FileId", db.get());
    photo->loadOtherGroupData(data, QVGroupItem::tiffTypeForGroupType({15}), "Tiff", "Id", db.get());
    EXPECT_TRUE(platform::isNull(data.first()));
}

// The scan queue reads what the main thread writes: fields, names and sort
// keys change under a reader that sorts and filters.
TEST(QVImageFileItemTest, FieldsAreReadWhileAnotherThreadWritesThem)
{
    const auto a = item("a.jpg", 1, 1);
    const auto b = item("b.jpg", 2, 2);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // Other fields may change between two reads, so no particular order can be expected.
            // The check only asks for a defined result, -2 being the lowest.
            for (int type = 1; type <= 6; ++type)
                EXPECT_GE(a->sortCompare(*b, type), -2);
            // Search bit 1 looks at the name alone, so the null predicate and null database passed
            // here are not needed.
            a->isMatchedForSearchString("a", 0, nullptr, nullptr, 1);
            (void)a->displaySize();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        a->setFileName(i % 2 ? "a.jpg" : "a0.jpg");
        a->setStar(quint64(i % 6));
        a->setFlagged(i % 2);
        // Swaps the type held as well as the value, from text to date and back, while the reader
        // compares by type 4, which wants a date, and type 5, which wants text.
        a->setSortData(i % 2 ? QVariant(QStringLiteral("jpg")) : QVariant(QDateTime::fromSecsSinceEpoch(i, QTimeZone::utc())));
        a->setImageSize(QSizeF(i, i + 1));
        a->setRotateAngle(i % 2 ? 90 : 0);
        a->setIsSelected(i % 2);
    }
    stop = true;
    // The reader uses a, b and stop by reference, so it must end before they go out of scope.
    // Destroying a std::thread that was not joined would also terminate the program.
    reader.join();
}
