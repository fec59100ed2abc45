/*
 * Checks ServiceEnumerator and KernelModuleInfo against small file trees built in a temporary
 * folder, so the results do not depend on the machine the tests run on. Each tree test writes unit
 * files, links or kernel files under a root, builds an enumerator on that root and compares its
 * entries; the enumerator walks forward only, so the entries are copied out before they are
 * compared. The bus query is tested apart from the trees: ManagerDouble answers ListUnits on a
 * private bus from its own thread while the test thread makes the call. moduleObject builds the
 * ELF bytes from which module descriptions are read.
 */
#include "base/win/service_enumerator.h"

#include "base/files/file_tree_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/system_bus.h"
#include "base/win/kernel_module_info.h"
#include "base/win/private_bus_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include <elf.h>
#include <systemd/sd-bus.h>

namespace base::win {

namespace {

// Walks the enumerator to its end, so it gives a full map just once for each enumerator.
std::map<std::string, ServiceEnumerator::Entry> byName(ServiceEnumerator& enumerator)
{
    // Of two entries with one name emplace keeps the first, so the size of the map counts distinct
    // names and would not show a duplicate.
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
    // Sets up in a fixed order: daemon, connection, object, name, thread. When a step before the
    // thread fails, the address is left empty and no thread starts, which is how a test learns
    // that the double cannot answer.
    ManagerDouble()
    {
        if (!bus_daemon_.isRunning())
            return;
        address_ = bus_daemon_.address();

        // The well-known name is requested last, when the object can already answer. Once the
        // constructor returns the name is owned, and a call that arrives before the thread first
        // runs waits in the connection's queue.
        if (openSystemBus(address_, &bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", kVtable, nullptr) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.systemd1", 0) < 0)
        {
            address_.clear();
            return;
        }

        // An sd-bus connection must not be used by two threads at once. From here the thread alone
        // uses bus_, until the destructor has joined it.
        thread_ = std::thread([this]()
        {
            while (!stop_)
            {
                // A positive result means that something was processed and more may be queued, so
                // the loop waits only when there was nothing to do.
                if (sd_bus_process(bus_, nullptr) > 0)
                    continue;
                // The wait is given in microseconds: 50 * 1000 is 50 ms. It bounds how long the
                // loop takes to notice stop_ on an idle bus.
                sd_bus_wait(bus_, 50 * 1000);
            }
        });
    }

    ~ManagerDouble()
    {
        // The flag must be set before the join, or the loop would not end, and the join must come
        // before the connection is closed, as the thread still uses it until then.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        // Accepts null, which bus_ still is when the daemon did not run. The daemon is a member,
        // so it is still there while the connection is flushed.
        sd_bus_flush_close_unref(bus_);
    }

    // Empty when the setup failed.
    const std::string& address() const { return address_; }

private:
    // Runs on the double's thread, from within sd_bus_process. It is static because sd-bus takes a
    // plain C function.
    static int listUnits(sd_bus_message* call, void*, sd_bus_error*)
    {
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        // One structure for each unit, in the order of systemd's ListUnits: name, description,
        // load state, active state, sub state, followed unit, object path, then job id, job type
        // and job path.
        sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(ssssssouso)");
        // The mount unit is there to be filtered out, since only service units may reach the
        // caller. The others cover a running, a starting and a failed service.
        const char* units[][4] = {
            { "cron.service", "Regular background program processing daemon", "active", "running" },
            { "ssh.service", "OpenBSD Secure Shell server", "activating", "start" },
            { "boot.mount", "/boot", "active", "mounted" },
            { "getty@tty1.service", "Getty on tty1", "failed", "failed" },
        };
        for (const auto& unit : units)
        {
            // The arguments are variadic and must match the signature in type and number, hence 0u
            // for the unsigned job id. An object path may not be empty, so "/" stands for no job.
            sd_bus_message_append(reply, "(ssssssouso)", unit[0], unit[1], "loaded", unit[2], unit[3],
                                  "", "/org/freedesktop/systemd1/unit/x", 0u, "", "/");
        }
        sd_bus_message_close_container(reply);
        // With a null bus the reply goes out on the connection its message belongs to. Sending
        // does not take over the caller's reference, so it is released afterwards.
        const int result = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return result;
    }

    // sd-bus keeps a pointer to this table instead of a copy, so it needs static storage. The
    // unprivileged flag lets ordinary users call the method without a privilege check.
    static constexpr sd_bus_vtable kVtable[] =
    {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ListUnits", "", "a(ssssssouso)", listUnits, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END
    };

    // Declared first and so destroyed last: the daemon outlives the other members.
    PrivateMessageBus bus_daemon_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    // Written by the destroying thread and read by the loop, hence atomic. The thread starts in
    // the constructor's body, when this member is already initialized although it is declared
    // after thread_.
    std::atomic<bool> stop_ { false };
};

// A relocatable ELF64 object with one .modinfo section holding |texts|, as the kernel's build
// makes of a module.
std::string moduleObject(const std::vector<std::string>& texts)
{
    // The object is laid out as file header, .modinfo, section names and section headers, with no
    // padding between them. For the single text "description=Cut" that is 64 + 16 + 20 + 3 * 64 =
    // 292 bytes.
    std::string modinfo;
    for (const std::string& text : texts)
        modinfo += text + '\0';
    // The explicit length keeps the embedded NULs, at the first of which a plain C string would
    // end. In these 20 bytes ".modinfo" starts at 1 and ".shstrtab" at 10, the offsets that
    // sh_name uses below.
    const std::string names = std::string("\0.modinfo\0.shstrtab\0", 20);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_REL;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    // The null section, .modinfo and .shstrtab; index 2 tells a reader where the section names
    // are.
    header.e_shnum = 3;
    header.e_shstrndx = 2;
    // Follows the texts and names directly, so the table can start unaligned: at 64 + 16 + 20 =
    // 100 for "description=Cut".
    header.e_shoff = sizeof(Elf64_Ehdr) + modinfo.size() + names.size();

    // Section 0 stays zeroed, as ELF reserves that index for the null section.
    Elf64_Shdr sections[3]{};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_offset = sizeof(Elf64_Ehdr);
    sections[1].sh_size = modinfo.size();
    sections[2].sh_name = 10;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = sizeof(Elf64_Ehdr) + modinfo.size();
    sections[2].sh_size = names.size();

    std::string object(reinterpret_cast<const char*>(&header), sizeof(header));
    // The order must match the offsets computed above: texts, names, then the section headers.
    object += modinfo + names;
    object.append(reinterpret_cast<const char*>(sections), sizeof(sections));
    return object;
}

} // namespace

// Runs the real query over a real bus: the call blocks here while the double's thread builds the
// reply.
TEST(ServiceEnumeratorTest, StatesFromTheManagerOverTheBus)
{
    ManagerDouble manager;
    // Stops before the query when the private bus or the double could not be set up.
    ASSERT_FALSE(manager.address().empty());

    const std::vector<ServiceEnumerator::UnitState> states =
        ServiceEnumerator::systemdUnitStates(manager.address());
    // Four units are sent and boot.mount is dropped; the services keep the order of the reply. The
    // assertion guards the indexing below.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].name, "cron.service");
    EXPECT_EQ(states[0].description, "Regular background program processing daemon");
    EXPECT_EQ(states[1].active_state, "activating");
    EXPECT_EQ(states[2].name, "getty@tty1.service");
    EXPECT_EQ(states[2].sub_state, "failed");

    // A bus where nobody answers: nothing, after the call's time limit at most.
    EXPECT_TRUE(ServiceEnumerator::systemdUnitStates("unix:path=/nonexistent/bus").empty());
}

// Covers which files and links become an entry, and how the fields are read from a unit.
TEST(ServiceEnumeratorTest, UnitFiles)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    // Of two ExecStart lines the first is reported, and $EXTRA_OPTS stays unexpanded. There is no
    // User=, so the service is expected to run as root.
    test::writeFile(root, "lib/systemd/system/cron.service",
                    "[Unit]\nDescription=Regular background program processing daemon\n"
                    "[Service]\nExecStart=/usr/sbin/cron -f $EXTRA_OPTS\nExecStart=/second\n"
                    "[Install]\nWantedBy=multi-user.target\n");
    // The "-" before the program is systemd's mark to ignore a failure and is not part of the
    // path. With neither an [Install] section nor a link that wants it, the unit starts on demand.
    test::writeFile(root, "lib/systemd/system/static.service",
                    "[Unit]\nDescription=Static helper\n[Service]\nExecStart=-/usr/bin/helper\nUser=nobody\n");
    // A template without an instance is not a service that can run, so it gives no entry.
    test::writeFile(root, "lib/systemd/system/getty@.service", "[Unit]\nDescription=Template\n");
    // The same unit name in both folders gives one entry, and the one under etc wins over the one
    // under lib.
    test::writeFile(root, "lib/systemd/system/overridden.service", "[Unit]\nDescription=Vendor\n");
    test::writeFile(root, "etc/systemd/system/overridden.service", "[Unit]\nDescription=Local\n");
    // Bytes that are not valid UTF-8, in the file name and in the text. Each comes out as U+FFFD,
    // the bytes EF BF BD, so that the strings are valid UTF-8.
    test::writeFile(root, "lib/systemd/system/bad\xFF.service", "[Unit]\nDescription=Bad \xFE text\n");
    // A unit linked to /dev/null is masked: it is still listed, but as disabled.
    test::makeLink(root, "etc/systemd/system/masked.service", "/dev/null");
    // A link to another unit of the folder is a second name for cron and must not appear as a
    // service of its own.
    test::makeLink(root, "lib/systemd/system/alias.service", "cron.service");
    // This link, not the WantedBy= line alone, is what enables cron and makes it START_AUTO.
    test::makeLink(root, "etc/systemd/system/multi-user.target.wants/cron.service",
                   "/lib/systemd/system/cron.service");
    test::writeFile(root, "lib/systemd/system/timer.timer", "[Unit]\n");

