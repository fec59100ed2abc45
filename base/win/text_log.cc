/*
 * Collects dated records from plain-text log files and returns them sorted by time. read() picks
 * the files by log name, loads the tail of each with readTail(), splits it with lines() and passes
 * the pieces through append() to parseLine(), which tries the RFC 3339 stamp and then the
 * traditional one. The lines are views into texts held by read(), so those texts must outlive
 * them; records own their strings. A missing file or an unparsable line is left out without an
 * error.
 */
#include "base/win/text_log.h"

#include "base/strings/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::win {

namespace {

// Applies to each file: "System" reads three names in two rotations, so up to 6 * 64 = 384 MiB can
// be held at once.
constexpr size_t kMaxTail = 64 << 20;

// Facilities of the records of each file (syslog's own numbers).
constexpr uint16_t kKernel = 0;
constexpr uint16_t kUser = 1;
constexpr uint16_t kDaemon = 3;
constexpr uint16_t kAuth = 4;

// The last |max_size| bytes of a file, from the first whole line.
std::string readTail(const std::filesystem::path& path, size_t max_size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::string();
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return std::string();
    }
    const size_t size = static_cast<size_t>(info.st_size);
    const size_t offset = size > max_size ? size - max_size : 0;
    std::string content(size - offset, '\0');
    size_t used = 0;
    while (used < content.size())
    {
        const ssize_t count = ::pread(fd, content.data() + used, content.size() - used,
                                      static_cast<off_t>(offset + used));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means that the file got shorter after fstat; the resize below then cuts the
        // unfilled bytes.
        if (count <= 0)
            break;
        used += static_cast<size_t>(count);
    }
    ::close(fd);
    content.resize(used);
    if (offset > 0)
    {
        // The cut can fall inside a line, so everything up to the first newline goes; with no
        // newline there is no whole line and the result is empty.
        const size_t newline = content.find('\n');
        content.erase(0, newline == std::string::npos ? content.size() : newline + 1);
    }
    return content;
}

