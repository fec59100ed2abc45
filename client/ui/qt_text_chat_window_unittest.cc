/*
 * Plays one text chat session over the loopback address, with a real chat window on this thread
 * and a host double on a network thread of its own. One line travels from the host to the window's
 * message list and one from the window's edit field to the host, and then the window is closed.
 * The test reaches the host's state through runOn, whose lambdas fill captured locals that are
 * read as soon as it returns. Since connecting, delivery and deletion finish later than the calls
 * that begin them, each is followed by a wait.
 */
#include "client/ui/qt_text_chat_window.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"
#include "client/ui/host_thread_test_util.h"
#include "client/ui/window_test_util.h"
#include "common/ui/text_chat_message.h"
#include "common/ui/text_chat_widget.h"
#include "proto/serialization.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace client {

namespace {

// The host on a network thread of its own: sends chat lines and writes down what arrives.
class ChatHost : public test::HostOnThread<test::HostDouble>
{
public:
    bool hasSession()
    {
        bool result = false;
        runOn([&](test::HostDouble* host) { result = host->session != nullptr; });
        return result;
    }

    // The session pointer is used without a null check, so call this only once hasSession() has
    // returned true.
    void send(const proto::TextChat& message)
    {
        runOn([&](test::HostDouble* host) { host->session->send(base::serialize(message)); });
    }

    std::vector<proto::TextChatMessage> messages()
    {
        std::vector<proto::TextChatMessage> result;
        runOn([&](test::HostDouble* host)
        {
            for (const base::ByteArray& buffer : host->messages)
            {
                proto::TextChat chat;
                // Buffers that don't parse or that carry something other than a chat message, such
                // as a status, are skipped, so the result counts only lines of text.
                if (base::parse(buffer, &chat) && chat.has_chat_message())
                    result.push_back(chat.chat_message());
            }
        });
        return result;
    }
};

} // namespace

TEST(QtTextChatWindowTest, ChatRoundTrip)
{
    test::testApplication();
    ChatHost host;

    QPointer<QtTextChatWindow> window = new QtTextChatWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);

    QLineEdit* edit = window->textChatWidget()->findChild<QLineEdit*>("edit_message");
    ASSERT_NE(edit, nullptr);

    Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = host.port();
    config.username = test::HostDouble::kUser;
    config.password = test::HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_TEXT_CHAT;
    config.computer_name = u"front desk";
    ASSERT_TRUE(window->connectToHost(config));
    // connectToHost only starts the client, so both ends are awaited: the window being shown and
    // the host holding a session.
    ASSERT_TRUE(test::waitFor([&]() { return window->isVisible() && host.hasSession(); }));
    EXPECT_EQ(window->windowTitle(), QString("front desk - Text Chat"));

    // The host's text is shown as it is, markup included.
    proto::TextChat incoming;
    incoming.mutable_chat_message()->set_source("<i>host-pc</i>");
    incoming.mutable_chat_message()->set_text("Hello <b>there</b>, can you see my screen?");
    incoming.mutable_chat_message()->set_timestamp(1765670400);

    QListWidget* list = window->textChatWidget()->findChild<QListWidget*>("list_messages");
    // The list may already hold rows, so the wait is for growth over this count and the newest row
    // is then taken from the end.
    const int before = list->count();
    host.send(incoming);
    ASSERT_TRUE(test::waitFor([&]() { return list->count() > before; }));
    auto* entry = qobject_cast<common::TextChatMessage*>(
        list->itemWidget(list->item(list->count() - 1)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->messageText(), QString("Hello <b>there</b>, can you see my screen?"));
    // A QLabel left on automatic format would render the tags, which messageText() alone would not
    // reveal.
    for (const char* name : { "label_message", "label_source" })
    {
        QLabel* label = entry->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }

    edit->setText("Yes, the picture is sharp.");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&]() { return !host.messages().empty(); }));
    std::vector<proto::TextChatMessage> sent = host.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text(), "Yes, the picture is sharp.");

    if (const char* dir = std::getenv("ORVEL_SCREENSHOT_DIR"); dir && *dir)
    {
        QDir().mkpath(dir);
        QTest::qWait(100);
        window->grab().save(QString("%1/text_chat_window.png").arg(dir));
    }

    // With WA_DeleteOnClose the window is deleted after close() returns, and the QPointer then
    // turns null.
    window->close();
    ASSERT_TRUE(test::waitFor([&]() { return window.isNull(); }));
}

} // namespace client
