#ifndef BASE_WIN_TEXT_LOG_H
#define BASE_WIN_TEXT_LOG_H

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::win {

// The records of one event log as a syslog daemon keeps them in text files under /var/log, for
// computers without a journal: "Security" is auth.log, "Application" user.log, and "System"
// syslog with kern.log (both hold the kernel's messages) less what user.log holds. The current file
// and its first, uncompressed rotation are read; each file from its last 64 MiB.
class TextLog
{
public:
    struct Record
    {
        uint64_t time = 0; // Seconds since 1970, UTC.
        uint16_t facility = 0;
        std::string source;
        std::string message;
    };

    // Records of |log_name| in |log_dir|, oldest first; |now| dates the lines that carry no year.
    static std::vector<Record> read(const std::filesystem::path& log_dir, const std::string& log_name,
                                    time_t now = time(nullptr));

    // One line in the daemon's high-precision ("2026-12-14T05:53:01.123456+00:00 host sshd[7]: text")
    // or traditional ("Dec 14 05:53:01 host sshd[7]: text", local time) format.
    static std::optional<Record> parseLine(std::string_view line, uint16_t facility, time_t now);
};

} // namespace base::win

#endif // BASE_WIN_TEXT_LOG_H
