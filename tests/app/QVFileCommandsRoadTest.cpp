// The file commands on the started program with the real scan passes:
// copy, move and duplicate into chosen folders with every answer to a name
// conflict, the copy by groups with hostile group names, paste from the
// clipboard, and Move to Trash into a private trash with the catalogue,
// the thumbnails and the browser following.

#include "QVScanRoadTestSupport.h"
#include "support/TestSupport.h"

#include "core/QVDatabaseResultSet.h"
#include "mainwindow/QVFileCommands.h"
#include "mainwindow/QVMainMenu.h"
#include "mainwindow/QVStatusBarSelectionLabel.h"
#include "mainwindow/QVTrashCommands.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/FileOperations.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "viewer/QVImageViewController.h"
#include "viewer/QVThumbnailView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using larkspin::test::ImmutableFile;
using larkspin::test::waitUntil;

// Answers the panels and alerts of a command as they appear: the folder
// panel with a folder, each alert with the next scripted button (and its
// checkbox); it keeps the names and texts of the alerts it saw.
class Answerer {
public:
    // One scripted reply. An entry written as {"Skip"} leaves check false, so the alert's checkbox
    // is set to unticked before the button is clicked.
    struct Answer {
        QString button;
        bool check = false;
    };

    // Polls every 5 ms from construction on, so a panel or alert is answered even while the
    // command that opened it waits in its own event loop. The connection ends with m_timer, which
    // lives no longer than this object, so the captured pointer stays valid.
    Answerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerVisible(); });
        m_timer.start(5);
    }
    // The folder stays in force for every later panel until it is set again, unlike the scripted
    // answers, which are used up one by one.
    void setFolder(const QString& folder) { m_folder = folder; }
    // Replaces whatever is left of an earlier script, so unused answers do not carry over into the
    // next command.
    void script(const QList<Answer>& answers) { m_answers = answers; }

    // Object names in the order the alerts were first seen; texts grows in the same step, so equal
    // positions belong to the same alert. Tests that run several commands clear the lists
    // themselves.
    QStringList alerts;
    QStringList texts;

private:
    // One look at the visible top-level windows. It may run many times while the same alert is
    // open, so it has to tell a new alert from one it has already dealt with.
    void answerVisible()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* panel = qobject_cast<QFileDialog*>(widget)) {
                panel->setDirectory(m_folder);
                // QFileDialog narrows accept() to protected, while QDialog has it public. The call
                // is virtual, so going through the base class still runs the file dialog's own
                // accept.
                static_cast<QDialog*>(panel)->accept();
                continue;
            }
            auto* alert = qobject_cast<QMessageBox*>(widget);
            // The mark is a dynamic property on the alert itself; one that was not marked yet
            // yields an invalid variant, which reads as false.
            if (!alert || alert->property("answered").toBool())
                continue;
            // Set before the click is even queued: the alert can still be visible at the next
            // tick, and without the mark it would be recorded twice and take the answer meant for
            // the next alert.
            alert->setProperty("answered", true);
            alerts << alert->objectName();
            texts << alert->text();
            // An alert beyond the end of the script gets a default Answer: checkbox off and,
            // unless a button's text matches, the first button. An unexpected alert therefore does
            // not hang the test but shows up in alerts.
            const Answer answer = m_answers.isEmpty() ? Answer{} : m_answers.takeFirst();
            if (alert->checkBox())
                alert->checkBox()->setChecked(answer.check);
            // The first button in the list is the fallback; the loop below replaces it when a
            // button's text equals the scripted one exactly.
            QAbstractButton* chosen = alert->buttons().value(0);
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == answer.button)
                    chosen = button;
            // The click waits for the next turn of the event loop, so this walk over the windows
            // finishes before the command reacts. The button is the timer's context: if it is
            // destroyed first, the click is dropped.
            QTimer::singleShot(0, chosen, &QAbstractButton::click);
        }
    }

    QTimer m_timer;
    QString m_folder;
    // Taken from the front, one for each alert recorded.
    QList<Answer> m_answers;
};

// Shared ground for the file command tests. A test usually calls startWithPhotos, selects photos,
// gives the answerer a folder or a script and then triggers the menu item. Those settings must be
// in place before the trigger, because the answerer reacts as soon as a window appears. Results
// are then read from three sides: the folders on disk, the catalogue's rows and the list the
// browser shows.
class FileCommandsRoadTest : public larkspin::test::ScanRoadFixture {
protected:
    // The setting and the clipboard are shared by the whole process. A leftover IgnoreTrashAlert
    // would let a later test's Move to Trash run without the alert that test expects.
    void TearDown() override
    {
        platform::UserDefaults::remove(QStringLiteral("IgnoreTrashAlert"));
        QGuiApplication::clipboard()->clear();
        ScanRoadFixture::TearDown();
    }

