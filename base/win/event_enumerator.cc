/*
 * Fills one page of a log when the object is constructed; the iteration methods then walk the
 * stored events. The constructor tries the systemd journal first and turns to the text logs when
 * readJournal returns false, which means that the journal could not be opened or holds no entry.
 * Both readers set the log's total and append events newest first, and both take a start beyond
 * the log as a request for the oldest record. Journal entries and text records get their type from
 * the same eventType rules.
 */
#include "base/win/event_enumerator.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/win/text_log.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <systemd/sd-journal.h>

// syslog.h, which the journal's header includes, names its priorities like our log severities.
#undef LOG_INFO
#undef LOG_WARNING
#undef LOG_ERROR

namespace base::win {

namespace {

// Facilities of each log; Security also takes the audit transport, System the kernel's.
constexpr int kSecurityFacilities[] = { 4, 10, 13 };
// Together the three tables hold each facility from 0 to 23 exactly once, so a facility moved to
// another log must be removed from its old table.
constexpr int kSystemFacilities[] = { 0, 2, 3, 5, 6, 7, 8, 9, 11, 12, 14, 15 };
constexpr int kApplicationFacilities[] = { 1, 16, 17, 18, 19, 20, 21, 22, 23 };

// The journal combines matches on the same field with OR, so each added facility widens the
// selection.
bool addFacilityMatches(sd_journal* journal, const int* facilities, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const std::string match = "SYSLOG_FACILITY=" + std::to_string(facilities[i]);
        if (sd_journal_add_match(journal, match.data(), match.size()) < 0)
            return false;
    }
    return true;
}

// The disjunction separates the facility matches from the transport matches, so an entry needs to
// satisfy one of the two groups. Without it the journal would combine the two fields with AND and
// drop, for example, audit entries that carry no facility.
bool addMatches(sd_journal* journal, const std::string& log_name)
{
    auto add = [journal](std::string_view match)
    {
        return sd_journal_add_match(journal, match.data(), match.size()) >= 0;
    };

    if (log_name == "Security")
    {
        return addFacilityMatches(journal, kSecurityFacilities, std::size(kSecurityFacilities)) &&
               sd_journal_add_disjunction(journal) >= 0 && add("_TRANSPORT=audit");
    }
    if (log_name == "System")
    {
        return addFacilityMatches(journal, kSystemFacilities, std::size(kSystemFacilities)) &&
               sd_journal_add_disjunction(journal) >= 0 && add("_TRANSPORT=kernel") &&
               add("_TRANSPORT=driver");
    }
    if (log_name == "Application")
        return addFacilityMatches(journal, kApplicationFacilities, std::size(kApplicationFacilities));
    // An unknown log name is a failure; with no matches set the walk would return the entire
    // journal.
    return false;
}

// The journal returns data as "NAME=value", so the name and the equals sign are cut off: for
// "PRIORITY=3" the prefix is 9 of 10 bytes and "3" remains. The value is copied because the
// journal's pointer is valid only until the next read. A missing field gives an empty string.
std::string field(sd_journal* journal, const char* name)
{
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0)
        return std::string();
    const size_t prefix = std::strlen(name) + 1;
    if (length < prefix)
        return std::string();
    return std::string(static_cast<const char*>(data) + prefix, length - prefix);
}

