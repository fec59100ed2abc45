#include "base/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/environment.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/unicode.h"

namespace base {

namespace internal {
std::atomic<int> g_min_log_level{LOG_WARNING};
std::atomic<int> g_log_destination{LOG_TO_FILE};
}  // namespace internal

namespace {

namespace fs = std::filesystem;

struct LoggingState {
  std::mutex lock;
  fs::path log_dir;
  uint32_t max_log_file_size = 2 * 1024 * 1024;
  int32_t max_log_age = 14;

  std::FILE* file = nullptr;
  fs::path file_path;
  int32_t file_counter = -1;
  // Set between initLogging and shutdownLogging while writing to files.
  bool file_logging = false;
  // A rotation failed and is retried at the next record; reported once.
  bool rotation_failure_reported = false;
  uint64_t max_log_folder_size = 64 * 1024 * 1024;
};

// What each statement may still write; see LoggingSettings::max_records_per_site.
class RecordLimiter {
public:
  using Clock = std::chrono::steady_clock;
  using Summaries = std::vector<std::pair<LoggingSeverity, std::string>>;

  void configure(int32_t max_records, std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> guard(lock_);
    max_records_ = max_records;
    interval_ = interval;
    sites_.clear();
  }

  // Whether the record may go out; if so, |summaries| gets the line that counts the records of
  // the statement left out before it.
  bool admit(std::string_view file, int line, std::string_view function, LoggingSeverity severity,
             Summaries* summaries) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    if (max_records_ <= 0 || interval_.count() <= 0)
      return true;

    auto [it, added] = sites_.try_emplace(SiteKey{file.data(), line});
    Site& site = it->second;
    if (added) {
      site.budget = max_records_;
      site.updated = now;
      site.file = file;
      site.function = function;
      site.severity = severity;
    }

    const double earned = std::chrono::duration<double>(now - site.updated) / interval_;
    site.budget = std::min<double>(max_records_, site.budget + earned);
    site.updated = now;
    if (site.budget < 1) {
      if (site.left_out++ == 0)
        site.left_out_since = now;
      return false;
    }
    site.budget -= 1;
    if (site.left_out)
      summarize(it->first, site, now, summaries);
    return true;
  }

  void collectAll(Summaries* summaries) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [key, site] : sites_) {
      if (site.left_out)
        summarize(key, site, now, summaries);
    }
  }

private:
  struct SiteKey {
    const char* file;
    int line;
    bool operator==(const SiteKey& other) const = default;
  };
  struct SiteKeyHash {
    size_t operator()(const SiteKey& key) const {
      return std::hash<const void*>()(key.file) ^
             (static_cast<size_t>(key.line) * 0x9E3779B97F4A7C15ull);
    }
  };
  struct Site {
    double budget = 0;
    Clock::time_point updated;
    int64_t left_out = 0;
    Clock::time_point left_out_since;
    std::string_view file;
    std::string_view function;
    LoggingSeverity severity = LOG_INFO;
  };

  static void summarize(const SiteKey& key, Site& site, Clock::time_point now,
                        Summaries* summaries);

  std::mutex lock_;
  int32_t max_records_ = 0;
  std::chrono::milliseconds interval_{0};
  std::unordered_map<SiteKey, Site, SiteKeyHash> sites_;
};

RecordLimiter& recordLimiter() {
  static RecordLimiter* const instance = new RecordLimiter();
  return *instance;
}

// Never destroyed, so records written during static destruction stay safe.
LoggingState& state() {
  static LoggingState* const instance = new LoggingState();
  return *instance;
}

const char* severityName(LoggingSeverity severity) {
  switch (severity) {
    case LOG_INFO:
      return "I";
    case LOG_WARNING:
      return "W";
    case LOG_ERROR:
      return "E";
    case LOG_FATAL:
      return "F";
    default:
      return "UNKNOWN";
  }
}

struct LocalTime {
  struct tm tm;
  int milliseconds;
};

LocalTime localTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  LocalTime result{};
  localtime_r(&now.tv_sec, &result.tm);
  result.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return result;
}

// The full path, however long; empty when it cannot be read.
fs::path executablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return fs::path();
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool isWritableDir(const fs::path& path) {
  return access(path.c_str(), W_OK | X_OK) == 0;
}