    // Starts the program over vol/A holding `names`, grouped by folder, and
    // waits until the scan has shown them and built their thumbnails.
    void startWithPhotos(const QStringList& names, const QStringList& roots = {QStringLiteral("vol/A")})
    {
        // Every root gets a photo of every name, so two names over two roots make four photos.
        // Files and stored roots are in place before the program starts.
        for (const QString& root : roots) {
            for (const QString& name : names)
                writeJpeg(root + QLatin1Char('/') + name);
            addStoredRoot(root);
        }
        platform::UserDefaults::setObject(QStringLiteral("GroupTypeArray"), QVariantList{5});
        // The fixed source list stands in for the folder selection, so tests can choose folders
        // through fixedSourceList directly.
        QVAppDelegate& d = start(withFixedSourceList(QVAppComposition::services()));
        controller()->showWindow();
        controller()->window()->resize(1000, 700);
        QStringList selected;
        for (const QString& root : roots)
            selected << path(root);
        // The folders are selected before the scan is asked for, as the list waited for below is
        // that of the selected roots. Other stored roots add nothing to the count.
        fixedSourceList->select(selected);
        d.scan(false);
        // Both halves are needed: the queues can be empty while the list is not yet filled, and
        // the list can be full while thumbnails are still being built. A failed assertion here
        // leaves this helper but not the calling test.
        ASSERT_TRUE(waitUntil([&] { return settled() && listedPhotos().size() == names.size() * roots.size(); },
                              30000));
    }
    QVMainWindowController* controller() const { return delegate->mainWindowController(); }
    QVImageBrowserView* browser() const { return controller()->imageBrowserView(); }
    QVDatabase& db() const { return *delegate->mainFileDb(); }
    // Means that the fixture is idle and that neither attached scan work nor thumbnail work is
    // left. It does not promise an up-to-date browser, because a group tree may be published a
    // turn later; tests that need the list wait for the list as well.
    bool settled() const
    {
        return idle() && delegate->scanAttachedOperationArray()->count() == 0
            && delegate->buildThumbOperationQueue()->operationCount() == 0;
    }
    // A timeout is recorded as a failure but lets the test go on, so the checks after it still
    // report what state was reached.
    void waitSettled() const { EXPECT_TRUE(waitUntil([&] { return settled(); }, 30000)); }
    // Relative to vol/A; files under other roots or target folders go through path() instead.
    QString file(const QString& name) const { return path(QStringLiteral("vol/A/") + name); }
    QVImageFileItem::Ptr photo(const QString& name) const { return larkspin::test::shownPhoto(*browser(), name); }
    void select(const QStringList& names) const { larkspin::test::selectShownPhotos(*browser(), names); }
    // Chooses the item as from its menu, which is validated as it opens.
    void trigger(int top, int item) const
    {
        controller()->validateMenuItems();
        QAction* action = controller()->menuAction(top, item);
        // A command that its menu would not offer counts as a failure here. The assertion returns
        // from this helper alone, so the caller carries on to its own waits.
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
    }
    // A file that cannot be opened reads as an empty array, the same as an empty file, so a
    // comparison tells something only against content known not to be empty.
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Creates the folders above the file as needed and cuts an existing file down to the new
    // content.
    static void write(const QString& file, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }
    // Lists hidden entries, dangling links and subfolders too, so comparing the whole list also
    // catches leftovers such as a temporary file. A folder that does not exist gives an empty
    // list.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // The catalogued file names under `relative`, sorted.
    QStringList catalogued(const QString& relative) const
    {
        // Reads all rows and keeps those whose folder resolves to exactly this path. Files in
        // subfolders are not included: vol/A/sub/one.jpg does not count under vol/A.
        QStringList names;
        QVDatabaseResultSet named =
            db().executeQuery(QStringLiteral("select FileName, FolderId from ImageFile order by FileName"));
        while (named.next())
            if (db().pathOfFolderId(named.value(1).toLongLong()) == path(relative))
                names << named.value(0).toString();
        return names;
    }
    // Counts one photo's rows in one table, in the main catalogue unless another database is
    // passed, as for the thumbnails. ImageFile is keyed by its own Id, the other tables by FileId.
    // The result is -1 when the query yields no row, which matches neither an expected 0 nor an
    // expected 1.
    qint64 rowCount(const QString& table, qint64 fileId, QVDatabase* on = nullptr) const
    {
        const QString key = table == QLatin1String("ImageFile") ? QStringLiteral("Id") : QStringLiteral("FileId");
        // Table and column names cannot be bound as parameters, so they are put into the text; the
        // id is bound.
        QVDatabaseResultSet rows = (on ? *on : db()).executeQuery(
            QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, key), {fileId});
        return rows.next() ? rows.value(0).toLongLong() : -1;
    }

    // Part of the fixture, so it already watches while the program starts, and an alert during the
    // scan would be recorded as well.
    Answerer answerer;
};

// ---- Copy, move and duplicate ------------------------------------------------------------------------

TEST_F(FileCommandsRoadTest, CopyIntoAShownSubfolderRescansItAndLeavesTheSourcesAlone)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg"});
    // Both folders are made after the first scan, so the rows expected for sub come from the scan
    // that the copy sets off.
    mkdir(QStringLiteral("vol/A/sub"));
    mkdir(QStringLiteral("elsewhere"));
    select({"one.jpg", "two.jpg"});

    answerer.setFolder(path(QStringLiteral("vol/A/sub")));
    // In these tests File item 7 is the copy, 8 the move, 9 the duplicate and 10 Move to Trash.
    trigger(QVMainMenu::File, 7);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file("sub/two.jpg")); }));
    waitSettled();
    EXPECT_EQ(read(file("sub/one.jpg")), read(file("one.jpg")));
    EXPECT_EQ(catalogued(QStringLiteral("vol/A/sub")), (QStringList{"one.jpg", "two.jpg"}));
    // The re-scanned folder's group tree is published a turn after the scan ends.
    const QStringList listed{"one.jpg", "one.jpg", "three.jpg", "two.jpg", "two.jpg"};
    EXPECT_TRUE(waitUntil([&] { return listedPhotos() == listed; }, 10000)) << listedPhotos().join(',').toStdString();
    EXPECT_TRUE(answerer.alerts.isEmpty());

    // Outside the shown folders: copied, not catalogued.
    select({"three.jpg"});
    answerer.setFolder(path(QStringLiteral("elsewhere")));
    trigger(QVMainMenu::File, 7);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("elsewhere/three.jpg"))); }));
    waitSettled();
    EXPECT_EQ(catalogued(QStringLiteral("elsewhere")), QStringList());
    // Three originals and the two copies in sub make 5; the copy in elsewhere adds nothing.
    EXPECT_EQ(listedPhotos().size(), 5);
}

