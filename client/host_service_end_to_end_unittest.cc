// The whole system on one computer: the real host service with its desktop agent on a private
// X server, and the client's session cores connecting to it over 127.0.0.1.

#include "base/desktop/frame.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/task_runner.h"
#include "client/client_desktop.h"
#include "client/client_file_transfer.h"
#include "client/client_system_info.h"
#include "client/client_test_util.h"
#include "client/client_text_chat.h"
#include "client/desktop_control_proxy.h"
#include "client/desktop_window.h"
#include "client/desktop_window_proxy.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/file_session_test_util.h"
#include "client/file_transfer_window_proxy.h"
#include "client/frame_factory_qimage.h"
#include "client/status_window_proxy.h"
#include "client/system_info_control_proxy.h"
#include "client/system_info_window.h"
#include "client/system_info_window_proxy.h"
#include "client/text_chat_control_proxy.h"
#include "client/text_chat_window.h"
#include "client/text_chat_window_proxy.h"
#include "host/service_process_test_util.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <gtest/gtest.h>

// After gtest: its names must not meet the X macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace client {

namespace {

// The service and the client configs are given the same name and password, so the logins can
// succeed.
constexpr char16_t kUser[] = u"operator";
constexpr char16_t kPassword[] = u"end to end secret 1";
constexpr uint32_t kGreen = 0x20C040;
// The two rectangles must stay apart and inside the 800 x 600 screen: the green one spans x 40 to
// 279 and y 300 to 459, the window x 420 to 719 and y 80 to 279. Otherwise the window could cover
// the pixel that is sampled.
const base::Rect kGreenRect = base::Rect::makeXYWH(40, 300, 240, 160);
const base::Rect kWindowRect = base::Rect::makeXYWH(420, 80, 300, 200);

// Gives an empty string when the file cannot be opened, so it can also be used in failure
// messages.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Compares blue, green and red separately and allows each to be off by 40, because the picture has
// been through a lossy encoder. Against 0x20C040, 0x30B050 passes with 16 in each channel, while
// white fails at once on blue, 255 - 64 = 191. The top byte is not looked at.
bool closeTo(uint32_t rgb, uint32_t expected)
{
    for (int shift : { 0, 8, 16 })
    {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 40)
            return false;
    }
    return true;
}

// Takes the place of the desktop window. It keeps the control proxy and the latest frame, and
// counts the calls the test waits for or checks; the other notifications are dropped.
class DesktopWindowDouble final : public DesktopWindow
{
public:
    void showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                    const base::Version& /* peer_version */) final
    {
        control = std::move(desktop_control_proxy);
    }
    void configRequired() final { ++config_requests; }
    void setCapabilities(const std::string& /* extensions */, uint32_t /* encodings */) final {}
    void setScreenList(const proto::ScreenList& /* screen_list */) final {}
    void setCursorPosition(const proto::CursorPosition& /* position */) final {}
    void setSystemInfo(const proto::system_info::SystemInfo& /* system_info */) final {}
    void setMetrics(const Metrics& /* metrics */) final {}
    // Hands out QImage-backed frames, so the pixels the test reads lie in the kind of buffer a
    // window paints from.
    std::unique_ptr<FrameFactory> frameFactory() final
    {
        return std::make_unique<FrameFactoryQImage>();
    }
    void setFrame(const base::Size& /* screen_size */, std::shared_ptr<base::Frame> new_frame) final
    {
        frame = std::move(new_frame);
    }
    void drawFrame() final { ++draws; }
    void setMouseCursor(std::shared_ptr<base::MouseCursor> /* mouse_cursor */) final {}
    void onRecordingError(const std::string& /* error_text */) final {}

    // 0x00RRGGBB of the decoded picture.
    uint32_t pixel(int x, int y) const
    {
        // Needs a frame, so setFrame() must have been called before. The mask drops the top byte,
        // which holds no colour: 0xFF20C040 becomes 0x20C040.
        return *reinterpret_cast<const uint32_t*>(frame->frameDataAtPos(x, y)) & 0xFFFFFF;
    }

    std::shared_ptr<DesktopControlProxy> control;
    std::shared_ptr<base::Frame> frame;
    int draws = 0;
    int config_requests = 0;
};

