/*
 * Drives a real, visible TextChatWidget the way a user and a peer would: key clicks go to its edit
 * line, and protobuf messages go to readMessage() and readStatus(). The fixture records what the
 * widget emits and finds its child widgets by object name, so tests can compare the signals sent
 * with the rows shown. Modal boxes and menus block the calling code, so whatever answers them is
 * set up before the action that opens them.
 */
#include "common/ui/text_chat_widget.h"

#include "common/ui/text_chat_message.h"
#include "common/ui/widget_test_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QToolButton>

#include <gtest/gtest.h>

namespace common {

namespace {

// Upper limit for waiting loops; a passing run leaves them much earlier.
constexpr int kHangGuardMs = 60000;

proto::TextChatMessage peerMessage(const std::string& source, const std::string& text,
                                   uint64_t timestamp = 1000)
{
    proto::TextChatMessage message;
    message.set_timestamp(timestamp);
    message.set_source(source);
    message.set_text(text);
    return message;
}

// Takes a plain int so that a test can also pass a number the enum does not define, such as 77.
proto::TextChatStatus peerStatus(const std::string& source, int status)
{
    proto::TextChatStatus message;
    message.set_timestamp(1000);
    message.set_source(source);
    message.set_status(static_cast<proto::TextChatStatus::Status>(status));
    return message;
}

// Same format as the widget's own. Tests call it before and after an action and accept either
// value, since the minute may change in between: 10:59 before, 11:00 after.
QString shortTimeNow()
{
    return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
}

class TextChatWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The lambdas run inside the emit, so the vectors are already filled when a key click
        // returns.
        QObject::connect(&widget_, &TextChatWidget::sendMessage,
                         [this](const proto::TextChatMessage& message) { sent_.push_back(message); });
        QObject::connect(&widget_, &TextChatWidget::sendStatus,
                         [this](const proto::TextChatStatus& status) { statuses_.push_back(status); });
        widget_.show();
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));
    }

    // These lookups depend on the object names in the form; after a rename there they would return
    // null.
    QLineEdit* edit() { return widget_.findChild<QLineEdit*>("edit_message"); }
    QLabel* statusLabel() { return widget_.findChild<QLabel*>("label_status"); }
    QListWidget* list() { return widget_.findChild<QListWidget*>("list_messages"); }

    TextChatMessage* entry(int row)
    {
        return qobject_cast<TextChatMessage*>(list()->itemWidget(list()->item(row)));
    }

    TextChatWidget widget_;
    std::vector<proto::TextChatMessage> sent_;
    std::vector<proto::TextChatStatus> statuses_;
};

} // namespace

// Follows one message from typing to sending and checks the signals, the edit line and the list at
// each stage.
TEST_F(TextChatWidgetTest, ReturnSendsAndOtherKeysReportTyping)
{
    // Return on an empty line sends nothing.
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(list()->count(), 0);

    // Five characters, five typing statuses; the keypad's Enter is one more typing key.
    QTest::keyClicks(edit(), "hello");
    QTest::keyClick(edit(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(statuses_.size(), 6u);
    for (const proto::TextChatStatus& status : statuses_)
    {
        EXPECT_EQ(status.status(), proto::TextChatStatus::STATUS_TYPING);
        EXPECT_EQ(status.source(), widget_.displayName());
        // The widget leaves the target field unset in both statuses and messages.
        EXPECT_TRUE(status.target().empty());
    }
    EXPECT_TRUE(sent_.empty());

    // Timestamps are whole seconds, so one taken just before the key press may equal the
    // message's; hence the check for greater or equal.
    const uint64_t before = static_cast<uint64_t>(QDateTime::currentSecsSinceEpoch());
    QTest::keyClick(edit(), Qt::Key_Return);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].text(), "hello");
    EXPECT_EQ(sent_[0].source(), widget_.displayName());
    EXPECT_FALSE(widget_.displayName().empty());
    EXPECT_GE(sent_[0].timestamp(), before);
    EXPECT_TRUE(sent_[0].target().empty());
    EXPECT_TRUE(edit()->text().isEmpty());
    // Still six: the Return that sends does not report typing as well.
    EXPECT_EQ(statuses_.size(), 6u);

    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(entry(0)->type(), TextChatMessage::Type::OUTGOING);
    EXPECT_EQ(entry(0)->messageText(), "hello");
    // The row and the message sent share one timestamp, though the row does not display it.
    EXPECT_EQ(entry(0)->timestamp(), sent_[0].timestamp());
}