    ServiceEnumerator enumerator(ServiceEnumerator::Type::SERVICES, root);
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    // cron, static, overridden, masked and the one with the replaced byte. The template, the alias
    // and the timer add nothing.
    ASSERT_EQ(entries.size(), 5u);

    // Names lack the ".service" suffix, which display_name keeps. A missing name would make
    // operator[] insert an empty entry, which then fails the comparisons.
    const ServiceEnumerator::Entry& cron = entries["cron"];
    EXPECT_EQ(cron.display_name, "cron.service");
    EXPECT_EQ(cron.description, "Regular background program processing daemon");
    EXPECT_EQ(cron.binary_path, "/usr/sbin/cron -f $EXTRA_OPTS");
    EXPECT_EQ(cron.start_name, "root");
    EXPECT_EQ(cron.start_type, ServiceEnumerator::START_AUTO);
    // No systemd runs on the fixture: nothing has been started.
    EXPECT_EQ(cron.state, ServiceEnumerator::STATE_STOPPED);

    EXPECT_EQ(entries["static"].binary_path, "/usr/bin/helper");
    EXPECT_EQ(entries["static"].start_name, "nobody");
    EXPECT_EQ(entries["static"].start_type, ServiceEnumerator::START_DEMAND);
    EXPECT_EQ(entries["overridden"].description, "Local");
    EXPECT_EQ(entries["masked"].start_type, ServiceEnumerator::START_DISABLED);
    EXPECT_EQ(entries["bad\xEF\xBF\xBD"].description, "Bad \xEF\xBF\xBD text");
}

