#ifndef HOST_DESKTOP_SESSION_PROCESS_H
#define HOST_DESKTOP_SESSION_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace host {

// Starts the desktop agent program in a session: "ravlin_desktop_agent --channel_id=<id>" from
// the service's folder, argv only, never through a shell, as the session's user with its display.
// The same program serves a file-transfer session's requests with "--file_transfer" added.
// Releasing the object leaves the agent running; its exit is collected, so no zombie stays.
class DesktopSessionProcess
{
public:
    enum class Role
    {
        DESKTOP = 0,
        FILE_TRANSFER = 1
    };

    ~DesktopSessionProcess();

    DesktopSessionProcess(const DesktopSessionProcess&) = delete;
    DesktopSessionProcess& operator=(const DesktopSessionProcess&) = delete;

    // |secret_descriptor| (the read end of an IpcChildSecret) becomes the agent's descriptor 3.
    static std::unique_ptr<DesktopSessionProcess> create(uint32_t session_id,
                                                         std::u16string_view channel_id,
                                                         int secret_descriptor,
                                                         Role role = Role::DESKTOP);
    // The agent program beside the running executable; empty on failure.
    static std::filesystem::path filePath();

    pid_t processId() const { return pid_; }
    // The account the agent runs under.
    uid_t userId() const { return uid_; }

    // Test seam: start this program instead (filePath() stays what the manager expects); an
    // empty path restores the default.
    static void setProgramForTesting(const std::filesystem::path& program);

private:
    DesktopSessionProcess(pid_t pid, uid_t uid);

    const pid_t pid_;
    const uid_t uid_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_PROCESS_H