TEST_F(TextChatWidgetTest, OverlongMessageIsRefusedAndKept)
{
    // Must exist before Return is pressed, because the warning box blocks until something answers
    // it.
    ModalAnswerer answerer;
    // The edit line itself stops at 2048 characters; text set by code can be longer.
    edit()->setMaxLength(4096);
    // 2049 characters, one more than the limit, so this tests the exact boundary.
    const QString text(TextChatWidget::kMaxMessageLength + 1, QLatin1Char('x'));
    edit()->setText(text);
    QTest::keyClick(edit(), Qt::Key_Return);

    EXPECT_TRUE(sent_.empty());
    // A refused message stays in the edit line, so the user can shorten it and try again.
    EXPECT_EQ(edit()->text(), text);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Warning");
    EXPECT_EQ(answerer.seen()[0].text,
              "The message is too long. The maximum message length is 2048 characters.");
}

TEST_F(TextChatWidgetTest, PeerTextIsShownAsPlainText)
{
    // Markup goes into the text here and into the sender's name below, as both come from the peer
    // and each has a label of its own.
    const std::string rich = "<b>bold</b> <a href=\"https://example.invalid\">link</a> "
                             "<img src=\"https://example.invalid/x.png\">";
    const QString before = shortTimeNow();
    widget_.readMessage(peerMessage("<i>peer</i>", rich, 12345));
    const QString after = shortTimeNow();

    ASSERT_EQ(list()->count(), 1);
    TextChatMessage* message = entry(0);
    EXPECT_EQ(message->type(), TextChatMessage::Type::INCOMING);
    EXPECT_EQ(message->timestamp(), 12345u);
    // The time shown is that of arrival, not the message's.
    EXPECT_TRUE(message->messageTime() == before || message->messageTime() == after)
        << message->messageTime().toStdString();

    // Walks through all labels of the entry, so a label added to the form later is covered too.
    // The icon is exempt because it holds no peer text.
    for (QLabel* label : message->findChildren<QLabel*>())
    {
        if (label->objectName() == "label_icon")
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
    // The tags come back character for character: they are neither interpreted nor stripped.
    EXPECT_EQ(message->messageText(), QString::fromStdString(rich));
    EXPECT_EQ(message->findChild<QLabel*>("label_source")->text(), "<i>peer</i>");

    // Status lines put the peer's name into a sentence, which gives markup a second way in.
    widget_.readStatus(peerStatus("<b>x</b>", proto::TextChatStatus::STATUS_STARTED));
    EXPECT_EQ(entry(1)->findChild<QLabel*>("label_message")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(entry(1)->messageText().startsWith("User <b>x</b> has joined the chat ("));
}

TEST_F(TextChatWidgetTest, StatusesBecomeLinesOrTheTypingLabel)
{
    // Each line holds %1 where the time goes; it is filled in with the time before and after the
    // call.
    const struct
    {
        int status;
        QString line;
    } kCases[] = {
        {proto::TextChatStatus::STATUS_STARTED, "User alice has joined the chat (%1)"},
        {proto::TextChatStatus::STATUS_STOPPED, "User alice has left the chat (%1)"},
        {proto::TextChatStatus::STATUS_USER_DISCONNECTED, "User alice is not logged in (%1)"},
        {proto::TextChatStatus::STATUS_USER_CONNECTED, "User alice is logged in (%1)"},
    };

    for (const auto& test_case : kCases)
    {
        const QString before = shortTimeNow();
        widget_.readStatus(peerStatus("alice", test_case.status));
        const QString after = shortTimeNow();
        // New entries are added at the end, so the last row belongs to the status just read.
        TextChatMessage* line = entry(list()->count() - 1);
        EXPECT_EQ(line->type(), TextChatMessage::Type::STATUS);
        EXPECT_TRUE(line->messageText() == test_case.line.arg(before) ||
                    line->messageText() == test_case.line.arg(after))
            << line->messageText().toStdString();
        EXPECT_TRUE(line->messageTime().isEmpty());
    }
    EXPECT_EQ(list()->count(), 4);

    widget_.readStatus(peerStatus("alice", proto::TextChatStatus::STATUS_TYPING));
    EXPECT_EQ(statusLabel()->text(), "alice is typing...");
    // Still the four rows from the loop: typing changes the label, not the list.
    EXPECT_EQ(list()->count(), 4);

    // An unknown status shows nothing and leaves the label until the timer runs out.
    widget_.readStatus(peerStatus("alice", 77));
    EXPECT_EQ(list()->count(), 4);
    EXPECT_EQ(statusLabel()->text(), "alice is typing...");

    // Sets the label again and starts a new one second countdown for the loop below.
    widget_.readStatus(peerStatus("alice", proto::TextChatStatus::STATUS_TYPING));
    QElapsedTimer timer;
    timer.start();
    // qWait() runs the event loop, without which the widget's timer could not fire. The loop ends
    // as soon as the label is empty, normally after about a second.
    while (!statusLabel()->text().isEmpty() && timer.elapsed() < kHangGuardMs)
        QTest::qWait(20);
    EXPECT_TRUE(statusLabel()->text().isEmpty());
}

// Puts one entry of each type into the list, since each is written to the file in its own way.
TEST_F(TextChatWidgetTest, SavesAndClearsTheConversation)
{
    QTemporaryDir dir;
    ModalAnswerer answerer;

    // Setting the text by code sends no key events, so only the Return passes through the event
    // filter.
    edit()->setText("hi");
    QTest::keyClick(edit(), Qt::Key_Return);
    widget_.readMessage(peerMessage("bob", "line one\nline two"));
    widget_.readStatus(peerStatus("bob", proto::TextChatStatus::STATUS_STOPPED));
    ASSERT_EQ(list()->count(), 3);

    // Times are read back from the rows, so the expected file content does not depend on when the
    // test runs.
    const QString outgoing_time = entry(0)->messageTime();
    const QString incoming_time = entry(1)->messageTime();
    const QString status_line = entry(2)->messageText();

    auto* tools = widget_.findChild<QToolButton*>("button_tools");
    // The click below does not return while the menu is open, so the choice is scheduled first.
    // The timer fires inside the menu's own event loop and finds the menu among the top-level
    // widgets.
    auto chooseFromMenu = [&](const QString& text) {
        QTimer::singleShot(50, [text]() {
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                {
                    // The list is a copy, so the loop can go on after the key click has closed the
                    // menu.
                    const QList<QAction*> actions = menu->actions();
                    ASSERT_EQ(actions.size(), 2);
                    EXPECT_EQ(actions[0]->text(), "Save chat...");
                    EXPECT_EQ(actions[1]->text(), "Clear chat");
                    for (QAction* action : actions)
                    {
                        if (action->text() == text)
                        {
                            // Opens above the button, its right edge on the button's.
                            menu->setActiveAction(action);
                            QTest::keyClick(menu, Qt::Key_Return);
                        }
                    }
                }
            }
        });
        // Returns once the menu has closed and the chosen action has finished, file dialog
        // included, so checks can follow directly.
        tools->click();
    };

    // Cancelling the file dialog writes nothing.
    chooseFromMenu("Save chat...");
    ASSERT_FALSE(answerer.seen().empty());
    EXPECT_EQ(answerer.seen().back().title, "Save File");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    const QString file_path = dir.filePath("chat.txt");
    // From here on the file dialog is answered with this path instead of being cancelled.
    answerer.setFileName(file_path);
    chooseFromMenu("Save chat...");

    QFile file(file_path);
    ASSERT_TRUE(file.open(QFile::ReadOnly));
    // An outgoing entry names no sender, so its first line ends in a space after the bracket. The
    // status line has no bracketed time because its text already contains one.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "[" + outgoing_time + "] \nhi\n\n"
              "[" + incoming_time + "] bob\nline one\nline two\n\n" +
              status_line + "\n\n");

    chooseFromMenu("Clear chat");
    // Clearing asks for no confirmation and removes rows of all three types.
    EXPECT_EQ(list()->count(), 0);
}

