// The general information panel: the merge of the selection row by row,
// its controls and what they send to the main window, the keyword field's
// tokens and completion, the in-place rename, and the pieces of the pane (stars, bar,
// scroll view).

#include "InfoPanelTestSupport.h"

#include "controls/QVModalTextField.h"
#include "controls/QVNamedImage.h"
#include "controls/QVTabButton.h"
#include "core/QVDisplayName.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "viewer/QVGeneralInfoView.h"
#include "viewer/QVInfoBackgroundBar.h"
#include "viewer/QVInfoDrawing.h"
#include "viewer/QVStarRatingCell.h"
#include "viewer/QVTagTokenField.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using infotest::InfoPanelFixture;
using infotest::InScrollView;

// Markers for the expected tables: kMulti asks for a key whose value is the platform null, kAbsent
// for a key missing from the dictionary.
const QString kMulti = QStringLiteral("<multi>");
const QString kAbsent = QStringLiteral("<absent>");

// The panel and its scroll view are built with the fixture object, before SetUp points the
// viewer's environment at the catalogue. A test therefore selects its photos first and then calls
// updateInfos to fill the panel.
class GeneralInfoTest : public InfoPanelFixture {
protected:
    // A folderId of 0 means the root folder. The columns use the same names, such as FileStars,
    // under which the panel's infoDict is checked.
    QVImageFileItem::Ptr photo(const QString& name, const QVariantMap& columns = {}, qint64 folderId = 0)
    {
        return addPhoto(folderId ? folderId : rootFolderId, name, columns);
    }
    // Gives the keyword's id, because a photo's Tag column holds comma-separated ids and not the
    // texts.
    qint64 tag(const QString& text) { return db->insertTag(text); }

    // Must stay declared before pane, whose initializer takes this pointer: members are
    // initialised in the order of declaration.
    QVGeneralInfoView* panel = new QVGeneralInfoView;
    InScrollView<QVGeneralInfoView> pane{panel};
};