TEST_F(FileCommandsRoadTest, CopyIntoTheirOwnFolderDuplicatesAndMoveThereDoesNothing)
{
    startWithPhotos({"photo.jpg"});
    select({"photo.jpg"});
    answerer.setFolder(path(QStringLiteral("vol/A")));
    // The first pass finds "photo copy.jpg" free. The second finds it taken and goes on to "photo
    // copy 1.jpg", so numbering starts with the second copy. The loop does not select again and
    // relies on photo.jpg staying selected through the rescan.
    for (const char* made : {"photo copy.jpg", "photo copy 1.jpg"}) {
        trigger(QVMainMenu::File, 7);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file(QLatin1String(made))); })) << made;
        waitSettled();
    }
    // Sorted by name, "photo copy 1.jpg" comes before "photo copy.jpg", because a space sorts
    // before a dot.
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")), (QStringList{"photo copy 1.jpg", "photo copy.jpg", "photo.jpg"}));

    select({"photo.jpg"});
    trigger(QVMainMenu::File, 8);
    // A condition that is never true turns the wait into a pause of 300 ms. A command that does
    // nothing gives no event to wait for, so this leaves time for a wrong move or an alert to show
    // up.
    waitUntil([] { return false; }, 300);
    waitSettled();
    EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), (QStringList{"photo copy 1.jpg", "photo copy.jpg", "photo.jpg"}));
    EXPECT_TRUE(answerer.alerts.isEmpty());

    // Duplicate does the same without a panel.
    select({"photo.jpg"});
    trigger(QVMainMenu::File, 9);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file("photo copy 2.jpg")); }));
    waitSettled();
    // The original, the two copies from the loop and "photo copy 2.jpg", the next free number.
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")).size(), 4);
}

TEST_F(FileCommandsRoadTest, MovedPhotosLeaveTheBrowserOnceTheCheckHasRun)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    mkdir(QStringLiteral("elsewhere"));
    // Read before the move, since the source is gone afterwards.
    const QByteArray content = read(file("one.jpg"));
    select({"one.jpg"});
    answerer.setFolder(path(QStringLiteral("elsewhere")));
    trigger(QVMainMenu::File, 8);
    // Waits for the browser rather than the file: the photo leaves the list only after the check
    // that follows the move, which is later than its arrival in the target.
    ASSERT_TRUE(waitUntil([&] { return listedPhotos() == QStringList{"two.jpg"}; }, 30000));
    EXPECT_FALSE(QFileInfo::exists(file("one.jpg")));
    EXPECT_EQ(read(path(QStringLiteral("elsewhere/one.jpg"))), content);
    waitSettled();
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")), QStringList{"two.jpg"});
    // The status line no longer counts the moved photo as selected.
    const auto* status =
        controller()->window()->findChild<QVStatusBarSelectionLabel*>(QStringLiteral("ItemCountLabel"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->itemCount(), 1);
    EXPECT_EQ(status->selectedItemCount(), 0);
}

TEST_F(FileCommandsRoadTest, MoveToAnotherFileSystem)
{
    // A folder on another file system that every thread sees.
    QTemporaryDir other(QStringLiteral("/dev/shm/larkspin-test-XXXXXX"));
    struct stat here {};
    // The word struct is needed because the function stat() hides the type of the same name.
    struct stat there {};
    // Different device numbers mean that a plain rename cannot carry a file across, so the move
    // has to copy the content and remove the source. On a single device the test would repeat the
    // ordinary move, so it is skipped.
    if (!other.isValid() || ::stat(QFile::encodeName(path(QString())).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm that every thread can reach";
    startWithPhotos({"one.jpg", "two.jpg"});
    const QByteArray content = read(file("one.jpg"));
    select({"one.jpg", "two.jpg"});
    answerer.setFolder(other.path());
    trigger(QVMainMenu::File, 8);
    // An empty list means both photos were moved and the check has run, so the folders can be
    // compared right after.
    ASSERT_TRUE(waitUntil([&] { return listedPhotos().isEmpty(); }, 30000));
    EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), QStringList());
    EXPECT_EQ(entries(other.path()), (QStringList{"one.jpg", "two.jpg"}));
    EXPECT_EQ(read(other.path() + QStringLiteral("/one.jpg")), content);
}

TEST_F(FileCommandsRoadTest, CancelEndsTheRunBeforeTheNextFileAndTheCheckStillRuns)
{
    QStringList names;
    // Padded to two digits, p00.jpg to p11.jpg, so that sorting by name keeps the numeric order.
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    startWithPhotos(names);
    select(names);
    const QString target = path(QStringLiteral("elsewhere"));
    mkdir(QStringLiteral("elsewhere"));
    // Cancel as soon as the first file has arrived.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // No click before a file has arrived; this is what makes the lower bound of one moved file
        // hold.
        if (entries(target).isEmpty())
            return;
        // The sheet and its button are found by object name, and a tick that finds no visible
        // sheet does nothing. Later ticks may click again while the sheet is still up.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->objectName() == QLatin1String("QVFileProgressWindowController"))
                if (auto* button = widget->findChild<QAbstractButton*>(QStringLiteral("cancelBtn")))
                    button->click();
    });
    // Started before the command, so that it is already polling when the first file lands.
    cancel.start(1);
    answerer.setFolder(target);
    trigger(QVMainMenu::File, 8);
    ASSERT_TRUE(waitUntil([&] { return !entries(target).isEmpty(); }));
    waitSettled();
    // The sum is right only once the check has taken the moved photos out of the list. With 3
    // files moved, it is 12 + 3 = 15 before the check and 9 + 3 = 12 after it.
    ASSERT_TRUE(waitUntil([&] { return listedPhotos().size() + entries(target).size() == names.size(); }, 30000));
    const qsizetype moved = entries(target).size();
    EXPECT_GE(moved, 1);
    // All 12 arriving would mean that the cancel did not stop the run between two files.
    EXPECT_LT(moved, names.size());
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")).size(), names.size() - moved);
}

