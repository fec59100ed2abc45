#ifndef BASE_WIN_PROCESS_UTIL_H
#define BASE_WIN_PROCESS_UTIL_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

class UserToken;

// Whether the process runs with full rights (effective uid 0).
bool isProcessElevated();

// Starts |program| with full rights and does not wait for it: directly when this process has them,
// else through the system's elevation launcher (pkexec), which asks the user. Each argument is one
// argv element; nothing goes through a shell. True when the program (or the launcher) started.
bool createProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The launcher createProcess() uses; tests put a recording program here. An empty path restores
// the default.
void setElevationLauncherForTesting(const std::filesystem::path& launcher);

// Starts |argv| (argv[0] is the program's full path) as the token's user in the token's session:
// its groups, gid and uid, its home as working folder and the token's environment, in a new
// process session of its own. The program gets /dev/null on descriptors 0-2 and nothing else of
// this process: no other descriptor, no signal setting, and the default scheduling class and
// priority. |pid| receives the process, which the caller waits for. Only a process with full
// rights can start another user's process.
bool createProcessAsUser(const UserToken& token, const std::vector<std::string>& argv,
                         pid_t* pid);
// The same, handing |inherited_descriptor| to the program as its descriptor 3 (for example the
// read end of an IpcChildSecret); -1 for none.
bool createProcessAsUser(const UserToken& token, const std::vector<std::string>& argv,
                         pid_t* pid, int inherited_descriptor);

} // namespace base::win

#endif // BASE_WIN_PROCESS_UTIL_H
