#pragma once

// The started hub with the real scan passes: small JPEG files written into
// the fixture's folders, the photos the window's browser shows, and whether
// the scan work has ended.

#include "QVAppDelegateTestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "controls/QVProgressIndicator.h"
#include "mainwindow/QVMainWindowController.h"

#include <QImage>

namespace larkspin::test {

// The photo of that name the browser shows, or none.
inline QVImageFileItem::Ptr shownPhoto(const QVImageBrowserView& browser, const QString& name)
{
    for (const QVGroupItem::Ptr& leaf : browser.leafGroupItemArray())
        for (const QVImageFileItem::Ptr& item : *leaf->imageFiles())
            if (item->fileName() == name)
                return item;
    return nullptr;
}

// Selects exactly the shown photos of these names (the first of each), as a
// click would.
inline void selectShownPhotos(QVImageBrowserView& browser, const QStringList& names)
{
    browser.selectAll(false, true);
    for (const QString& name : names)
        if (const QVImageFileItem::Ptr item = shownPhoto(browser, name))
            item->setIsSelected(true);
    browser.selectDidChange();
}
// Selects exactly the shown photo of the file at `filePath`, as a click would.
inline void selectShownPhotoAt(QVImageBrowserView& browser, QVDatabase& db, const QString& filePath)
{
    browser.selectAll(false, true);
    for (const QVGroupItem::Ptr& leaf : browser.leafGroupItemArray())
        for (const QVImageFileItem::Ptr& item : *leaf->imageFiles())
            if (item->filePath(&db) == filePath)
                item->setIsSelected(true);
    browser.selectDidChange();
}

class ScanRoadFixture : public HubFixture {
protected:
    void writeJpeg(const QString& relative) const
    {
        mkdir(QFileInfo(relative).path());
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(path(relative), "JPEG"));
    }
    // The file names of the browser's photos, sorted.
    QStringList listedPhotos() const
    {
        QStringList names;
        for (const QVGroupItem::Ptr& leaf : delegate->mainWindowController()->imageBrowserView()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& photo : *leaf->imageFiles())
                names << photo->fileName();
        names.sort();
        return names;
    }
    bool idle() const
    {
        return delegate->isScanning() == 0 && delegate->scanOperationQueue()->operationCount() == 0
            && !delegate->mainWindowController()->progressIndicatorInStatusBar()->isAnimating();
    }
};

} // namespace larkspin::test