// Three photos copied into a folder that holds older files of their names:
// what each way of answering the conflicts leaves there.
TEST_F(FileCommandsRoadTest, EachAnswerToANameConflict)
{
    startWithPhotos({"a.jpg", "b.jpg", "c.jpg"});
    // Stands for the new content of all three names in the comparisons below, so it relies on
    // writeJpeg producing the same bytes for each.
    const QByteArray fresh = read(file("a.jpg"));
    // One way through the conflicts: the scripted answers, the number of alerts they should lead
    // to and, in the order a, b, c, which target files should end up new.
    struct Case {
        const char* name;
        QList<Answerer::Answer> answers;
        qsizetype alerts;
        QList<bool> replaced; // a, b, c
    };
    // The alert count shows where the questions end. In "Replace, then Stop", a is replaced, b
    // raises the second alert and is left, and c is not reached: 2 alerts and true, false, false.
    // A ticked checkbox on Replace or Skip settles all three files with one alert.
    const QList<Case> cases = {
        {"Replace with Apply to All", {{"Replace", true}}, 1, {true, true, true}},
        {"Skip with Apply to All", {{"Skip", true}}, 1, {false, false, false}},
        {"Replace, Skip, Replace", {{"Replace"}, {"Skip"}, {"Replace"}}, 3, {true, false, true}},
        {"Replace, then Stop", {{"Replace"}, {"Stop", true}}, 2, {true, false, false}},
        {"Stop", {{"Stop"}}, 1, {false, false, false}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, dest1 to dest5, so no case sees files that an earlier one
        // replaced.
        const QString target = path(QStringLiteral("dest%1").arg(++run));
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            write(target + '/' + name, "older");
        answerer.alerts.clear();
        answerer.texts.clear();
        answerer.script(c.answers);
        answerer.setFolder(target);
        select({"a.jpg", "b.jpg", "c.jpg"});
        trigger(QVMainMenu::File, 7);
        // An alert is recorded before its button is clicked, so reaching the count does not mean
        // the last answer has taken effect. The pause that follows lets the run finish and would
        // also let a surplus alert appear.
        ASSERT_TRUE(waitUntil([&] { return answerer.alerts.size() == c.alerts; }));
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(answerer.alerts, QStringList(c.alerts, QStringLiteral("FileExistsAlert")));
        // The first question is about a.jpg, so the scripted answers fall to the files in name
        // order.
        EXPECT_TRUE(answerer.texts.value(0).contains(QLatin1String("a.jpg"))) << answerer.texts.value(0).toStdString();
        const QList<const char*> names = {"a.jpg", "b.jpg", "c.jpg"};
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(read(target + '/' + names.at(i)), c.replaced.at(i) ? fresh : QByteArray("older")) << names.at(i);
        // The exact list shows that replacing leaves no temporary or renamed file behind; the next
        // line shows that the sources stayed.
        EXPECT_EQ(entries(target), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    }
}

// "Replace" with "Apply to All" still asks about a file that cannot be
// replaced, and the progress sheet comes back after each answer.
TEST_F(FileCommandsRoadTest, ReplaceAllStillAsksAboutAFileThatCannotBeReplaced)
{
    startWithPhotos({"a.jpg", "b.jpg", "c.jpg"});
    const QByteArray fresh = read(file("b.jpg"));
    const QString target = path(QStringLiteral("dest"));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        write(target + '/' + name, "older");
    // Locked after the older files are written, because an immutable file takes no more writes.
    const ImmutableFile locked(target + QStringLiteral("/b.jpg"));
    if (!locked.isSet())
        GTEST_SKIP() << "the temporary folder's file system cannot make a file immutable";
    // Counts the showings of the progress sheet.
    struct SheetShows : QObject {
        // Showings of the sheet, not sheets: the same window shown again after an alert counts
        // again.
        int count = 0;
        // Installed on the application, it sees events of every object in the main thread, so it
        // checks the object name. Returning false passes each event on, so the counting changes
        // nothing in how the program runs.
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::Show
                && object->objectName() == QLatin1String("QVFileProgressWindowController"))
                ++count;
            return false;
        }
    } shows;
    qApp->installEventFilter(&shows);
    // The first answer, with the checkbox ticked, covers the name conflicts. The second goes to
    // the alert that b.jpg raises because it cannot be replaced. c.jpg then needs no answer.
    answerer.script({{"Replace", true}, {"Skip"}});
    answerer.setFolder(target);
    select({"a.jpg", "b.jpg", "c.jpg"});
    trigger(QVMainMenu::File, 7);
    // c.jpg comes after the blocked file, so its new content shows that the run went on past
    // b.jpg.
    ASSERT_TRUE(waitUntil([&] { return read(target + QStringLiteral("/c.jpg")) == fresh; }));
    waitUntil([] { return false; }, 300);
    qApp->removeEventFilter(&shows);
    EXPECT_EQ(answerer.alerts, (QStringList{"FileExistsAlert", "ReplaceErrorAlert"}));
    EXPECT_EQ(read(target + QStringLiteral("/a.jpg")), fresh);
    EXPECT_EQ(read(target + QStringLiteral("/b.jpg")), QByteArray("older"));
    EXPECT_EQ(entries(target), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // At the start and after each of the two alerts.
    EXPECT_EQ(shows.count, 3);
}

// The chosen folder is the photos' own folder under another name (a link):
// Replace must not take the photo itself away.
TEST_F(FileCommandsRoadTest, ReplaceWhenTheTargetIsTheSourceItselfLosesNothing)
{
    startWithPhotos({"a.jpg"});
    const QByteArray content = read(file("a.jpg"));
    // The link gives one file two paths, vol/A/a.jpg and alias/a.jpg. Choosing vol/A itself would
    // lead to a numbered copy without a question; through the link the command reports a conflict,
    // and Replace is answered on the photo's own file.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("vol/A")), path(QStringLiteral("alias"))));
    for (const int item : {7, 8}) {
        SCOPED_TRACE(item == 7 ? "copy" : "move");
        answerer.alerts.clear();
        // Scripted anew in each pass, because the copy has used up the answer before the move
        // asks.
        answerer.script({{"Replace"}});
        answerer.setFolder(path(QStringLiteral("alias")));
        select({"a.jpg"});
        trigger(QVMainMenu::File, item);
        ASSERT_TRUE(waitUntil([&] { return answerer.alerts.size() == 1; }));
        waitUntil([] { return false; }, 300);
        waitSettled();
        EXPECT_EQ(read(file("a.jpg")), content);
        EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), QStringList{"a.jpg"});
        EXPECT_EQ(listedPhotos(), QStringList{"a.jpg"});
    }
}