fs::path defaultLogDir() {
  const fs::path executable = executablePath();
  if (!executable.empty()) {
    const fs::path folder = executable.parent_path();
    const fs::path logs = folder / "logs";
    std::error_code error;
    if (fs::exists(logs, error) ? isWritableDir(logs) : isWritableDir(folder))
      return logs;
  }

  std::string state_home;
  if (Environment::getExact("XDG_STATE_HOME", &state_home) && !state_home.empty() &&
      fs::path(state_home).is_absolute()) {
    return fs::path(state_home) / "ravlin" / "logs";
  }
  std::string home;
  if (Environment::getExact("HOME", &home) && !home.empty())
    return fs::path(home) / ".local" / "state" / "ravlin" / "logs";
  return fs::path();
}

std::string logFilePrefix() {
  return executablePath().stem().string();
}

bool isAllDigits(std::string_view text, size_t count) {
  if (text.size() != count)
    return false;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// prefix-YYYYMMDD-HHMMSS.mmm.N.log
bool isOwnLogFileName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '-') {
    return false;
  }
  name.remove_prefix(prefix.size() + 1);
  // "YYYYMMDD-HHMMSS.mmm." is 20 characters.
  if (name.size() < 20 + 1 + 4 || !isAllDigits(name.substr(0, 8), 8) || name[8] != '-' ||
      !isAllDigits(name.substr(9, 6), 6) || name[15] != '.' ||
      !isAllDigits(name.substr(16, 3), 3) || name[19] != '.') {
    return false;
  }
  name.remove_prefix(20);
  if (name.size() < 5 || name.substr(name.size() - 4) != ".log")
    return false;
  const std::string_view counter = name.substr(0, name.size() - 4);
  return isAllDigits(counter, counter.size());
}

struct OwnLogFile {
  fs::path path;
  fs::file_time_type written;
};

// This program's own log files in |folder|: regular files only, never links or
// folders, and none whose time cannot be read.
std::vector<OwnLogFile> ownLogFiles(const fs::path& folder, const std::string& prefix) {
  std::vector<OwnLogFile> files;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error)
    return files;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error) || entry.is_symlink(entry_error))
      continue;
    if (!isOwnLogFileName(entry.path().filename().string(), prefix))
      continue;
    const fs::file_time_type written = entry.last_write_time(entry_error);
    if (!entry_error)
      files.push_back({entry.path(), written});
  }
  return files;
}

// Deletes this program's own log files last written before |reference| minus
// the maximum age. Other files and folders are never touched.
void removeOldLogFiles(const LoggingState& s, const fs::path& folder,
                       fs::file_time_type reference, const std::string& prefix) {
  const auto limit = reference - std::chrono::hours(24) * static_cast<int64_t>(s.max_log_age);
  for (const OwnLogFile& file : ownLogFiles(folder, prefix)) {
    std::error_code error;
    if (file.written < limit)
      fs::remove(file.path, error);
  }
}

// Deletes this program's own oldest log files while together they take more than the
// folder's cap; |current| stays whatever its size.
void removeExcessLogFiles(const LoggingState& s, const fs::path& folder, const fs::path& current,
                          const std::string& prefix) {
  struct File {
    fs::path path;
    fs::file_time_type written;
    uintmax_t size;
  };
  std::vector<File> files;
  std::error_code error;
  for (const OwnLogFile& file : ownLogFiles(folder, prefix)) {
    if (file.path == current)
      continue;
    const uintmax_t size = fs::file_size(file.path, error);
    if (!error)
      files.push_back({file.path, file.written, size});
  }

  // Newest first; the name's time and running number order files written in the same tick.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    if (a.written != b.written)
      return a.written > b.written;
    return a.path.filename().string() > b.path.filename().string();
  });

  uintmax_t total = fs::file_size(current, error);
  if (error)
    total = 0;
  for (const File& file : files) {
    total += file.size;
    if (total > s.max_log_folder_size)
      fs::remove(file.path, error);
  }
}

