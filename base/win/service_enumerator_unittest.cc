#include "base/win/service_enumerator.h"

#include "base/files/file_tree_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/system_bus.h"
#include "base/win/private_bus_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <systemd/sd-bus.h>

namespace base::win {

namespace {

std::map<std::string, ServiceEnumerator::Entry> byName(ServiceEnumerator& enumerator)
{
    std::map<std::string, ServiceEnumerator::Entry> entries;
    for (; !enumerator.isAtEnd(); enumerator.advance())
        entries.emplace(enumerator.entry().name, enumerator.entry());
    return entries;
}

// A private message bus with a stand-in for systemd's manager object that answers
// ListUnits as systemd does.
class ManagerDouble
{
public:
    ManagerDouble()
    {
        if (!bus_daemon_.isRunning())
            return;
        address_ = bus_daemon_.address();

        if (openSystemBus(address_, &bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", kVtable, nullptr) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.systemd1", 0) < 0)
        {
            address_.clear();
            return;
        }

        thread_ = std::thread([this]()
        {
            while (!stop_)
            {
                if (sd_bus_process(bus_, nullptr) > 0)
                    continue;
                sd_bus_wait(bus_, 50 * 1000);
            }
        });
    }

    ~ManagerDouble()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    const std::string& address() const { return address_; }

private:
    static int listUnits(sd_bus_message* call, void*, sd_bus_error*)
    {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(ssssssouso)");
        const char* units[][4] = {
            { "cron.service", "Regular background program processing daemon", "active", "running" },
            { "ssh.service", "OpenBSD Secure Shell server", "activating", "start" },
            { "boot.mount", "/boot", "active", "mounted" },
            { "getty@tty1.service", "Getty on tty1", "failed", "failed" },
        };
        for (const auto& unit : units)
        {
            sd_bus_message_append(reply, "(ssssssouso)", unit[0], unit[1], "loaded", unit[2], unit[3],
                                  "", "/org/freedesktop/systemd1/unit/x", 0u, "", "/");
        }
        sd_bus_message_close_container(reply);
        const int result = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return result;
    }

    static constexpr sd_bus_vtable kVtable[] =
    {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ListUnits", "", "a(ssssssouso)", listUnits, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END
    };

    PrivateMessageBus bus_daemon_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_ { false };
};

} // namespace

TEST(ServiceEnumeratorTest, StatesFromTheManagerOverTheBus)
{
    ManagerDouble manager;
    ASSERT_FALSE(manager.address().empty());

    const std::vector<ServiceEnumerator::UnitState> states =
        ServiceEnumerator::systemdUnitStates(manager.address());
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].name, "cron.service");
    EXPECT_EQ(states[0].description, "Regular background program processing daemon");
    EXPECT_EQ(states[1].active_state, "activating");
    EXPECT_EQ(states[2].name, "getty@tty1.service");
    EXPECT_EQ(states[2].sub_state, "failed");

    // A bus where nobody answers: nothing, after the call's time limit at most.
    EXPECT_TRUE(ServiceEnumerator::systemdUnitStates("unix:path=/nonexistent/bus").empty());
}

TEST(ServiceEnumeratorTest, UnitFiles)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    test::writeFile(root, "lib/systemd/system/cron.service",
                    "[Unit]\nDescription=Regular background program processing daemon\n"
                    "[Service]\nExecStart=/usr/sbin/cron -f $EXTRA_OPTS\nExecStart=/second\n"
                    "[Install]\nWantedBy=multi-user.target\n");
    test::writeFile(root, "lib/systemd/system/static.service",
                    "[Unit]\nDescription=Static helper\n[Service]\nExecStart=-/usr/bin/helper\nUser=nobody\n");
    test::writeFile(root, "lib/systemd/system/getty@.service", "[Unit]\nDescription=Template\n");
    test::writeFile(root, "lib/systemd/system/overridden.service", "[Unit]\nDescription=Vendor\n");
    test::writeFile(root, "etc/systemd/system/overridden.service", "[Unit]\nDescription=Local\n");
    test::writeFile(root, "lib/systemd/system/bad\xFF.service", "[Unit]\nDescription=Bad \xFE text\n");
    test::makeLink(root, "etc/systemd/system/masked.service", "/dev/null");
    test::makeLink(root, "lib/systemd/system/alias.service", "cron.service");
    test::makeLink(root, "etc/systemd/system/multi-user.target.wants/cron.service",
                   "/lib/systemd/system/cron.service");
    test::writeFile(root, "lib/systemd/system/timer.timer", "[Unit]\n");

    ServiceEnumerator enumerator(ServiceEnumerator::Type::SERVICES, root);
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    ASSERT_EQ(entries.size(), 5u);

    const ServiceEnumerator::Entry& cron = entries["cron"];
    EXPECT_EQ(cron.display_name, "Regular background program processing daemon");
    EXPECT_EQ(cron.binary_path, "/usr/sbin/cron -f $EXTRA_OPTS");
    EXPECT_EQ(cron.start_name, "root");
    EXPECT_EQ(cron.start_type, ServiceEnumerator::START_AUTO);
    EXPECT_EQ(cron.state, ServiceEnumerator::STATE_UNKNOWN);

    EXPECT_EQ(entries["static"].binary_path, "/usr/bin/helper");
    EXPECT_EQ(entries["static"].start_name, "nobody");
    EXPECT_EQ(entries["static"].start_type, ServiceEnumerator::START_DEMAND);
    EXPECT_EQ(entries["overridden"].display_name, "Local");
    EXPECT_EQ(entries["masked"].start_type, ServiceEnumerator::START_DISABLED);
    EXPECT_EQ(entries["bad\xEF\xBF\xBD"].display_name, "Bad \xEF\xBF\xBD text");
}