// Copy by groups whose names try to leave the chosen folder: everything
// lands in safe folders inside it, and a folder that links outside takes
// nothing.
TEST_F(FileCommandsRoadTest, CopyByHostileGroupNamesStaysInsideTheChosenFolder)
{
    startWithPhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    // The names climb upwards, are the parent folder itself, start at the root of the file system
    // or carry control characters.
    const QStringList hostile = {QStringLiteral("../../escape"), QStringLiteral(".."), QStringLiteral(""),
                                 QStringLiteral("/etc/passwd"), QStringLiteral("bell\a\nline")};
    QVGroupItem::List tree;
    const QStringList names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        // One photo for each group, so the folders and files that arrive can be counted against
        // the groups.
        const QVGroupItem::Ptr group = QVGroupItem::groupItemWithParent(nullptr, 35, hostile.at(i));
        group->setImageFiles(QVGroupItem::ImageList{photo(names.at(i))});
        tree.append(group);
    }
    QVGroupTreeDataSource* groups = controller()->groupTreeDataSource();
    // The hand-made tree takes the place of the one the scan published, and the copy by groups
    // works from it.
    groups->setGroupItemArray(tree);

    // Two levels deep on purpose. Joined as it stands, out/chosen/../../escape would land beside
    // out in the test's own folder, and ".." would land in out. Both places are checked below.
    const QString chosen = path(QStringLiteral("out/chosen"));
    mkdir(QStringLiteral("out/chosen"));
    answerer.setFolder(chosen);
    controller()->doGroupCopyMoveTo(false);
    ASSERT_TRUE(waitUntil([&] {
        // Five folders for five groups: each name got a folder of its own, and no two were merged
        // into one.
        return QDir(chosen).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size() == 5;
    })) << entries(chosen).join('|').toStdString() << answerer.texts.join('|').toStdString();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(entries(path(QStringLiteral("out"))), QStringList{"chosen"});
    EXPECT_EQ(entries(path(QString())).contains(QStringLiteral("escape")), false);
    int copied = 0;
    for (const QString& folder : entries(chosen)) {
        EXPECT_FALSE(folder.contains(QLatin1Char('/')) || folder == QLatin1String(".")
                     || folder == QLatin1String(".."));
        // The bell and the line feed, 0x07 and 0x0A, lie below this bound, so neither may survive
        // in a folder name.
        for (const QChar c : folder)
            EXPECT_GE(c.unicode(), 0x20) << folder.toStdString();
        copied += int(entries(chosen + '/' + folder).size());
    }
    // The files of all folders together, one for each photo.
    EXPECT_EQ(copied, 5);
    EXPECT_TRUE(answerer.alerts.isEmpty()) << answerer.texts.join('\n').toStdString();

    // A group folder that is a link to somewhere else takes nothing.
    const QString second = path(QStringLiteral("out2/chosen"));
    mkdir(QStringLiteral("out2/chosen"));
    mkdir(QStringLiteral("out2/outside"));
    const QVGroupItem::Ptr group = QVGroupItem::groupItemWithParent(nullptr, 35, QStringLiteral("trap"));
    group->setImageFiles(QVGroupItem::ImageList{photo("a.jpg")});
    groups->setGroupItemArray({group});
    // The group is called trap, so the folder the command wants already exists as a link leading
    // out of the chosen one.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("out2/outside")), second + QStringLiteral("/trap")));
    answerer.setFolder(second);
    controller()->doGroupCopyMoveTo(false);
    // No alert was recorded up to this point, so the count of 1 belongs to this copy.
    ASSERT_TRUE(waitUntil([&] { return answerer.alerts.size() == 1; }));
    EXPECT_EQ(answerer.alerts, QStringList{"FileErrorAlert"});
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(entries(path(QStringLiteral("out2/outside"))), QStringList());
}

TEST_F(FileCommandsRoadTest, RescanFoldersAreTheTouchedOnesInsideTheSelectedFolders)
{
    // Needs no started program, as the function works on the paths alone. "/p/A/sub" and "/p/A"
    // lie in the selected "/p/A", and "/p/a/Other" matches despite the trailing slash on the
    // selected folder. "/p/a/other" differs in case and is left out like "/p/B" and "/q". The
    // result keeps the order of the input.
    const QVariantList pairs = QVFileCommands::collectRescanFolders(
        {"/p/A/sub", "/p/B", "/p/a/Other", "/p/a/other", "/q", "/p/A"}, {"/p/A", "/p/a/Other/"});
    EXPECT_EQ(pairs, (QVariantList{QVariantList{"/p/A/sub", false}, QVariantList{"/p/a/Other", false},
                                   QVariantList{"/p/A", false}}));
    EXPECT_TRUE(QVFileCommands::collectRescanFolders({"/p/A"}, {}).isEmpty());
}

// ---- Paste ------------------------------------------------------------------------------------------------