// The views point into |text| and must not outlive it. Blank lines are dropped, one trailing '\r'
// is cut, and a last line without a newline still counts.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            result.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// Reads exactly |count| digits at a fixed column, so "14" gives 1 * 10 + 4 = 14. Too short a text
// or any other character returns false and leaves |value| untouched.
bool digits(std::string_view text, size_t at, size_t count, int* value)
{
    if (at + count > text.size())
        return false;
    int result = 0;
    for (size_t i = at; i < at + count; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

// "2026-12-14T05:53:01.123456+00:00": the time and the length of the stamp.
std::optional<std::pair<uint64_t, size_t>> parseRfc3339(std::string_view text)
{
    struct tm parts{};
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
        !digits(text, 5, 2, &month) || text[7] != '-' || !digits(text, 8, 2, &day) ||
        text[10] != 'T' || !digits(text, 11, 2, &hour) || text[13] != ':' ||
        !digits(text, 14, 2, &minute) || text[16] != ':' || !digits(text, 17, 2, &second))
    {
        return std::nullopt;
    }
    // |at| walks to the end of the stamp: 19 after the seconds, 26 after ".123456", 32 after
    // "+00:00". The fraction is skipped, since records hold whole seconds.
    size_t at = 19;
    if (at < text.size() && text[at] == '.')
    {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
    }
    long offset = 0;
    if (at < text.size() && text[at] == 'Z')
    {
        ++at;
    }
    else if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    {
        int offset_hours, offset_minutes;
        if (!digits(text, at + 1, 2, &offset_hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, &offset_minutes))
        {
            return std::nullopt;
        }
        // The stamp is local to its zone, so the offset is subtracted below: "+02:00" gives 7200,
        // and 05:53:01 becomes 03:53:01 UTC.
        offset = (offset_hours * 60L + offset_minutes) * 60L * (text[at] == '-' ? -1 : 1);
        at += 6;
    }
    else
    {
        // A stamp without a zone cannot be placed in UTC, so it is refused.
        return std::nullopt;
    }

    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const time_t utc = timegm(&parts) - offset;
    if (utc < 0)
        return std::nullopt;
    return std::make_pair(static_cast<uint64_t>(utc), at);
}

// "Dec 14 05:53:01" in local time, in the year that puts it no later than a day after |now|.
std::optional<uint64_t> parseTraditional(std::string_view text, time_t now)
{
    static constexpr const char* kMonths[] =
        { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    if (text.size() < 15 || text[3] != ' ' || text[6] != ' ' || text[9] != ':' || text[12] != ':')
        return std::nullopt;
    const auto month = std::find_if(std::begin(kMonths), std::end(kMonths),
                                    [&](const char* name) { return text.substr(0, 3) == name; });
    // The day of the month is padded with a space.
    int day, hour, minute, second;
    const bool day_read = text[4] == ' ' ? digits(text, 5, 1, &day) : digits(text, 4, 2, &day);
    if (month == std::end(kMonths) || !day_read || !digits(text, 7, 2, &hour) || !digits(text, 10, 2, &minute) || !digits(text, 13, 2, &second))
    {
        return std::nullopt;
    }

    struct tm today{};
    localtime_r(&now, &today);
    // This year is tried first, then the last: with |now| on 2 January 2027, 13 December 2027 lies
    // too far ahead and 2026 is taken.
    for (int year = today.tm_year; year >= today.tm_year - 1; --year)
    {
        // Built anew for each year, because mktime rewrites the structure it is given.
        struct tm parts{};
        parts.tm_year = year;
        parts.tm_mon = static_cast<int>(month - std::begin(kMonths));
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applied on that date.
        parts.tm_isdst = -1;
        const time_t local = mktime(&parts);
        // Without the day of slack, a line stamped one second after |now| would be put a year
        // back.
        if (local >= 0 && local <= now + 24 * 60 * 60)
            return static_cast<uint64_t>(local);
    }
    return std::nullopt;
}

void append(std::vector<TextLog::Record>* records, const std::vector<std::string_view>& texts,
            uint16_t facility, time_t now)
{
    for (std::string_view line : texts)
    {
        if (std::optional<TextLog::Record> record = TextLog::parseLine(line, facility, now))
            records->push_back(std::move(*record));
    }
}

} // namespace

// static
std::optional<TextLog::Record> TextLog::parseLine(std::string_view line, uint16_t facility, time_t now)
{
    Record record;
    std::string_view rest;
    // Either format leaves |rest| at the space before the host name: after 15 characters in the
    // traditional one, after the measured length in the other.
    if (auto stamp = parseRfc3339(line))
    {
        record.time = stamp->first;
        rest = line.substr(stamp->second);
    }
    else if (auto time = parseTraditional(line, now))
    {
        record.time = *time;
        rest = line.substr(15);
    }
    else
    {
        return std::nullopt;
    }

    // " host tag: message"; the tag is the program, with its process id in brackets.
    if (rest.empty() || rest.front() != ' ')
        return std::nullopt;
    rest.remove_prefix(1);
    const size_t host_end = rest.find(' ');
    if (host_end == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(host_end + 1);

    const size_t colon = rest.find(": ");
    std::string_view tag = colon == std::string_view::npos ? std::string_view() : rest.substr(0, colon);
    // A tag holds no space: "sshd[7]: text" has the tag "sshd[7]", while in "link is up: eth0" the
    // words before the colon belong to the message and the source stays empty.
    if (tag.empty() || tag.find(' ') != std::string_view::npos)
    {
        // No tag: the whole rest is the message.
        record.message = toValidUtf8(rest);
    }
    else
    {
        const size_t bracket = tag.find('[');
        record.source = toValidUtf8(tag.substr(0, bracket));
        // sudo pads its message with spaces.
        std::string_view message = rest.substr(colon + 2);
        while (!message.empty() && message.front() == ' ')
            message.remove_prefix(1);
        record.message = toValidUtf8(message);
    }
    // The lines of syslog are passed in as kDaemon, the kernel's own among them; the source tells
    // these apart.
    record.facility = (facility == kDaemon && record.source == "kernel") ? kKernel : facility;
    return record;
}

// static
std::vector<TextLog::Record> TextLog::read(const std::filesystem::path& log_dir,
                                           const std::string& log_name, time_t now)
{
    // The texts stay where they are while the lines point into them.
    auto fileLines = [&](const char* name, std::deque<std::string>* keep)
    {
        std::vector<std::string_view> result;
        // The older rotation goes first, so that lines of the same second keep their written order
        // through the stable sort.
        for (const std::string suffix : { ".1", "" })
        {
            // A deque does not move its strings when it grows at the end; a growing vector would,
            // and views into short strings would then dangle.
            keep->push_back(readTail(log_dir / (std::string(name) + suffix), kMaxTail));
            for (std::string_view line : lines(keep->back()))
                result.push_back(line);
        }
        return result;
    };

    std::deque<std::string> texts;
    std::vector<Record> records;
    // A name other than the three below reads no file and gives an empty result.
    if (log_name == "Security")
    {
        append(&records, fileLines("auth.log", &texts), kAuth, now);
    }
    else if (log_name == "Application")
    {
        append(&records, fileLines("user.log", &texts), kUser, now);
    }
    else if (log_name == "System")
    {
        // The default configuration writes every message but the authentication ones to syslog
        // and the kernel's also to kern.log: each line is taken once.
        const std::vector<std::string_view> user = fileLines("user.log", &texts);
        // Lines of user.log are only subtracted here. They are matched by their whole text, stamp
        // and host included.
        const std::unordered_set<std::string_view> in_user(user.begin(), user.end());
        std::unordered_set<std::string_view> in_syslog;
        std::vector<std::string_view> system;
        for (std::string_view line : fileLines("syslog", &texts))
        {
            if (in_user.count(line))
                continue;
            // Repeats within syslog are kept; this set only serves to filter kern.log.
            in_syslog.insert(line);
            system.push_back(line);
        }
        append(&records, system, kDaemon, now);
        system.clear();
        for (std::string_view line : fileLines("kern.log", &texts))
        {
            if (!in_syslog.count(line))
                system.push_back(line);
        }
        append(&records, system, kKernel, now);
    }

    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    return records;
}

} // namespace base::win
