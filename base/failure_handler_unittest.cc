#include "base/failure_handler.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace base {

namespace {

enum class Crash { BAD_POINTER, ABORT };

// Forks a child that installs the handler with |prefix| in the temporary directory |temp| and
// then crashes; returns the signal that ended it (0 when it did not die by a signal).
int crashChild(const std::filesystem::path& temp, std::u16string_view prefix, Crash crash)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        setenv("TMPDIR", temp.c_str(), 1);
        installFailureHandler(prefix);
        if (crash == Crash::ABORT)
            abort();
        // A write to an unmapped page on purpose; the optimiser's bounds check would call it an
        // error, which here is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(64)) = 1;
#pragma GCC diagnostic pop
        _exit(0);
    }

    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs the test program that overflows the stack of a thread of |kind| with the temporary
// directory |temp|; returns the signal that ended it (0 when it did not die by a signal).
int overflowInProgram(const std::filesystem::path& temp, const char* kind)
{
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
         "failure_handler_test_program").string();
    // The address sanitizer gives every thread an alternate stack of its own; the program runs
    // without those, as the product does. Where the sanitizer's runtime is linked into the
    // program, the threads that libraries start are left to the sanitizer's stacks, though.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    std::string sanitizer_options = sanitizer ? sanitizer : "";
#if defined(BASE_SANITIZER_RUNTIME_IN_PROGRAM)
    const bool own_stacks_only = strcmp(kind, "foreign_thread") != 0;
#else
    const bool own_stacks_only = true;
#endif
    if (own_stacks_only)
    {
        sanitizer_options += sanitizer_options.empty() ? "" : ":";
        sanitizer_options += "use_sigaltstack=0";
    }

    const pid_t pid = fork();
    if (pid == 0)
    {
        setenv("TMPDIR", temp.c_str(), 1);
        setenv("ASAN_OPTIONS", sanitizer_options.c_str(), 1);
        execl(program.c_str(), program.c_str(), kind, nullptr);
        _exit(127);
    }

    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// "<prefix>-YYYYMMDD-HHMMSS.mmm.dmp", with "-N" before ".dmp" for a second dump in one millisecond.
bool isDumpName(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = name.substr(prefix.size());
    const std::string shape = "-dddddddd-dddddd.ddd";
    if (rest.size() < shape.size() + 4)
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(rest[i])) : rest[i] != shape[i])
            return false;
    }
    const std::string tail = rest.substr(shape.size());
    return tail == ".dmp" || (tail.size() == 6 && tail[0] == '-' && isdigit(tail[1]) &&
                              tail.substr(2) == ".dmp");
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FailureHandlerTest, CrashingChildWritesNamedDump)
{
    const struct { Crash crash; int signal_number; const char* signal_text; } cases[] = {
        { Crash::BAD_POINTER, SIGSEGV, "Signal: 11 (SIGSEGV)" },
        { Crash::ABORT, SIGABRT, "Signal: 6 (SIGABRT)" },
    };

    ScopedTempDir temp;
    for (const auto& c : cases)
    {
        // 33 code units: the name keeps the first 31.
        EXPECT_EQ(crashChild(temp.path(), u"orvel_host_service_with_long_name", c.crash),
                  c.signal_number);
    }

    const std::filesystem::path folder = temp.path() / "orvel";
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    const std::vector<std::filesystem::path> dumps = filesIn(folder);
    ASSERT_EQ(dumps.size(), 2u);
    for (size_t i = 0; i < dumps.size(); ++i)
    {
        EXPECT_TRUE(isDumpName(dumps[i].filename().string(), "orvel_host_service_with_long_na"))
            << dumps[i];
        ASSERT_EQ(stat(dumps[i].c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }

    std::string all;
    for (const auto& dump : dumps)
        all += readFile(dump);
    for (const auto& c : cases)
        EXPECT_NE(all.find(c.signal_text), std::string::npos) << c.signal_text;
    EXPECT_NE(all.find("Address: 0x0000000000000040"), std::string::npos);
    EXPECT_NE(all.find("rip 0x"), std::string::npos);
    EXPECT_NE(all.find("Memory map:\n"), std::string::npos);
    EXPECT_NE(all.find("[stack]"), std::string::npos);
}

TEST(FailureHandlerTest, StackOverflowOnAStartedThreadIsDumped)
{
    for (const char* kind : { "thread", "simple_thread", "foreign_thread" })
    {
        ScopedTempDir temp;
        EXPECT_EQ(overflowInProgram(temp.path(), kind), SIGSEGV) << kind;

        const std::vector<std::filesystem::path> dumps = filesIn(temp.path() / "orvel");
        ASSERT_EQ(dumps.size(), 1u) << kind;
        EXPECT_TRUE(isDumpName(dumps[0].filename().string(), "failure_handler_test_program"));
        const std::string dump = readFile(dumps[0]);
        EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Memory map:\n"), std::string::npos) << dump;
    }
}

TEST(FailureHandlerTest, ForeignOrLinkedFolderIsNotUsed)
{
    ScopedTempDir temp;
    const std::filesystem::path folder = temp.path() / "orvel";
    const std::filesystem::path elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
    // A link someone planted where the folder belongs is not followed.
    std::filesystem::create_directory_symlink(elsewhere, folder);

    EXPECT_EQ(crashChild(temp.path(), u"ravlin", Crash::ABORT), SIGABRT);
    EXPECT_TRUE(filesIn(elsewhere).empty());
    const std::filesystem::path fallback = temp.path() / ("orvel-" + std::to_string(geteuid()));
    EXPECT_EQ(filesIn(fallback).size(), 1u);

    if (geteuid() == 0)
    {
        // A folder of another account is refused as well.
        std::filesystem::remove(folder);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(crashChild(temp.path(), u"ravlin", Crash::ABORT), SIGABRT);
        EXPECT_TRUE(filesIn(folder).empty());
        EXPECT_EQ(filesIn(fallback).size(), 2u);
    }
}

TEST(FailureHandlerTest, BothFoldersTakenGiveAFreshPrivateFolder)
{
    ScopedTempDir temp;
    const std::string uid = std::to_string(geteuid());
    const std::filesystem::path elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);

    // Both names are planted before the crash: as links, or (for root) as another account's.
    for (const std::string& name : { std::string("orvel"), "orvel-" + uid })
    {
        const std::filesystem::path planted = temp.path() / name;
        if (geteuid() == 0)
        {
            std::filesystem::create_directory(planted);
            ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        }
        else
        {
            std::filesystem::create_directory_symlink(elsewhere, planted);
        }
    }

    EXPECT_EQ(crashChild(temp.path(), u"ravlin", Crash::ABORT), SIGABRT);

    std::vector<std::filesystem::path> fresh;
    for (const std::filesystem::path& path : filesIn(temp.path()))
    {
        const std::string name = path.filename().string();
        if (name.starts_with("orvel-" + uid + "-"))
            fresh.push_back(path);
        else if (name != "elsewhere")
        {
            EXPECT_TRUE(filesIn(path).empty()) << path;
        }
    }
    EXPECT_TRUE(filesIn(elsewhere).empty());

    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].filename().string().size(), ("orvel-" + uid + "-XXXXXX").size());
    struct stat info;
    ASSERT_EQ(lstat(fresh[0].c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const std::vector<std::filesystem::path> dumps = filesIn(fresh[0]);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(isDumpName(dumps[0].filename().string(), "ravlin")) << dumps[0];
}

} // namespace

} // namespace base
