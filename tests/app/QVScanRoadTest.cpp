// The road of a scan request through the started hub with the real scan
// passes: selecting a root folder catalogues its photos, shows their groups
// in the window and stops the spinner once the last pass has ended; a forced
// scan after changes on disk reconciles them.
#include "QVScanRoadTestSupport.h"
#include "support/TestSupport.h"

#include "controls/QVProgressIndicator.h"
#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVMainWindowController.h"
#include "model/QVGroupTreeDataSource.h"

#include <QListWidget>

namespace {

using larkspin::test::waitUntil;

class ScanRoadTest : public larkspin::test::ScanRoadFixture {
protected:
    QStringList catalogueNames() const
    {
        QStringList names;
        QVDatabaseResultSet rows =
            delegate->mainFileDb()->executeQuery(QStringLiteral("select FileName from ImageFile order by FileName"));
        while (rows.next())
            names << rows.value(0).toString();
        return names;
    }
};

TEST_F(ScanRoadTest, SelectingARootCataloguesShowsAndReconcilesItsPhotos)
{
    writeJpeg(QStringLiteral("vol/A/one.jpg"));
    writeJpeg(QStringLiteral("vol/A/Sub/two.jpg"));
    addStoredRoot(QStringLiteral("vol/A"));
    platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
    QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
    larkspin::test::FixedSourceList* sourceList = fixedSourceList;

    sourceList->select({path(QStringLiteral("vol/A"))});
    d.scan(false);
    ASSERT_TRUE(waitUntil([&] { return idle() && !listedPhotos().isEmpty(); }, 20000));
    EXPECT_EQ(catalogueNames(), QStringList({"one.jpg", "two.jpg"}));
    QVGroupTreeDataSource* groups = d.mainWindowController()->groupTreeDataSource();
    EXPECT_EQ(groups->rowCount(), 2); // the folders A and Sub

    // One file goes, one comes; a forced scan reconciles both.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("vol/A/Sub/two.jpg"))));
    writeJpeg(QStringLiteral("vol/A/three.jpg"));
    d.scan(true);
    ASSERT_TRUE(waitUntil([&] { return idle() && catalogueNames() == QStringList({"one.jpg", "three.jpg"}); },
                          20000));
    ASSERT_TRUE(waitUntil([&] { return groups->rowCount() == 1; }, 5000));
    EXPECT_EQ(listedPhotos(), QStringList({"one.jpg", "three.jpg"}));
}

} // namespace
