#include "base/ipc/private_run_folder_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace base::test {

namespace {

constexpr char kRun[] = "/run";
constexpr char kServiceFolder[] = "/run/ravlin";

bool g_private = false;
// The machine's folder (or /run, where it has none), as it was before it was covered, for the
// tests that look there; plain values only, set before other static objects are made.
int g_machine_folder = -1;
bool g_machine_has_folder = false;

// Where the machine has no service folder to cover, /run itself is replaced by a private one that
// holds the machine's entries, bound in, so that the service folder made later is the test's own.
bool replaceRun()
{
    const int original = open(kRun, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (original < 0)
        return false;
    const int listing = openat(original, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries || mount("tmpfs", kRun, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    {
        if (entries)
            closedir(entries);
        close(original);
        return false;
    }

    bool complete = true;
    while (dirent* entry = readdir(entries))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string source = "/proc/self/fd/" + std::to_string(original) + "/" + name;
        const std::string target = std::string(kRun) + "/" + name;
        struct stat info;
        if (fstatat(original, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
        {
            char link[4096];
            const ssize_t size = readlinkat(original, name.c_str(), link, sizeof(link) - 1);
            complete &= size >= 0 && (link[size] = '\0', symlink(link, target.c_str()) == 0);
            continue;
        }
        if (S_ISDIR(info.st_mode))
            complete &= mkdir(target.c_str(), info.st_mode & 07777) == 0;
        else
            complete &= close(open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0;
        complete &= mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    closedir(entries);
    close(original);
    return complete;
}

// Before main(), while the process has one thread: the namespace is per thread, and every thread
// and child started later inherits it.
__attribute__((constructor)) void makeRunFolderPrivate()
{
    if (geteuid() != 0)
        return;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        perror("private runtime folder for the tests");
        return;
    }

    struct stat info;
    const bool exists = lstat(kServiceFolder, &info) == 0 && S_ISDIR(info.st_mode);
    g_machine_folder = open(exists ? kServiceFolder : kRun, O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_machine_has_folder = exists;

    const bool covered =
        exists ? mount("tmpfs", kServiceFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0711") == 0
               : replaceRun();
    if (!covered)
    {
        perror("private runtime folder for the tests");
        return;
    }
    g_private = true;
}

} // namespace

bool isRunFolderPrivate()
{
    return g_private;
}

std::filesystem::path machineServiceFolder()
{
    if (g_machine_folder < 0)
        return {};
    const std::filesystem::path folder = "/proc/self/fd/" + std::to_string(g_machine_folder);
    return g_machine_has_folder ? folder : folder / "ravlin";
}

} // namespace base::test
