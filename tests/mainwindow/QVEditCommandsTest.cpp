// The pure parts of the edit commands: which names a rename takes, and
// which photos wait for a place when place names arrive.
#include "support/TestSupport.h"

#include "browser/QVImageBrowserView.h"
#include "mainwindow/QVEditCommands.h"
#include "platform/Null.h"

#include <gtest/gtest.h>

namespace {

TEST(EditCommandsTest, ANewNameIsOnePathComponent)
{
    for (const QString& name : {QStringLiteral("a.jpg"), QStringLiteral(".hidden.jpg"), QStringLiteral("..a"),
                                QStringLiteral("a b\\c:d.jpg"), QStringLiteral("été.jpg"),
                                QStringLiteral("tilde~.jpg"),
                                QStringLiteral("no") + QChar(0xa0) + QStringLiteral("break.jpg")})
        EXPECT_TRUE(QVEditCommands::isValidFileName(name)) << name.toStdString();
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b.jpg"),
                                QStringLiteral("/a.jpg"), QStringLiteral("a.jpg/"), QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(QVEditCommands::isValidFileName(name)) << name.toStdString();
    // Control characters anywhere: C0 (a pasted line break, a trailing one,
    // a tab), DEL and C1, each at both ends of its range.
    for (const char16_t c : {u'\n', u'\r', u'\t', u'\x01', u'\x1f', u'\x7f', u'\x80', u'\x85', u'\x9f'}) {
        EXPECT_FALSE(QVEditCommands::isValidFileName(QStringLiteral("line1") + QChar(c) + QStringLiteral("line2.jpg")))
            << int(c);
        EXPECT_FALSE(QVEditCommands::isValidFileName(QStringLiteral("a.jpg") + QChar(c))) << int(c);
    }
}

TEST(EditCommandsTest, ThePhotosWaitingForAPlaceAreEveryPhotoOfAPlaceGroupWithoutOne)
{
    qint64 id = 1;
    auto leafWith = [&id](const QVGroupItem::Ptr& parent, qint32 type, const QVariant& value, const QStringList& names) {
        QVGroupItem::Ptr leaf = QVGroupItem::groupItemWithParent(parent, type, value);
        QVGroupItem::ImageList photos;
        for (const QString& name : names)
            photos << QVImageFileItem::imageFileItemWithId(id++, 1, name, 1, 1);
        leaf->setImageFiles(photos);
        return leaf;
    };
    // Place, then folder: a place still unknown, and a known one.
    const QVGroupItem::Ptr unknown = QVGroupItem::groupItemWithParent(nullptr, 14, platform::null());
    const QVGroupItem::Ptr known =
        QVGroupItem::groupItemWithParent(nullptr, 14, QVariantMap{{QStringLiteral("City"), QStringLiteral("Arezzo")}});
    const QVGroupItem::Ptr waiting = leafWith(unknown, 5, QStringLiteral("/a"), {"a1.jpg", "a2.jpg"});
    const QVGroupItem::Ptr placed = leafWith(known, 5, QStringLiteral("/a"), {"a3.jpg"});
    // A place leaf without a place, collapsed; and photos with no position at all.
    const QVGroupItem::Ptr collapsed = leafWith(nullptr, 14, platform::null(), {"b1.jpg"});
    collapsed->data()->setIsCollapsedForBrowser(true);
    const QVGroupItem::Ptr nowhere = leafWith(nullptr, 14, QVariant(), {"c1.jpg"});
    waiting->imageFiles()->first()->setIsSelected(true);

    QVImageBrowserView browser;
    browser.setLeafGroupItemArray({waiting, placed, collapsed, nowhere});
    QList<QStringList> chains;
    for (const QVGroupItem::Chain& chain : QVEditCommands::chainsWaitingForPlace(browser)) {
        QStringList names;
        for (const QVImageFileItem::Ptr& photo : *chain.last()->imageFiles())
            names << photo->fileName();
        chains << names;
    }
    EXPECT_EQ(chains, (QList<QStringList>{{"a1.jpg", "a2.jpg"}, {"b1.jpg"}}));
}

} // namespace