TEST(ServiceEnumeratorTest, RuntimeStates)
{
    ScopedTempDir dir;
    test::writeFile(dir.path(), "lib/systemd/system/a.service", "[Unit]\nDescription=A\n");
    test::writeFile(dir.path(), "lib/systemd/system/b.service", "[Unit]\nDescription=B\n");

    ServiceEnumerator enumerator(dir.path(), {
        { "a.service", "A", "active", "running" },
        { "getty@tty1.service", "Getty on tty1", "active", "running" },
    });
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["a"].state, ServiceEnumerator::STATE_RUNNING);
    // systemd lists every loaded unit: one it does not list is stopped.
    EXPECT_EQ(entries["b"].state, ServiceEnumerator::STATE_STOPPED);
    EXPECT_EQ(entries["getty@tty1"].display_name, "Getty on tty1");
    EXPECT_EQ(entries["getty@tty1"].state, ServiceEnumerator::STATE_RUNNING);

    struct { const char* active; const char* sub; ServiceEnumerator::State state; } const cases[] = {
        { "active", "running", ServiceEnumerator::STATE_RUNNING },
        { "active", "exited", ServiceEnumerator::STATE_STOPPED },
        { "reloading", "reload", ServiceEnumerator::STATE_RUNNING },
        { "activating", "start", ServiceEnumerator::STATE_START_PENDING },
        { "deactivating", "stop", ServiceEnumerator::STATE_STOP_PENDING },
        { "inactive", "dead", ServiceEnumerator::STATE_STOPPED },
        { "failed", "failed", ServiceEnumerator::STATE_STOPPED },
        { "maintenance", "", ServiceEnumerator::STATE_UNKNOWN },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ServiceEnumerator::stateFromUnit(test.active, test.sub), test.state) << test.active;
}

TEST(ServiceEnumeratorTest, KernelModules)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    test::writeFile(root, "proc/sys/kernel/osrelease", "6.1.0-test\n");
    test::writeFile(root, "proc/modules",
                    "snd_hda_intel 57344 3 - Live 0x0000000000000000\n"
                    "kvm_intel 380928 0 - Loading 0x0000000000000000\n"
                    "e1000e 327680 0 - Unloading 0x0000000000000000\n");
    test::writeFile(root, "lib/modules/6.1.0-test/modules.dep",
                    "kernel/sound/pci/hda/snd-hda-intel.ko.xz: kernel/sound/core/snd.ko.xz\n"
                    "kernel/arch/x86/kvm/kvm-intel.ko: kernel/arch/x86/kvm/kvm.ko\n");
    test::writeFile(root, "lib/modules/6.1.0-test/modules.builtin",
                    "kernel/drivers/block/loop.ko\nkernel/sound/pci/hda/snd-hda-intel.ko\n");
    test::writeFile(root, "etc/modules-load.d/kvm.conf", "# load at boot\nkvm-intel\n");

    ServiceEnumerator enumerator(ServiceEnumerator::Type::DRIVERS, root);
    std::vector<ServiceEnumerator::Entry> entries;
    for (; !enumerator.isAtEnd(); enumerator.advance())
        entries.push_back(enumerator.entry());
    ASSERT_EQ(entries.size(), 4u);

    EXPECT_EQ(entries[0].name, "snd_hda_intel");
    EXPECT_EQ(entries[0].state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(entries[0].start_type, ServiceEnumerator::START_DEMAND);
    EXPECT_EQ(entries[0].binary_path,
              (root / "lib/modules/6.1.0-test/kernel/sound/pci/hda/snd-hda-intel.ko.xz").string());
    EXPECT_EQ(entries[1].state, ServiceEnumerator::STATE_START_PENDING);
    EXPECT_EQ(entries[1].start_type, ServiceEnumerator::START_SYSTEM);
    EXPECT_EQ(entries[2].state, ServiceEnumerator::STATE_STOP_PENDING);
    EXPECT_EQ(entries[2].binary_path, "");
    EXPECT_EQ(entries[3].name, "loop");
    EXPECT_EQ(entries[3].state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(entries[3].start_type, ServiceEnumerator::START_BOOT);
}

} // namespace base::win
