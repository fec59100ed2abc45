#include "client/client_system_info.h"

#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"
#include "client/status_window_proxy.h"
#include "client/system_info_control_proxy.h"
#include "client/system_info_window.h"
#include "client/system_info_window_proxy.h"
#include "host/system_info/system_info.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <stdlib.h>

namespace client {

namespace {

namespace si = proto::system_info;
using test::HostDouble;

// The window's side: keeps the control proxy and sorts every reply to the page its footer names.
class RoutingWindow final : public SystemInfoWindow
{
public:
    explicit RoutingWindow(std::shared_ptr<base::TaskRunner> ui_runner)
        : ui_runner_(std::move(ui_runner))
    {
    }

    void start(std::shared_ptr<SystemInfoControlProxy> control_proxy) final
    {
        EXPECT_TRUE(ui_runner_->belongsToCurrentThread());
        control = std::move(control_proxy);
        ++starts;
    }

    void setSystemInfo(const si::SystemInfo& system_info) final
    {
        EXPECT_TRUE(ui_runner_->belongsToCurrentThread());
        ++replies;
        pages[system_info.footer().category()].push_back(system_info);
    }

    std::shared_ptr<SystemInfoControlProxy> control;
    int starts = 0;
    int replies = 0;
    std::map<std::string, std::vector<si::SystemInfo>> pages;

private:
    std::shared_ptr<base::TaskRunner> ui_runner_;
};

si::SystemInfoRequest requestFor(const char* category)
{
    si::SystemInfoRequest request;
    request.set_category(category);
    return request;
}

// The user-interface thread is the test's loop; the session and the host live on a real IO
// thread. The host answers with reports that the host side builds from a fixture computer.
class ClientSystemInfoTest : public testing::Test
{
protected:
    ClientSystemInfoTest()
    {
        io_thread_.start(base::MessageLoop::TYPE_ASIO);
        io_runner_ = io_thread_.messageLoop()->taskRunner();

        std::filesystem::create_directories(root_.path() / "proc/net");
        std::ofstream(root_.path() / "proc/net/route")
            << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
               "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
        setenv("ORVEL_SYSINFO_SESSION_TEST", "value with spaces", 1);
    }

    ~ClientSystemInfoTest() override
    {
        onIoThread([this]()
        {
            client_.reset();
            host_.reset();
        });
        window_proxy_->dettach();
        status_proxy_->dettach();
        io_thread_.stop();
    }