// Closing must emit the signal exactly once and still hide the window.
TEST_F(TextChatWidgetTest, ClosingTellsTheOwner)
{
    int closed = 0;
    QObject::connect(&widget_, &TextChatWidget::textChatClosed, [&]() { ++closed; });
    widget_.close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(widget_.isVisible());
}

// Shows all three entry types, the typing label and a draft together in one picture.
TEST_F(TextChatWidgetTest, Screenshot)
{
    widget_.resize(450, 500);
    widget_.readStatus(peerStatus("alice-laptop", proto::TextChatStatus::STATUS_STARTED));
    widget_.readMessage(peerMessage("alice-laptop", "Hi! Can you see my screen now?"));
    edit()->setText("Yes, the picture is sharp. I'll copy the log file over in a minute.");
    QTest::keyClick(edit(), Qt::Key_Return);
    widget_.readMessage(peerMessage("alice-laptop", "<b>Thanks</b> - no markup gets through."));
    widget_.readStatus(peerStatus("alice-laptop", proto::TextChatStatus::STATUS_TYPING));
    edit()->setText("Draft reply");
    // Gives the widget time to lay out and paint. 50 ms is well below the second after which the
    // typing label is cleared, so the label is still in the picture.
    QTest::qWait(50);
    saveScreenshot(&widget_, "text_chat_widget");
    // One status line, two incoming messages and one outgoing; the typing notice and the draft add
    // no rows.
    EXPECT_EQ(list()->count(), 4);
}

} // namespace common
