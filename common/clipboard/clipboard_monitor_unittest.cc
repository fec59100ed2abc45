#include "common/clipboard/clipboard_monitor.h"

#include "common/clipboard/clipboard_test_util.h"
#include "common/clipboard/x_server_test_util.h"

#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <map>
#include <thread>

// Last: its macros clash with the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#undef None

namespace common {

namespace {

// Only against hangs; no test depends on how fast the X server is.
constexpr std::chrono::seconds kHangGuard{60};

class EventQueue final : public Clipboard::Delegate
{
public:
    void onClipboardEvent(const proto::ClipboardEvent& event) final
    {
        std::lock_guard lock(lock_);
        events_.push_back(event);
        changed_.notify_all();
    }

    proto::ClipboardEvent next()
    {
        std::unique_lock lock(lock_);
        if (!changed_.wait_for(lock, kHangGuard, [this]() { return !events_.empty(); }))
        {
            ADD_FAILURE() << "no clipboard event";
            return proto::ClipboardEvent();
        }
        proto::ClipboardEvent event = events_.front();
        events_.pop_front();
        return event;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<proto::ClipboardEvent> events_;
};

// An X client of its own, as programs that predate UTF-8 are: it asks for or offers the
// selection's text in STRING, TEXT and COMPOUND_TEXT only.
class LegacyClient
{
public:
    LegacyClient()
        : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        property_ = XInternAtom(display_, "LEGACY_DATA", False);
    }

    ~LegacyClient()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (display_)
            XCloseDisplay(display_);
    }

    bool isOpen() const { return display_ != nullptr; }
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Waits for the clipboard's owner to be someone.
    bool waitForOwner()
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (XGetSelectionOwner(display_, clipboard_) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Asks the owner for |target|: false when refused, else the reply's type and bytes (the
    // atoms of a TARGETS reply as their names).
    bool convert(Atom target, Atom* type, std::string* data)
    {
        XDeleteProperty(display_, window_, property_);
        XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
        XFlush(display_);
        XEvent event;
        if (!nextEvent(SelectionNotify, &event) || event.xselection.property == 0)
            return false;

        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display_, window_, property_, 0, 1 << 20, True, AnyPropertyType,
                               type, &format, &items, &after, &value) != Success)
        {
            return false;
        }
        data->clear();
        if (format == 8)
        {
            data->assign(reinterpret_cast<const char*>(value), items);
        }
        else if (format == 32 && *type == XA_ATOM)
        {
            for (unsigned long i = 0; i < items; ++i)
            {
                char* name = XGetAtomName(display_, reinterpret_cast<const Atom*>(value)[i]);
                *data += std::string(name) + " ";
                XFree(name);
            }
        }
        XFree(value);
        return true;
    }

    // UTF-8 text as COMPOUND_TEXT bytes.
    std::string toCompoundText(const std::string& text)
    {
        std::string copy = text;
        char* list[] = { copy.data() };
        XTextProperty property{};
        if (Xutf8TextListToTextProperty(display_, list, 1, XCompoundTextStyle, &property) < 0)
            return std::string();
        std::string bytes(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
        return bytes;
    }

    // COMPOUND_TEXT bytes as UTF-8.
    std::string fromCompoundText(const std::string& bytes)
    {
        XTextProperty property{};
        property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
        property.encoding = atom("COMPOUND_TEXT");
        property.format = 8;
        property.nitems = bytes.size();
        char** list = nullptr;
        int count = 0;
        std::string text;
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= 0 && list)
        {
            for (int i = 0; i < count; ++i)
                text += list[i];
            XFreeStringList(list);
        }
        return text;
    }

    // Takes the clipboard and serves |offers| (target -> type and bytes) on a thread of its own
    // until destroyed.
    void own(std::map<Atom, std::pair<Atom, std::string>> offers)
    {
        offers_ = std::move(offers);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XFlush(display_);
        thread_ = std::thread([this]() { serve(); });
    }

private:
    bool nextEvent(int type, XEvent* event)
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        for (;;)
        {
            while (XPending(display_))
            {
                XNextEvent(display_, event);
                if (event->type == type)
                    return true;
            }
            if (stop_ || std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
    }

    void serve()
    {
        XEvent event;
        while (nextEvent(SelectionRequest, &event))
        {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = 0;
            auto offer = offers_.find(request.target);
            if (request.target == targets_)
            {
                std::vector<Atom> targets = { targets_ };
                for (const auto& [target, data] : offers_)
                    targets.push_back(target);
                XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                                static_cast<int>(targets.size()));
                reply.property = request.property;
            }
            else if (offer != offers_.end())
            {
                XChangeProperty(display_, request.requestor, request.property, offer->second.first, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offer->second.second.data()),
                                static_cast<int>(offer->second.second.size()));
                reply.property = request.property;
            }
            requests_.push_back(request.target);
            XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0;
    Atom targets_ = 0;
    Atom property_ = 0;
    std::map<Atom, std::pair<Atom, std::string>> offers_;
    std::vector<Atom> requests_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

// Two monitors on one X display stand for the two computers: what one puts on the clipboard
// from "its peer", the other sees as a local copy. The display is the fixture's own.
class ClipboardMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!x_server_.start())
            GTEST_SKIP() << "Xvfb cannot be started";

