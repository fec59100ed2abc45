#ifndef HOST_INTEGRITY_CHECK_H
#define HOST_INTEGRITY_CHECK_H

#include <filesystem>

namespace host {

// True when the main program, the desktop agent and the host service lie together, each at least
// 5120 bytes, in the folder of the running executable, and the running executable is one of them.
// Every failure is one error line in the log.
bool integrityCheck();

// The same for |exec_file| as the running executable.
bool integrityCheck(const std::filesystem::path& exec_file);

} // namespace host

#endif // HOST_INTEGRITY_CHECK_H