TEST_F(FileCommandsRoadTest, PasteCopiesImageFilesOnlyIntoTheOneSelectedFolder)
{
    startWithPhotos({"one.jpg"});
    writeJpeg(QStringLiteral("outside/new.jpg"));
    write(path(QStringLiteral("outside/notes.txt")), "just text");
    // A folder with a picture's extension, to show that the name alone does not make something
    // pasteable.
    mkdir(QStringLiteral("outside/folder.jpg"));
    const auto clipboardWith = [this](const QStringList& relatives) {
        QList<QUrl> urls;
        for (const QString& relative : relatives)
            urls << QUrl::fromLocalFile(path(relative));
        auto* data = new QMimeData;
        data->setUrls(urls);
        // The clipboard takes ownership of the data, which is why it is created with new and not
        // deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    };
    // A second command object on the same controller, used to ask canPaste() directly. The answers
    // change as the clipboard and the selection change, without making it anew.
    QVFileCommands commands(*controller());

    // Text and folders alone: nothing to paste.
    clipboardWith({QStringLiteral("outside/notes.txt"), QStringLiteral("outside/folder.jpg")});
    EXPECT_FALSE(commands.canPaste());
    controller()->validateMenuItems();
    EXPECT_FALSE(controller()->menuAction(QVMainMenu::Edit, 5)->isEnabled());
    // Fired by its shortcut all the same, the command finds nothing to do.
    controller()->menuAction(QVMainMenu::Edit, 5)->trigger();
    // Nothing is expected to happen, so the test gives a wrong paste time to appear before looking
    // at the folder.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), QStringList{"one.jpg"});

    // Two folders selected: nothing either.
    clipboardWith({QStringLiteral("outside/new.jpg"), QStringLiteral("outside/notes.txt")});
    // The clipboard now holds a picture, so the refusal comes from the selection. Going back to
    // one folder with the same clipboard turns the answer to true.
    fixedSourceList->select({path(QStringLiteral("vol/A")), path(QStringLiteral("outside"))});
    EXPECT_FALSE(commands.canPaste());
    fixedSourceList->select({path(QStringLiteral("vol/A"))});
    ASSERT_TRUE(commands.canPaste());

    // The clipboard still holds notes.txt as well; the folder listing below shows that new.jpg
    // alone was taken from the two.
    trigger(QVMainMenu::Edit, 5);
    ASSERT_TRUE(waitUntil([&] { return listedPhotos().size() == 2; }, 30000));
    EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), (QStringList{"new.jpg", "one.jpg"}));
    EXPECT_EQ(read(file("new.jpg")), read(path(QStringLiteral("outside/new.jpg"))));
    waitSettled();
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")), (QStringList{"new.jpg", "one.jpg"}));

    // Pasting into the folder the file comes from makes a copy beside it.
    clipboardWith({QStringLiteral("vol/A/one.jpg")});
    trigger(QVMainMenu::Edit, 5);
    // one.jpg, new.jpg and the fresh "one copy.jpg" make 3. The name conflict with the source
    // leads to a copy, not to an alert.
    ASSERT_TRUE(waitUntil([&] { return listedPhotos().size() == 3; }, 30000));
    EXPECT_TRUE(QFileInfo::exists(file("one copy.jpg")));
    EXPECT_TRUE(answerer.alerts.isEmpty());

    // The desktop's list of copied files, without a URL list.
    QMimeData copied;
    // The first line is the verb, followed by one encoded URL to a line. The text file is dropped
    // here just as it is from a URL list.
    copied.setData(QStringLiteral("x-special/gnome-copied-files"),
                   "copy\n" + QUrl::fromLocalFile(path(QStringLiteral("outside/notes.txt"))).toEncoded() + "\n"
                       + QUrl::fromLocalFile(path(QStringLiteral("outside/new.jpg"))).toEncoded() + "\n");
    EXPECT_EQ(QVFileCommands::pasteboardImagePaths(&copied, delegate->imageImporterManager().get()),
              QStringList{path(QStringLiteral("outside/new.jpg"))});
}

// ---- Move to Trash -------------------------------------------------------------------------------------------

TEST_F(FileCommandsRoadTest, TrashOfTwoPhotosPutsThemInTheTrashAndTakesThemOutOfEverything)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg"});
    // The ids are taken while the photos are still shown; afterwards they are the way to look for
    // leftover rows.
    const qint64 one = photo("one.jpg")->fileId();
    const qint64 two = photo("two.jpg")->fileId();
    // The thumbnails must exist first, or finding none after the trash would prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        return rowCount(QStringLiteral("Thumbnail"), one, delegate->mainThumbDb().get()) == 1
            && rowCount(QStringLiteral("Thumbnail"), two, delegate->mainThumbDb().get()) == 1;
    }));
    select({"one.jpg", "two.jpg"});

    answerer.script({{"Move to Trash"}});
    trigger(QVMainMenu::File, 10);
    ASSERT_TRUE(waitUntil([&] { return listedPhotos() == QStringList{"three.jpg"}; }));
    EXPECT_EQ(answerer.alerts, QStringList{"TrashAlert"});
    // Two photos give the message with a number; a single one gives the message with its name, as
    // the Cancel test shows.
    EXPECT_EQ(answerer.texts.value(0), platform::localizedFormat(QStringLiteral("AlertTrashMulti"), qint64(2)));

    const QString trash = path(QStringLiteral("data/Trash"));
    EXPECT_EQ(entries(trash + QStringLiteral("/files")), (QStringList{"one.jpg", "two.jpg"}));
    EXPECT_EQ(entries(trash + QStringLiteral("/info")), (QStringList{"one.jpg.trashinfo", "two.jpg.trashinfo"}));
    // The path is percent-encoded byte by byte with the slashes kept. Only the start is compared,
    // so whatever follows the path in the record is left open.
    EXPECT_TRUE(read(trash + QStringLiteral("/info/one.jpg.trashinfo"))
                    .startsWith("[Trash Info]\nPath=" + QFile::encodeName(file("one.jpg")).toPercentEncoding("/")));
    EXPECT_EQ(entries(path(QStringLiteral("vol/A"))), QStringList{"three.jpg"});
    for (const qint64 id : {one, two})
        for (const char* table : {"ImageFile", "Exif", "ExifAux", "Tiff", "IPTC", "GPS"})
            EXPECT_EQ(rowCount(QString::fromLatin1(table), id), 0) << table;
    // Waited for, unlike the rows above: thumbnails live in a database of their own, and their
    // removal may come later than the change in the list.
    EXPECT_TRUE(waitUntil([&] {
        return rowCount(QStringLiteral("Thumbnail"), one, delegate->mainThumbDb().get()) == 0
            && rowCount(QStringLiteral("Thumbnail"), two, delegate->mainThumbDb().get()) == 0;
    }));
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")), QStringList{"three.jpg"});
    // The setting stays off: the checkbox was not ticked.
    EXPECT_FALSE(platform::UserDefaults::boolValue(QStringLiteral("IgnoreTrashAlert"), true));
    // Nothing of them comes back with a new scan.
    delegate->scan(true);
    ASSERT_TRUE(waitUntil([&] { return settled() && listedPhotos() == QStringList{"three.jpg"}; }, 30000));
}