    void onIoThread(const std::function<void()>& task)
    {
        std::promise<void> done;
        io_runner_->postTask([&]()
        {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Starts the session; true once the window holds the control proxy.
    bool startSession()
    {
        onIoThread([this]()
        {
            host_ = std::make_unique<HostDouble>(io_runner_);
            client_ = std::make_unique<ClientSystemInfo>(io_runner_);
            client_->setStatusWindow(status_proxy_);
            client_->setSystemInfoWindow(window_proxy_);

            Config config;
            config.address_or_id = u"127.0.0.1";
            config.port = host_->port();
            config.username = HostDouble::kUser;
            config.password = HostDouble::kPassword;
            config.session_type = proto::SESSION_TYPE_SYSTEM_INFO;
            client_->start(config);
        });
        return test::runUntil(&ui_loop_, [this]() { return window_.control != nullptr; });
    }

    // On the IO thread: once |count| requests arrived, answers them newest first.
    void answerInReverse(size_t count)
    {
        io_runner_->postTask([this, count]()
        {
            if (host_->messages.size() < count)
            {
                io_runner_->postDelayedTask([this, count]() { answerInReverse(count); },
                                            std::chrono::milliseconds(2));
                return;
            }
            for (size_t i = host_->messages.size(); i > 0; --i)
                host_->session->send(host::createSystemInfo(host_->messages[i - 1], root_.path()));
        });
    }

    size_t hostMessages()
    {
        size_t count = 0;
        onIoThread([&]() { count = host_->messages.size(); });
        return count;
    }

    base::MessageLoop ui_loop_;
    std::shared_ptr<base::TaskRunner> ui_runner_ = ui_loop_.taskRunner();
    base::Thread io_thread_;
    std::shared_ptr<base::TaskRunner> io_runner_;
    base::ScopedTempDir root_;

    RoutingWindow window_{ ui_runner_ };
    std::shared_ptr<SystemInfoWindowProxy> window_proxy_ =
        std::make_shared<SystemInfoWindowProxy>(ui_runner_, &window_);
    test::RecordingStatusWindow status_;
    std::shared_ptr<StatusWindowProxy> status_proxy_ =
        std::make_shared<StatusWindowProxy>(ui_runner_, &status_);

    std::unique_ptr<HostDouble> host_;
    std::unique_ptr<ClientSystemInfo> client_;
};

} // namespace

TEST_F(ClientSystemInfoTest, RequestsGoOutAndRepliesReachTheirPagesWhateverTheirOrder)
{
    ASSERT_TRUE(startSession());
    EXPECT_EQ(window_.starts, 1);

    // Two requests back to back from the window's thread; the host answers the second first.
    window_.control->onSystemInfoRequest(requestFor(si::kEnvironmentVariables));
    window_.control->onSystemInfoRequest(requestFor(si::kRoutes));
    answerInReverse(2);

    ASSERT_TRUE(test::runUntil(&ui_loop_, [this]() { return window_.replies == 2; }));

    // The host's greeting is no report: it never reached the window.
    EXPECT_EQ(window_.pages.size(), 2u);

    ASSERT_EQ(window_.pages[si::kRoutes].size(), 1u);
    const si::SystemInfo& routes = window_.pages[si::kRoutes][0];
    ASSERT_TRUE(routes.has_routes());
    EXPECT_FALSE(routes.has_environment_variables());
    ASSERT_EQ(routes.routes().route_size(), 1);
    EXPECT_EQ(routes.routes().route(0).destonation(), "0.0.0.0");
    EXPECT_EQ(routes.routes().route(0).gateway(), "192.0.2.1");
    EXPECT_EQ(routes.routes().route(0).metric(), 100u);

    ASSERT_EQ(window_.pages[si::kEnvironmentVariables].size(), 1u);
    const si::SystemInfo& environment = window_.pages[si::kEnvironmentVariables][0];
    EXPECT_FALSE(environment.has_routes());
    bool found = false;
    for (const auto& variable : environment.environment_variables().variable())
    {
        if (variable.name() == "ORVEL_SYSINFO_SESSION_TEST")
            found = variable.value() == "value with spaces";
    }
    EXPECT_TRUE(found);

    // The requests went out unchanged, in the order they were made.
    si::SystemInfoRequest first;
    onIoThread([&]() { ASSERT_TRUE(first.ParseFromArray(host_->messages[0].data(),
                                                        static_cast<int>(host_->messages[0].size()))); });
    EXPECT_EQ(first.category(), si::kEnvironmentVariables);
}

TEST_F(ClientSystemInfoTest, UndecodableRepliesAndCallsAfterDetachAreDropped)
{
    ASSERT_TRUE(startSession());

    // Garbage from the host is logged and dropped; the report after it still arrives.
    si::SystemInfo report;
    report.mutable_footer()->set_category(si::kLicenses);
    report.mutable_licenses();
    onIoThread([&]()
    {
        host_->session->send(base::ByteArray{ 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF });
        const std::string bytes = report.SerializeAsString();
        host_->session->send(base::ByteArray(bytes.begin(), bytes.end()));
    });
    ASSERT_TRUE(test::runUntil(&ui_loop_, [this]() { return window_.replies == 1; }));
    EXPECT_EQ(window_.pages[si::kLicenses].size(), 1u);

    // The window goes away: a reply that the core hands on later is dropped by its proxy.
    window_proxy_->dettach();
    onIoThread([&]() { window_proxy_->setSystemInfo(report); });
    const size_t before = hostMessages();

    // The core goes away: the window's next request is dropped by the detached control proxy.
    onIoThread([this]() { client_.reset(); });
    window_.control->onSystemInfoRequest(requestFor(si::kRoutes));
    onIoThread([]() {});
    EXPECT_EQ(hostMessages(), before);

    // Let anything still under way run out; the detached window heard nothing more.
    ui_loop_.taskRunner()->postQuit();
    ui_loop_.run();
    EXPECT_EQ(window_.replies, 1);
}

} // namespace client