// What sshd, sudo, su, login and the PAM modules write when someone fails to authenticate:
// "Failed password for ...", "pam_unix(sudo:auth): authentication failure; ...",
// "FAILED LOGIN (1) on '/dev/tty1' ...", "Invalid user admin from ...",
// "3 incorrect password attempts".
bool isAuthenticationFailure(std::string_view message)
{
    // Lower case lets one mark cover several spellings: "fail" matches "Failed password",
    // "authentication failure" and "FAILED LOGIN". A mark counts anywhere in the text.
    const std::string lower = toLowerASCII(message);
    for (std::string_view mark : { "fail", "invalid user", "incorrect password" })
    {
        if (lower.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

// Nine digits are at most 999999999, which fits an int, so std::stoi cannot throw. Empty text, a
// sign or any other character gives the fallback.
int number(const std::string& text, int fallback)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::stoi(text);
}

// Reads the entry the journal is positioned on and does not move it. The description is set before
// the type because eventType looks at its text. A missing priority counts as 6 (information) and a
// missing facility as 0. The source is the first non-empty value of identifier, command name and
// unit; kernel messages without any of them are labelled by their transport.
EventEnumerator::Event readEvent(sd_journal* journal, const std::string& log_name)
{
    EventEnumerator::Event event;
    event.description = toValidUtf8(field(journal, "MESSAGE"));
    event.type = EventEnumerator::eventType(log_name, number(field(journal, "PRIORITY"), 6),
                                            event.description);

    uint64_t usec = 0;
    if (sd_journal_get_realtime_usec(journal, &usec) >= 0)
        event.time = usec / 1000000;
    event.category = static_cast<uint16_t>(number(field(journal, "SYSLOG_FACILITY"), 0));

    std::string source = field(journal, "SYSLOG_IDENTIFIER");
    if (source.empty())
        source = field(journal, "_COMM");
    if (source.empty())
        source = field(journal, "_SYSTEMD_UNIT");
    if (source.empty() && field(journal, "_TRANSPORT") == "kernel")
        source = "kernel";
    event.source = toValidUtf8(source);
    return event;
}

} // namespace

// A count of 0 returns before any log is opened, so count() is then 0 too, whatever the log holds.
EventEnumerator::EventEnumerator(const std::string& log_name, uint32_t start, uint32_t count,
                                 const std::filesystem::path& root)
{
    if (count == 0)
        return;
    count = std::min(count, kMaxPageSize);

    if (!readJournal(log_name, start, count, root))
        readTextLogs(log_name, start, count, root);

    const Page bounds = page(1, total_, start, count);
    LOG(INFO) << "Log name: " << log_name;
    LOG(INFO) << "First: 1 count: " << total_ << " pos: " << bounds.newest << " end: " << bounds.oldest;
}

bool EventEnumerator::readJournal(const std::string& log_name, uint32_t start, uint32_t count,
                                  const std::filesystem::path& root)
{
    sd_journal* journal = nullptr;
    const std::filesystem::path journal_dir = root / "var/log/journal";
    const int result = root == "/" ?
        sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM) :
        sd_journal_open_directory(&journal, journal_dir.c_str(), 0);
    if (result < 0)
    {
        LOG(WARNING) << "sd_journal_open failed: " << strerror(-result);
        return false;
    }

    // A journal without any entry is one that is not kept: the text logs stand in for it.
    sd_journal_seek_head(journal);
    // Done before the matches are added, so it tests the journal as a whole. A journal with
    // entries but none for this log still counts as the source and gives an empty log.
    if (sd_journal_next(journal) <= 0)
    {
        sd_journal_close(journal);
        return false;
    }

    if (!addMatches(journal, log_name))
    {
        LOG(WARNING) << "sd_journal_add_match failed";
        sd_journal_close(journal);
        // True keeps the caller from turning to the text logs: the journal is in use, and the
        // result is an empty log.
        return true;
    }

    // The journal keeps no count per match, so one walk from the newest entry to the oldest both
    // finds the page and counts the log: skip |start| entries, read the page, count the rest.
    sd_journal_seek_tail(journal);
    // From the tail, the first step lands on the newest entry, so start + 1 steps reach the first
    // record of the page. With 10 records and a start of 3, four steps lead to record 7. The sum
    // is made in 64 bits so that the largest start does not wrap.
    const int64_t skipped = sd_journal_previous_skip(journal, static_cast<uint64_t>(start) + 1);
    int64_t total = 0;
    if (skipped > 0)
    {
        // A start beyond the log leaves the walk at the oldest record, the only one then read.
        const bool beyond = skipped < static_cast<int64_t>(start) + 1;
        const uint32_t wanted = beyond ? 1 : count;

        int64_t read = 0;
        int moved = 1;
        while (moved > 0 && read < wanted)
        {
            events_.push_back(readEvent(journal, log_name));
            ++read;
            // Moves on only when another record is wanted, so the position stays on the last
            // record read. The count below then begins with the next older one: a page of 4 from
            // record 7 ends at 4, and 3 skipped + 4 read + 3 older gives 10.
            if (read < wanted)
                moved = sd_journal_previous(journal);
        }

        total = beyond ? skipped : static_cast<int64_t>(start) + read;
        if (!beyond && moved > 0)
        {
            for (;;)
            {
                // The number of steps comes back as an int, which 2^30 fits. The loop repeats
                // until nothing is left, and an error ends it with the count reached so far.
                const int rest = sd_journal_previous_skip(journal, 1u << 30);
                if (rest <= 0)
                    break;
                total += rest;
            }
        }
    }
    total_ = static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
    sd_journal_close(journal);
    return true;
}

// Loads all records of the log and then copies the page out of them. They are held oldest first,
// so record number n is at index n - 1.
void EventEnumerator::readTextLogs(const std::string& log_name, uint32_t start, uint32_t count,
                                   const std::filesystem::path& root)
{
    const std::vector<TextLog::Record> records = TextLog::read(root / "var/log", log_name);
    total_ = static_cast<uint32_t>(std::min<size_t>(records.size(), UINT32_MAX));

    const Page bounds = page(1, total_, start, count);
    if (bounds.empty)
        return;
    for (int64_t number = bounds.newest; number >= bounds.oldest; --number)
    {
        const TextLog::Record& record = records[static_cast<size_t>(number - 1)];
        Event event;
        // Text logs keep no priority: every record is information unless its text says otherwise.
        event.type = eventType(log_name, 6, record.message);
        event.time = record.time;
        event.category = record.facility;
        event.source = record.source;
        event.description = record.message;
        events_.push_back(std::move(event));
    }
}

EventEnumerator::~EventEnumerator() = default;

// static
EventEnumerator::Page EventEnumerator::page(int64_t first, int64_t total, uint32_t start,
                                            uint32_t count)
{
    // With 10 records numbered from 1, start 3 and count 4 give newest 7 and oldest 4. A count of
    // 20 would put oldest at -12, which is raised to 1. A start of 50 is clamped to record 1,
    // leaving a page of that single record.
    Page result;
    if (total <= 0 || count == 0)
        return result;

    const int64_t newest = first + total - 1;
    int64_t p = newest - static_cast<int64_t>(start);
    p = std::clamp(p, first, newest);
    int64_t e = p - static_cast<int64_t>(count) + 1;
    if (e < first)
        e = first;

    result.newest = p;
    result.oldest = e;
    result.empty = false;
    return result;
}

// static
uint16_t EventEnumerator::eventType(const std::string& log_name, int priority,
                                    std::string_view message)
{
    // In the Security log either sign is enough: "Failed password for root" at priority 6 is an
    // audit failure, and so is any message of priority 4 or lower. Elsewhere the text is ignored:
    // 0 to 3 are errors, 4 is a warning and the rest information.
    if (log_name == "Security")
        return priority <= 4 || isAuthenticationFailure(message) ? kTypeAuditFailure
                                                                 : kTypeAuditSuccess;
    if (priority <= 3)
        return kTypeError;
    if (priority == 4)
        return kTypeWarning;
    return kTypeInformation;
}

} // namespace base::win
