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
    known.middleFingerprint = 66;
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
        {"a date shift: the capture time an hour later, the size, pixels and image data kept",
         [](Known& k) {
             k.captureTime = QStringLiteral("2021:05:01 11:00:00.120");
             k.fingerprint = 79;
         },
         false},
        {"another capture time of the same file size and pixel size, other image data between its ends",
         [](Known& k) {
             k.captureTime = QStringLiteral("2021:05:01 11:00:00.120");
             k.fingerprint = 79;
             k.middleFingerprint = 67;
         },
         true},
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

    // Its content tells it before its name, size and time do.
    found = photo();
    found.identity = std::make_pair(quint64(2049), quint64(9));
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::Fingerprint);
    found.fingerprint.reset();
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::NameSizeTime);
    found.fingerprint = photo().fingerprint;
    EXPECT_EQ(QVPhotoIdentity::atPath(photo(), found), QVPhotoIdentity::AtPath::Contested);
    found.fileName = QStringLiteral("IMG_0002.JPG");
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::Fingerprint);
    // The fingerprint's middle counts where both sides know it: one
    // recorded before middles were kept agrees with any.
    Known recorded = photo();
    recorded.middleFingerprint = 6;
    found.middleFingerprint = 7;
    EXPECT_EQ(QVPhotoIdentity::likeness(recorded, found), Likeness::None);
    Known before = photo();
    before.middleFingerprint.reset();
    EXPECT_EQ(QVPhotoIdentity::likeness(before, found), Likeness::Fingerprint);
    found.middleFingerprint = 6;
    EXPECT_EQ(QVPhotoIdentity::likeness(recorded, found), Likeness::Fingerprint);
    found.fingerprint = 5;
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::None);
}

// Capture times are compared in one way wherever they are asked: a time
// without its sub-seconds is every moment of its second, and an editor
// that drops them saves the same capture.
TEST(QVPhotoIdentityTest, CaptureTimesAreTheSameMomentToTheSecondUnlessBothTellItsParts)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2021:05:01 10:00:00.120", "2021:05:01 10:00:00.120", true},
        {"2021:05:01 10:00:00.120", "2021:05:01 10:00:00", true},
        {"2021:05:01 10:00:00", "2021:05:01 10:00:00", true},
        {"2021:05:01 10:00:00.120", "2021:05:01 10:00:00.130", false},
        {"2021:05:01 10:00:00", "2021:05:01 10:00:01", false},
        {"", "", false},
        {"2021:05:01 10:00:00", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVPhotoIdentity::sameMoment(QLatin1String(c.a), QLatin1String(c.b)), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(QVPhotoIdentity::sameMoment(QLatin1String(c.b), QLatin1String(c.a)), c.same) << c.b << " / " << c.a;
    }
    // Saved by an editor that dropped the sub-seconds: not another picture.
    Known found = photo();
    found.captureTime = QStringLiteral("2021:05:01 10:00:00");
    found.fileSize = 10;
    found.fingerprint = 5;
    found.pixelSize = QSize(10, 10);
    EXPECT_FALSE(QVPhotoIdentity::isOtherPicture(photo(), found));
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::None);
}

// An inode is the file only with its device, and only on a volume whose
// inodes last: on a card it is a place, which the next picture takes.
TEST(QVPhotoIdentityTest, AnInodeIsTheFileOnlyWithItsDeviceOnAVolumeWhoseInodesLast)
{
    Known found = photo();
    EXPECT_TRUE(QVPhotoIdentity::sameFile(photo(), found));
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::Inode);

    found.identity = std::make_pair(quint64(2050), quint64(4));
    EXPECT_FALSE(QVPhotoIdentity::sameInode(photo(), found));
    EXPECT_EQ(QVPhotoIdentity::atPath(photo(), found), QVPhotoIdentity::AtPath::Contested);

    // A file born since that took the freed inode is another; a side that
    // knows no birth time says nothing against it.
    Known recorded = photo();
    recorded.birthTime = 1700000000.5;
    found = photo();
    found.birthTime = 1700000100.25;
    EXPECT_FALSE(QVPhotoIdentity::sameInode(recorded, found));
    EXPECT_EQ(QVPhotoIdentity::atPath(recorded, found), QVPhotoIdentity::AtPath::Contested);
    found.birthTime = recorded.birthTime;
    EXPECT_TRUE(QVPhotoIdentity::sameFile(recorded, found));
    found.birthTime.reset();
    EXPECT_TRUE(QVPhotoIdentity::sameFile(recorded, found));

    found = photo();
    found.inodesLast = false;
    EXPECT_FALSE(QVPhotoIdentity::sameFile(photo(), found));
    EXPECT_EQ(QVPhotoIdentity::likeness(photo(), found), Likeness::Fingerprint);
    found.identity = std::make_pair(quint64(2049), quint64(9));
    EXPECT_EQ(QVPhotoIdentity::atPath(photo(), found), QVPhotoIdentity::AtPath::Unchanged);
}

} // namespace
