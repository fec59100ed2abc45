/*
 * Checks the journal at two depths: its text form, file handling and restoreStores() directly in
 * the test, and its use across processes through an agent program that is started, ended and
 * started again. The process tests bring up a private X server and private message buses, set a
 * user's values, start the agent and wait for its "ready" line, then end it or take away something
 * it needs. Afterwards they look at the stores and the journal file, and where it matters at the
 * root window, to see what came back and what waits for a later start. The user's values must be
 * in place before the agent starts, because the agent records what it finds.
 */
#include "base/desktop/settings/desktop_settings_journal.h"

#include "base/desktop/settings/kconfig_store.h"
#include "base/desktop/settings/xfconf_daemon_test_util.h"
#include "base/desktop/settings/xfconf_store.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/fake_logind_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"
#include "base/win/private_bus_test_util.h"

#include <glib.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>

namespace base {

namespace {

using namespace std::chrono_literals;
using Content = DesktopSettingsJournal::Content;
using Desktop = DesktopSettingsStore::Desktop;

// Goes to XSetForeground() as a raw pixel value and is compared with rootPixel(), which keeps the
// low 24 bits. It therefore has to fit in 24 bits and differ from 0, the pixel expected while the
// agent has the wallpaper off.
constexpr uint32_t kWallpaperColor = 0x3366CC;
// Compared as a whole after a restore, so tabs and line ends count. Smoothing is on here, because
// the test looks for the same line with 0 while the agent runs.
constexpr char kUsersResources[] = "Xft.dpi:\t96\nXft.antialias:\t1\n";

// Taken from the running binary and not from the working directory, so the agent program is found
// wherever the tests are started from, as long as it lies beside the test binary.
std::filesystem::path programFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A file that cannot be opened gives an empty string. parse() refuses that, so a missing journal
// fails the assertion on the parsed result instead of passing as an empty one.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The stores of one desktop as its user sees them: values in the store's text form, nothing for
// a key at its default.
struct UserStore
{
    // Nothing means the key is at its default, which differs from a key that holds an empty
    // string.
    std::function<std::optional<std::string>(const std::string&)> read;
    // Setting nothing takes the key out of the store again, so that its default is in force.
    std::function<void(const std::string&, const std::optional<std::string>&)> set;
};

// GSettings' keyfile backend keeps "schema key" in the group of the schema's path.
std::pair<std::string, std::string> keyfilePlace(const std::string& key)
{
    // "org.gnome.desktop.interface font-antialiasing" is split at the space into the group
    // "org/gnome/desktop/interface" and the name "font-antialiasing". Only the schema's dots
    // become slashes; the key's name is kept as it is.
    const size_t space = key.find(' ');
    std::string group = key.substr(0, space);
    for (char& c : group)
        c = c == '.' ? '/' : c;
    return { group, key.substr(space + 1) };
}

// Loads the file anew on each call, because the agent changes it from another process and a kept
// copy would go stale. The values are the raw text of the file, so strings carry their quotes, as
// in 'none'. Both functions hold their own copy of the path and can outlive the argument.
UserStore keyfileStore(const std::filesystem::path& file)
{
    UserStore store;
    store.read = [file](const std::string& key) -> std::optional<std::string> {
        const auto [group, name] = keyfilePlace(key);
        GKeyFile* keys = g_key_file_new();
        std::optional<std::string> result;
        // Loading fails while there is no file yet. The result then stays unset, just as for a key
        // that is missing from the file: in both cases the default is in force.
        if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr))
        {
            gchar* value = g_key_file_get_value(keys, group.c_str(), name.c_str(), nullptr);
            if (value)
                result = value;
            g_free(value);
        }
        g_key_file_free(keys);
        return result;
    };
    store.set = [file](const std::string& key, const std::optional<std::string>& value) {
        const auto [group, name] = keyfilePlace(key);
        // Saving a key file does not make its folder, and in a new config folder this one is still
        // missing at the first call.
        std::filesystem::create_directories(file.parent_path());
        GKeyFile* keys = g_key_file_new();
        // The result does not matter: without a file the set starts out empty. With one, the load
        // brings in the other keys, which the save would otherwise drop, since it writes the whole
        // file.
        g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr);
        if (value)
            g_key_file_set_value(keys, group.c_str(), name.c_str(), value->c_str());
        else
            g_key_file_remove_key(keys, group.c_str(), name.c_str(), nullptr);
        g_key_file_save_to_file(keys, file.c_str(), nullptr);
        g_key_file_free(keys);
    };
    return store;
}

// Both functions share ownership of the store, so it lives as long as either of them does. A
// failed write is reported with its key, but ASSERT_TRUE leaves just the inner function: the test
// goes on and meets the wrong value later.
template <typename Store>
UserStore storeOf(std::shared_ptr<Store> store)
{
    UserStore result;
    result.read = [store](const std::string& key) { return store->read(key); };
    result.set = [store](const std::string& key, const std::optional<std::string>& value) {
        if (value)
            ASSERT_TRUE(store->write(key, *value)) << key;
        else
            store->reset(key);
    };
    return result;
}