// What the merge makes of each row: a value, a multivalue or nothing.
TEST_F(GeneralInfoTest, MergesEachRowOverTheSelection)
{
    const qint64 other = addFolder(QStringLiteral("other"));
    const QString sunsetIds = QStringLiteral("%1,%2").arg(tag("sun")).arg(tag("sea"));
    // Swaps the two ids: section 1 is the part after the comma, section 0 the part before it, so
    // "4,9" becomes "9,4".
    const QString reversedIds = sunsetIds.section(QLatin1Char(','), 1) + QLatin1Char(',') + sunsetIds.section(QLatin1Char(','), 0, 0);
    struct Photo {
        QString name;
        QVariantMap columns;
        bool otherFolder = false;
    };
    // One selection and the rows to check after its merge. Rows left out of `expected` are not
    // checked, so a case names just those it is about.
    struct Case {
        const char* what;
        QList<Photo> photos;
        QVariantMap expected; // row key to value, kMulti or kAbsent
        bool selectedBackwards = false; // the selection's order against the catalogue's
    };
    const QVariantMap jpeg{{"UTIType", "public.jpeg"}, {"ColorModel", "RGB"}, {"FileFlag", 1}, {"FileStars", 3},
                           {"Tag", sunsetIds}};
    // Differs from jpeg in letter case and in the order of the tag ids alone, so the merge has to
    // treat the two as equal.
    QVariantMap jpegUpper = jpeg;
    jpegUpper.insert("UTIType", "PUBLIC.JPEG");
    jpegUpper.insert("ColorModel", "rgb");
    jpegUpper.insert("Tag", reversedIds);
    QVariantMap withDpi = jpeg;
    withDpi.insert("ImageDPI", 300);
    // Differs from jpeg in flag, rating and tags, so that each of these rows becomes a multivalue
    // when both are selected.
    QVariantMap unflagged = jpeg;
    unflagged.insert("FileFlag", 0);
    unflagged.insert("FileStars", 1);
    unflagged.insert("Tag", QString::number(tag("hill")));
    // The birth time is given in seconds since 1970: 1700000000 is 19675 whole days and 80000
    // seconds, which is 22:13:20 UTC on 2023-11-14.
    const QList<Case> cases{
        {"one photo",
         {{"a.jpg", withDpi}},
         {{"FileName", "a.jpg"}, {"FileLocation", rootPath()}, {"UTIType", "public.jpeg"}, {"ImageDPI", 300},
          {"ColorModel", "RGB"}, {"ColorSyncProfile", kAbsent}, {"FileFlag", true}, {"FileStars", 3},
          {"Tag", sunsetIds}}},
        {"texts equal ignoring case, tag sets in another order",
         {{"a.jpg", jpeg}, {"A.JPG", jpegUpper}},
         {{"FileName", "a.jpg"}, {"UTIType", "public.jpeg"}, {"ColorModel", "RGB"}, {"Tag", sunsetIds},
          {"FileFlag", true}}},
        {"texts equal ignoring case: the first photo of the selection gives the text",
         {{"a.jpg", jpeg}, {"A.JPG", jpegUpper}},
         {{"FileName", "A.JPG"}, {"UTIType", "PUBLIC.JPEG"}, {"ColorModel", "rgb"}},
         true},
        {"different names, one folder",
         {{"a.jpg", jpeg}, {"b.jpg", jpeg}},
         {{"FileName", kMulti}, {"FileLocation", rootPath()}}},
        {"a value against none",
         {{"a.jpg", withDpi}, {"b.jpg", jpeg}},
         {{"ImageDPI", kMulti}, {"ColorSyncProfile", kAbsent}}},
        {"a birth time known", {{"a.jpg", {{"CreationDate", 1700000000.0}}}},
         {{"CreationDate", "2023-11-14T22:13:20.000Z"}}},
        {"no birth time known: none recorded, or 0 as some volumes give",
         {{"a.jpg", {}}, {"b.jpg", {{"CreationDate", 0}}}},
         {{"CreationDate", kAbsent}}},
        {"flags, ratings, tags and folders differ",
         {{"a.jpg", jpeg}, {"b.jpg", unflagged, true}},
         {{"FileFlag", kMulti}, {"FileStars", kMulti}, {"Tag", kMulti}, {"FileLocation", kMulti}}},
    };
    for (const Case& c : cases) {
        // Photos of earlier cases are not part of the selection, since select shows a single group
        // with just this list.
        QList<QVImageFileItem::Ptr> photos;
        for (const Photo& p : c.photos)
            photos.append(photo(p.name, p.columns, p.otherFolder ? other : 0));
        // Reversed after the photos were added, so the catalogue keeps its order and the selection
        // alone changes. That tells whether the merged text comes from the first selected photo or
        // from the first one added.
        if (c.selectedBackwards)
            std::reverse(photos.begin(), photos.end());
        select(photos);
        panel->updateInfos();
        EXPECT_EQ(panel->selectedCount(), c.photos.size()) << c.what;
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            // Plain values are compared as strings, so the type counts too: the stored FileFlag 1
            // has to come back as a bool, which reads "true", where an integer would read "1".
            const QVariant merged = panel->infoDict().value(it.key());
            if (it.value() == kMulti)
                EXPECT_TRUE(platform::isNull(merged)) << c.what << ": " << it.key().toStdString();
            else if (it.value() == kAbsent)
                EXPECT_FALSE(panel->infoDict().contains(it.key())) << c.what << ": " << it.key().toStdString();
            else
                EXPECT_EQ(merged.toString(), it.value().toString()) << c.what << ": " << it.key().toStdString();
        }
    }
}

