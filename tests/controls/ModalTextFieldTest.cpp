/*
 * Checks how a modal text field ends and what it reports. Return, Enter, a click elsewhere in its
 * window and a wheel scroll there each pass the text to the delegate once, while Escape ends the
 * field silently. The fixture places a field on a host beside a button and a scroll area, the
 * targets for outside events. Tests that end the field finish with expectGone, which checks that
 * it is detached and hidden at once and deleted later.
 */
#include "controls/ControlsTestSupport.h"

#include "controls/QVModalTextField.h"
#include "controls/QVModalTextFieldDelegate.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

using namespace larkspin::test;

namespace {

// The stored field pointer is good for comparison only, because the field is deleted soon after it
// reports.
struct Recorder : QVModalTextFieldDelegate {
    struct Call {
        QVModalTextField* field;
        quint64 tag;
        QString text;
    };
    std::vector<Call> calls;
    void textFieldDidFinished(QVModalTextField* field, quint64 tag, const QString& text) override
    {
        calls.push_back({field, tag, text});
    }
};

// A delta of -120 is one notch downwards, enough to move a scroll area that receives the event.
void sendWheel(QWidget* target)
{
    QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// A window with a host for the field, a button beside it and a scroll area.
struct ModalTextFieldTest : ::testing::Test {
    QWidget window;
    QWidget* host = new QWidget(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &window);
    QScrollArea* scroll = new QScrollArea(&window);
    Recorder delegate;
    // Turns null by itself when the field is destroyed, which is how the deletion is observed.
    QPointer<QVModalTextField> field;

    void SetUp() override
    {
        window.resize(400, 300);
        host->setGeometry(0, 0, 300, 40);
        button->setGeometry(0, 50, 100, 30);
        scroll->setGeometry(0, 100, 200, 150);
        auto* tall = new QWidget;
        tall->resize(180, 2000);
        scroll->setWidget(tall);
        window.show();

        field = new QVModalTextField(QRect(10, 10, 200, 22), 1, host);
        field->setContextObj(QVariant(QStringLiteral("photo 7")));
        field->setText(QStringLiteral("IMG_0001.JPG"));
        field->setModalDelegate(&delegate);
        field->show();
        field->setFocus();
    }

    // Call it before deferred deletions are processed: the first checks need the field to be alive
    // still, though already ended.
    void expectGone()
    {
        ASSERT_FALSE(field.isNull());
        EXPECT_TRUE(field->isEnded());
        EXPECT_EQ(field->parent(), nullptr);
        EXPECT_FALSE(field->isVisible());
        // Runs the pending deletion at once, without returning to an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(field.isNull());
    }
};

} // namespace

TEST_F(ModalTextFieldTest, ReturnCommitsOnceWithTheEditedText)
{
    // Position 8 lies just after IMG_0001, so the typed letter lands before the dot.
    field->setCursorPosition(8);
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(field->text(), QStringLiteral("IMG_0001b.JPG"));
    EXPECT_EQ(field->contextObj().toString(), QStringLiteral("photo 7"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].field, field.data());
    EXPECT_EQ(delegate.calls[0].tag, 1u);
    EXPECT_EQ(delegate.calls[0].text, QStringLiteral("IMG_0001b.JPG"));
    expectGone();
    // The count is read again after the deletion, since going away must not report a second time.
    EXPECT_EQ(delegate.calls.size(), 1u);
}

TEST_F(ModalTextFieldTest, EnterCommitsAndEscapeCancels)
{
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(delegate.calls.size(), 1u);
    expectGone();

    // A second field shares the delegate, so the count staying at 1 shows that Escape added
    // nothing.
    field = new QVModalTextField(QRect(10, 10, 200, 22), 1, host);
    field->setModalDelegate(&delegate);
    field->show();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(delegate.calls.size(), 1u) << "Escape never reports";
    expectGone();
}

TEST_F(ModalTextFieldTest, AClickOutsideCommitsAndStillReachesWhatItHit)
{
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    click(*button, QPoint(10, 10));
    EXPECT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(clicks, 1);
    expectGone();
}

TEST_F(ModalTextFieldTest, AClickInsideMovesTheInsertionPointOnly)
{
    field->setCursorPosition(12);
    // The text has 12 characters and the cursor stood at its end; x 2 lies before the first one,
    // hence position 0.
    click(*field, QPoint(2, 11));
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_FALSE(field->isEnded());
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(field->parent(), host);
}

TEST_F(ModalTextFieldTest, AScrollCommitsAndDoesNotScroll)
{
    sendWheel(scroll->viewport());
    // The content is 2000 high, so a value of 0 means that the wheel event was swallowed.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(delegate.calls.size(), 1u);
    expectGone();
}

TEST_F(ModalTextFieldTest, EventsOfAnotherWindowPassUntouched)
{
    // Having no parent, the panel is a window of its own, and the field must ignore keys, clicks
    // and wheels there.
    QWidget panel;
    auto* other = new QLineEdit(&panel);
    auto* otherScroll = new QScrollArea(&panel);
    otherScroll->setGeometry(0, 40, 200, 100);
    auto* tall = new QWidget;
    tall->resize(180, 2000);
    otherScroll->setWidget(tall);
    panel.resize(200, 150);
    panel.show();

    click(*other, QPoint(3, 3));
    QTest::keyClick(other, Qt::Key_A);
    QTest::keyClick(other, Qt::Key_Escape);
    QTest::keyClick(other, Qt::Key_Return);
    sendWheel(otherScroll->viewport());
    EXPECT_EQ(other->text(), QStringLiteral("a"));
    EXPECT_GT(otherScroll->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(field->isEnded());
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(ModalTextFieldTest, WithoutADelegateTheFieldStillGoesAway)
{
    field->setModalDelegate(nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(delegate.calls.empty());
    expectGone();
}
