/*
 * Turns short photo facts into catalogue records, groups the photos and writes the resulting tree
 * as text. The fixture's addFacts stores a photo with its metadata in the test database and
 * returns it together with its row; group then pushes such photos one after another through the
 * scan step into a new list, which treeText can flatten for a comparison. Photos have to be added
 * before they are grouped, and through the same fixture, because the step is given that fixture's
 * database and root path.
 */
#pragma once
// Shared helpers of the group tree tests: a catalogue of photos with dates,
// cameras and ratings, grouped through the scan steps, and a compact text
// form of a tree ("title(count){children} ...") to compare with.

#include "QVImageFileItemTestSupport.h"
#include "support/TestSupport.h"

#include "model/QVGroupItem.h"
#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"

namespace grouptest {

using larkspin::test::waitUntil;

struct PhotoFacts {
    const char* name;
    const char* dateTaken; // Exif "DateTimeOriginal", nullptr for none
    const char* model;     // Tiff "Model", nullptr for none
    int stars;
};

// Calls itself for the children, so a folder with two leaves reads "a(3){b(2) c(1)}". The count is
// the one the node reports and is not summed up here.
inline QString treeText(const QVGroupItem::List& list)
{
    QStringList parts;
    for (const QVGroupItem::Ptr& node : list) {
        QString text = node->displayName() + QLatin1Char('(') + QString::number(node->imageFileCount())
            + QLatin1Char(')');
        // A node may have no child list or an empty one; both are written without braces.
        if (const QVGroupItem::List* children = node->childList(); children && !children->isEmpty())
            text += QLatin1Char('{') + treeText(*children) + QLatin1Char('}');
        parts << text;
    }
    return parts.join(QLatin1Char(' '));
}

class GroupTreeFixture : public modeltest::ModelFixture {
protected:
    struct Photo {
        QVImageFileItem::Ptr item;
        QVariantMap row;
    };

    Photo addFacts(const PhotoFacts& facts, double modified = 1.4e9)
    {
        // The same row goes into the catalogue and into the returned Photo, because group has to
        // pass it on with the item.
        const QVariantMap row{{QStringLiteral("FileStars"), facts.stars}};
        Photo photo{addPhoto(rootFolderId, QString::fromUtf8(facts.name), row, 1000, modified), row};
        // Without a date no Exif record is written at all, so the grouping meets a photo that has
        // no such data and not one with an empty value.
        if (facts.dateTaken)
            db->insertExifWithImageFileId(photo.item->fileId(),
                                          {{QStringLiteral("DateTimeOriginal"), QString::fromUtf8(facts.dateTaken)}});
        if (facts.model)
            db->insertTiffWithImageFileId(photo.item->fileId(), {{QStringLiteral("Model"), QString::fromUtf8(facts.model)}});
        return photo;
    }

    QVGroupItem::List group(const QList<Photo>& photos, const QVariantList& grouping, const QVariantMap& order = {},
                            qint32 sortType = 1, bool descending = false)
    {
        // The list starts empty and grows with each photo in the order given, so a test can also
        // check what the order of arrival does to the tree.
        QVGroupItem::List work;
        QVGroupTreeBuilder::Step step;
        step.groupTypeArray = grouping;
        step.sortType = sortType;
        step.descendingSort = descending;
        step.groupOrderDict = order;
        step.database = db.get();
        for (const Photo& photo : photos)
            QVGroupTreeBuilder::pushImageFileItem(photo.item, photo.row, rootPath(), step, work);
        return work;
    }
};

} // namespace grouptest