TEST_F(FileCommandsRoadTest, ATrashFailureLeavesTheFileAndItsRows)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    // An immutable file can be neither renamed nor removed, so its way to the trash fails while
    // two.jpg's stays open.
    const ImmutableFile locked(file("one.jpg"));
    if (!locked.isSet())
        GTEST_SKIP() << "the temporary folder's file system cannot make a file immutable";
    // Without the confirmation, the alert counted below can only be the one about the failure.
    platform::UserDefaults::setObject(QStringLiteral("IgnoreTrashAlert"), true);
    const qint64 one = photo("one.jpg")->fileId();
    select({"one.jpg", "two.jpg"});
    trigger(QVMainMenu::File, 10);
    ASSERT_TRUE(waitUntil([&] { return answerer.alerts.size() == 1; }));
    EXPECT_EQ(answerer.alerts, QStringList{"TrashErrorAlert"});
    EXPECT_TRUE(answerer.texts.value(0).contains(QLatin1String("one.jpg"))) << answerer.texts.value(0).toStdString();
    // The failure of one.jpg does not hold back two.jpg, which was trashed in the same run and
    // leaves the list.
    ASSERT_TRUE(waitUntil([&] { return listedPhotos() == QStringList{"one.jpg"}; }));
    EXPECT_TRUE(QFileInfo::exists(file("one.jpg")));
    EXPECT_EQ(rowCount(QStringLiteral("ImageFile"), one), 1);
    EXPECT_EQ(entries(path(QStringLiteral("data/Trash/files"))), QStringList{"two.jpg"});
    // No record for one.jpg: a failed attempt must not leave an entry in the trash for a file that
    // is still in its folder.
    EXPECT_EQ(entries(path(QStringLiteral("data/Trash/info"))), QStringList{"two.jpg.trashinfo"});
}

TEST_F(FileCommandsRoadTest, APhotoDeselectedBeforeTheReportLeavesTheGroupsToo)
{
    startWithPhotos({"one.jpg", "two.jpg"});
    platform::UserDefaults::setObject(QStringLiteral("IgnoreTrashAlert"), true);
    select({"one.jpg"});
    // Called directly and followed at once by a new selection, with no wait in between. What is
    // removed must be the photo chosen at the call, not the one selected when the result comes in.
    controller()->deleteClicked();
    // The selection moves on before the trash reports.
    select({"two.jpg"});
    ASSERT_TRUE(waitUntil([&] { return listedPhotos() == QStringList{"two.jpg"}; }));
    // The removal of one.jpg must not disturb the selection made in the meantime.
    EXPECT_TRUE(photo("two.jpg")->isSelected());
    EXPECT_EQ(catalogued(QStringLiteral("vol/A")), QStringList{"two.jpg"});
}