// The user's X: a wallpaper that a setter announced, a resource database with font smoothing.
class UserDisplay
{
public:
    // A null display means that the server could not be reached. The other methods use the
    // connection without checking it, so isOpen() must be asked first.
    explicit UserDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~UserDisplay() { close(); }

    bool isOpen() const { return display_ != nullptr; }

    void setUp()
    {
        const Window root = DefaultRootWindow(display_);
        // The pixmap belongs to this connection and is freed by the server when it closes. The
        // display has to stay open until the agent has put the wallpaper back and rootPixel() has
        // looked at it.
        wallpaper_ = XCreatePixmap(display_, root, 64, 64,
                                   static_cast<unsigned>(DefaultDepth(display_, 0)));
        GC gc = XCreateGC(display_, wallpaper_, 0, nullptr);
        XSetForeground(display_, gc, kWallpaperColor);
        XFillRectangle(display_, wallpaper_, gc, 0, 0, 64, 64);
        XFreeGC(display_, gc);
        // Xlib expects the data of a 32-bit property as an array of longs, even where a long has
        // 64 bits. Hence the copy into an unsigned long, whatever the width of the id's own type.
        const unsigned long id = wallpaper_;
        XChangeProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False), XA_PIXMAP,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        XSetWindowBackgroundPixmap(display_, root, wallpaper_);
        // A new background shows only where the window is painted again; clearing the root does
        // that at once, so rootPixel() can see the colour.
        XClearWindow(display_, root);
        // The terminating zero is left out of the property. resources() then returns exactly the
        // text of the constant, and the two compare equal after a restore.
        XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kUsersResources),
                        sizeof(kUsersResources) - 1);
        // Waits until the server has carried out all of the above. The agent comes in over another
        // connection, and without this it could start before the wallpaper and the resources are
        // there.
        XSync(display_, False);
    }

    // Reads one pixel inside the 64 by 64 root window. Without an image the result is 0xFFFFFF,
    // which is neither the black of a removed wallpaper nor kWallpaperColor, so a failed read
    // cannot pass for one of them.
    uint32_t rootPixel()
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 10, 10, 1, 1, AllPlanes,
                                  ZPixmap);
        const uint32_t pixel = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) : 0xFFFFFFFF;
        if (image)
            XDestroyImage(image);
        return pixel & 0xFFFFFF;
    }

    std::string resources()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::string result;
        // The length is given in units of four bytes, so 1 << 20 allows 4 MiB in one read and no
        // loop over the remainder is needed. With 8-bit items |count| is the number of bytes. An
        // absent property has no data and gives an empty string.
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, 0,
                               1 << 20, False, XA_STRING, &type, &format, &count, &remaining,
                               &data) == Success && data)
        {
            result.assign(reinterpret_cast<const char*>(data), count);
        }
        if (data)
            XFree(data);
        return result;
    }

    // Before the server goes: Xlib would end this process on the lost connection.
    void close()
    {
        if (display_)
            XCloseDisplay(display_);
        // Makes a second call harmless: the test that kills the server closes the display itself,
        // and the destructor calls close() again later.
        display_ = nullptr;
    }

private:
    Display* display_;
    Pixmap wallpaper_ = 0;
};

// The test agent (the agent's appearance handling in a process of its own).
class TestAgent
{
public:
    // Starts the agent with |environment| as its entire environment; nothing is inherited from the
    // test, so a variable left out is unset in the agent. If the pipe or the start fails, pid_
    // stays or becomes -1 and isStarted() says no.
    TestAgent(const std::vector<std::string>& environment, bool restore_only)
    {
        const std::string program = (programFolder() / "desktop_settings_test_agent").string();
        // posix_spawn() takes pointers to writable text. They point into this copy, which must
        // stay unchanged until the process has been started.
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = { const_cast<char*>(program.c_str()) };
        if (restore_only)
            argv.push_back(const_cast<char*>("--restore-only"));
        argv.push_back(nullptr);

        int fds[2];
        // The close-on-exec flag keeps the pipe's own two descriptors out of the agent. The copy
        // made on its standard output does not carry the flag and stays open there.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // From here on the agent holds the writing end and the test does not. When the agent ends,
        // the read in waitUntilReady() therefore meets the end of the stream at once instead of
        // running into the time-out.
        close(fds[1]);
        output_ = fds[0];
    }

    ~TestAgent()
    {
        // Reached with a live pid when a failed assertion left the test early or when the test had
        // no need to end the agent. After wait() the pid is -1 and nothing is signalled, as the
        // number may belong to another process by then.
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }

    bool isStarted() const { return pid_ > 0; }

    // Waits for "ready"; the time-out only guards against a hang.
    bool waitUntilReady()
    {
        // Text is gathered over several reads, because a pipe may deliver "rea" and "dy" with its
        // line end separately.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (text.find("ready\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
        {
            // Waits in steps of one second, so that the deadline is looked at again even when the
            // agent prints nothing. An interrupted poll is treated like a step without output.
            pollfd fd = { output_, POLLIN, 0 };
            if (poll(&fd, 1, 1000) <= 0)
                continue;
            char buffer[64];
            const ssize_t count = read(output_, buffer, sizeof(buffer));
            // End of the stream or a read error: an agent that ended before it was ready gives
            // false right away.
            if (count <= 0)
                return false;
            text.append(buffer, static_cast<size_t>(count));
        }
        return text.find("ready\n") != std::string::npos;
    }

