#ifndef BASE_IPC_PRIVATE_RUN_FOLDER_TEST_UTIL_H
#define BASE_IPC_PRIVATE_RUN_FOLDER_TEST_UTIL_H

#include <filesystem>

namespace base::test {

// A test binary that links this helper runs, from before main(), in a mount namespace of its own
// where the service's runtime folder (/run/ravlin) is an empty private folder: the IPC servers
// and clients of its tests, and of every program they start, never meet a service running on the
// same computer, and a test never replaces that service's sockets. Needs root, as the service's
// folder does; without it nothing changes (other accounts use their own private folder).
//
// Whether the namespace is in place.
bool isRunFolderPrivate();
// The machine's service folder as it is outside the namespace; empty without the namespace.
std::filesystem::path machineServiceFolder();

// The IPC folder of a test binary's own tests, set in its environment for the test programs it
// starts, which take it (test/*_main.cc) and so meet that binary's test doubles.
inline constexpr char kIpcFolderVariable[] = "ORVEL_TEST_IPC_FOLDER";

} // namespace base::test

#endif // BASE_IPC_PRIVATE_RUN_FOLDER_TEST_UTIL_H