// A photo counts when it is selected and its group is not folded; the two halves cover a partly
// folded browser and one with nothing open.
TEST_F(GeneralInfoTest, TakesTheSelectedPhotosOfOpenGroupsOnly)
{
    const auto a = photo("a.jpg");
    const auto b = photo("b.jpg");
    const auto hidden = photo("hidden.jpg");
    const auto unselected = photo("c.jpg");
    // Group 1, which holds `hidden`, is folded, and `unselected` is not in the selection. That
    // leaves a and b, whose different names make FileName a multivalue below.
    show({{a, unselected}, {hidden}, {b}}, {a, b, hidden}, {1});
    panel->updateInfos();
    EXPECT_EQ(panel->selectedCount(), 2);
    EXPECT_TRUE(platform::isNull(panel->infoDict().value("FileName")));

    // The sole group is folded, so a selected photo still gives an empty selection.
    show({{hidden}}, {hidden}, {0});
    panel->updateInfos();
    EXPECT_EQ(panel->selectedCount(), 0);
    EXPECT_TRUE(panel->infoDict().isEmpty());
    // isHidden reads the widget's own state, so the result does not depend on whether its parents
    // are on the screen.
    EXPECT_TRUE(panel->flagButton()->isHidden());
    EXPECT_TRUE(panel->ratingIndicator()->isHidden());
    EXPECT_TRUE(panel->keywordsTokenField()->isHidden());
    // Empty, the panel fills the visible area exactly.
    EXPECT_EQ(panel->height(), pane.scrollView.viewport()->height());
}

TEST_F(GeneralInfoTest, ShowsTheMergedValuesInItsControls)
{
    const qint64 sun = tag("sun");
    const qint64 sea = tag("sea");
    // sun was inserted first but is listed second here, so the text "sea,sun" expected below
    // cannot come from the order of insertion.
    const auto a = photo("a.jpg", {{"FileFlag", 1}, {"FileStars", 4}, {"Tag", QStringLiteral("%1,%2").arg(sea).arg(sun)}});
    select({a});
    panel->updateInfos();
    EXPECT_FALSE(panel->flagButton()->isHidden());
    EXPECT_EQ(panel->ratingIndicator()->intValue(), 4);
    EXPECT_EQ(panel->keywordsTokenField()->text(), "sea,sun"); // in the order of the stored ids
    EXPECT_TRUE(panel->keywordsTokenField()->placeholder().isEmpty());
    // Scrolls to 10 points below the keyword field.
    EXPECT_EQ(panel->sizeHint().height(), 440 + 55 + 10);

    // Differs from a in rating (2 against 4) and in keywords (sun against sea and sun), so both
    // rows become multivalues.
    const auto b = photo("b.jpg", {{"FileStars", 2}, {"Tag", QString::number(sun)}});
    select({a, b});
    panel->updateInfos();
    // A rating that differs over the selection is shown as 0, neither 4 nor 2.
    EXPECT_EQ(panel->ratingIndicator()->intValue(), 0);
    EXPECT_EQ(panel->keywordsTokenField()->text(), "");
    EXPECT_EQ(panel->keywordsTokenField()->placeholder(), platform::localized("Multivalue"));
    // The placeholder goes when the field gets the focus, and the panel
    // scrolls to its bottom.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    // Sent straight to the field, so the handler runs at once and the test needs no active window.
    QApplication::sendEvent(panel->keywordsTokenField(), &focusIn);
    EXPECT_TRUE(panel->keywordsTokenField()->placeholder().isEmpty());
    EXPECT_EQ(pane.scrollView.qvScrollPoint().y(), panel->height() - pane.scrollView.viewport()->height());
    // Guards the check above, which would also hold at position 0 if the panel were no taller than
    // the viewport.
    EXPECT_GT(pane.scrollView.qvScrollPoint().y(), 0);
}

