// The one rule of whether a file is a photo's: what a photo keeps through
// an editor's save, another program's metadata edit and a date shift, and
// what another picture under its name does not.

#include "core/QVPhotoIdentity.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Known = QVPhotoIdentity::Known;
using Likeness = QVPhotoIdentity::Likeness;

Known photo()
{
    Known known;
    known.fileName = QStringLiteral("IMG_0001.JPG");
    known.fileSize = 3000140;
    known.modificationDate = 1700000000.25;
    known.identity = std::make_pair(quint64(2049), quint64(4));
    known.fingerprint = 77;
    known.captureTime = QStringLiteral("2021:05:01 10:00:00.120");
    known.pixelSize = QSize(4000, 3000);
    return known;
}

TEST(QVPhotoIdentityTest, AnotherPictureDiffersInItsCaptureTimeAndItsData)
{
    struct Case {
        const char* what;
        std::function<void(Known&)> change;
        bool other;
    };
    const Case cases[] = {
        {"an editor's save: other pixels and size, the capture time kept",
         [](Known& k) {
             k.fileSize = 2000000;
             k.fingerprint = 78;
             k.pixelSize = QSize(3000, 2000);
         },
         false},
        {"a date shift: the capture time an hour later, the size and pixels kept",
         [](Known& k) {
             k.captureTime = QStringLiteral("2021:05:01 11:00:00.120");
             k.fingerprint = 79;
         },
         false},
        {"the capture time unknown on the file's side",
         [](Known& k) {
             k.captureTime.clear();
             k.fileSize = 10;
             k.fingerprint = 80;
         },
         false},
        {"another capture time, the same content",
         [](Known& k) { k.captureTime = QStringLiteral("2022:01:01 09:00:00"); },
         false},
        {"a card shot again: another capture time, size and content",
         [](Known& k) {
             k.captureTime = QStringLiteral("2022:01:01 09:00:00.300");
             k.fileSize = 2900000;
             k.fingerprint = 81;
         },
         true},
        {"another capture time and pixel size at the same file size",
         [](Known& k) {
             k.captureTime = QStringLiteral("2022:01:01 09:00:00.300");
             k.fingerprint = 82;
             k.pixelSize = QSize(3000, 4000);
         },
         true},
    };
    for (const Case& c : cases) {
        Known found = photo();
        c.change(found);
        EXPECT_EQ(QVPhotoIdentity::isOtherPicture(photo(), found), c.other) << c.what;
    }
}

TEST(QVPhotoIdentityTest, ANameOrAnInodeAloneIsNotThePhoto)
{
    Known found = photo();
    // The same place on a card formatted and shot again: the same inode and
    // name, another size and time.
    found.fileSize = 2900000;
    found.modificationDate = 1800000000.0;
    found.fingerprint.reset();
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::None);
    EXPECT_EQ(QVPhotoIdentity::atPath(photo(), found), QVPhotoIdentity::AtPath::Changed);

    // Of one size and time, but taken at another moment.
    found = photo();
    found.captureTime = QStringLiteral("2021:05:01 10:00:01.000");
    found.fingerprint = 90;
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::None);

    found = photo();
    found.identity = std::make_pair(quint64(2049), quint64(9));
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::NameSizeTime);
    EXPECT_EQ(QVPhotoIdentity::atPath(photo(), found), QVPhotoIdentity::AtPath::Contested);
    found.fileName = QStringLiteral("IMG_0002.JPG");
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::Fingerprint);
    found.fingerprint = 5;
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::None);
}

TEST(QVPhotoIdentityTest, APhotoSavedAnewIsKnownByItsCaptureTimeToTheSubSecond)
{
    Known found;
    found.captureTime = photo().captureTime;
    found.pixelSize = photo().pixelSize;
    EXPECT_TRUE(QVPhotoIdentity::isSameCapture(photo(), found));
    found.pixelSize = QSize(4000, 2999);
    EXPECT_FALSE(QVPhotoIdentity::isSameCapture(photo(), found));
    // A burst's frames share the second.
    Known second = photo();
    second.captureTime = QStringLiteral("2021:05:01 10:00:00");
    found = second;
    EXPECT_FALSE(QVPhotoIdentity::isSameCapture(second, found));
}

// Matched anew where inodes are only places: what each kind of change
// leaves of the photo, and that a name alone is nothing.
TEST(QVPhotoIdentityTest, ARenumberedFileAgreesByWhatItHoldsNeverByItsName)
{
    using Agreement = QVPhotoIdentity::Agreement;
    struct Case {
        const char* what;
        std::function<void(Known&)> change;
        Agreement agreement;
    };
    const Case cases[] = {
        {"untouched", [](Known&) {}, Agreement::SizeTimeAndFingerprint},
        {"its fingerprint not read yet", [](Known& k) { k.fingerprint.reset(); }, Agreement::SizeAndTime},
        {"of its size and time, another capture and pixel size",
         [](Known& k) {
             k.fingerprint.reset();
             k.captureTime = QStringLiteral("2021:05:01 10:00:00.500");
             k.pixelSize = QSize(3000, 4000);
         },
         Agreement::None},
        {"given a new time", [](Known& k) { k.modificationDate = 1800000000.0; }, Agreement::Fingerprint},
        {"saved anew by an editor",
         [](Known& k) {
             k.fileSize = 2000000;
             k.modificationDate = 1800000000.0;
             k.fingerprint = 5;
             k.pixelSize = QSize(3000, 2000);
         },
         Agreement::CaptureTime},
        {"the capture time without its sub-seconds",
         [](Known& k) {
             k.modificationDate = 1800000000.0;
             k.fingerprint = 5;
             k.captureTime = QStringLiteral("2021:05:01 10:00:00");
         },
         Agreement::CaptureTime},
        {"shifted in time",
         [](Known& k) {
             k.modificationDate = 1800000000.0;
             k.fingerprint = 5;
             k.captureTime = QStringLiteral("2021:05:01 11:00:00.120");
         },
         Agreement::ShiftedInTime},
        {"another picture of the same file size",
         [](Known& k) {
             k.modificationDate = 1800000000.0;
             k.fingerprint = 5;
             k.captureTime = QStringLiteral("2022:01:01 09:00:00.300");
             k.pixelSize = QSize(3000, 4000);
         },
         Agreement::None},
        {"only the name and place kept",
         [](Known& k) {
             k.fileSize = 10;
             k.modificationDate = 1800000000.0;
             k.fingerprint.reset();
             k.captureTime.clear();
         },
         Agreement::None},
    };
    for (const Case& c : cases) {
        Known found = photo();
        c.change(found);
        EXPECT_EQ(int(QVPhotoIdentity::agreement(photo(), found)), int(c.agreement)) << c.what;
    }
}

} // namespace
