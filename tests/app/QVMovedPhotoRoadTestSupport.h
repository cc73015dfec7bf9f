#pragma once

// The fixture of the tests of what a photo keeps through moves and saves on
// disk: photos flagged, turned, rated and given a keyword in the catalogue
// alone ("dontAutoSyncIPTC"), what the catalogue holds of them, and quits
// and starts with changes made while the program is closed.

#include "QVMetadataEditRoadTestSupport.h"

#include "core/QVDatabaseResultSet.h"

#include <QDir>
#include <QMultiMap>

#include <functional>

namespace larkspin::test {

class MovedPhotoRoadFixture : public MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        platform::UserDefaults::setObject(QStringLiteral("dontAutoSyncIPTC"), true);
    }

    // Flags the photo at vol/A/`relative`, turns it right, rates it 3 and
    // gives it the keyword "sea"; answers its marks as the catalogue holds
    // them.
    QString mark(const QString& relative)
    {
        select({QFileInfo(relative).fileName()});
        trigger(1);
        trigger(3);
        trigger(13);
        controller()->tagChanged({QStringLiteral("sea")});
        return marks(relative);
    }

    // "id flag angle stars keywords thumbnail" of the photo catalogued at
    // vol/A/`relative`; empty when there is none.
    QString marks(const QString& relative) const { return marksAt(file(relative)); }
    // The same of the photo catalogued at `filePath`.
    QString marksAt(const QString& filePath) const
    {
        QVDatabaseResultSet rows = db().executeQuery(
            QStringLiteral("select Id, FolderId, FileName, FileFlag, RotateAngle, FileStars from ImageFile"));
        while (rows.next()) {
            if (QDir(db().pathOfFolderId(rows.value(1).toLongLong())).filePath(rows.value(2).toString())
                != filePath)
                continue;
            const qint64 id = rows.value(0).toLongLong();
            QVDatabaseResultSet thumbnail = delegate->mainThumbDb()->executeQuery(
                QStringLiteral("select count(*) from Thumbnail where FileId = ?"), {id});
            const bool hasThumbnail = thumbnail.next() && thumbnail.value(0).toLongLong() == 1;
            return QStringLiteral("%1 %2 %3")
                .arg(id)
                .arg(marksOfRow(rows.value(3), rows.value(4), rows.value(5), db().tagWithFileId(id)),
                     hasThumbnail ? QStringLiteral("thumbnail") : QStringLiteral("-"));
        }
        return QString();
    }
    // "flag angle stars keywords" of every photo row, by the path of its file.
    QMultiMap<QString, QString> catalogueMarks() const
    {
        QMultiMap<QString, QString> marks;
        QVDatabaseResultSet rows = db().executeQuery(
            QStringLiteral("select Id, FolderId, FileName, FileFlag, RotateAngle, FileStars from ImageFile"));
        while (rows.next())
            marks.insert(QDir(db().pathOfFolderId(rows.value(1).toLongLong())).filePath(rows.value(2).toString()),
                         marksOfRow(rows.value(3), rows.value(4), rows.value(5),
                                    db().tagWithFileId(rows.value(0).toLongLong())));
        return marks;
    }
    // The same of every waiting mark.
    QStringList waitingMarks() const
    {
        QStringList marks;
        QVDatabaseResultSet rows =
            db().executeQuery(QStringLiteral("select FileFlag, RotateAngle, FileStars, Tag from LeftMarks"));
        while (rows.next())
            marks << marksOfRow(rows.value(0), rows.value(1), rows.value(2), rows.value(3).toString());
        return marks;
    }
    // "flag angle stars keywords" of a row's values, its tag ids ("3,7")
    // named.
    QString marksOfRow(const QVariant& flag, const QVariant& angle, const QVariant& stars, const QString& tagIds) const
    {
        QStringList keywords;
        for (const QString& tagId : tagIds.split(QLatin1Char(','), Qt::SkipEmptyParts))
            keywords << db().tagWithTagId(tagId.toLongLong());
        return QStringLiteral("%1 %2 %3 %4")
            .arg(flag.toLongLong())
            .arg(angle.toDouble())
            .arg(stars.toLongLong())
            .arg(keywords.join(QLatin1Char(',')));
    }

    // What must hold whatever happened: a sound file, every photo row in a
    // folder row, no two rows for one path.
    void expectConsistentCatalogue() const
    {
        const auto single = [this](const char* sql) {
            QVDatabaseResultSet rows = db().executeQuery(QString::fromLatin1(sql));
            return rows.next() ? rows.value(0).toString() : QStringLiteral("(none)");
        };
        EXPECT_EQ(single("pragma integrity_check"), "ok");
        EXPECT_EQ(single("select count(*) from ImageFile where FolderId not in (select Id from Folder)"), "0");
        EXPECT_EQ(single("select count(*) from (select 1 from ImageFile group by FolderId, FileName having count(*) > 1)"),
                  "0");
        EXPECT_EQ(single("select count(*) from FileIdentity where FileId not in (select Id from ImageFile)"), "0");
    }

    bool settled() const
    {
        return idle() && delegate->buildThumbOperationQueue()->operationCount() == 0
            && delegate->preloadThumbnailOperationQueue()->operationCount() == 0;
    }

    // Quits and starts again over vol/A, `meanwhile` run while closed.
    void restart(const std::function<void()>& meanwhile)
    {
        delegate->applicationWillTerminate();
        delegate.reset();
        meanwhile();
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        fixedSourceList->select({path(QStringLiteral("vol/A"))});
        d.scan(false);
    }

    // Whether a shown photo of that name has the marks given by mark().
    bool shownMarked(const QString& name) const
    {
        for (const QVGroupItem::Ptr& leaf : browser()->leafGroupItemArray())
            for (const QVImageFileItem::Ptr& shown : *leaf->imageFiles())
                if (shown->fileName() == name && shown->flagged() && shown->rotateAngle() == -90.0
                    && shown->star() == 3)
                    return true;
        return false;
    }

    void writeOther(const QString& relative) const { writeJpeg(QStringLiteral("vol/A/") + relative, Qt::darkRed); }
};

} // namespace larkspin::test