// In the large view the trashed photo leaves the strip at once when the
// strip's list came from a selection; a list that came from a group follows
// the groups.
TEST_F(FileCommandsRoadTest, TrashedPhotosLeaveTheLargeViewsStrip)
{
    startWithPhotos({"one.jpg", "two.jpg", "three.jpg", "four.jpg"});
    platform::UserDefaults::setObject(QStringLiteral("IgnoreTrashAlert"), true);
    QVThumbnailView* strip = delegate->imageViewController()->thumbnailView();
    // Sorted, so the tests compare which photos the strip holds and not their order. A strip
    // without a list gives an empty result.
    const auto stripNames = [strip] {
        QStringList names;
        if (const auto list = strip->fileItemArray1())
            for (const QVImageFileItem::Ptr& photo : *list)
                names << photo->fileName();
        names.sort();
        return names;
    };
    // Finds a photo by name as leaf group and position in it, the form in which enterToLargeView
    // takes it. A name that is not shown gives QVImageBrowserNoIndex.
    const auto indexOf = [this](const QString& name) {
        const QVGroupItem::List leaves = browser()->leafGroupItemArray();
        for (qint64 g = 0; g < leaves.size(); ++g)
            for (qint64 i = 0; i < leaves.at(g)->imageFiles()->size(); ++i)
                if (leaves.at(g)->imageFiles()->at(i)->fileName() == name)
                    return QVImageBrowserIndex{g, i};
        return QVImageBrowserNoIndex;
    };

    // A list from a selection.
    select({"one.jpg", "two.jpg", "three.jpg"});
    // Passing the selected files makes the strip hold just those, without a group behind it;
    // four.jpg is therefore absent.
    browser()->enterToLargeView(indexOf(QStringLiteral("one.jpg")), browser()->selectedFileArray(false));
    ASSERT_TRUE(delegate->isLargeViewMode());
    ASSERT_FALSE(strip->groupItem());
    ASSERT_EQ(stripNames(), (QStringList{"one.jpg", "three.jpg", "two.jpg"}));
    select({"two.jpg"});
    // At once: before the scan queue's removal publishes anything.
    delegate->scanOperationQueue()->setSuspended(true);
    trigger(QVMainMenu::File, 10);
    ASSERT_TRUE(waitUntil([&] { return !listedPhotos().contains(QStringLiteral("two.jpg")); }));
    EXPECT_EQ(stripNames(), (QStringList{"one.jpg", "three.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(file("two.jpg")));
    // Released before the wait, so that the held-back removal can run. The strip is then checked
    // again, as the regrouping must not bring two.jpg back or drop another photo.
    delegate->scanOperationQueue()->setSuspended(false);
    waitSettled();
    EXPECT_EQ(stripNames(), (QStringList{"one.jpg", "three.jpg"}));

    // A list from a group.
    controller()->view_ThumbnailView();
    ASSERT_FALSE(delegate->isLargeViewMode());
    select({"three.jpg"});
    // Without a list of its own, the strip takes the photo's whole group: the three photos left,
    // although three.jpg alone is selected.
    browser()->enterToLargeView(indexOf(QStringLiteral("three.jpg")), std::nullopt);
    ASSERT_TRUE(delegate->isLargeViewMode());
    ASSERT_TRUE(strip->groupItem());
    ASSERT_EQ(stripNames(), (QStringList{"four.jpg", "one.jpg", "three.jpg"}));
    trigger(QVMainMenu::File, 10);
    // Waited for on the strip itself, because here it changes when the groups do and not directly
    // with the trash report.
    ASSERT_TRUE(waitUntil([&] { return stripNames() == QStringList{"four.jpg", "one.jpg"}; }))
        << stripNames().join(' ').toStdString();
    EXPECT_EQ(listedPhotos(), (QStringList{"four.jpg", "one.jpg"}));
}

// Whether Move to Trash asks first, by the kinds of the selected roots.
TEST_F(FileCommandsRoadTest, TheConfirmationFollowsTheKindsOfTheSelectedRoots)
{
    // Stored before the start together with vol/L. Their photos are written by hand, because
    // startWithPhotos fills the roots it is given, here vol/L alone.
    addStoredRoot(QStringLiteral("vol/N"), 0, QVAliasTypeNetwork);
    addStoredRoot(QStringLiteral("vol/R"), 0, QVAliasTypeRemovable);
    writeJpeg(QStringLiteral("vol/N/n.jpg"));
    writeJpeg(QStringLiteral("vol/R/r.jpg"));
    startWithPhotos({"l.jpg"}, {QStringLiteral("vol/L")});
    const auto scanned = [&](const QStringList& roots) {
        QStringList selected;
        for (const QString& root : roots)
            selected << path(root);
        fixedSourceList->select(selected);
        delegate->scan(true);
        // Each root holds one photo, so the list is complete when it is as long as the list of
        // roots.
        EXPECT_TRUE(waitUntil([&] { return settled() && listedPhotos().size() == roots.size(); }, 30000));
    };
    scanned({QStringLiteral("vol/L"), QStringLiteral("vol/N"), QStringLiteral("vol/R")});
    // Fetched while all three roots are shown and held from then on, because the cases below
    // select other folders.
    const QVImageFileItem::Ptr local = photo("l.jpg");
    const QVImageFileItem::Ptr network = photo("n.jpg");
    const QVImageFileItem::Ptr removable = photo("r.jpg");
    ASSERT_TRUE(local && network && removable);

    // The selected folders, the photos to be trashed and whether the question is expected; the
    // photos need not lie in the selected folders.
    struct Case {
        QStringList roots;
        QVGroupItem::ImageList photos;
        bool asks;
    };
    // Local or removable roots alone ask; a network root alone, no root or an unknown folder does
    // not. Once a network root is among the selected, the photos decide: with vol/N and vol/L, the
    // network photo alone does not ask, but adding the local one does, while a removable photo
    // beside vol/N does not. A folder below a root, such as vol/L/sub, counts by that root's kind.
    const QList<Case> cases = {
        {{"vol/L"}, {local}, true},
        {{"vol/R"}, {removable}, true},
        {{"vol/N"}, {network}, false},
        {{}, {local}, false},
        {{"nowhere"}, {local}, false},
        {{"vol/N", "vol/L"}, {network}, false},
        {{"vol/N", "vol/L"}, {network, local}, true},
        {{"vol/N", "vol/R"}, {removable}, false},
        {{"vol/L/sub", "vol/N"}, {local}, true},
    };
    // Asked for its decision only; no photo is moved in this test.
    QVTrashCommands trash(*controller());
    for (const Case& c : cases) {
        QStringList selected;
        for (const QString& root : c.roots)
            selected << path(root);
        fixedSourceList->select(selected);
        EXPECT_EQ(trash.shouldAskBeforeTrash(c.photos), c.asks) << c.roots.join(' ').toStdString();
    }
}

TEST_F(FileCommandsRoadTest, CancelInTheConfirmationStoresTheCheckboxAndMovesNothing)
{
    startWithPhotos({"one.jpg"});
    select({"one.jpg"});
    answerer.script({{"Cancel", true}});
    trigger(QVMainMenu::File, 10);
    ASSERT_TRUE(waitUntil([&] { return answerer.alerts.size() == 1; }));
    EXPECT_EQ(answerer.texts.value(0),
              platform::localizedFormat(QStringLiteral("AlertTrashOne"), QStringLiteral("one.jpg")));
    // The alert is recorded before its button is clicked, so the stored setting has to be waited
    // for. With false as the default, a setting not yet stored does not end the wait early.
    ASSERT_TRUE(waitUntil([] { return platform::UserDefaults::boolValue(QStringLiteral("IgnoreTrashAlert"), false); }));
    EXPECT_TRUE(QFileInfo::exists(file("one.jpg")));
    EXPECT_EQ(listedPhotos(), QStringList{"one.jpg"});

    // The next one asks no more.
    trigger(QVMainMenu::File, 10);
    ASSERT_TRUE(waitUntil([&] { return listedPhotos().isEmpty(); }));
    // Still the one alert from before: the checkbox counts even though the first question was
    // answered with Cancel. The photo was not selected again, so the second command relies on the
    // cancelled one leaving the selection alone.
    EXPECT_EQ(answerer.alerts.size(), 1);
}

} // namespace