        owner_thread_.start(base::MessageLoop::TYPE_DEFAULT);
        a_.start(owner_thread_.taskRunner(), &a_events_);
        b_.start(owner_thread_.taskRunner(), &b_events_);
    }

    void TearDown() override
    {
        // Hops still queued for the owner's thread die with it.
        owner_thread_.stop();
    }

    TestXServer x_server_;
    base::Thread owner_thread_;
    EventQueue a_events_;
    EventQueue b_events_;
    ClipboardMonitor a_;
    ClipboardMonitor b_;
};

} // namespace

TEST_F(ClipboardMonitorTest, TextCrossesBothWaysAndIsNotEchoed)
{
    a_.injectClipboardEvent(plainClipboardEvent("one\ntwo"));
    proto::ClipboardEvent event = b_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(event.data(), "one\ntwo");

    // Around the compression threshold, the other way.
    const std::string text513 = std::string(511, 'q') + "\xC3\xA9";
    b_.injectClipboardEvent(compressedClipboardEvent(text513));
    event = a_events_.next(); // a's first event: its own text did not come back
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_EQ(clipboardEventText(event), text513);

    const std::string text512(512, 'p');
    b_.injectClipboardEvent(plainClipboardEvent(text512));
    event = a_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8");
    EXPECT_EQ(event.data(), text512);

    // a got "same" from its peer; a later local copy of the same text is not sent again.
    a_.injectClipboardEvent(plainClipboardEvent("same"));
    EXPECT_EQ(b_events_.next().data(), "same");
    b_.injectClipboardEvent(plainClipboardEvent("same"));
    b_.injectClipboardEvent(plainClipboardEvent("marker"));
    EXPECT_EQ(a_events_.next().data(), "marker");
    // Nor did b send back anything of its own.
    a_.injectClipboardEvent(plainClipboardEvent("end"));
    EXPECT_EQ(b_events_.next().data(), "end");
}

TEST_F(ClipboardMonitorTest, PeersTextWithCrLfIsNotSentBack)
{
    // Line ends as a peer may send them; the local clipboard holds "\n" ends.
    a_.injectClipboardEvent(plainClipboardEvent("one\r\ntwo\r\n"));
    EXPECT_EQ(b_events_.next().data(), "one\ntwo\n");
    b_.injectClipboardEvent(plainClipboardEvent("marker"));
    // a's first event: its peer's own text did not go back in another form.
    EXPECT_EQ(a_events_.next().data(), "marker");
}

TEST_F(ClipboardMonitorTest, SameTextAgainLeavesTheSelectionAlone)
{
    // As when both ends of a session share one display: b sends a's text back, and a gets it as
    // text from its peer. The clipboard does not change, so nothing goes around again.
    a_.injectClipboardEvent(plainClipboardEvent("ping"));
    EXPECT_EQ(b_events_.next().data(), "ping");
    a_.injectClipboardEvent(plainClipboardEvent("ping"));
    a_.injectClipboardEvent(plainClipboardEvent("marker"));
    EXPECT_EQ(b_events_.next().data(), "marker");
}

TEST_F(ClipboardMonitorTest, LargeTextTravelsInPieces)
{
    // Larger than one X request, so the selection is handed over incrementally.
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + "\n";

    a_.injectClipboardEvent(compressedClipboardEvent(text));
    proto::ClipboardEvent event = b_events_.next();
    EXPECT_EQ(event.mime_type(), "text/plain; charset=UTF-8; compression=ZSTD");
    EXPECT_EQ(clipboardEventText(event), text);
}

