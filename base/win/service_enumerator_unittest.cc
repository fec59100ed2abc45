#include "base/win/service_enumerator.h"

#include "base/files/scoped_temp_dir.h"
#include "base/win/readers_test_util.h"

#include <gtest/gtest.h>

#include <map>

namespace base::win {

namespace {

std::map<std::string, ServiceEnumerator::Entry> byName(ServiceEnumerator& enumerator)
{
    std::map<std::string, ServiceEnumerator::Entry> entries;
    for (; !enumerator.isAtEnd(); enumerator.advance())
        entries.emplace(enumerator.entry().name, enumerator.entry());
    return entries;
}

} // namespace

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