class ChatWindowDouble final : public TextChatWindow
{
public:
    void start(std::shared_ptr<TextChatControlProxy> proxy) final { control = std::move(proxy); }
    void onTextChatMessage(const proto::TextChat& text_chat) final
    {
        // A TextChat can come without a chat message; such a one adds no line, so the first entry
        // in lines is real text.
        if (text_chat.has_chat_message())
            lines.push_back(text_chat.chat_message().source() + ": " + text_chat.chat_message().text());
    }

    std::shared_ptr<TextChatControlProxy> control;
    std::vector<std::string> lines;
};

// Stores a copy of each reply, so the test can examine it after the call that brought it has
// returned.
class InfoWindowDouble final : public SystemInfoWindow
{
public:
    void start(std::shared_ptr<SystemInfoControlProxy> proxy) final { control = std::move(proxy); }
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final
    {
        replies.push_back(system_info);
    }

    std::shared_ptr<SystemInfoControlProxy> control;
    std::vector<proto::system_info::SystemInfo> replies;
};

// A window of a program on the host's desktop, with the keyboard focus: it writes down the clicks
// and the characters typed into it.
class HostWindow
{
public:
    // Opens the display named by the DISPLAY variable, so the X server must be running by then. On
    // failure no window is made and isValid() returns false; focus() and poll() must not be called
    // in that case, as they use the display unchecked.
    HostWindow()
        : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), kWindowRect.x(),
                                      kWindowRect.y(), static_cast<unsigned>(kWindowRect.width()),
                                      static_cast<unsigned>(kWindowRect.height()), 0, 0,
                                      0xFFFFFF);
        // The server sends presses only to clients that select them, and poll() depends on both
        // kinds. MappingNotify needs no selection.
        XSelectInput(display_, window_, ButtonPressMask | KeyPressMask | ExposureMask);
        XMapRaised(display_, window_);
        // Waits until the server has handled the requests, so the window exists on the screen when
        // the constructor returns.
        XSync(display_, False);
    }

    ~HostWindow()
    {
        // Closing the connection also destroys the window that was created over it.
        if (display_)
            XCloseDisplay(display_);
    }

    bool isValid() const { return display_ != nullptr; }
    void focus()
    {
        // The server delivers key events to the focused window, so typed text ends up here. The
        // XSync that follows makes the change take effect before the caller asks the host to type.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // Reads what has arrived.
    void poll()
    {
        // XPending() returns without waiting when nothing has come, whereas XNextEvent() would
        // block on an empty queue. This lets poll() be called again and again from a wait
        // condition.
        while (XPending(display_))
        {
            XEvent event;
            XNextEvent(display_, &event);
            // Xlib caches the keyboard table. A program that types may map characters to keys
            // first, and without the refresh the next KeyPress would be looked up in the old
            // table.
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            if (event.type == ButtonPress)
                clicks.push_back(base::Point(event.xbutton.x, event.xbutton.y));
            if (event.type == KeyPress)
            {
                char buffer[16];
                KeySym keysym = NoSymbol;
                // A key such as Shift produces no characters, so the length is 0 and nothing is
                // appended.
                const int length =
                    XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
                typed.append(buffer, static_cast<size_t>(std::max(length, 0)));
            }
        }
    }

    std::vector<base::Point> clicks; // Window coordinates.
    std::string typed;

private:
    Display* display_;
    Window window_ = 0;
};

// The four kinds of session log in to the same service at the same address and differ in
// session_type alone.
Config hostConfig(uint16_t port, proto::SessionType session_type)
{
    Config config;
    config.address_or_id = u"127.0.0.1";
    config.port = port;
    config.username = kUser;
    config.password = kPassword;
    config.session_type = session_type;
    config.computer_name = u"desk";
    return config;
}

} // namespace