// Opens the next log file. With |keep_current| the current file stays open
// when the new one cannot be opened, so no record is lost. Called with the
// logging lock held.
bool openLogFile(LoggingState& s, const std::string& prefix, bool keep_current) {
  if (!keep_current && s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  if (!(internal::g_log_destination.load() & LOG_TO_FILE))
    return true;

  ++s.file_counter;

  const fs::path folder = s.log_dir.empty() ? defaultLogDir() : s.log_dir;
  if (folder.empty() || prefix.empty())
    return false;

  std::error_code error;
  const bool exists = fs::exists(folder, error);
  if (error)
    return false;
  if (!exists) {
    if (!fs::create_directories(folder, error) || error)
      return false;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  }

  const LocalTime now = localTimeNow();
  char name[64];
  std::snprintf(name, sizeof(name), "-%04d%02d%02d-%02d%02d%02d.%03d.%d.log",
                now.tm.tm_year + 1900, now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour,
                now.tm.tm_min, now.tm.tm_sec, now.milliseconds, s.file_counter);
  const fs::path path = folder / (prefix + name);

  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  std::FILE* file = fdopen(fd, "w");
  if (!file) {
    close(fd);
    return false;
  }

  if (s.file)
    std::fclose(s.file);
  s.file = file;
  s.file_path = path;

  const fs::file_time_type written = fs::last_write_time(path, error);
  if (!error)
    removeOldLogFiles(s, folder, written, prefix);
  removeExcessLogFiles(s, folder, path, prefix);
  return true;
}

void writeToStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void writeToFile(const std::string& text) {
  LoggingState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.file)
    return;

  const long position = std::ftell(s.file);
  if (s.file_logging && position >= 0 &&
      static_cast<uint64_t>(position) >= s.max_log_file_size) {
    if (openLogFile(s, logFilePrefix(), /*keep_current=*/true)) {
      s.rotation_failure_reported = false;
    } else if (!s.rotation_failure_reported) {
      s.rotation_failure_reported = true;
      writeToStderr("Cannot open a new log file; writing on to " + s.file_path.string() +
                    " and retrying at the next record\n");
    }
  }

  std::fwrite(text.data(), 1, text.size(), s.file);
  std::fflush(s.file);
}

bool isDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      int pid = 0;
      stringToInt(std::string_view(line).substr(10), &pid);
      return pid != 0;
    }
  }
  return false;
}

[[noreturn]] void debugBreak() {
  std::raise(SIGTRAP);
  std::abort();
}

// "bool base::initLogging(const base::LoggingSettings&)" -> "base::initLogging".
std::string_view qualifiedFunctionName(std::string_view signature) {
  const size_t with = signature.find(" [with ");
  if (with != std::string_view::npos)
    signature = signature.substr(0, with);
  // Inside a lambda the record names the enclosing function:
  // "base::Foo::bar(int) const::<lambda()>" -> "base::Foo::bar(int) const".
  const size_t lambda = signature.find("::<lambda");
  if (lambda != std::string_view::npos) {
    const std::string_view enclosing = signature.substr(0, lambda);
    const size_t close = enclosing.rfind(')');
    if (close != std::string_view::npos &&
        enclosing.find_first_not_of("abcdefghijklmnopqrstuvwxyz &", close + 1) ==
            std::string_view::npos) {
      signature = enclosing;
    }
  }

  const size_t close = signature.rfind(')');
  if (close == std::string_view::npos)
    return signature;
  size_t open = std::string_view::npos;
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (signature[i] == ')') {
      ++depth;
    } else if (signature[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos)
    return signature;

  const std::string_view head = signature.substr(0, open);
  int template_depth = 0;
  for (size_t i = head.size(); i-- > 0;) {
    const char c = head[i];
    if (c == '>') {
      ++template_depth;
    } else if (c == '<') {
      if (template_depth > 0)
        --template_depth;
    } else if (c == ' ' && template_depth == 0) {
      return head.substr(i + 1);
    }
  }
  return head;
}

std::string recordPrefix(std::string_view file, int line, std::string_view function,
                         LoggingSeverity severity) {
  const size_t slash = file.find_last_of("\\/");
  if (slash != std::string_view::npos)
    file.remove_prefix(slash + 1);

  const LocalTime now = localTimeNow();
  char time[16];
  std::snprintf(time, sizeof(time), "%02d:%02d:%02d.%03d", now.tm.tm_hour, now.tm.tm_min,
                now.tm.tm_sec, now.milliseconds);

  std::ostringstream stream;
  stream << time << ' ' << gettid() << ' ' << severityName(severity) << ' ' << file << ':' << line
         << ' ' << qualifiedFunctionName(function) << "] ";
  return stream.str();
}

void RecordLimiter::summarize(const SiteKey& key, Site& site, Clock::time_point now,
                              Summaries* summaries) {
  const double seconds = std::chrono::duration<double>(now - site.left_out_since).count();
  std::ostringstream text;
  text << recordPrefix(site.file, key.line, site.function, site.severity) << site.left_out
       << " more record(s) of this statement left out in " << seconds << " s\n";
  summaries->emplace_back(site.severity, text.str());
  site.left_out = 0;
}

void writeRecord(LoggingSeverity severity, const std::string& text) {
  const int destination = internal::g_log_destination.load(std::memory_order_relaxed);
  // The debugger output of this platform is standard error itself.
  if ((destination & LOG_TO_SYSTEM_DEBUG_LOG) || severity >= LOG_ERROR)
    writeToStderr(text);
  if (destination & LOG_TO_FILE)
    writeToFile(text);
}

void writeSummaries(const RecordLimiter::Summaries& summaries) {
  for (const auto& [severity, text] : summaries)
    writeRecord(severity, text);
}

}  // namespace