// Units and links as Debian 12 ships and enables them; the start types are those
// "systemctl is-enabled" gives on that machine.
TEST(ServiceEnumeratorTest, StartTypesAsSystemctlDecides)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    const std::string lib = "lib/systemd/system/";
    // Has no [Install] section; its automatic start comes only from the link in the vendor's
    // multi-user.target.wants below.
    test::writeFile(root, lib + "dbus.service",
                    "[Unit]\nDescription=D-Bus System Message Bus\nRequires=dbus.socket\n"
                    "[Service]\nExecStart=/usr/bin/dbus-daemon --system --address=systemd: --nofork "
                    "--nopidfile --systemd-activation --syslog-only\n");
    test::writeFile(root, lib + "systemd-journald.service",
                    "[Unit]\nDescription=Journal Service\n[Service]\nExecStart=/lib/systemd/systemd-journald\n");
    test::writeFile(root, lib + "systemd-logind.service",
                    "[Unit]\nDescription=User Login Management\n[Service]\nExecStart=/lib/systemd/systemd-logind\n");
    // Only an alias points to this one, and an alias does not start a unit at boot, so it stays on
    // demand.
    test::writeFile(root, lib + "systemd-hostnamed.service",
                    "[Unit]\nDescription=Hostname Service\n[Service]\nExecStart=/lib/systemd/systemd-hostnamed\n");
    test::writeFile(root, lib + "e2scrub_reap.service",
                    "[Unit]\nDescription=Remove Stale Online ext4 Metadata Check Snapshots\n"
                    "[Service]\nUser=root\nExecStart=/sbin/e2scrub_all -A -r\n"
                    "[Install]\nWantedBy=multi-user.target\n");
    // Can be enabled, but no link does so: WantedBy= alone leaves it on demand.
    test::writeFile(root, lib + "console-getty.service",
                    "[Unit]\nDescription=Console Getty\n[Service]\nExecStart=-/sbin/agetty -o '-p -- \\\\u' "
                    "--noclear --keep-baud - 115200,38400,9600 $TERM\n[Install]\nWantedBy=getty.target\n");
    // Also= names another unit to enable with this one and gives no target that wants the service
    // itself.
    test::writeFile(root, lib + "systemd-journal-gatewayd.service",
                    "[Unit]\nDescription=Journal Gateway Service\n[Service]\nDynamicUser=yes\n"
                    "ExecStart=/lib/systemd/systemd-journal-gatewayd\nUser=systemd-journal-gateway\n"
                    "[Install]\nAlso=systemd-journal-gatewayd.socket\n");
    test::writeFile(root, lib + "systemd-timesyncd.service",
                    "[Unit]\nDescription=Network Time Synchronization\n[Service]\n"
                    "ExecStart=!!/lib/systemd/systemd-timesyncd\nUser=systemd-timesync\n"
                    "[Install]\nWantedBy=sysinit.target\nAlias=dbus-org.freedesktop.timesync1.service\n");
    // The template gives no entry by itself, but supplies the text and program of getty@tty1,
    // whose link is made below.
    test::writeFile(root, lib + "getty@.service",
                    "[Unit]\nDescription=Getty on %I\n[Service]\n"
                    "ExecStart=-/sbin/agetty -o '-p -- \\\\u' --noclear - $TERM\n"
                    "[Install]\nWantedBy=getty.target\nDefaultInstance=tty1\n");
    test::makeLink(root, lib + "cryptdisks.service", "/dev/null");
    test::makeLink(root, lib + "dbus-org.freedesktop.hostname1.service", "systemd-hostnamed.service");
    test::makeLink(root, lib + "multi-user.target.wants/dbus.service", "../dbus.service");
    test::makeLink(root, lib + "multi-user.target.wants/systemd-logind.service", "../systemd-logind.service");
    test::makeLink(root, lib + "sysinit.target.wants/systemd-journald.service", "../systemd-journald.service");
    // Shares the stem "dbus" with the service but is a socket, so it must not add an entry.
    test::makeLink(root, lib + "sockets.target.wants/dbus.socket", "../dbus.socket");
    const std::string etc = "etc/systemd/system/";
    test::makeLink(root, etc + "multi-user.target.wants/e2scrub_reap.service",
                   "/lib/systemd/system/e2scrub_reap.service");
    test::makeLink(root, etc + "sysinit.target.wants/systemd-timesyncd.service",
                   "/lib/systemd/system/systemd-timesyncd.service");
    test::makeLink(root, etc + "dbus-org.freedesktop.timesync1.service",
                   "/lib/systemd/system/systemd-timesyncd.service");
    // The instance is in the name of the link, while the target is the template. The entry is
    // therefore named after the link.
    test::makeLink(root, etc + "getty.target.wants/getty@tty1.service", "/lib/systemd/system/getty@.service");

    ServiceEnumerator enumerator(ServiceEnumerator::Type::SERVICES, root);
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    // Nine unit files less the template make eight; the masked cryptdisks and the instance
    // getty@tty1 make ten.
    ASSERT_EQ(entries.size(), 10u);

    struct { const char* name; ServiceEnumerator::StartType start_type; } const cases[] = {
        { "dbus", ServiceEnumerator::START_AUTO },                     // static, wanted by a target
        { "systemd-journald", ServiceEnumerator::START_AUTO },         // static, wanted by a target
        { "systemd-logind", ServiceEnumerator::START_AUTO },           // static, wanted by a target
        { "systemd-hostnamed", ServiceEnumerator::START_DEMAND },      // static, started by the bus
        { "e2scrub_reap", ServiceEnumerator::START_AUTO },             // enabled
        { "systemd-timesyncd", ServiceEnumerator::START_AUTO },        // enabled
        { "getty@tty1", ServiceEnumerator::START_AUTO },               // enabled
        { "console-getty", ServiceEnumerator::START_DEMAND },          // disabled
        { "systemd-journal-gatewayd", ServiceEnumerator::START_DEMAND }, // indirect
        { "cryptdisks", ServiceEnumerator::START_DISABLED },           // masked
    };
    for (const auto& test : cases)
    {
        // Checked before the lookups below, since operator[] would insert a default entry for a
        // missing name and hide the real cause of a failure.
        ASSERT_TRUE(entries.count(test.name)) << test.name;
        EXPECT_EQ(entries[test.name].start_type, test.start_type) << test.name;
        EXPECT_EQ(entries[test.name].state, ServiceEnumerator::STATE_STOPPED) << test.name;
    }

    const ServiceEnumerator::Entry& dbus = entries["dbus"];
    EXPECT_EQ(dbus.display_name, "dbus.service");
    EXPECT_EQ(dbus.description, "D-Bus System Message Bus");
    EXPECT_EQ(entries["getty@tty1"].display_name, "getty@tty1.service");
    EXPECT_EQ(entries["getty@tty1"].description, "Getty on tty1");
    // Only the leading "-" is removed. The quotes, the backslashes and $TERM stay as the unit file
    // has them.
    EXPECT_EQ(entries["getty@tty1"].binary_path, "/sbin/agetty -o '-p -- \\\\u' --noclear - $TERM");
    EXPECT_EQ(entries["systemd-timesyncd"].start_name, "systemd-timesync");
    EXPECT_EQ(entries["cryptdisks"].description, "");
    // Uses count because operator[] would create the very entry whose absence is checked.
    EXPECT_FALSE(entries.count("dbus-org.freedesktop.hostname1"));
}