// Works through flag, stars and keywords in turn on one photo. The recorded lists grow over the
// whole test, so later checks count on the earlier entries.
TEST_F(GeneralInfoTest, ControlsSendTheirCommands)
{
    const auto a = photo("a.jpg", {{"FileStars", 1}});
    select({a});
    panel->updateInfos();

    QTest::mouseClick(panel->flagButton(), Qt::LeftButton);
    EXPECT_EQ(mainWindow.flagClicks, 1);

    // A press on the third star, released there: 3 is sent.
    QTest::mouseClick(panel->ratingIndicator(), Qt::LeftButton, {}, QPoint(2 * 16 + 8, 8));
    // Stars are 16 points wide, so x = 2 * 16 + 8 = 40 falls in the third one, which covers 32 to
    // 47.
    EXPECT_EQ(mainWindow.ratings, QList<int>{3});
    // The recording window stores nothing back, so this 3 is the control's own new value.
    EXPECT_EQ(panel->ratingIndicator()->intValue(), 3);
    // Dragged left of the first star: 0.
    QVStarRatingCell* stars = panel->ratingIndicator();
    QTest::mousePress(stars, Qt::LeftButton, {}, QPoint(40, 8));
    // Built by hand because QTest::mouseMove has no parameter for held buttons, and a drag needs
    // the left one reported as down.
    QMouseEvent move(QEvent::MouseMove, QPointF(-5, 8), stars->mapToGlobal(QPointF(-5, 8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stars, &move);
    QTest::mouseRelease(stars, Qt::LeftButton, {}, QPoint(-5, 8));
    // The press at x = 40 lies on the third star but adds no second 3: the gesture sends one
    // value, the one at its release.
    EXPECT_EQ(mainWindow.ratings, (QList<int>{3, 0}));

    // Editing that ends unchanged sends nothing; a changed text sends its
    // keywords, trimmed and without empty ones.
    QVTagTokenField* field = panel->keywordsTokenField();
    // Emitted directly to run the panel's handler without any typing.
    Q_EMIT field->editingFinished();
    EXPECT_TRUE(mainWindow.tagChanges.isEmpty());
    // Splits at the commas into " sun ", " " and " sea "; trimming empties the middle one, which
    // is dropped.
    field->setText(" sun , , sea ");
    Q_EMIT field->editingFinished();
    ASSERT_EQ(mainWindow.tagChanges.size(), 1);
    EXPECT_EQ(mainWindow.tagChanges.first(), (QStringList{"sun", "sea"}));

    // Return ends the edit; the window's Return shortcut does not fire.
    QAction openAction(&pane.scrollView);
    openAction.setShortcut(Qt::Key_Return);
    pane.scrollView.addAction(&openAction);
    // Counts how often the shortcut's action fires; it has to stay 0 while the field handles
    // Return itself.
    int opened = 0;
    QObject::connect(&openAction, &QAction::triggered, [&opened] { ++opened; });
    field->setFocus();
    field->setText("sky");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(opened, 0);
    // One more than before: Return and the end of the edit it causes must not write the same
    // keywords twice.
    ASSERT_EQ(mainWindow.tagChanges.size(), 2);
    EXPECT_EQ(mainWindow.tagChanges.last(), QStringList{"sky"});
}

// Follows one edit from typing through the popup to the stored keywords. The completer works on
// the piece after the last comma, and the earlier keywords have to survive each choice.
TEST_F(GeneralInfoTest, KeywordFieldCompletesTheLastKeywordFromTheCatalogue)
{
    // Makes "bay 00" to "bay 24". The 25 keywords exceed the 20 that are offered, and the leading
    // zero keeps the order of the texts equal to that of the numbers.
    for (int i = 0; i < 25; ++i)
        db->increaseTagCountWithTagId(tag(QStringLiteral("bay %1").arg(i, 2, 10, QLatin1Char('0'))));
    // Its count is not raised, unlike those of the bays, yet typing "har" must still bring up the
    // list.
    tag("harbour");
    select({photo("a.jpg")});
    panel->updateInfos();
    QVTagTokenField* field = panel->keywordsTokenField();
    QCompleter* completer = field->tokenCompleter();

    field->setFocus();
    QTest::keyClicks(field, "sea, BA");
    // The prefix is the last piece without its leading space and in the case typed, while the
    // matching against "bay" ignores case.
    EXPECT_EQ(completer->completionPrefix(), "BA");
    EXPECT_EQ(completer->model()->rowCount(), 20);
    EXPECT_TRUE(completer->popup()->isVisible());
    EXPECT_FALSE(completer->popup()->currentIndex().isValid()); // none preselected

    // Down highlights the first offer; Return makes it the keyword in place
    // of the one typed, and the list closes.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    // Both keys go to the popup, since it is the list and not the field that handles them while it
    // is open.
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(field->tokens(), (QStringList{"sea", "bay 00"}));
    ASSERT_FALSE(mainWindow.tagChanges.isEmpty());
    EXPECT_EQ(mainWindow.tagChanges.last(), (QStringList{"sea", "bay 00"}));
    EXPECT_FALSE(completer->popup()->isVisible());

    // A completion clicked in the list is a keyword of its own at once.
    QTest::keyClicks(field, "har");
    ASSERT_TRUE(completer->popup()->isVisible());
    // Emitted in place of a real click. The chosen text replaces the typed "har", which must not
    // remain as a keyword.
    Q_EMIT completer->activated(QStringLiteral("harbour"));
    EXPECT_EQ(mainWindow.tagChanges.last(), (QStringList{"sea", "bay 00", "harbour"}));

    // With the cursor in an earlier keyword nothing is offered.
    completer->popup()->hide();
    field->setText("ha, bay 07");
    // Position 2 is right after "ha", in the first keyword. "harbour" would match it, so an open
    // list would mean that the cursor had been ignored.
    field->setCursorPosition(2);
    // Called directly because no key is typed here.
    field->updateCompletions();
    EXPECT_FALSE(completer->popup()->isVisible());
    // Text bound as a parameter: a quote or a wildcard finds nothing.
    EXPECT_TRUE(panel->completionsForSubstring(field, "%' or 1=1 --", 0, nullptr).isEmpty());
}

// Typing keywords on a shown panel: Return or a comma makes each a token
// and writes the keywords, the keyboard staying in the field even when the
// window sends it to the photos and shows the stored keywords again; the
// tokens flow onto more lines and the field grows; Escape goes back to the
// photos, Tab moves on, each writing what was typed.
TEST_F(GeneralInfoTest, KeywordFieldMakesTokensAndKeepsTheKeyboard)
{
    select({photo("a.jpg")});
    panel->updateInfos();
    QWidget& window = pane.scrollView;
    window.activateWindow();
    // Focus checks need an active window: without one, QApplication::focusWidget gives null and
    // hasFocus is false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* photos = new QWidget(&window);
    photos->setFocusPolicy(Qt::StrongFocus);
    // A child added to a window already shown stays hidden until it is shown itself, and a hidden
    // widget cannot take the keyboard.
    photos->show();
    QVTagTokenField* field = panel->keywordsTokenField();
    // Runs inside tagChanged, while the field is still handling the key. It takes the focus away
    // and resets the text in the middle of the commit, which the field has to withstand.
    mainWindow.afterTagChange = [&](const QStringList& tokens) {
        photos->setFocus();
        field->setStringValue(tokens.join(','));
    };
    // Puts the keyboard elsewhere first, so that the click has to bring it to the field.
    photos->setFocus();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClicks(field, "sea");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "sky");
    QTest::keyClick(field, Qt::Key_Return);
    // A change carries the whole list of keywords, not just the one added.
    EXPECT_EQ(mainWindow.tagChanges, (QList<QStringList>{{"sea"}, {"sea", "sky"}}));
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, " sun,");
    EXPECT_EQ(mainWindow.tagChanges.last(), (QStringList{"sea", "sky", "sun"}));
    EXPECT_EQ(field->tokenLayout().tokens.size(), 3);
    QTest::keyClick(field, Qt::Key_Return);
    // The three writes so far are those for sea, sky and sun; a Return with no pending text adds
    // none.
    EXPECT_EQ(mainWindow.tagChanges.size(), 3) << "nothing new to write";

    // Taken with three tokens in the field, to compare with its height after nine more.
    const int height = field->height();
    for (int i = 0; i < 9; ++i)
        QTest::keyClicks(field, QStringLiteral("harbour %1,").arg(i));
    const QVTagTokenField::Layout layout = field->tokenLayout();
    // The 3 earlier tokens and the 9 just typed. The check also guards the calls of first and last
    // below.
    ASSERT_EQ(layout.tokens.size(), 12);
    EXPECT_GT(layout.tokens.last().top(), layout.tokens.first().top()) << "on a later line";
    EXPECT_GT(field->height(), height);
    // The field must have grown far enough to hold its lowest line, not merely have become taller.
    for (const QRect& token : layout.tokens)
        EXPECT_TRUE(field->rect().contains(token));

    // No comma follows, so "bay" is still plain text when Escape comes and has to be written by
    // it.
    QTest::keyClicks(field, "bay");
    QTest::keyClick(field, Qt::Key_Escape);
    // The callback moves the focus to photos at a write. After Return the field has it again, but
    // after Escape it stays there.
    EXPECT_EQ(QApplication::focusWidget(), photos);
    EXPECT_EQ(mainWindow.tagChanges.last().last(), "bay");
    field->setFocus();
    QTest::keyClicks(field, "cove");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(mainWindow.tagChanges.last().last(), "cove");
}