LoggingSettings::LoggingSettings() {
  std::string value;
  int level;
  if (Environment::get("RAVLIN_LOG_LEVEL", &value) && stringToInt(value, &level))
    min_log_level = std::clamp(level, static_cast<int>(LOG_INFO), static_cast<int>(LOG_FATAL));
}

bool initLogging(const LoggingSettings& settings) {
  fs::path file_path;
  {
    LoggingState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    internal::g_log_destination.store(settings.destination);
    internal::g_min_log_level.store(settings.min_log_level);
    s.log_dir = settings.log_dir;
    s.max_log_file_size = settings.max_log_file_size;
    s.max_log_age = settings.max_log_age;
    s.max_log_folder_size = settings.max_log_folder_size;
    s.rotation_failure_reported = false;
    recordLimiter().configure(settings.max_records_per_site, settings.records_interval);

    if (!openLogFile(s, logFilePrefix(), /*keep_current=*/false))
      return false;
    s.file_logging = (settings.destination & LOG_TO_FILE) != 0;
    file_path = s.file_path;
  }

  LOG(INFO) << "Executable file: " << executablePath();
  if (settings.destination & LOG_TO_FILE)
    LOG(INFO) << "Logging file: " << file_path;
  LOG(INFO) << "Logging level: " << settings.min_log_level;
  LOG(INFO) << "Debugger present: " << (isDebuggerPresent() ? "Yes" : "No");
#if defined(NDEBUG)
  LOG(INFO) << "Debug build: No";
#else
  LOG(INFO) << "Debug build: Yes";
#endif
  LOG(INFO) << "Little endian: " << (std::endian::native == std::endian::little ? "Yes" : "No");
  LOG(INFO) << "Logging started";
  return true;
}

void shutdownLogging() {
  LOG(INFO) << "Logging finished";

  RecordLimiter::Summaries summaries;
  recordLimiter().collectAll(&summaries);
  writeSummaries(summaries);

  LoggingState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.file_logging = false;
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
}

void LogStream::writeUtf16(std::u16string_view text) {
  static_cast<std::ostream&>(*this) << utf8FromUtf16(text);
}

LogMessage::LogMessage(std::string_view file, int line, std::string_view function,
                       LoggingSeverity severity)
    : severity_(severity), saved_errno_(errno) {
  init(file, line, function);
}

LogMessage::LogMessage(std::string_view file, int line, std::string_view function,
                       const char* condition)
    : severity_(LOG_FATAL), saved_errno_(errno) {
  init(file, line, function);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::LogMessage(std::string_view file, int line, std::string_view function,
                       std::unique_ptr<std::string> result)
    : severity_(LOG_FATAL), saved_errno_(errno) {
  init(file, line, function);
  stream_ << "Check failed: " << *result;
}

LogMessage::~LogMessage() {
  if (severity_ < LOG_FATAL) {
    RecordLimiter::Summaries summaries;
    const bool admitted = recordLimiter().admit(site_file_, site_line_, site_function_, severity_,
                                                &summaries);
    writeSummaries(summaries);
    if (!admitted) {
      errno = saved_errno_;
      return;
    }
  }

  stream_ << '\n';
  writeRecord(severity_, stream_.str());

  if (severity_ == LOG_FATAL)
    debugBreak();

  errno = saved_errno_;
}

void LogMessage::init(std::string_view file, int line, std::string_view function) {
  errno = 0;
  site_file_ = file;
  site_line_ = line;
  site_function_ = function;
  stream_ << recordPrefix(file, line, function, severity_);
}

ErrorLogMessage::ErrorLogMessage(std::string_view file, int line, std::string_view function,
                                 LoggingSeverity severity, SystemError::Code code)
    : LogMessage(file, line, function, severity), code_(code) {}

ErrorLogMessage::~ErrorLogMessage() {
  stream() << ": " << SystemError::toString(code_);
}

}  // namespace base
