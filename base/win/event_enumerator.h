#ifndef BASE_WIN_EVENT_ENUMERATOR_H
#define BASE_WIN_EVENT_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace base::win {

// One page of one of the three event logs, newest record first, read from the systemd journal or,
// where the journal holds nothing, from the syslog daemon's text files (TextLog).
// The journal's entries are split into the logs by their syslog facility: authentication and audit
// messages form "Security", the kernel's and the system daemons' "System", user and local
// facilities "Application". Records are numbered 1 (oldest) to the log's total. Security records
// are audit failures when they report one (a failed password, an authentication failure).
class EventEnumerator
{
public:
    // Event types of a record.
    static constexpr uint16_t kTypeSuccess = 0;
    static constexpr uint16_t kTypeError = 1;
    static constexpr uint16_t kTypeWarning = 2;
    static constexpr uint16_t kTypeInformation = 4;
    static constexpr uint16_t kTypeAuditSuccess = 8;
    static constexpr uint16_t kTypeAuditFailure = 16;

    // The largest page read at once.
    static constexpr uint32_t kMaxPageSize = 1000;

    struct Event
    {
        uint16_t type = kTypeInformation;
        uint64_t time = 0; // Seconds since 1970, UTC.
        uint16_t category = 0;
        uint32_t event_id = 0;
        std::string source;
        std::string description;
    };

    // The record numbers that bound a page: |newest| (P) down to |oldest| (E), both within
    // first..first+total-1; |empty| when there is nothing to read.
    struct Page
    {
        int64_t newest = 0;
        int64_t oldest = 0;
        bool empty = true;
    };

    // |log_name| is "Application", "Security" or "System"; a |root| other than "/" is a fixture
    // tree whose var/log holds the journal files and text logs to read.
    EventEnumerator(const std::string& log_name, uint32_t start, uint32_t count,
                    const std::filesystem::path& root = "/");
    ~EventEnumerator();

    uint32_t count() const { return total_; }
    bool isAtEnd() const { return index_ >= events_.size(); }
    void advance() { ++index_; }
    const Event& event() const { return events_[index_]; }

    // The page of |count| records that skips the |start| newest of |total| records numbered from
    // |first|, in 64-bit arithmetic so that no start or count wraps.
    static Page page(int64_t first, int64_t total, uint32_t start, uint32_t count);

    // The event type of a record with a syslog priority (0 emergency ... 7 debug) and text in
    // |log_name|.
    static uint16_t eventType(const std::string& log_name, int priority, std::string_view message);

private:
    bool readJournal(const std::string& log_name, uint32_t start, uint32_t count,
                     const std::filesystem::path& root);
    void readTextLogs(const std::string& log_name, uint32_t start, uint32_t count,
                      const std::filesystem::path& root);

    uint32_t total_ = 0;
    std::vector<Event> events_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_EVENT_ENUMERATOR_H
