/*
 * Tests starting programs as a session's user and through the elevation launcher, along with
 * impersonation on one thread and desktops as session displays. The fixture installs a simulated
 * session source, so that tokens and desktops come from records the tests write. Started programs
 * report back through files in the temporary folder or are inspected through /proc while they run.
 * Tests that change to another user are skipped without root.
 */
#include "base/win/process_util.h"

#include "base/files/scoped_temp_dir.h"
#include "base/win/desktop.h"
#include "base/win/scoped_impersonator.h"
#include "base/win/session_source_simulated.h"
#include "base/win/user_token.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
// The header of linux-libc-dev 6.1.194 names a parameter "class", which C++ does not take.
#define class ioprio_class
#include <linux/ioprio.h>
#undef class
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace base::win {

namespace {

constexpr uid_t kNobody = 65534;

// A file that is missing or cannot be opened reads as an empty string, which lets waitForFile()
// poll for one that does not exist yet.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitForFile(const std::filesystem::path& path)
{
    // The detached program may still be writing; its launcher has already ended.
    for (int i = 0; i < 3000; ++i)
    {
        // The writer must put "end" last and nowhere earlier, since its first appearance counts as
        // completion. The wait is at most 3000 * 10 ms, about 30 seconds plus the reads.
        if (readFile(path).find("end") != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

// The open descriptors of |pid| and what each refers to.
std::map<int, std::string> descriptorsOf(pid_t pid)
{
    std::map<int, std::string> result;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        // With an error code, a descriptor that closes between the listing and this read gives an
        // empty target instead of an exception.
        std::error_code error;
        result[std::stoi(entry.path().filename().string())] =
            std::filesystem::read_symlink(entry.path(), error).string();
    }
    return result;
}

// Field |index| (1-based, as proc(5) counts) of /proc/<pid>/stat.
long statField(pid_t pid, int index)
{
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces; the fields after it are counted from its closing bracket.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // The first word after the bracket is field 3, the state, so index 19 takes 17 extractions. An
    // index below 3 would leave the field empty and make std::stol() throw.
    for (int i = 3; i <= index; ++i)
        fields >> field;
    return std::stol(field);
}

// Refuses close_range() on the calling thread and whatever it forks, as a kernel before 5.11
// refuses its close-on-exec flag.
bool refuseCloseRangeOnThisThread()
{
    // The filter loads the system call number. On a match it falls through to the EINVAL result;
    // otherwise it jumps over that one instruction to the allowing one.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = { static_cast<unsigned short>(std::size(filter)), filter };
    // No-new-privileges lets a thread without special rights install a filter. Neither setting can
    // be undone, so callers need a thread they can throw away.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Each test gets a fresh folder and session source. The source is a process-wide setting, so
// TearDown() has to take it out again.
class ProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Other accounts must reach the folder.
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);
        source_ = std::make_shared<SessionSourceSimulated>();
        SessionSource::setCurrent(source_);
    }
    void TearDown() override { SessionSource::setCurrent(nullptr); }

    // The display, authority file, runtime folder and desktop name are values the started program
    // is expected to find in its environment. Tests look the session up by its id, 4.
    SessionRecord nobodySession() const
    {
        SessionRecord record;
        record.id = 4;
        record.state = ConnectState::ACTIVE;
        record.user_name = "nobody";
        record.uid = kNobody;
        record.gid = 65534;
        record.display = ":33";
        record.xauthority = (temp_.path() / "auth").string();
        record.runtime_dir = temp_.path().string();
        record.desktop = "xfce";
        record.console = true;
        return record;
    }

    ScopedTempDir temp_;
    std::shared_ptr<SessionSourceSimulated> source_;
};

TEST_F(ProcessTest, StartsProcessAsSessionUser)
{
    if (!isProcessElevated())
        GTEST_SKIP() << "Starting another user's process needs root";

    source_->setSessions({ nobodySession() });
    UserToken token;
    ASSERT_TRUE(UserToken::forSession(4, &token));
    EXPECT_EQ(token.uid(), kNobody);

    const std::filesystem::path out = temp_.path() / "out";
    // The program and each argument are separate argv elements; the quoting stays literal.
    const std::string script =
        "{ id -u; id -g; id -G; echo \"$DISPLAY\"; echo \"$XAUTHORITY\"; "
        "echo \"$XDG_RUNTIME_DIR\"; echo \"$HOME\"; echo \"$2\"; echo \"$XDG_SESSION_DESKTOP\"; "
        "echo end; } > \"$1\"";
    // After the script, "sh" becomes $0, the output path $1 and the last string $2. Had a shell
    // parsed that last string on the way, its space, semicolon and $(x) would not come back
    // unchanged.
    pid_t pid = 0;
    ASSERT_TRUE(createProcessAsUser(token, { "/bin/sh", "-c", script, "sh", out.string(),
                                             "a b; $(x)" }, &pid));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::istringstream lines(readFile(out));
    std::vector<std::string> values;
    for (std::string line; std::getline(lines, line);)
        values.push_back(line);
    // Nine reported values and the closing "end" make ten lines.
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[0], "65534");
    EXPECT_EQ(values[1], "65534");
    EXPECT_EQ(values[2].find(" 0"), std::string::npos);  // Root's groups are gone.
    EXPECT_EQ(values[3], ":33");
    EXPECT_EQ(values[4], (temp_.path() / "auth").string());
    EXPECT_EQ(values[5], temp_.path().string());
    EXPECT_EQ(values[6], token.home());
    EXPECT_EQ(values[7], "a b; $(x)");
    EXPECT_EQ(values[8], "xfce");

    // The owner of the file shows which user the shell really was when it created it, independent
    // of what id printed.
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
}

// Starts a program from a thread with unusual scheduling and an inheritable descriptor open, then
// compares the descriptors and priorities it ended up with. Four rounds cover close_range()
// working or refused, each with and without a descriptor to hand over.
TEST_F(ProcessTest, ChildGetsNothingOfTheServiceButItsSecret)
{
    if (!isProcessElevated())
        GTEST_SKIP() << "Raising the priority and starting another user's process need root";

    source_->setSessions({ nobodySession() });
    UserToken token;
    ASSERT_TRUE(UserToken::forSession(4, &token));

    // What a careless service would hand down: an inheritable file and its own output.
    const int leaked = open(temp_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaked, 0);
    int secret[2];
    // Both ends are close-on-exec, so the read end reaches the program only if
    // createProcessAsUser() places it on descriptor 3.
    ASSERT_EQ(pipe2(secret, O_CLOEXEC), 0);
    // The link target names the pipe itself, so it is the same whichever descriptor number refers
    // to it.
    const std::string secret_target = std::filesystem::read_symlink(
        "/proc/self/fd/" + std::to_string(secret[0])).string();

    for (bool close_range_works : { true, false })
    {
        for (int inherited : { -1, secret[0] })
        {
            SCOPED_TRACE(testing::Message() << "close_range: " << close_range_works
                                            << ", secret: " << (inherited >= 0));
            pid_t pid = 0;
            // A failed ASSERT inside the lambda leaves only the lambda. This flag then stays false
            // and stops the test after the join.
            bool started = false;
            // A thread of its own: the priority, class and filter stay with it.
            std::thread([&]() {
                // fork() passes all three settings on, so the child would keep them if the launch
                // did not reset them.
                sched_param param = {};
                ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &param), 0);
                ASSERT_EQ(setpriority(PRIO_PROCESS, 0, -10), 0);
                ASSERT_EQ(syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0,
                                  IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 0)), 0);
                if (!close_range_works)
                {
                    ASSERT_TRUE(refuseCloseRangeOnThisThread());
                }
                started = createProcessAsUser(token, { "/bin/sleep", "600" }, &pid, inherited);
            }).join();
            ASSERT_TRUE(started);

            std::map<int, std::string> expected = {
                { 0, "/dev/null" }, { 1, "/dev/null" }, { 2, "/dev/null" } };
            if (inherited >= 0)
                expected[3] = secret_target;
            // The program may open a file of its own for a moment (its locale), at any time;
            // what it was handed stays. One look with nothing else open proves it got nothing more.
            std::map<int, std::string> seen = descriptorsOf(pid);
            // Polls for at most 6000 * 10 ms, about a minute plus the reads.
            for (int i = 0; i < 6000 && seen != expected; ++i)
            {
                usleep(10000);
                seen = descriptorsOf(pid);
            }
            EXPECT_EQ(seen, expected);

            EXPECT_EQ(statField(pid, 19), 0);                 // nice
            EXPECT_EQ(statField(pid, 41), SCHED_OTHER);       // policy
            EXPECT_EQ(syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, pid),
                      IOPRIO_PRIO_VALUE(IOPRIO_CLASS_NONE, 0));

            // The program would sleep for ten minutes; it is ended and reaped before the next
            // round.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    close(leaked);
    close(secret[0]);
    close(secret[1]);
}