// Clicks the same spot under three selections: one photo, two photos, and one whose drawn name
// differs from the name on disk.
TEST_F(GeneralInfoTest, ClickOnTheNameOfOnePhotoRenamesInPlace)
{
    const auto a = photo("holiday.2024.jpg");
    select({a});
    panel->updateInfos();
    // Kept for the later clicks too, so those rely on the name row staying in place when the
    // selection changes.
    const QPoint onName = panel->fileNameHitRect().center().toPoint();
    QTest::mouseClick(panel, Qt::LeftButton, {}, onName);
    QVModalTextField* field = panel->fileNameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "holiday.2024.jpg");
    // The selection ends at the last dot: "holiday.2024.jpg" has two, and only ".jpg" is left out,
    // so typing replaces the name and keeps the extension.
    EXPECT_EQ(field->selectedText(), "holiday.2024");
    EXPECT_EQ(field->height(), 19);
    // The tag is handed back with the text when the edit ends, as the pair recorded below shows.
    EXPECT_EQ(field->modalTag(), 1u);
    field->setText("trip.jpg");
    field->endModal(false);
    ASSERT_EQ(mainWindow.renames.size(), 1);
    EXPECT_EQ(mainWindow.renames.first(), (QPair<quint64, QString>{1, "trip.jpg"}));

    // Two photos: no field.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The finished field goes by deferred deletion, carried out by the events sent above. Without
    // this check a leftover field could be taken for one opened by the next click.
    ASSERT_EQ(panel->fileNameField(), nullptr);
    select({a, photo("b.jpg")});
    panel->updateInfos();
    QTest::mouseClick(panel, Qt::LeftButton, {}, onName);
    EXPECT_EQ(panel->fileNameField(), nullptr);

    // A name drawn with its controls made visible and isolated (right-to-left
    // letters, a bell) is edited as it is on disk: Return alone renames it
    // to itself, not to what was drawn.
    const QString onDisk = QString::fromUtf16(u"\u05D7\u05D5\u05E3\u0007.jpg");
    select({photo(onDisk)});
    panel->updateInfos();
    EXPECT_EQ(QVGeneralInfoView::displayText(QVGeneralInfoView::FileNameRow, onDisk), QVDisplayName::of(onDisk));
    // Ensures that the drawn and the stored name differ; otherwise the last check would pass with
    // either one in the field.
    EXPECT_NE(QVDisplayName::of(onDisk), onDisk);
    QTest::mouseClick(panel, Qt::LeftButton, {}, onName);
    ASSERT_NE(panel->fileNameField(), nullptr);
    EXPECT_EQ(panel->fileNameField()->text(), onDisk);
}

