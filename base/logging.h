#ifndef BASE_LOGGING_H
#define BASE_LOGGING_H

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/system_error.h"

namespace base {

using LoggingSeverity = int;
constexpr LoggingSeverity LOG_INFO = 0;
constexpr LoggingSeverity LOG_WARNING = 1;
constexpr LoggingSeverity LOG_ERROR = 2;
constexpr LoggingSeverity LOG_FATAL = 3;

// Bit set of where records go.
using LoggingDestination = int;
constexpr LoggingDestination LOG_NONE = 0;
constexpr LoggingDestination LOG_TO_FILE = 1 << 0;
// Each line also to the debugger output (standard error on this platform).
constexpr LoggingDestination LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1;

struct LoggingSettings {
  // Defaults, with the level taken from RAVLIN_LOG_LEVEL (0..3, clamped) when
  // that variable holds a number.
  LoggingSettings();

  LoggingDestination destination = LOG_TO_FILE;
  LoggingSeverity min_log_level = LOG_WARNING;
  // Empty: "logs" beside the executable when writable, else
  // $XDG_STATE_HOME/ravlin/logs.
  std::filesystem::path log_dir;
  uint32_t max_log_file_size = 2 * 1024 * 1024;
  int32_t max_log_age = 14;  // Days.
  // This program's log files in the folder together; the oldest go first.
  uint64_t max_log_folder_size = 64 * 1024 * 1024;
  // Each statement may write a burst of max_records_per_site records, and then one more each
  // records_interval; the records beyond are only counted, and a line with the count comes
  // before the statement's next record (or at shutdown). A flood of one kind thus cannot fill
  // the disk, whatever the level. Zero for no limit. Fatal records always go out.
  int32_t max_records_per_site = 100;
  std::chrono::milliseconds records_interval{1000};
};

// Opens the first log file; false when it cannot be opened (records then
// reach only standard error). Call once before starting threads.
bool initLogging(const LoggingSettings& settings = LoggingSettings());
// Writes the last record and closes the log file.
void shutdownLogging();

// Keeps logging set up for the lifetime of an entry point.
class ScopedLogging {
public:
  explicit ScopedLogging(const LoggingSettings& settings = LoggingSettings())
      : initialized_(initLogging(settings)) {}
  ~ScopedLogging() {
    if (initialized_)
      shutdownLogging();
  }

  ScopedLogging(const ScopedLogging&) = delete;
  ScopedLogging& operator=(const ScopedLogging&) = delete;

  bool isInitialized() const { return initialized_; }

private:
  const bool initialized_;
};

namespace internal {
extern std::atomic<int> g_min_log_level;
extern std::atomic<int> g_log_destination;
}  // namespace internal

inline bool shouldCreateLogMessage(LoggingSeverity severity) {
  return severity >= internal::g_min_log_level.load(std::memory_order_relaxed) &&
         (internal::g_log_destination.load(std::memory_order_relaxed) != LOG_NONE ||
          severity >= LOG_ERROR);
}

// The text stream of one record. 16-bit text is written as UTF-8; a null
// 16-bit pointer as "nullptr".
class LogStream : public std::ostringstream {
public:
  template <typename T>
  LogStream& operator<<(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
      if constexpr (std::is_pointer_v<T>) {
        if (!value) {
          static_cast<std::ostream&>(*this) << "nullptr";
          return *this;
        }
      }
      writeUtf16(value);
    } else {
      static_cast<std::ostream&>(*this) << value;
    }
    return *this;
  }

  LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(*this);
    return *this;
  }

private:
  void writeUtf16(std::u16string_view text);
};

// One record under construction; the destructor emits it.
class LogMessage {
public:
  // |function| may be the compiler's full signature; the record carries the
  // qualified name only.
  LogMessage(std::string_view file, int line, std::string_view function,
             LoggingSeverity severity);
  // A failed CHECK.
  LogMessage(std::string_view file, int line, std::string_view function, const char* condition);
  // A failed CHECK_xx; |result| is the text of makeCheckOpString.
  LogMessage(std::string_view file, int line, std::string_view function,
             std::unique_ptr<std::string> result);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  LogStream& stream() { return stream_; }
  LoggingSeverity severity() const { return severity_; }

private:
  void init(std::string_view file, int line, std::string_view function);

  // The statement, for the count of its records.
  std::string_view site_file_;
  int site_line_ = 0;
  std::string_view site_function_;
  const LoggingSeverity severity_;
  LogStream stream_;
  const int saved_errno_;
};

// A record with ": " and the text of a system error appended.
class ErrorLogMessage : public LogMessage {
public:
  ErrorLogMessage(std::string_view file, int line, std::string_view function,
                  LoggingSeverity severity, SystemError::Code code);
  ~ErrorLogMessage();

private:
  const SystemError::Code code_;
};

// Lets the statement macros end in a void expression.
class LogMessageVoidify {
public:
  void operator&(std::ostream&) {}
};

namespace internal {

template <typename T>
void writeCheckOperand(std::ostream& out, const T& value) {
  if constexpr (std::is_enum_v<T>)
    out << static_cast<std::underlying_type_t<T>>(value);
  else
    out << value;
}

// The integer types that std::cmp_equal and its kin accept.
template <typename T>
constexpr bool kIsCmpInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

}  // namespace internal