TEST_F(ProcessTest, RefusesWhatCannotStart)
{
    SessionRecord nobody = nobodySession();
    // Without a user name the session counts as one where nobody is logged on, although its uid is
    // still set.
    nobody.user_name.clear();
    source_->setSessions({ nobody });
    UserToken token;
    EXPECT_FALSE(UserToken::forSession(4, &token));   // Nobody logged on.
    EXPECT_FALSE(UserToken::forSession(99, &token));  // No such session.

    // A token for the own user rules out a refusal over rights, so the next three calls fail on
    // the program itself. The missing one fails in the child's execve(), whose errno comes back
    // through a pipe; the relative path and the empty list are refused before any fork.
    token = UserToken::forCurrentProcess();
    pid_t pid = 0;
    EXPECT_FALSE(createProcessAsUser(token, { "/nonexistent/program" }, &pid));
    EXPECT_FALSE(createProcessAsUser(token, { "relative/program" }, &pid));
    EXPECT_FALSE(createProcessAsUser(token, {}, &pid));
    EXPECT_FALSE(createProcessAsUser(UserToken(), { "/bin/true" }, &pid));
}

// The launcher set here is used even when the test runs as root, where createProcess() would
// otherwise start the program directly. The program named need not exist, because the script only
// records its arguments.
TEST_F(ProcessTest, ElevatedStartGoesThroughTheLauncher)
{
    const std::filesystem::path launcher = temp_.path() / "launcher";
    const std::filesystem::path out = temp_.path() / "launched";
    {
        // The inner scope closes the script before it is started; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream script(launcher);
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " << out.string()
               << "\necho end >> " << out.string() << "\n";
    }
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);

    setElevationLauncherForTesting(launcher);
    EXPECT_TRUE(createProcess("/opt/orvel/ravlin", { "--update", "x y" }));
    // Restored before the first ASSERT, so that a failure cannot leave the launcher set for later
    // tests.
    setElevationLauncherForTesting({});

    ASSERT_TRUE(waitForFile(out));
    EXPECT_EQ(readFile(out), "[/opt/orvel/ravlin]\n[--update]\n[x y]\nend\n");
}

