#ifndef HOST_UPDATER_LAUNCHER_H
#define HOST_UPDATER_LAUNCHER_H

#include "base/win/session_source.h"

#include <cstdint>
#include <filesystem>

namespace host {

// Starts the update program "orvel_host" from the folder of the running executable with the
// switch "update", as the user logged on to |session_id| and in that session's environment. Does
// not wait for it; true when it started.
bool launchUpdater(uint32_t session_id);

// The same with the update program taken from |folder|.
bool launchUpdater(uint32_t session_id, const std::filesystem::path& folder);

} // namespace host

#endif // HOST_UPDATER_LAUNCHER_H