TEST_F(ClipboardMonitorTest, OversizeAnnouncementIsRefused)
{
    proto::ClipboardEvent oversize =
        compressedClipboardEvent(std::string(Clipboard::kMaxDataSize + 1, 'o'));
    a_.injectClipboardEvent(oversize);
    a_.injectClipboardEvent(plainClipboardEvent("after"));
    // b's first event is the text after the refused one.
    EXPECT_EQ(b_events_.next().data(), "after");
}

TEST_F(ClipboardMonitorTest, OlderTextFormsAreServed)
{
    LegacyClient client;
    ASSERT_TRUE(client.isOpen());
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    a_.injectClipboardEvent(plainClipboardEvent(text));
    ASSERT_TRUE(client.waitForOwner());

    Atom type = 0;
    std::string data;
    ASSERT_TRUE(client.convert(client.atom("TARGETS"), &type, &data));
    for (const char* target : { "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT" })
        EXPECT_NE(data.find(std::string(target) + " "), std::string::npos) << target;

    // Latin-1, with '?' for each character beyond it.
    ASSERT_TRUE(client.convert(XA_STRING, &type, &data));
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(data, "caf\xE9 ? ?");

    ASSERT_TRUE(client.convert(client.atom("COMPOUND_TEXT"), &type, &data));
    EXPECT_EQ(type, client.atom("COMPOUND_TEXT"));
    EXPECT_EQ(client.fromCompoundText(data), text);

    // TEXT comes in the simplest form that holds the text.
    ASSERT_TRUE(client.convert(client.atom("TEXT"), &type, &data));
    EXPECT_EQ(type, client.atom("COMPOUND_TEXT"));
    EXPECT_EQ(client.fromCompoundText(data), text);
    a_.injectClipboardEvent(plainClipboardEvent("na\xC3\xAFve"));
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!(client.convert(client.atom("TEXT"), &type, &data) && data == "na\xEFve") &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(data, "na\xEFve");

    // Whatever the process locale has character sets for: a dash, CJK, an emoji, and the line
    // ends and tabs that COMPOUND_TEXT keeps.
    const std::string wide =
        "caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89\n\tx\xC2\xA0y";
    a_.injectClipboardEvent(plainClipboardEvent(wide));
    const auto wide_deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!(client.convert(client.atom("UTF8_STRING"), &type, &data) && data == wide) &&
           std::chrono::steady_clock::now() < wide_deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const char* target : { "COMPOUND_TEXT", "TEXT" })
    {
        SCOPED_TRACE(target);
        ASSERT_TRUE(client.convert(client.atom(target), &type, &data));
        EXPECT_EQ(type, client.atom("COMPOUND_TEXT"));
        EXPECT_EQ(client.fromCompoundText(data), wide);
    }
    ASSERT_TRUE(client.convert(XA_STRING, &type, &data));
    EXPECT_EQ(data, "caf\xE9 ? ?? ?\n\tx\xA0y");
}

TEST_F(ClipboardMonitorTest, OlderTextFormsAreRead)
{
    // |unreadable|: the owner also answers UTF8_STRING, but in this type, which is no text.
    struct Case
    {
        const char* target;
        const char* type;
        std::string bytes;
        std::string text;
        const char* unreadable = nullptr;
    };
    LegacyClient encoder;
    ASSERT_TRUE(encoder.isOpen());
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC";
    const std::string compound = encoder.toCompoundText(russian);
    ASSERT_FALSE(compound.empty());
    const Case cases[] = {
        { "STRING", "STRING", "caf\xE9 cr\xE8me", "caf\xC3\xA9 cr\xC3\xA8me" },
        { "COMPOUND_TEXT", "COMPOUND_TEXT", compound, russian },
        // A TEXT owner answers in the form it chooses.
        { "TEXT", "STRING", "d\xE9j\xE0 vu", "d\xC3\xA9j\xC3\xA0 vu" },
        // Some owners answer TEXT in the type TEXT, with their own bytes: UTF-8, or Latin-1.
        { "TEXT", "TEXT", russian, russian },
        { "TEXT", "TEXT", "d\xE9j\xE0 lu", "d\xC3\xA9j\xC3\xA0 lu" },
        { "STRING", "STRING", "na\xEFve", "na\xC3\xAFve", "INTEGER" },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.target);
        LegacyClient owner;
        ASSERT_TRUE(owner.isOpen());
        std::map<Atom, std::pair<Atom, std::string>> offers = {
            { owner.atom(test.target), { owner.atom(test.type), test.bytes } } };
        if (test.unreadable)
            offers[owner.atom("UTF8_STRING")] = { owner.atom(test.unreadable), "\x01\x02" };
        owner.own(std::move(offers));
        const proto::ClipboardEvent event = b_events_.next();
        EXPECT_EQ(clipboardEventText(event), test.text);
        // a sees the same change.
        EXPECT_EQ(clipboardEventText(a_events_.next()), test.text);
    }
}