// Runs four sessions against one service: desktop, file transfer, system information and text
// chat. None is closed when its part is done, so the service is stopped with four clients
// connected. Most steps trigger something and then run the message loop until the effect can be
// seen, as results arrive asynchronously.
TEST(HostServiceEndToEndTest, DesktopFilesSystemInfoAndChatWithTheRealService)
{
    const std::string reason = host::test::ServiceProcess::unsupportedReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;

    // The session's sound goes nowhere: never to a sound server of this machine.
    base::ScopedTempDir sound_dir;
    const char* previous_sound = getenv("PULSE_SERVER");
    // A later setenv() may invalidate the string getenv() returned, so the value is copied now.
    // After that the pointer merely tells whether the variable was set.
    const std::string saved_sound = previous_sound ? previous_sound : "";
    setenv("PULSE_SERVER", ("unix:" + (sound_dir.path() / "none").string()).c_str(), 1);
    // A shared_ptr with its own deleter calls it even for a null pointer, which a unique_ptr would
    // not do. The variable is thus put back on each way out, including a failed ASSERT. It is
    // declared after saved_sound, so that string is still alive when the deleter runs.
    std::shared_ptr<void> restore_sound(nullptr, [&](void*)
    {
        if (previous_sound)
            setenv("PULSE_SERVER", saved_sound.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    });

    // The screen size is checked again below as the size of the decoded frame.
    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(800, 600));
    ASSERT_TRUE(xvfb);
    base::test::Painter painter;
    HostWindow host_window;
    ASSERT_TRUE(host_window.isValid());

    host::test::ServiceProcess::Options options;
    // A test program plays the host's user interface. It notes what it receives in ui_double.txt
    // and answers the chat message later on.
    options.ui_program =
        host::test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
    options.user_name = kUser;
    options.password = kPassword;
    host::test::ServiceProcess service(options);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    // Clients are served once the session's user interface is there.
    const std::filesystem::path ui_report = service.folder() / "ui_double.txt";
    ASSERT_TRUE(service.waitForSessionInterface()) << readFile(ui_report);

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    std::shared_ptr<base::TaskRunner> runner = loop.taskRunner();
    // Each step below starts something and then waits here for its visible effect. Conditions are
    // checked repeatedly, so they have to stand being called more than once.
    auto runUntil = [&](const std::function<bool()>& done) { return test::runUntil(&loop, done); };

    // Desktop manage session: the picture of the host's screen.
    test::RecordingStatusWindow status;
    // The four sessions share this proxy, so status.events collects the events of all of them. The
    // count of disconnections at the end relies on that.
    auto status_proxy = std::make_shared<StatusWindowProxy>(runner, &status);
    DesktopWindowDouble desktop_window;
    auto desktop_window_proxy = std::make_shared<DesktopWindowProxy>(runner, &desktop_window);
    auto desktop = std::make_unique<ClientDesktop>(runner);
    desktop->setStatusWindow(status_proxy);
    desktop->setDesktopWindow(desktop_window_proxy);
    proto::DesktopConfig desktop_config;
    desktop_config.set_video_encoding(proto::VIDEO_ENCODING_VP8);
    desktop->setDesktopConfig(desktop_config);
    desktop->start(hostConfig(service.port(), proto::SESSION_TYPE_DESKTOP_MANAGE));

    // The steps that follow need both: the control proxy to send input, and a picture to read
    // pixels from.
    ASSERT_TRUE(runUntil([&]() { return desktop_window.control && desktop_window.draws > 0; }))
        << testing::PrintToString(status.events);
    EXPECT_EQ(desktop_window.config_requests, 0);
    ASSERT_EQ(desktop_window.frame->size(), base::Size(800, 600));

    painter.fill(kGreenRect, kGreen);
    ASSERT_TRUE(runUntil([&]()
    {
        // Samples the middle of the rectangle, 40 + 120 = 160 and 300 + 80 = 380, away from its
        // blurred edges. The new colour comes with some later frame, so the pixel is read again
        // until it matches.
        return closeTo(desktop_window.pixel(kGreenRect.x() + 120, kGreenRect.y() + 80), kGreen);
    })) << std::hex << desktop_window.pixel(kGreenRect.x() + 120, kGreenRect.y() + 80);

    // A click into the host's window and text typed there.
    host_window.focus();
    const base::Point target(kWindowRect.x() + 50, kWindowRect.y() + 60);
    // Move, press, release: the mask tells which buttons are down, so the click is the change from
    // 0 to 1, and the last event keeps the button from staying pressed.
    for (uint32_t mask : { 0u, 1u, 0u })
    {
        proto::MouseEvent mouse;
        mouse.set_x(target.x());
        mouse.set_y(target.y());
        mouse.set_mask(mask);
        desktop_window.control->onMouseEvent(mouse);
    }
    ASSERT_TRUE(runUntil([&]() { host_window.poll(); return !host_window.clicks.empty(); }));
    // The click was sent to (470, 140) on the screen. Less the window's corner at (420, 80) that
    // is (50, 60), with no border to shift it.
    EXPECT_EQ(host_window.clicks.front(), base::Point(50, 60));

    // Taken again right before typing, so it does not matter whether the click moved the focus.
    host_window.focus();
    proto::TextEvent text;
    text.set_text("Hello, host");
    desktop_window.control->onTextEvent(text);
    // The text has 11 characters. Waiting for at least that many, and not exactly that many, lets
    // a surplus character end the wait and show up in the comparison below.
    ASSERT_TRUE(runUntil([&]() { host_window.poll(); return host_window.typed.size() >= 11; }))
        << host_window.typed;
    EXPECT_EQ(host_window.typed, "Hello, host");

    // File transfer session: one file each way between folders of the two sides.
    test::TempTree client_side;
    test::TempTree host_side;
    // The two files differ in length, 300000 and 200000 bytes, so one cannot be taken for the
    // other.
    const std::string upload_data = test::testData(300000, 3);
    const std::string download_data = test::testData(200000, 4);
    client_side.write("to-host.bin", upload_data);
    host_side.write("from-host.bin", download_data);
    // The host's side is the session user's, an ordinary account (the service serves no display
    // as root).
    std::filesystem::permissions(host_side.path(), std::filesystem::perms::all |
                                                   std::filesystem::perms::sticky_bit);

    test::RecordingFileManagerWindow files_window;
    auto files_window_proxy = std::make_shared<FileManagerWindowProxy>(runner, &files_window);
    auto files = std::make_unique<ClientFileTransfer>(runner);
    files->setStatusWindow(status_proxy);
    files->setFileManagerWindow(files_window_proxy);
    files->start(hostConfig(service.port(), proto::SESSION_TYPE_FILE_TRANSFER));
    ASSERT_TRUE(runUntil([&]() { return files_window.control != nullptr; }));

    // Each folder is the source of one copy and the target of the other. The trees are held by
    // reference and must outlive this table.
    struct Copy
    {
        FileTransfer::Type type;
        const test::TempTree& from;
        const test::TempTree& to;
        const char* name;
        size_t size;
    } copies[] = {
        { FileTransfer::UPLOAD, client_side, host_side, "to-host.bin", upload_data.size() },
        { FileTransfer::DOWNLOAD, host_side, client_side, "from-host.bin", download_data.size() },
    };
    for (const Copy& copy : copies)
    {
        SCOPED_TRACE(copy.name);
        test::RecordingTransferWindow transfer_window(runner);
        auto proxy = std::make_shared<FileTransferWindowProxy>(runner, &transfer_window);
        files_window.control->transfer(proxy, copy.type, copy.from.str(), copy.to.str(),
                                       { FileTransfer::Item(copy.name, false, copy.size) });
        ASSERT_TRUE(runUntil([&]() { return transfer_window.stops > 0; }));
        // The window dies at the end of this pass, while others may still hold the proxy.
        // Detaching first keeps a late notification from reaching a destroyed window.
        proxy->dettach();
        EXPECT_TRUE(transfer_window.errors.empty());
    }
    EXPECT_EQ(host_side.read("to-host.bin"), upload_data);
    EXPECT_EQ(client_side.read("from-host.bin"), download_data);

    // System information: the environment of the service itself.
    InfoWindowDouble info_window;
    auto info_window_proxy = std::make_shared<SystemInfoWindowProxy>(runner, &info_window);
    auto info = std::make_unique<ClientSystemInfo>(runner);
    info->setStatusWindow(status_proxy);
    info->setSystemInfoWindow(info_window_proxy);
    info->start(hostConfig(service.port(), proto::SESSION_TYPE_SYSTEM_INFO));
    ASSERT_TRUE(runUntil([&]() { return info_window.control != nullptr; }));
    proto::system_info::SystemInfoRequest request;
    request.set_category(proto::system_info::kEnvironmentVariables);
    info_window.control->onSystemInfoRequest(request);
    ASSERT_TRUE(runUntil([&]() { return !info_window.replies.empty(); }));
    const proto::system_info::SystemInfo& report = info_window.replies.front();
    EXPECT_EQ(report.footer().category(), proto::system_info::kEnvironmentVariables);
    bool service_variable = false;
    // NOTIFY_SOCKET is the variable by which systemd's readiness protocol tells a service where to
    // report. Finding it marks the list as the service's own environment and not that of an
    // ordinary desktop program.
    for (const auto& variable : report.environment_variables().variable())
        service_variable |= variable.name() == "NOTIFY_SOCKET";
    EXPECT_TRUE(service_variable);

    // Text chat: the person at the host answers.
    ChatWindowDouble chat_window;
    auto chat_window_proxy = std::make_shared<TextChatWindowProxy>(runner, &chat_window);
    auto chat = std::make_unique<ClientTextChat>(runner);
    chat->setStatusWindow(status_proxy);
    chat->setTextChatWindow(chat_window_proxy);
    chat->start(hostConfig(service.port(), proto::SESSION_TYPE_TEXT_CHAT));
    ASSERT_TRUE(runUntil([&]() { return chat_window.control != nullptr; }));
    proto::TextChat line;
    line.mutable_chat_message()->set_timestamp(1700000000);
    line.mutable_chat_message()->set_source("desk");
    line.mutable_chat_message()->set_text("Is this a good time?");
    chat_window.control->onTextChatMessage(line);
    ASSERT_TRUE(runUntil([&]() { return !chat_window.lines.empty(); }));
    // The prefix "host: " is the source joined on by the window double, and "re: " comes with the
    // answer, so the line has travelled to the host's interface and back.
    EXPECT_EQ(chat_window.lines.front(), "host: re: Is this a good time?");
    // The host names the sender by the computer it logged in from.
    const std::string ui_lines = readFile(ui_report);
    // The sender's name depends on the machine, so just the text after it is matched.
    EXPECT_NE(ui_lines.find(": Is this a good time?\n"), std::string::npos) << ui_lines;
    // Requires "chat " somewhere before the message. If it is missing, find() gives npos, the
    // largest value, and the comparison fails.
    EXPECT_LT(ui_lines.find("chat "), ui_lines.find(": Is this a good time?\n")) << ui_lines;

    // A clean stop: every client is let go, and nothing of the host is left running.
    EXPECT_EQ(service.stop(), 0) << service.errorOutput();
    EXPECT_TRUE(service.waitNoProcessLeft(std::chrono::seconds(30)))
        << testing::PrintToString(service.processesLeft());
    EXPECT_TRUE(service.sanitizerReports().empty()) << service.errorOutput();
    // The clients learn of the stop through the loop, so it has to run once more. One event
    // beginning with "disconnected" is expected from each of the four sessions, whatever text
    // follows that word.
    EXPECT_TRUE(runUntil([&]()
    {
        return std::count_if(status.events.begin(), status.events.end(), [](const std::string& e)
        {
            return e.starts_with("disconnected");
        }) == 4;
    })) << testing::PrintToString(status.events);

    // The sessions go first, so none of them uses a proxy whose window is detached. The proxies
    // are detached next, while the window doubles on the stack are still alive.
    chat.reset();
    info.reset();
    files.reset();
    desktop.reset();
    chat_window_proxy->dettach();
    info_window_proxy->dettach();
    files_window_proxy->dettach();
    desktop_window_proxy->dettach();
    status_proxy->dettach();
}