TEST_F(ProcessTest, ImpersonationStaysOnItsThread)
{
    if (!isProcessElevated())
        GTEST_SKIP() << "Impersonation needs root";

    const std::filesystem::path secret = temp_.path() / "secret";
    std::ofstream(secret) << "root only";
    // With mode 0600 and root as owner, opening the file tells root's rights from those of the
    // other user.
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);

    // Two promises fix the order: the worker impersonates, the main thread checks its own rights,
    // and only then does the worker revert.
    std::promise<void> impersonating_promise;
    std::future<void> impersonating = impersonating_promise.get_future();
    std::promise<void> checked_promise;
    std::future<void> checked = checked_promise.get_future();

    // The worker owns this promise. If an ASSERT ends it early, the promise is destroyed unset,
    // which still wakes the main thread instead of leaving it waiting.
    std::thread worker([&, ready = std::move(impersonating_promise)]() mutable {
        ScopedImpersonator impersonator;
        EXPECT_FALSE(impersonator.isImpersonating());
        impersonator.revertToSelf();  // Nothing to revert.

        ASSERT_TRUE(impersonator.loggedOnUser(kNobody, 65534));
        EXPECT_EQ(ScopedImpersonator::currentUser(), kNobody);
        EXPECT_LT(open(secret.c_str(), O_RDONLY | O_CLOEXEC), 0);
        EXPECT_EQ(errno, EACCES);

        const std::filesystem::path created = temp_.path() / "created";
        const int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        struct stat info;
        ASSERT_EQ(stat(created.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kNobody);

        ready.set_value();
        // Impersonation has to last until the main thread has looked, or its check would prove
        // nothing.
        checked.wait();

        // The second call checks that reverting again does no harm.
        impersonator.revertToSelf();
        impersonator.revertToSelf();
        EXPECT_EQ(ScopedImpersonator::currentUser(), 0u);
        EXPECT_EQ(readFile(secret), "root only");
    });

    // The other threads keep the process's rights meanwhile.
    impersonating.wait();
    EXPECT_EQ(ScopedImpersonator::currentUser(), 0u);
    EXPECT_EQ(readFile(secret), "root only");
    checked_promise.set_value();
    worker.join();
}

TEST_F(ProcessTest, DesktopsAreSessionDisplays)
{
    source_->setSessions({ nobodySession() });

    Desktop input = Desktop::inputDesktop();
    Desktop input_again = Desktop::inputDesktop();
    ASSERT_TRUE(input.isValid());
    EXPECT_TRUE(input.isSame(input_again));

    char name[16];
    ASSERT_TRUE(input.name(name, sizeof(name)));
    EXPECT_STREQ(name, ":33");
    // ":33" needs four bytes with its terminator, so three are too few.
    EXPECT_FALSE(input.name(name, 3));

    // The desktop is set on a short-lived thread, which keeps the setting off the thread that runs
    // the tests.
    std::thread([&]() {
        ASSERT_TRUE(input.setThreadDesktop());
        {
            Desktop thread_desktop = Desktop::threadDesktop();
            EXPECT_TRUE(thread_desktop.isSame(input));
        }
        // Destroying the borrowed object leaves the thread's desktop in place.
        EXPECT_TRUE(Desktop::threadDesktop().isSame(input));
    }).join();

    // An empty desktop matches no real one, whichever side the comparison starts from, and cannot
    // be set on a thread.
    Desktop empty;
    EXPECT_FALSE(empty.isSame(input));
    EXPECT_FALSE(input.isSame(empty));
    EXPECT_FALSE(empty.setThreadDesktop());

    // The input desktop comes from the sessions, so without one there is none.
    source_->setSessions({});
    EXPECT_FALSE(Desktop::inputDesktop().isValid());
}

} // namespace

} // namespace base::win