TEST_F(ClipboardMonitorTest, TextReadAgainFromANewOwnerIsSentOnce)
{
    LegacyClient first;
    ASSERT_TRUE(first.isOpen());
    first.own({ { first.atom("STRING"), { first.atom("STRING"), "same" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "same");

    LegacyClient second;
    ASSERT_TRUE(second.isOpen());
    second.own({ { second.atom("STRING"), { second.atom("STRING"), "same" } } });
    LegacyClient third;
    ASSERT_TRUE(third.isOpen());
    third.own({ { third.atom("STRING"), { third.atom("STRING"), "other" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "other");
}

// The same local text goes out again once the peers may not hold it: when told so (a peer has
// joined), and after the peer's own text was on the clipboard in between.
TEST_F(ClipboardMonitorTest, TextCopiedAgainIsSentWhereThePeerMayNotHoldIt)
{
    LegacyClient first;
    ASSERT_TRUE(first.isOpen());
    first.own({ { first.atom("STRING"), { first.atom("STRING"), "same" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "same");
    EXPECT_EQ(clipboardEventText(a_events_.next()), "same");

    b_.forgetSentText();
    LegacyClient second;
    ASSERT_TRUE(second.isOpen());
    second.own({ { second.atom("STRING"), { second.atom("STRING"), "same" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "same");

    // b's peer puts its text on the clipboard; a sees it as a local change.
    b_.injectClipboardEvent(plainClipboardEvent("other"));
    EXPECT_EQ(a_events_.next().data(), "other");
    LegacyClient third;
    ASSERT_TRUE(third.isOpen());
    third.own({ { third.atom("STRING"), { third.atom("STRING"), "same" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "same");

    // Handed over once more, with nothing in between: not sent.
    LegacyClient fourth;
    ASSERT_TRUE(fourth.isOpen());
    fourth.own({ { fourth.atom("STRING"), { fourth.atom("STRING"), "same" } } });
    LegacyClient fifth;
    ASSERT_TRUE(fifth.isOpen());
    fifth.own({ { fifth.atom("STRING"), { fifth.atom("STRING"), "end" } } });
    EXPECT_EQ(clipboardEventText(b_events_.next()), "end");
}

TEST_F(ClipboardMonitorTest, ClearingEmptiesTheSelectionAndSendsNothing)
{
    ClipboardMonitor not_started;
    not_started.injectClipboardEvent(plainClipboardEvent("dropped"));
    not_started.clearClipboard();

    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);

    a_.injectClipboardEvent(plainClipboardEvent("to clear"));
    EXPECT_EQ(b_events_.next().data(), "to clear");
    EXPECT_NE(XGetSelectionOwner(display, clipboard), Window{0});

    a_.clearClipboard();
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (XGetSelectionOwner(display, clipboard) != 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(XGetSelectionOwner(display, clipboard), Window{0});
    XCloseDisplay(display);

    b_.injectClipboardEvent(plainClipboardEvent("next"));
    EXPECT_EQ(a_events_.next().data(), "next");
    a_.injectClipboardEvent(plainClipboardEvent("last"));
    EXPECT_EQ(b_events_.next().data(), "last");
}

} // namespace common

namespace common {

// The X server ending under a running monitor (the session is gone) must not end the process.
TEST(ClipboardMonitorServerTest, ServerGoingAwayIsSurvived)
{
    TestXServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb cannot be started";

    base::Thread owner_thread;
    owner_thread.start(base::MessageLoop::TYPE_DEFAULT);
    EventQueue events;
    {
        ClipboardMonitor monitor;
        monitor.start(owner_thread.taskRunner(), &events);

        Display* display = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(display);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        monitor.injectClipboardEvent(plainClipboardEvent("before"));
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (XGetSelectionOwner(display, clipboard) == 0 &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_NE(XGetSelectionOwner(display, clipboard), Window{0});
        XCloseDisplay(display);

        server.stop();
        monitor.injectClipboardEvent(plainClipboardEvent("after"));
        monitor.clearClipboard();
    }
    owner_thread.stop();
}

} // namespace common
