#include "host/updater_launcher.h"

#include "base/command_line.h"
#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "base/win/process_util.h"
#include "base/win/user_token.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace host {

namespace {

// A session's user token. Accounts here carry no filtered administrator token, so the user's own
// identity is the one the update program gets.
bool createLoggedOnUserToken(uint32_t session_id, base::win::UserToken* token)
{
    // The session layer logs why there is no token.
    return base::win::UserToken::forSession(session_id, token);
}

bool createProcessWithToken(const base::win::UserToken& token,
                            const base::CommandLine& command_line)
{
    std::vector<std::string> argv;
    for (const std::u16string& arg : command_line.argv())
        argv.push_back(base::utf8FromUtf16(arg));

    pid_t pid = -1;
    if (!base::win::createProcessAsUser(token, argv, &pid))
        return false;

    // Nobody waits for the update program; reap it when it ends so it leaves no zombie behind.
    std::thread([pid]()
    {
        base::ScopedAlternateSignalStack signal_stack;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

} // namespace

bool launchUpdater(uint32_t session_id)
{
    if (session_id == 0 || session_id == static_cast<uint32_t>(-1))
    {
        LOG(ERROR) << "Invalid session id: " << session_id;
        return false;
    }

    std::filesystem::path folder;
    if (!base::BasePaths::currentExecDir(&folder))
    {
        LOG(WARNING) << "currentExecDir failed";
        return false;
    }

    return launchUpdater(session_id, folder);
}

bool launchUpdater(uint32_t session_id, const std::filesystem::path& folder)
{
    if (session_id == 0 || session_id == static_cast<uint32_t>(-1))
    {
        LOG(ERROR) << "Invalid session id: " << session_id;
        return false;
    }

    base::win::UserToken token;
    if (!createLoggedOnUserToken(session_id, &token))
    {
        LOG(WARNING) << "createLoggedOnUserToken failed";
        return false;
    }

    base::CommandLine command_line((folder / "orvel_host").u16string());
    command_line.appendSwitch(u"update");

    return createProcessWithToken(token, command_line);
}

} // namespace host