// Hands the runtime states to the constructor directly, so the join with the unit files is tested
// without a bus.
TEST(ServiceEnumeratorTest, RuntimeStates)
{
    ScopedTempDir dir;
    test::writeFile(dir.path(), "lib/systemd/system/a.service", "[Unit]\nDescription=A\n");
    test::writeFile(dir.path(), "lib/systemd/system/b.service", "[Unit]\nDescription=B\n");

    // Only a.service is in both sources: b has a file but no state, and getty@tty1 has a state but
    // no file. The join keeps all three.
    ServiceEnumerator enumerator(dir.path(), {
        { "a.service", "A", "active", "running" },
        { "getty@tty1.service", "Getty on tty1", "active", "running" },
    });
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["a"].state, ServiceEnumerator::STATE_RUNNING);
    // systemd lists every loaded unit: one it does not list is stopped.
    EXPECT_EQ(entries["b"].state, ServiceEnumerator::STATE_STOPPED);
    // With no file to read, the names and the description come from the runtime state.
    EXPECT_EQ(entries["getty@tty1"].display_name, "getty@tty1.service");
    EXPECT_EQ(entries["getty@tty1"].description, "Getty on tty1");
    EXPECT_EQ(entries["getty@tty1"].state, ServiceEnumerator::STATE_RUNNING);

    // For "active" the sub state decides: a service that has exited counts as stopped although
    // systemd still calls it active. An active state outside the known ones gives STATE_UNKNOWN.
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