    // Meant for a running agent. pid_ is -1 when the start failed and after wait(), and kill()
    // takes -1 as every process it is allowed to signal.
    void signal(int signal_number) { kill(pid_, signal_number); }

    // The wait status once it ended.
    int wait()
    {
        // Blocks without a time-out until the agent has ended. Once it is reaped, pid_ is cleared
        // so that the destructor neither kills nor waits a second time.
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Runs |argv| with |environment| and gives its standard output; the time-out only guards
// against a hang.
std::string outputOf(const std::vector<std::string>& environment, std::vector<std::string> argv)
{
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    std::string text;
    char buffer[256];
    ssize_t count;
    // Reads to the end of the stream before waiting for the process: a program with more output
    // than the pipe holds would block on writing and never end. A program that did not start gives
    // an empty text.
    while (started && (count = read(fds[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(count));
    close(fds[0]);
    if (started)
        waitpid(pid, nullptr, 0);
    // Takes off one line end, so that the output of gsettings can be compared with a plain value
    // such as 'zoom'.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

// For gtest's messages.
void PrintTo(const DesktopSettingsJournal::StoreChange& change, std::ostream* out)
{
    *out << "{" << static_cast<int>(change.desktop) << ", " << change.key << ", "
         << (change.previous ? "=" + *change.previous : std::string("-")) << ", "
         << change.written << "}";
}

namespace {

// Xfce's store, whose daemon stops answering after the store's |calls| first calls.
class StoppingStore final : public DesktopSettingsStore
{
public:
    // Borrows the store and the daemon; both must outlive this object. |calls| is at least 1, as
    // the daemon stops when the count comes down to exactly 0.
    StoppingStore(XfconfStore* store, test::XfconfDaemon* daemon, int calls)
        : store_(store), daemon_(daemon), calls_left_(calls)
    {
        // Nothing.
    }

    const char* name() const final { return store_->name(); }
    Desktop desktop() const final { return store_->desktop(); }
    std::vector<Setting> settingsFor(Item item) final { return store_->settingsFor(item); }
    bool isReachable() final { return counted(store_->isReachable()); }
    bool tryRead(const std::string& key, std::optional<std::string>* value) final
    {
        return counted(store_->tryRead(key, value));
    }
    bool write(const std::string& key, const std::string& value) final
    {
        return counted(store_->write(key, value));
    }
    bool reset(const std::string& key) final { return counted(store_->reset(key)); }
    void commit() final { store_->commit(); }

private:
    // The wrapped call has already been answered when this runs, since it is the argument. With a
    // count of 2, isReachable() brings it to 1 and tryRead() to 0: the read still returns its
    // value, then the daemon stops, and the next call is the first without an answer. Below 0
    // nothing more happens.
    bool counted(bool result)
    {
        if (--calls_left_ == 0)
        {
            EXPECT_TRUE(daemon_->stop());
        }
        return result;
    }

    XfconfStore* store_;
    test::XfconfDaemon* daemon_;
    int calls_left_;
};

// dconf's service on a bus, writing the user's database under XDG_CONFIG_HOME.
class DconfService
{
public:
    // Returns without waiting for the service to be on the bus, so callers wait for its name
    // before they use it. The service learns the bus and the database's place from |environment|
    // alone.
    DconfService(const std::vector<std::string>& environment)
    {
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = { const_cast<char*>(kProgram), nullptr };
        if (posix_spawn(&pid_, kProgram, nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }

    ~DconfService()
    {
        if (pid_ > 0)
        {
            // Asks the service to end and waits until it is gone, so that a test can take the bus
            // away afterwards or start another service on the same database.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    static constexpr char kProgram[] = "/usr/libexec/dconf-service";

private:
    pid_t pid_ = -1;
};

} // namespace

TEST(DesktopSettingsJournalTest, TextKeepsEveryValueExactly)
{
    Content content;
    content.store_changes = {
        { Desktop::GNOME, "org.gnome.desktop.background picture-options", "'zoom'", "'none'" },
        // Absent and empty are not the same; tabs, line ends and backslashes survive.
        { Desktop::XFCE, "xsettings /Gtk/EnableAnimations", std::nullopt, "false" },
        { Desktop::KDE, "kdeglobals General Name", "", "a\tb\nc\\n\\" },
    };
    content.wallpaper_pixmap = 0x400001;
    // The two layers of the optional mean different things: the outer one says that the resources
    // were changed, the inner one that there was a database before. The text has a line end, a tab
    // and a backslash, which the line-based form must escape.
    content.original_resources = std::optional<std::string>("Xft.dpi:\t96\n\\x\n");
    content.written_resources = "Xft.dpi:\t96\nXft.antialias:\t0\n";
    EXPECT_EQ(DesktopSettingsJournal::parse(DesktopSettingsJournal::serialize(content)), content);

    // A database that was absent is not an empty one.
    content.original_resources = std::optional<std::string>();
    EXPECT_EQ(DesktopSettingsJournal::parse(DesktopSettingsJournal::serialize(content)), content);
    EXPECT_EQ(DesktopSettingsJournal::parse(DesktopSettingsJournal::serialize(Content())),
              Content());

    // The damaged texts below mostly extend this good one by a single line, so one bad line has to
    // spoil the whole journal: a desktop number of 9, a store line with a field too few, the
    // unknown escape \q, a wallpaper of 0 and an unknown word. The empty text is refused too,
    // although an empty Content comes back above.
    const std::string good = DesktopSettingsJournal::serialize(content);
    for (const std::string& damaged :
         { std::string(), std::string("something else\n"), good + "store\t9\tk\t-\tv\n",
           good + "store\t1\tk\tv\n", good + "store\t1\tk\t=a\\qb\tv\n",
           good + "wallpaper\t0\n", good + "unknown\n" })
    {
        EXPECT_EQ(DesktopSettingsJournal::parse(damaged), std::nullopt) << damaged;
    }
}

TEST(DesktopSettingsJournalTest, FileIsTheUsersOwnAndLinksAreNotFollowed)
{
    ScopedTempDir temp;
    // Neither "state" nor "orvel" exists yet; the first open() has to make both.
    const std::filesystem::path folder = temp.path() / "state" / "orvel";
    Content content;
    content.store_changes = { { Desktop::XFCE, "xsettings /Xft/Antialias", "1", "0" } };

    {
        DesktopSettingsJournal journal(":7", folder);
        ASSERT_TRUE(journal.open());
        EXPECT_TRUE(journal.left().empty());

        // One holder at a time: another process (or object) of the display is refused.
        DesktopSettingsJournal other(":7", folder);
        // The refusal must hold between two objects of one process as well, not just between
        // processes.
        EXPECT_FALSE(other.open());
        // Other displays have journals of their own; another screen is the same display.
        DesktopSettingsJournal third(":8", folder);
        EXPECT_TRUE(third.open());
        DesktopSettingsJournal screen(":7.0", folder);
        EXPECT_FALSE(screen.open());

        ASSERT_TRUE(journal.save(content));
        struct stat info;
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The colon of the display name becomes an underscore in the file name, so ":7" is kept in
        // desktop-settings-_7.journal.
        ASSERT_EQ(stat((folder / "desktop-settings-_7.journal").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // Left behind and found by the next holder, which clears a write that never finished.
    std::ofstream(folder / "desktop-settings-_7.journal.1f2e") << "half";
    {
        DesktopSettingsJournal journal(":7", folder);
        ASSERT_TRUE(journal.open());
        EXPECT_EQ(journal.left(), content);
        EXPECT_FALSE(std::filesystem::exists(folder / "desktop-settings-_7.journal.1f2e"));
        // Everything back: the journal goes.
        ASSERT_TRUE(journal.save(Content()));
        EXPECT_FALSE(std::filesystem::exists(folder / "desktop-settings-_7.journal"));
    }

    // A link in the journal's place is neither read nor written through, and a damaged journal
    // is of no use: both go.
    const std::filesystem::path victim = temp.path() / "victim";
    // A valid journal, so that following the link would show: left() would then hold the change.
    // Writing through the link would show as well, at the last comparison, because the content
    // saved below has "2" as its previous value where this file has "1".
    std::ofstream(victim) << DesktopSettingsJournal::serialize(content);
    for (bool link : { true, false })
    {
        SCOPED_TRACE(link ? "link" : "damaged");
        if (link)
            std::filesystem::create_symlink(victim, folder / "desktop-settings-_7.journal");
        else
            std::ofstream(folder / "desktop-settings-_7.journal") << "damaged";
        DesktopSettingsJournal journal(":7", folder);
        ASSERT_TRUE(journal.open());
        EXPECT_TRUE(journal.left().empty());
        // Asks about the link itself. A plain exists() would follow it and find |victim|, which is
        // still there.
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::symlink_status(folder / "desktop-settings-_7.journal")));
        Content changed = content;
        changed.store_changes[0].previous = "2";
        ASSERT_TRUE(journal.save(changed));
        EXPECT_FALSE(std::filesystem::is_symlink(folder / "desktop-settings-_7.journal"));
        // Takes the journal away again, so that the second round puts its damaged file in an empty
        // place.
        ASSERT_TRUE(journal.save(Content()));
    }
    EXPECT_EQ(fileText(victim), DesktopSettingsJournal::serialize(content));

    // Nor is a linked folder, or one that others may write in.
    const std::filesystem::path linked = temp.path() / "linked";
    std::filesystem::create_directories(temp.path() / "elsewhere");
    std::filesystem::create_symlink(temp.path() / "elsewhere", linked);
    EXPECT_FALSE(DesktopSettingsJournal(":7", linked).open());
    // The same folder was accepted a moment ago with mode 0700, so the wider mode is what makes
    // open() refuse it.
    chmod(folder.c_str(), 0777);
    EXPECT_FALSE(DesktopSettingsJournal(":7", folder).open());
}

// Runs each of three desktops through each of three ends, nine runs in all. Every run has its own
// folder, bus and X server, so nothing carries over from one to the next.
TEST(DesktopSettingsJournalTest, ValuesComeBackHoweverTheAgentEnds)
{
    enum class End { TERMINATED, KILLED_THEN_NEXT_START, X_SERVER_KILLED };
    struct Key
    {
        const char* key;
        std::optional<std::string> users; // Nothing: at its default.
        const char* off;
    };
    struct Case
    {
        // Handed to the agent as XDG_CURRENT_DESKTOP, and used by the test to choose the matching
        // store.
        const char* current_desktop;
        std::vector<Key> keys;
        // What the user sets while no agent runs; kept by the next one.
        const char* users_key;
        // In each case the key is one that was at its default, so the journal's entry would reset
        // it. The new value differs from the agent's "off" value too, which tells a value left
        // alone from one that was put back.
        const char* users_new_value;
    };
    const Case kCases[] = {
        { "GNOME",
          { { "org.gnome.desktop.background picture-options", "'zoom'", "'none'" },
            { "org.gnome.desktop.interface font-antialiasing", std::nullopt, "'none'" },
            { "org.gnome.desktop.interface enable-animations", std::nullopt, "false" } },
          "org.gnome.desktop.interface enable-animations", "true" },
        { "XFCE",
          { { "xfce4-desktop /backdrop/screen0/monitorVirtual-1/workspace0/image-style", "5",
              "0" },
            { "xsettings /Xft/Antialias", "1", "0" },
            { "xsettings /Gtk/EnableAnimations", std::nullopt, "false" },
            { "xfwm4 /general/use_compositing", "true", "false" } },
          "xsettings /Gtk/EnableAnimations", "true" },
        { "KDE",
          { { "kdeglobals General XftAntialias", "true", "false" },
            { "kdeglobals KDE AnimationDurationFactor", std::nullopt, "0" } },
          "kdeglobals KDE AnimationDurationFactor", "0.5" },
    };
    const std::pair<End, const char*> kEnds[] = {
        { End::TERMINATED, "SIGTERM" },
        { End::KILLED_THEN_NEXT_START, "SIGKILL, then the next start" },
        { End::X_SERVER_KILLED, "X server killed" },
    };

    // Checked before the first run, so the GNOME case, which needs neither tool, is skipped along
    // with the others.
    if (access(test::kXfconfd, X_OK) != 0 || access("/usr/bin/kwriteconfig5", X_OK) != 0)
        GTEST_SKIP() << "xfconf or KDE's tools are missing (tools/install_deps.sh installs them)";

    for (const Case& c : kCases)
    {
        for (const auto& [end, end_name] : kEnds)
        {
            SCOPED_TRACE(std::string(c.current_desktop) + ", " + end_name);

            ScopedTempDir temp;
            const std::filesystem::path config = temp.path() / "config";
            const std::filesystem::path state = temp.path() / "state";
            std::filesystem::create_directories(config);
            // Code of this process that looks up XDG_CONFIG_HOME gets the same folder that the
            // agent is given in agent_environment below.
            test::ScopedEnvironment environment({ { "XDG_CONFIG_HOME", config.c_str() } });

            // The order of these objects matters at the end of a run, as they go in reverse: the
            // agent first, then the user's X connection before its server, and the bus after the
            // daemon that uses it.
            PrivateMessageBus bus;
            ASSERT_TRUE(bus.isRunning());
            std::unique_ptr<test::XfconfDaemon> xfconfd;
            UserStore store;
            const std::string desktop = c.current_desktop;
            if (desktop == "GNOME")
            {
                store = keyfileStore(config / "glib-2.0" / "settings" / "keyfile");
            }
            else if (desktop == "XFCE")
            {
                xfconfd = std::make_unique<test::XfconfDaemon>(bus.address());
                // The daemon needs a moment to come onto the bus; the store is made only once its
                // name is there.
                ASSERT_TRUE(test::waitForName(bus.address(), "org.xfce.Xfconf"));
                store = storeOf(std::make_shared<XfconfStore>(bus.address()));
            }
            else
            {
                store = storeOf(std::make_shared<KConfigStore>(bus.address()));
            }

            std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(64, 64));
            ASSERT_TRUE(xvfb);
            UserDisplay user_display(xvfb->displayName());
            ASSERT_TRUE(user_display.isOpen());
            user_display.setUp();
            for (const Key& key : c.keys)
                store.set(key.key, key.users);

            const std::vector<std::string> agent_environment = {
                "DISPLAY=" + xvfb->displayName(),
                "XDG_CURRENT_DESKTOP=" + desktop,
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "GSETTINGS_BACKEND=keyfile",
                "XDG_CONFIG_HOME=" + config.string(),
                "XDG_STATE_HOME=" + state.string(),
                "HOME=" + temp.path().string(),
                "PATH=/usr/bin:/bin",
            };
            // The display name without its colon follows the underscore: ":99" gives
            // desktop-settings-_99.journal, the name the journal itself uses.
            const std::filesystem::path journal =
                state / "orvel" /
                ("desktop-settings-_" + xvfb->displayName().substr(1) + ".journal");

            TestAgent agent(agent_environment, false);
            ASSERT_TRUE(agent.isStarted());
            ASSERT_TRUE(agent.waitUntilReady());
            for (const Key& key : c.keys)
                EXPECT_EQ(store.read(key.key), key.off) << key.key;
            EXPECT_EQ(user_display.rootPixel(), 0u);
            EXPECT_NE(user_display.resources().find("Xft.antialias:\t0"), std::string::npos);
            EXPECT_TRUE(std::filesystem::exists(journal));

            // Starts from what the user had before the agent came. Only the run with a next start
            // changes an entry, for the value that the user sets in between.
            std::map<std::string, std::optional<std::string>> expected;
            for (const Key& key : c.keys)
                expected[key.key] = key.users;

            switch (end)
            {
                case End::TERMINATED:
                {
                    agent.signal(SIGTERM);
                    const int status = agent.wait();
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    break;
                }

                case End::KILLED_THEN_NEXT_START:
                {
                    agent.signal(SIGKILL);
                    // The process must be gone before the next agent starts, since a living
                    // holder's lock would make that agent's open() fail.
                    agent.wait();
                    // Killed, it undid nothing.
                    for (const Key& key : c.keys)
                        EXPECT_EQ(store.read(key.key), key.off) << key.key;
                    store.set(c.users_key, std::string(c.users_new_value));
                    expected[c.users_key] = c.users_new_value;

                    // This agent gets --restore-only and ends by itself, so it is waited for
                    // without a signal.
                    TestAgent next(agent_environment, true);
                    ASSERT_TRUE(next.isStarted());
                    const int status = next.wait();
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    break;
                }

                case End::X_SERVER_KILLED:
                {
                    user_display.close();
                    kill(xvfb->pid(), SIGKILL);
                    const int status = agent.wait();
                    // Requires an ordinary exit and no death by a signal, but leaves the exit code
                    // open, as the connection was lost under the agent.
                    EXPECT_TRUE(WIFEXITED(status)) << status;
                    break;
                }
            }

            for (const Key& key : c.keys)
                EXPECT_EQ(store.read(key.key), expected[key.key]) << key.key;

            if (end == End::X_SERVER_KILLED)
            {
                // What needs X went with the server; no store value waits in the journal.
                if (std::filesystem::exists(journal))
                {
                    // The journal may still list the wallpaper and the resources, which cannot be
                    // put back without a server. The store values need only the bus, which is
                    // still running, so they must be back and gone from the list.
                    std::optional<Content> left = DesktopSettingsJournal::parse(fileText(journal));
                    ASSERT_TRUE(left);
                    EXPECT_TRUE(left->store_changes.empty());
                }
            }
            else
            {
                EXPECT_EQ(user_display.rootPixel(), kWallpaperColor);
                EXPECT_EQ(user_display.resources(), kUsersResources);
                EXPECT_FALSE(std::filesystem::exists(journal));
            }
        }
    }
}

// Stops the daemon without ending it, so the agent's restore at SIGTERM gets no answer. The agent
// must still exit with 0 and keep the changes in its journal, from which a second agent puts them
// back once the daemon answers again.
TEST(DesktopSettingsJournalTest, StoreThatDoesNotAnswerAtTheEndGetsItsValuesAtTheNextStart)
{
    if (access(test::kXfconfd, X_OK) != 0)
        GTEST_SKIP() << "xfconf is not installed (tools/install_deps.sh installs it)";
    ScopedTempDir temp;
    PrivateMessageBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::XfconfDaemon xfconfd(bus.address());
    ASSERT_TRUE(test::waitForName(bus.address(), "org.xfce.Xfconf"));
    XfconfStore store(bus.address());
    const std::string fonts = "xsettings /Xft/Antialias";
    ASSERT_TRUE(store.write(fonts, "1"));
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    const std::vector<std::string> agent_environment = {
        "DISPLAY=" + xvfb->displayName(),
        "XDG_CURRENT_DESKTOP=XFCE",
        "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
        "XDG_STATE_HOME=" + (temp.path() / "state").string(),
        "HOME=" + temp.path().string(),
        "PATH=/usr/bin:/bin",
    };
    const std::filesystem::path journal =
        temp.path() / "state" / "orvel" /
        ("desktop-settings-_" + xvfb->displayName().substr(1) + ".journal");

    {
        TestAgent agent(agent_environment, false);
        ASSERT_TRUE(agent.waitUntilReady());
        ASSERT_EQ(store.read(fonts), "0");

        // The daemon stops answering (the session going down) while the agent quits.
        ASSERT_TRUE(xfconfd.stop());
        agent.signal(SIGTERM);
        const int status = agent.wait();
        // Nothing here ends the daemon; killed from outside, it takes the values it holds along.
        ASSERT_TRUE(xfconfd.resume())
            << "Xfce's settings daemon " << xfconfd.end() << " while stopped, from outside the test";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Read after the daemon was resumed, as the test's own store depends on it too. The agent's
    // value is still in force, which shows that the restore did not get through.
    EXPECT_EQ(store.read(fonts), "0");
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::optional<Content> left = DesktopSettingsJournal::parse(fileText(journal));
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->store_changes.empty());

    TestAgent next(agent_environment, true);
    const int status = next.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(store.read(fonts), "1");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST(DesktopSettingsJournalTest, StoreThatStopsAnsweringWhileValuesGoBackKeepsThemForTheNextTry)
{
    if (access(test::kXfconfd, X_OK) != 0)
        GTEST_SKIP() << "xfconf is not installed (tools/install_deps.sh installs it)";
    const std::string fonts = "xsettings /Xft/Antialias";
    const std::string compositing = "xfwm4 /general/use_compositing";
    // Put back the latest first: the compositor's setting, then the fonts.
    const std::vector<DesktopSettingsJournal::StoreChange> changes = {
        { Desktop::XFCE, fonts, "1", "0" },
        { Desktop::XFCE, compositing, std::nullopt, "false" },
    };
    // The calls the daemon answers: that it is there; that, and the compositor's value.
    const std::pair<int, const char*> kStops[] = {
        { 1, "after saying it answers" },
        { 2, "after the first read" },
    };

    for (const auto& [calls, name] : kStops)
    {
        SCOPED_TRACE(name);
        PrivateMessageBus bus;
        ASSERT_TRUE(bus.isRunning());
        test::XfconfDaemon xfconfd(bus.address());
        ASSERT_TRUE(test::waitForName(bus.address(), "org.xfce.Xfconf"));
        XfconfStore store(bus.address());
        // Puts the stores in the state an ended agent leaves: both hold the written values, so
        // neither counts as changed by the user.
        ASSERT_TRUE(store.write(fonts, "0"));
        ASSERT_TRUE(store.write(compositing, "false"));

        // With 1 call, the daemon is reported reachable and the read of the compositor's value
        // then fails. With 2, that read still gives "false", the value written, and the reset
        // after it fails. In both cases the fonts are not reached either, so both changes come
        // back in their original order.
        StoppingStore stopping(&store, &xfconfd, calls);
        const std::vector<DesktopSettingsJournal::StoreChange> kept =
            DesktopSettingsJournal::restoreStores(changes, &stopping);
        // Nothing it did not answer counts as the user's own value.
        EXPECT_EQ(kept, changes);

        ASSERT_TRUE(xfconfd.resume());
        // What the first try returned is passed straight to the second, as an agent would do
        // through its journal. The compositor's setting had no previous value, so it is reset and
        // reads as nothing.
        EXPECT_TRUE(DesktopSettingsJournal::restoreStores(kept, &store).empty());
        EXPECT_EQ(store.read(fonts), "1");
        EXPECT_EQ(store.read(compositing), std::nullopt);
    }
}

TEST(DesktopSettingsJournalTest, ShutdownWaitsUntilTheSettingsAreBack)
{
    if (access(test::kXfconfd, X_OK) != 0)
        GTEST_SKIP() << "xfconf is not installed (tools/install_deps.sh installs it)";
    ScopedTempDir temp;
    PrivateMessageBus session_bus;
    PrivateMessageBus system_bus;
    ASSERT_TRUE(session_bus.isRunning() && system_bus.isRunning());
    // Has to be ready before the agent starts, because the agent is expected to hold its delay by
    // the time it says "ready".
    test::FakeLogind logind(system_bus.address());
    ASSERT_TRUE(logind.isReady());
    test::XfconfDaemon xfconfd(session_bus.address());
    ASSERT_TRUE(test::waitForName(session_bus.address(), "org.xfce.Xfconf"));
    XfconfStore store(session_bus.address());
    const std::string compositing = "xfwm4 /general/use_compositing";
    ASSERT_TRUE(store.write(compositing, "true"));
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    TestAgent agent({ "DISPLAY=" + xvfb->displayName(), "XDG_CURRENT_DESKTOP=XFCE",
                      "DBUS_SESSION_BUS_ADDRESS=" + session_bus.address(),
                      "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address(),
                      "XDG_STATE_HOME=" + (temp.path() / "state").string(),
                      "HOME=" + temp.path().string(), "PATH=/usr/bin:/bin" },
                    false);
    ASSERT_TRUE(agent.waitUntilReady());
    EXPECT_EQ(store.read(compositing), "false");

    // The agent holds the shutdown back, only for as long as it takes to put the desktop back.
    const std::vector<test::FakeLogind::Inhibitor> inhibitors = logind.inhibitors();
    // An assertion that ends the test, since the checks below index the first entry.
    ASSERT_EQ(inhibitors.size(), 1u);
    EXPECT_EQ(inhibitors[0].what, "shutdown");
    EXPECT_EQ(inhibitors[0].mode, "delay");
    EXPECT_FALSE(logind.isReleased(0));

    // The announcement is the one thing that tells the agent to put the settings back; it gets no
    // signal.
    logind.announceShutdown();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The poll wakes the loop early when something happens at the watched end and otherwise after
    // 100 ms. Its result is ignored, as isReleased() decides.
    while (!logind.isReleased(0) && std::chrono::steady_clock::now() < deadline)
    {
        pollfd watch = { inhibitors[0].watched_end, POLLIN, 0 };
        poll(&watch, 1, 100);
    }
    ASSERT_TRUE(logind.isReleased(0));
    // Read right after the release with no further waiting: the value must be back before the
    // agent lets the shutdown go on, not at some time after.
    EXPECT_EQ(store.read(compositing), "true");
}

TEST(DesktopSettingsJournalTest, DconfWithoutItsBusAtTheEndGetsItsValuesAtTheNextStart)
{
    if (access(DconfService::kProgram, X_OK) != 0 || access("/usr/bin/gsettings", X_OK) != 0)
        GTEST_SKIP() << "dconf is not installed (tools/install_deps.sh installs it)";
    ScopedTempDir temp;
    const std::filesystem::path runtime = temp.path() / "runtime";
    std::filesystem::create_directories(runtime);
    // The runtime folder has to belong to the user alone, as the XDG rules ask of XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    // GNOME as it runs: GSettings through dconf, whose service is on the session's bus.
    auto environmentFor = [&](const std::string& bus_address) {
        // Two sessions differ just in their bus address. Config, runtime and state folders stay
        // the same, so the second session finds the database and the journal of the first.
        return std::vector<std::string>{
            "DISPLAY=" + xvfb->displayName(),
            "XDG_CURRENT_DESKTOP=GNOME",
            "GSETTINGS_BACKEND=dconf",
            "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
            "XDG_CONFIG_HOME=" + (temp.path() / "config").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_STATE_HOME=" + (temp.path() / "state").string(),
            "HOME=" + temp.path().string(),
            "PATH=/usr/bin:/bin",
        };
    };
    // Asks through a new gsettings process each time, so the answer comes from the database and
    // not from values held in the test. A failed call gives an empty text, which matches none of
    // the expected values.
    auto get = [](const std::vector<std::string>& environment, const char* schema,
                  const char* key) {
        return outputOf(environment, { "/usr/bin/gsettings", "get", schema, key });
    };
    const char kBackground[] = "org.gnome.desktop.background";
    const char kInterface[] = "org.gnome.desktop.interface";

    // Held by pointer, like the service below, so that both can be ended in the middle of the test
    // and replaced by those of the next session.
    auto bus = std::make_unique<PrivateMessageBus>();
    ASSERT_TRUE(bus->isRunning());
    auto dconf = std::make_unique<DconfService>(environmentFor(bus->address()));
    ASSERT_TRUE(test::waitForName(bus->address(), "ca.desrt.dconf"));
    const std::vector<std::string> first = environmentFor(bus->address());
    // Given without quotes, yet printed by gsettings as 'zoom' with them, which is the form
    // compared from here on.
    outputOf(first, { "/usr/bin/gsettings", "set", kBackground, "picture-options", "zoom" });
    ASSERT_EQ(get(first, kBackground, "picture-options"), "'zoom'");
    // The test does not set this key, so it covers a value that was at its default, next to one
    // that the user chose.
    ASSERT_EQ(get(first, kInterface, "enable-animations"), "true");

    const std::filesystem::path journal =
        temp.path() / "state" / "orvel" /
        ("desktop-settings-_" + xvfb->displayName().substr(1) + ".journal");
    {
        TestAgent agent(first, false);
        ASSERT_TRUE(agent.waitUntilReady());
        EXPECT_EQ(get(first, kBackground, "picture-options"), "'none'");
        EXPECT_EQ(get(first, kInterface, "enable-animations"), "false");

        // The session's bus goes first (a log-off on the console), then the agent is stopped.
        dconf.reset();
        bus.reset();
        agent.signal(SIGTERM);
        const int status = agent.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::optional<Content> left = DesktopSettingsJournal::parse(fileText(journal));
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->store_changes.empty());

    // The next session: its bus and dconf again, the same database.
    bus = std::make_unique<PrivateMessageBus>();
    ASSERT_TRUE(bus->isRunning());
    dconf = std::make_unique<DconfService>(environmentFor(bus->address()));
    ASSERT_TRUE(test::waitForName(bus->address(), "ca.desrt.dconf"));
    const std::vector<std::string> second = environmentFor(bus->address());
    // The agent's value outlived the first bus in the database, so the next agent has something
    // real to undo.
    EXPECT_EQ(get(second, kBackground, "picture-options"), "'none'");

    // The journal holds no bus address that would matter here: the next agent reaches the store
    // over the new session's bus, though the changes were made over the old one.
    TestAgent next(second, true);
    const int status = next.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(get(second, kBackground, "picture-options"), "'zoom'");
    EXPECT_EQ(get(second, kInterface, "enable-animations"), "true");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

} // namespace base
