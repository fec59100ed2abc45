#ifndef BASE_WIN_SERVICE_CONTROLLER_H
#define BASE_WIN_SERVICE_CONTROLLER_H

#include <filesystem>
#include <string>
#include <vector>

namespace base::win {

// Installs, removes, starts, stops and queries one service: a systemd unit "<name>.service" in the
// system's unit folder, driven through systemctl (every argument its own argv element, never a
// shell). Every operation is synchronous and reports failure by its result and a log line.
class ServiceController
{
public:
    ServiceController();
    ServiceController(ServiceController&& other) noexcept;
    ServiceController& operator=(ServiceController&& other) noexcept;
    virtual ~ServiceController();

    // An invalid controller when the service is not installed.
    static ServiceController open(std::u16string_view name);
    // Writes the unit (the program path is the one command, run directly), enables it to start
    // with the system and restarts it 60 s after a failure. Invalid when the service exists
    // already or the unit cannot be written or enabled (a written unit then stays).
    static ServiceController install(const std::filesystem::path& file_path,
                                     std::u16string_view name, std::u16string_view display_name);
    static bool remove(std::u16string_view name);
    static bool isInstalled(std::u16string_view name);
    static bool isRunning(std::u16string_view name);

    bool isValid() const { return !name_.empty(); }

    bool setDescription(std::u16string_view description);
    bool setDependencies(const std::vector<std::u16string>& dependencies);
    // Starting, stopping and reloading count as running.
    bool isRunning() const;
    bool start();
    // Waits up to 15 x 250 ms for the service to stop.
    bool stop();

    // Where unit files go (default /etc/systemd/system); empty restores the default.
    static void setUnitDirectoryForTesting(const std::filesystem::path& directory);

private:
    explicit ServiceController(std::string name);

    std::string name_;
};

} // namespace base::win

#endif // BASE_WIN_SERVICE_CONTROLLER_H