// Keeps the entries in a vector instead of using byName, because their order is checked too:
// loaded modules as /proc/modules lists them, then the built-in ones.
TEST(ServiceEnumeratorTest, KernelModules)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    // The release names the folder under lib/modules in which the module lists are looked up.
    test::writeFile(root, "proc/sys/kernel/osrelease", "6.1.0-test\n");
    // The fifth column gives the state: Live is running, Loading is start pending and Unloading is
    // stop pending.
    test::writeFile(root, "proc/modules",
                    "snd_hda_intel 57344 3 - Live 0x0000000000000000\n"
                    "kvm_intel 380928 0 - Loading 0x0000000000000000\n"
                    "e1000e 327680 0 - Unloading 0x0000000000000000\n");
    // The path before the colon is the module's own file. File names may use "-" where the
    // kernel's names have "_", so snd-hda-intel.ko.xz must match snd_hda_intel. e1000e is left out
    // on purpose.
    test::writeFile(root, "lib/modules/6.1.0-test/modules.dep",
                    "kernel/sound/pci/hda/snd-hda-intel.ko.xz: kernel/sound/core/snd.ko.xz\n"
                    "kernel/arch/x86/kvm/kvm-intel.ko: kernel/arch/x86/kvm/kvm.ko\n");
    // snd-hda-intel is also among the loaded modules and must not be listed twice, so only loop
    // adds an entry: 3 + 1 = 4.
    test::writeFile(root, "lib/modules/6.1.0-test/modules.builtin",
                    "kernel/drivers/block/loop.ko\nkernel/sound/pci/hda/snd-hda-intel.ko\n");
    // A module named here is loaded at boot, which makes kvm_intel START_SYSTEM. The comment line
    // must be skipped and "-" again matched to "_".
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
    // modules.dep has no line for e1000e, so its path is empty while its state is still known.
    EXPECT_EQ(entries[2].binary_path, "");
    EXPECT_EQ(entries[3].name, "loop");
    EXPECT_EQ(entries[3].state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(entries[3].start_type, ServiceEnumerator::START_BOOT);
}