// Compares pixels with stars painted singly, so the reference images use the same format and
// transparent ground as the row.
TEST(StarRatingCell, DrawsFiveStarsTheFirstOnesLit)
{
    QVStarRatingCell cell;
    cell.setIntValue(3);
    EXPECT_TRUE(cell.isHighlighted());
    // Five stars of 16 points fill the width of 80. In the height of 20 they are centred, which
    // leaves (20 - 16) / 2 = 2 points above them, the y used when cutting them out.
    QImage drawn(80, 20, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the image is read.
        QPainter painter(&drawn);
        cell.drawWithFrame(painter, QRectF(0, 0, 80, 20));
    }
    auto star = [](const char* name) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QVNamedImage::imageNamed(QString::fromLatin1(name)).paint(&painter, QRect(0, 0, 16, 16));
        return image;
    };
    const QImage lit = star("star_16_s");
    const QImage unlit = star("star_16_n");
    // If both pictures were the same, or neither were found, the comparison below would prove
    // nothing.
    ASSERT_NE(lit, unlit);
    // With a rating of 3, the stars at x = 0, 16 and 32 are lit and those at 48 and 64 are not.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(drawn.copy(i * 16, 2, 16, 16), i < 3 ? lit : unlit) << i;
}

TEST(InfoPane, BarCentresBothTabButtonsAndScrollLinesAre20Points)
{
    QVInfoBackgroundBar bar;
    auto* general = new QVTabButton(&bar);
    auto* more = new QVTabButton(&bar);
    // Both buttons start at x = 0, so their final places can only come from the bar; their y and
    // size are to be kept.
    general->setGeometry(0, 1, 24, 20);
    more->setGeometry(0, 1, 30, 20);
    bar.setTabButtons(general, more);
    bar.resize(261, 23);
    // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is read
    // after this.
    bar.show();
    // The widths 24 and 30 make 54. Half of the remaining 207, rounded down, puts the first button
    // at 103 and the second at 127, right beside it.
    EXPECT_EQ(general->geometry(), QRect((261 - 54) / 2, 1, 24, 20));
    EXPECT_EQ(more->geometry(), QRect((261 - 54) / 2 + 24, 1, 30, 20));

    QVInfoScrollView scrollView;
    EXPECT_EQ(scrollView.scrollLine(), 20);
}

} // namespace

TEST(InfoPane, TextGreysAreMirroredOnADarkWindow)
{
    using Style = QVInfoDrawing::Style;
    const QPalette light = QApplication::palette();
    // The first expectation holds for a light window, so the test stops here if the application
    // starts with a dark palette.
    ASSERT_GE(light.color(QPalette::Window).lightnessF(), 0.5);
    EXPECT_EQ(QVInfoDrawing::color(Style::Label), QColor::fromRgbF(0.15f, 0.15f, 0.15f));

    QPalette dark = light;
    // A lightness of about 0.16, well under the middle value of 0.5 checked above.
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QApplication::setPalette(dark);
    // Both colours are fetched while the dark palette is set, since they follow the application's
    // palette at the time of the call.
    const QColor label = QVInfoDrawing::color(Style::Label);
    const QColor multivalue = QVInfoDrawing::color(Style::Multivalue);
    // The palette belongs to the whole application, so it is put back before the checks and later
    // tests in the process find it unchanged.
    QApplication::setPalette(light);
    // Mirrored means taken from 1: the label's 0.15 becomes 0.85.
    EXPECT_EQ(label, QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    EXPECT_EQ(multivalue, QColor::fromRgbF(0.4f, 0.4f, 0.4f));
}