// "names (a vs. b)", for example "ret == 1 (5 vs. 1)".
template <typename A, typename B>
std::unique_ptr<std::string> makeCheckOpString(const A& a, const B& b, const char* names) {
  std::ostringstream out;
  out << names << " (";
  internal::writeCheckOperand(out, a);
  out << " vs. ";
  internal::writeCheckOperand(out, b);
  out << ")";
  return std::make_unique<std::string>(out.str());
}

namespace internal {

// Integers of mixed signedness compare by value, not after conversion.
#define ORVEL_DEFINE_CHECK_OP_IMPL(name, op, safe)                                            \
  template <typename A, typename B>                                                           \
  std::unique_ptr<std::string> check##name##Impl(const A& a, const B& b, const char* names) { \
    bool ok;                                                                                  \
    if constexpr (kIsCmpInteger<A> && kIsCmpInteger<B>)                                       \
      ok = std::safe(a, b);                                                                   \
    else                                                                                      \
      ok = (a op b);                                                                          \
    if (ok)                                                                                   \
      return nullptr;                                                                         \
    return ::base::makeCheckOpString(a, b, names);                                            \
  }
ORVEL_DEFINE_CHECK_OP_IMPL(EQ, ==, cmp_equal)
ORVEL_DEFINE_CHECK_OP_IMPL(NE, !=, cmp_not_equal)
ORVEL_DEFINE_CHECK_OP_IMPL(LT, <, cmp_less)
ORVEL_DEFINE_CHECK_OP_IMPL(LE, <=, cmp_less_equal)
ORVEL_DEFINE_CHECK_OP_IMPL(GT, >, cmp_greater)
ORVEL_DEFINE_CHECK_OP_IMPL(GE, >=, cmp_greater_equal)
#undef ORVEL_DEFINE_CHECK_OP_IMPL

}  // namespace internal

}  // namespace base

#define ORVEL_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::base::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) (::base::shouldCreateLogMessage(::base::LOG_##severity))

#define LOG(severity)                                                                     \
  ORVEL_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__,         \
                                       ::base::LOG_##severity).stream(),                \
                    LOG_IS_ON(severity))

// Appends ": " and the text of errno as it was at the statement.
#define PLOG(severity)                                                                    \
  ORVEL_LAZY_STREAM(::base::ErrorLogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__,    \
                                            ::base::LOG_##severity,                     \
                                            static_cast<::base::SystemError::Code>(errno)) \
                        .stream(),                                                        \
                    LOG_IS_ON(severity))

// Appends ": " and the text of an explicit error code.
#define PLOG_CODE(severity, code)                                                         \
  ORVEL_LAZY_STREAM(::base::ErrorLogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__,    \
                                            ::base::LOG_##severity,                     \
                                            static_cast<::base::SystemError::Code>(code)) \
                        .stream(),                                                        \
                    LOG_IS_ON(severity))

// Failed checks always build their record, whatever the level.
#define CHECK(condition)                                                                 \
  ORVEL_LAZY_STREAM(                                                                     \
      ::base::LogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__, #condition).stream(), \
      !(condition))

#define ORVEL_CHECK_OP(name, op, a, b)                                                   \
  switch (0)                                                                             \
  case 0:                                                                                \
  default:                                                                               \
    if (std::unique_ptr<std::string> orvel_check_result =                                \
            ::base::internal::check##name##Impl((a), (b), #a " " #op " " #b);            \
        !orvel_check_result)                                                             \
      ;                                                                                  \
    else                                                                                 \
      ::base::LogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__,                       \
                         std::move(orvel_check_result))                                  \
          .stream()

#define CHECK_EQ(a, b) ORVEL_CHECK_OP(EQ, ==, a, b)
#define CHECK_NE(a, b) ORVEL_CHECK_OP(NE, !=, a, b)
#define CHECK_LT(a, b) ORVEL_CHECK_OP(LT, <, a, b)
#define CHECK_LE(a, b) ORVEL_CHECK_OP(LE, <=, a, b)
#define CHECK_GT(a, b) ORVEL_CHECK_OP(GT, >, a, b)
#define CHECK_GE(a, b) ORVEL_CHECK_OP(GE, >=, a, b)

#if defined(NDEBUG)
// Compiled but never evaluated.
#define ORVEL_EAT_STREAM(expression)                                                         \
  ORVEL_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__,            \
                                       ::base::LOG_FATAL).stream(),                        \
                    false && (expression))
#define DCHECK(condition) ORVEL_EAT_STREAM(!(condition))
#define DCHECK_EQ(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_NE(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_LT(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_LE(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_GT(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_GE(a, b) ORVEL_EAT_STREAM(((void)(a), (void)(b), true))
#define DCHECK_IS_ON() 0
#else
#define DCHECK(condition) CHECK(condition)
#define DCHECK_EQ(a, b) CHECK_EQ(a, b)
#define DCHECK_NE(a, b) CHECK_NE(a, b)
#define DCHECK_LT(a, b) CHECK_LT(a, b)
#define DCHECK_LE(a, b) CHECK_LE(a, b)
#define DCHECK_GT(a, b) CHECK_GT(a, b)
#define DCHECK_GE(a, b) CHECK_GE(a, b)
#define DCHECK_IS_ON() 1
#endif

#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() LOG(ERROR) << "NOT IMPLEMENTED"

#endif  // BASE_LOGGING_H