// A kernel that loads no modules (no /proc/modules): its drivers are the /sys/module entries of
// the machine, described from the kernel's modules.builtin.modinfo, and a loaded module from the
// .modinfo of its file.
TEST(ServiceEnumeratorTest, KernelModulesOfSysModule)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    test::writeFile(root, "proc/sys/kernel/osrelease", "6.18.44-test\n");
    // There is no initstate in this folder, nor in those of bridge, kernel, loop, virtio_net and
    // vsock. The two modules that have one, e1000e and fixture_net, take their state from it.
    test::writeFile(root, "sys/module/8250/parameters/nr_uarts", "4\n");
    test::writeFile(root, "sys/module/bridge/version", "2.3\n");
    test::writeFile(root, "sys/module/kernel/parameters/panic", "0\n");
    test::writeFile(root, "sys/module/loop/parameters/max_loop", "0\n");
    test::writeFile(root, "sys/module/virtio_net/parameters/csum", "Y\n");
    test::writeFile(root, "sys/module/vsock/version", "1.2.0.0-k\n");
    test::writeFile(root, "sys/module/e1000e/initstate", "live\n");
    test::writeFile(root, "sys/module/e1000e/version", "3.2.6-k\n");
    test::writeFile(root, "sys/module/fixture_net/initstate", "coming\n");
    const std::string modules = "lib/modules/6.18.44-test/";
    // Does not name vsock, which is still expected as START_BOOT, so this list cannot be the only
    // sign of a built-in module.
    test::writeFile(root, modules + "modules.builtin",
                    "kernel/drivers/block/loop.ko\nkernel/drivers/net/virtio_net.ko\n");
    // Here each text starts with the name of its module, as in "loop.license=GPL", because one
    // file serves all built-in modules. The .modinfo of a module file has no such prefix.
    const std::string builtin_modinfo[] = {
        "loop.license=GPL", "loop.alias=block-major-7-*", "virtio_net.license=GPL",
        "virtio_net.description=Virtio network driver", "virtio_net.alias=virtio:d00000001v*",
        "bridge.version=2.3", "vsock.description=Virtual Socket Family", "vsock.version=1.2.0.0-k",
    };
    std::string builtin_texts;
    // The texts are separated by NULs, not by line ends.
    for (const std::string& text : builtin_modinfo)
        builtin_texts += text + '\0';
    test::writeFile(root, modules + "modules.builtin.modinfo", builtin_texts);
    // Both modules have an empty dependency list, so nothing follows the colon. The second lies
    // outside the kernel folder and must be found by its path here.
    test::writeFile(root, modules + "modules.dep",
                    "kernel/drivers/net/ethernet/intel/e1000e/e1000e.ko:\n"
                    "updates/fixture-net.ko:\n");
    test::writeFile(root, modules + "kernel/drivers/net/ethernet/intel/e1000e/e1000e.ko",
                    moduleObject({ "version=3.2.6-k", "license=GPL v2",
                                   "description=Intel(R) PRO/1000 Network Driver",
                                   "author=Intel Corporation, <linux.nics@intel.com>" }));
    test::writeFile(root, modules + "updates/fixture-net.ko",
                    moduleObject({ "description=Fixture network driver", "version=1.4 (2019-03-08)" }));

    ServiceEnumerator enumerator(ServiceEnumerator::Type::DRIVERS, root);
    std::map<std::string, ServiceEnumerator::Entry> entries = byName(enumerator);
    // One entry for each folder in sys/module, including "kernel", for which there is neither a
    // version nor a modinfo text.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries["virtio_net"].description, "Virtio network driver");
    EXPECT_EQ(entries["virtio_net"].start_type, ServiceEnumerator::START_BOOT);
    EXPECT_EQ(entries["virtio_net"].state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(entries["vsock"].description, "Virtual Socket Family");
    EXPECT_EQ(entries["vsock"].start_type, ServiceEnumerator::START_BOOT);
    // loop has a license and an alias but no description, which gives an empty string and not
    // another field's text.
    EXPECT_EQ(entries["loop"].description, "");
    EXPECT_EQ(entries["kernel"].state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(entries["8250"].display_name, "8250");

    const ServiceEnumerator::Entry& e1000e = entries["e1000e"];
    EXPECT_EQ(e1000e.description, "Intel(R) PRO/1000 Network Driver");
    EXPECT_EQ(e1000e.state, ServiceEnumerator::STATE_RUNNING);
    EXPECT_EQ(e1000e.start_type, ServiceEnumerator::START_DEMAND);
    EXPECT_EQ(e1000e.binary_path,
              (root / modules / "kernel/drivers/net/ethernet/intel/e1000e/e1000e.ko").string());
    EXPECT_EQ(entries["fixture_net"].state, ServiceEnumerator::STATE_START_PENDING);
    EXPECT_EQ(entries["fixture_net"].description, "Fixture network driver");

    KernelModuleInfo info(root);
    // The date is taken from the version text: "1.4 (2019-03-08)" becomes month, day and year
    // without leading zeros. The version of e1000e, "3.2.6-k", holds no date and gives an empty
    // string.
    EXPECT_EQ(info.date("fixture_net"), "3-8-2019");
    EXPECT_EQ(info.date("e1000e"), "");
    EXPECT_EQ(info.field("e1000e", "license"), "GPL v2");
    // Not an object, or cut short: no fields, no crash.
    EXPECT_TRUE(KernelModuleInfo::modinfoOfElf("not an object").empty());
    const std::string object = moduleObject({ "description=Cut" });
    // The cuts fall after the 4 magic bytes, after the whole 64-byte file header, and one byte
    // before the end. The last leaves 291 of 292 bytes, so the final section header is incomplete.
    for (size_t size : { size_t(4), size_t(64), object.size() - 1 })
        EXPECT_TRUE(KernelModuleInfo::modinfoOfElf(std::string_view(object).substr(0, size)).empty()) << size;
    // The same object uncut is read, so the empty results above come from the cuts.
    EXPECT_EQ(KernelModuleInfo::modinfoOfElf(object).at("description"), "Cut");
}

} // namespace base::win