// Gives the display's authority file to an unprivileged account and checks that the host's session
// side works as that account. This is seen in the owners of the processes, then in what a file
// transfer session may list and create.
TEST(HostServiceEndToEndTest, SessionProgramsAndFilesRunAsTheDisplaysUser)
{
    const std::string reason = host::test::ServiceProcess::unsupportedReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    // The usual uid of the account "nobody" on Linux. chown() takes the bare number, so no account
    // has to be looked up.
    constexpr uid_t kNobody = 65534;

    std::unique_ptr<base::test::XvfbServer> xvfb =
        base::test::XvfbServer::start(base::Size(640, 480));
    ASSERT_TRUE(xvfb);

    // The display's authority file is another account's: that account is the session's user.
    base::ScopedTempDir temp;
    const std::filesystem::path authority = temp.path() / "Xauthority";
    // The temporary stream writes one byte and closes the file at the end of the statement, before
    // its owner is changed.
    std::ofstream(authority).put('\0');
    ASSERT_EQ(chown(authority.c_str(), kNobody, kNobody), 0);
    const std::filesystem::path open = temp.path() / "open";
    const std::filesystem::path closed = temp.path() / "closed";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir(): with 022, 0777 becomes 0755 and other accounts
    // could not write here. chmod() is not subject to it.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // Stays with the account that runs the test and has no rights for others, so the session's
    // user can neither list it nor create anything in it.
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    // Other accounts must be able to pass through the parent folder. Without this, requests for
    // "open" would be refused too, and a refusal for "closed" would prove nothing.
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);

    host::test::ServiceProcess::Options options;
    options.ui_program =
        host::test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
    options.user_name = kUser;
    options.password = kPassword;
    options.environment = { "XAUTHORITY=" + authority.string() };
    options.prepare = [](const std::filesystem::path& folder)
    {
        // The session's programs must reach their files; the interface double reports beside
        // itself.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
        // The folder is writable by its owner alone, so the other account could not create the
        // report there. The file is made in advance and given to that account, which can then
        // write to it.
        const std::filesystem::path report = folder / "ui_double.txt";
        std::ofstream(report).flush();
        if (chown(report.c_str(), kNobody, kNobody) != 0)
            ADD_FAILURE() << "chown failed for " << report;
    };
    host::test::ServiceProcess service(options);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    ASSERT_TRUE(service.waitForSessionInterface()) << service.log("ravlin_host_service");
    // Confirms in the log that the user was found through the file's owner, and not in some other
    // way that happens to give the same account.
    EXPECT_NE(service.log("ravlin_host_service").find("named by the owner of XAUTHORITY"),
              std::string::npos);

    // Everything the service started in the session runs as that user.
    const std::vector<std::string> processes = service.processesLeft();
    const std::filesystem::path service_program =
        std::filesystem::read_symlink("/proc/" + std::to_string(service.pid()) + "/exe");
    for (const std::string& entry : processes)
    {
        // An entry begins with the process id, followed by a space: "1234 name" gives "1234".
        const std::string pid = entry.substr(0, entry.find(' '));
        if (pid == std::to_string(service.pid()))
            continue;
        // A child the service is starting is still the service until it has left root and
        // runs its own program: judge the program.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Set when the link cannot be read, which happens once the process has ended. The path is
        // then empty and differs from service_program, so the wait stops, and the entry is skipped
        // because no owner is left to check.
        std::error_code gone;
        while (std::filesystem::read_symlink("/proc/" + pid + "/exe", gone) == service_program &&
               !gone && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        if (gone)
            continue;
        // An entry in /proc normally belongs to the effective user of its process, so stat() on it
        // tells who the process runs as.
        struct stat st = {};
        ASSERT_EQ(stat(("/proc/" + pid).c_str(), &st), 0) << entry;
        EXPECT_EQ(st.st_uid, kNobody) << entry;
    }
    // The service itself was skipped above, so at least one more entry is needed for the loop to
    // have had anything to examine.
    EXPECT_GE(processes.size(), 2u) << testing::PrintToString(processes);

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    std::shared_ptr<base::TaskRunner> runner = loop.taskRunner();
    test::RecordingStatusWindow status;
    auto status_proxy = std::make_shared<StatusWindowProxy>(runner, &status);
    test::RecordingFileManagerWindow files_window;
    auto files_window_proxy = std::make_shared<FileManagerWindowProxy>(runner, &files_window);
    auto files = std::make_unique<ClientFileTransfer>(runner);
    files->setStatusWindow(status_proxy);
    files->setFileManagerWindow(files_window_proxy);
    files->start(hostConfig(service.port(), proto::SESSION_TYPE_FILE_TRANSFER));
    ASSERT_TRUE(test::runUntil(&loop, [&]() { return files_window.control != nullptr; }));

    const auto remote = common::FileTask::Target::REMOTE;
    // The kernel does not let an ordinary account list the open descriptors of a root process. A
    // successful listing would mean that the file session still had root's rights.
    const std::filesystem::path service_fds = "/proc/" + std::to_string(service.pid()) + "/fd";
    files_window.control->getFileList(remote, closed.string());
    files_window.control->getFileList(remote, service_fds.string());
    files_window.control->createDirectory(remote, (closed / "made").string());
    files_window.control->createDirectory(remote, (open / "made").string());
    // One "start" and four answers make five events.
    ASSERT_TRUE(test::runUntil(&loop, [&]() { return files_window.events.size() >= 5; }))
        << testing::PrintToString(files_window.events);
    const std::string denied = std::to_string(proto::FILE_ERROR_ACCESS_DENIED);
    const std::string success = std::to_string(proto::FILE_ERROR_SUCCESS);
    // The answers come in the order of the requests: two listings and one new folder refused, then
    // the folder in "open" created.
    EXPECT_EQ(files_window.events, (std::vector<std::string>{
        "start", "files 1 " + denied, "files 1 " + denied, "mkdir 1 " + denied,
        "mkdir 1 " + success }));
    struct stat st = {};
    ASSERT_EQ(stat((open / "made").c_str(), &st), 0);
    // The new folder belongs to whoever created it, so its owner shows which account the request
    // was carried out as.
    EXPECT_EQ(st.st_uid, kNobody);
    // This looks with the test's own rights, which reach into "closed", so the result does not
    // merely repeat the refusal.
    EXPECT_FALSE(std::filesystem::exists(closed / "made"));

    EXPECT_EQ(service.stop(), 0) << service.errorOutput();
    EXPECT_TRUE(service.waitNoProcessLeft(std::chrono::seconds(30)))
        << testing::PrintToString(service.processesLeft());
    EXPECT_TRUE(service.sanitizerReports().empty()) << service.errorOutput();

    // Same order as in the test above: the session, then the proxies, while the window doubles
    // still exist.
    files.reset();
    files_window_proxy->dettach();
    status_proxy->dettach();
}

} // namespace client
