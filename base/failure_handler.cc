/*
 * Writes a crash dump when a fatal signal arrives and lets the process die by that signal.
 * installFailureHandler() runs in normal context: it stores the file prefix, folder paths and UTC
 * offset in the g_ variables and registers the signals. topLevelExceptionFilter() later works from
 * that state: it finds a private folder, creates a new file there and has writeDump() fill it
 * using stack buffers and plain descriptors. The pthread_create() wrapper at the end gives new
 * threads an alternate signal stack, without which a stack overflow would leave the handler no
 * room to run.
 */
#include "base/failure_handler.h"

#include "base/strings/unicode.h"
#include "base/threading/scoped_alternate_signal_stack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace base {

namespace {

constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS };
// One UTF-16 unit becomes at most 3 UTF-8 bytes (a surrogate pair takes 4 for its two units), so
// 31 units always fit in 31 * 3 + 1 = 94 bytes with the terminating zero.
constexpr size_t kMaxPrefixUnits = 31;

// Everything the handler needs is prepared here at install time: it may not allocate, read the
// environment or take the time-zone lock.
char g_prefix[kMaxPrefixUnits * 3 + 1];
char g_folder[PATH_MAX];
char g_fallback_folder[PATH_MAX];
// Seconds to add to UTC, as of the install; stays 0 when the local time cannot be found, and the
// file names then carry UTC.
long g_utc_offset_seconds = 0;
// Set by the first fatal signal and never cleared, so a process writes at most one dump.
// SA_RESETHAND resets only the signal being delivered; a different one raised while dumping enters
// the handler again, finds this set and goes straight to the default action.
std::atomic<bool> g_handling{ false };
// Raw storage rather than a static object, so that no destructor runs for it at exit while a late
// crash could still need the stack.
alignas(ScopedAlternateSignalStack) unsigned char
    g_installing_thread_stack[sizeof(ScopedAlternateSignalStack)];
bool g_installing_thread_stack_made = false;

// A small fixed buffer that formats without allocating.
class Writer
{
public:
    explicit Writer(int fd) : fd_(fd) {}
    // writeDump() relies on this: closing a Writer's scope puts its text into the file before
    // anything else writes there.
    ~Writer() { flush(); }

    Writer& text(const char* value)
    {
        while (*value)
            put(*value++);
        return *this;
    }

    Writer& number(unsigned long long value, unsigned base = 10, int width = 0)
    {
        // Digits are collected from the lowest up, padded with zeros and then put out in reverse:
        // 0x40 with width 16 gives "0000000000000040". 32 places are enough for 64 bits in base 10
        // or 16.
        char digits[32];
        int count = 0;
        do
        {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value && count < 32);
        while (count < width && count < 32)
            digits[count++] = '0';
        while (count)
            put(digits[--count]);
        return *this;
    }

    Writer& hex(unsigned long long value)
    {
        text("0x");
        return number(value, 16, 16);
    }

    void flush()
    {
        size_t offset = 0;
        while (offset < size_)
        {
            // A partial write continues from where it stopped. An error drops the rest, and the
            // size is reset either way, so put() always finds room after a flush.
            const ssize_t written = write(fd_, buffer_ + offset, size_ - offset);
            if (written <= 0)
                break;
            offset += static_cast<size_t>(written);
        }
        size_ = 0;
    }

private:
    void put(char ch)
    {
        if (size_ == sizeof(buffer_))
            flush();
        buffer_[size_++] = ch;
    }

    const int fd_;
    char buffer_[512];
    size_t size_ = 0;
};

// Appends |source| to |dest| (of |capacity| bytes) and keeps the terminating zero.
void append(char* dest, size_t capacity, const char* source)
{
    // |dest| must already be a terminated string, which is why callers store a zero in its first
    // byte before the first append. Text that does not fit is cut silently.
    size_t length = strlen(dest);
    while (*source && length + 1 < capacity)
        dest[length++] = *source++;
    dest[length] = '\0';
}

// The folder, created when missing; refused unless it is a real folder of this account that
// nobody else can enter.
int openPrivateFolder(const char* path)
{
    if (!path[0])
        return -1;
    // The result is ignored because the folder usually exists already; what counts is what the
    // descriptor opened next turns out to be.
    mkdir(path, 0700);

    // O_NOFOLLOW refuses a link in the last path component. The checks and the later openat() both
    // use this descriptor, so swapping the path in between changes nothing.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;

    struct stat info;
    // An own folder with wider rights is closed rather than refused: 0755 & 077 is 055, so
    // fchmod() sets 0700, and only its failure rejects the folder.
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        ((info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0))
    {
        close(fd);
        return -1;
    }
    return fd;
}

// A new folder "<folder>-XXXXXX" of this account only, for when both usual folders belong to
// someone else. Built here rather than with mkdtemp(), which is not async-signal-safe.
int createFreshPrivateFolder(const char* folder)
{
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char path[PATH_MAX];
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        unsigned char random[6];
        if (syscall(SYS_getrandom, random, sizeof(random), 0) != static_cast<long>(sizeof(random)))
            return -1;
        // The initialiser zero-fills the array: the six letters go into places 1 to 6 and place 7
        // stays the terminator.
        char suffix[8] = "-";
        for (size_t i = 0; i < sizeof(random); ++i)
            suffix[i + 1] = kLetters[random[i] % (sizeof(kLetters) - 1)];

        path[0] = '\0';
        append(path, sizeof(path), folder);
        append(path, sizeof(path), suffix);
        // Only a folder this call made is used: an existing name is someone else's.
        if (mkdir(path, 0700) == 0)
            return openPrivateFolder(path);
        // Only a name clash is worth another random name; other errors would just repeat.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int* year, unsigned* month, unsigned* day)
{
    // Moves day 0 to a 1 March, so that the leap day ends each counted year. For 1970-01-01:
    // 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year
    // 369 + 1600 + 1 = 1970.
    days += 719468;
    // Division rounds towards zero, so negative days are shifted first to round down; doe then
    // stays within 0 to 146096.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. January and February are 10 and 11 and belong to the next
    // calendar year, hence the 1 added to the year below.
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (*month <= 2 ? 1 : 0));
}

// "<prefix>-YYYYMMDD-HHMMSS.mmm" with |suffix| (empty or "-N") and ".dmp".
void formatFileName(char* name, size_t capacity, const char* suffix)
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    // For a local time before 1970 the remainder is negative: -1 gives day 0 and second -1,
    // corrected to day -1 and second 86399.
    if (seconds < 0)
    {
        seconds += 86400;
        --days;
    }
    int year;
    unsigned month, day;
    civilFromDays(days, &year, &month, &day);

    char stamp[32];
    char* out = stamp;
    // Done by hand because snprintf() is not async-signal-safe. Pads with zeros, so 7 with width 2
    // becomes "07"; a stamp with a four-digit year takes 19 of the 32 bytes.
    auto put = [&out](unsigned long long value, int width) {
        char digits[20];
        int count = 0;
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && count < 20);
        while (count < width)
            digits[count++] = '0';
        while (count)
            *out++ = digits[--count];
    };
    put(static_cast<unsigned long long>(year), 4);
    put(month, 2);
    put(day, 2);
    *out++ = '-';
    put(static_cast<unsigned long long>(seconds / 3600), 2);
    put(static_cast<unsigned long long>(seconds / 60 % 60), 2);
    put(static_cast<unsigned long long>(seconds % 60), 2);
    *out++ = '.';
    put(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
    *out = '\0';

    name[0] = '\0';
    append(name, capacity, g_prefix);
    append(name, capacity, "-");
    append(name, capacity, stamp);
    append(name, capacity, suffix);
    append(name, capacity, ".dmp");
}

// A new file in |folder_fd|; two crashes in one millisecond get a numbered second name.
int createDumpFile(int folder_fd)
{
    char name[NAME_MAX + 1];
    char suffix[4] = "";
    for (int attempt = 1; attempt <= 9; ++attempt)
    {
        // The first try has no suffix, the following ones "-2" to "-9".
        if (attempt > 1)
        {
            suffix[0] = '-';
            suffix[1] = static_cast<char>('0' + attempt);
            suffix[2] = '\0';
        }
        formatFileName(name, sizeof(name), suffix);
        // O_EXCL makes an existing name fail with EEXIST instead of overwriting an earlier dump.
        // The clock is read again for each try, so the stamp may move on as well.
        const int fd = openat(folder_fd, name,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

const char* signalName(int signal_number)
{
    switch (signal_number)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
        default: return "?";
    }
}

void writeRegisters(Writer& out, const void* context)
{
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    // Made of constants only, so it needs no initialisation at run time and no guard lock inside
    // the handler.
    static const struct { const char* name; int index; } kRegisters[] = {
        { "rip", REG_RIP }, { "rsp", REG_RSP }, { "rbp", REG_RBP }, { "rax", REG_RAX },
        { "rbx", REG_RBX }, { "rcx", REG_RCX }, { "rdx", REG_RDX }, { "rsi", REG_RSI },
        { "rdi", REG_RDI }, { "r8", REG_R8 },   { "r9", REG_R9 },   { "r10", REG_R10 },
        { "r11", REG_R11 }, { "r12", REG_R12 }, { "r13", REG_R13 }, { "r14", REG_R14 },
        { "r15", REG_R15 }, { "eflags", REG_EFL },
    };
    for (const auto& reg : kRegisters)
    {
        out.text(reg.name).text(" ")
           .hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[reg.index])).text("\n");
    }
#elif defined(__aarch64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    for (int i = 0; i < 31; ++i)
        out.text("x").number(static_cast<unsigned>(i)).text(" ").hex(uc->uc_mcontext.regs[i]).text("\n");
    out.text("sp ").hex(uc->uc_mcontext.sp).text("\npc ").hex(uc->uc_mcontext.pc).text("\n");
#else
    (void)context;
    out.text("(not available)\n");
#endif
}

void copyFile(const char* path, int out_fd)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    ssize_t size;
    while ((size = read(fd, buffer, sizeof(buffer))) > 0)
    {
        // A short write counts as a failure and ends the copy; what was written so far stays.
        if (write(out_fd, buffer, static_cast<size_t>(size)) != size)
            break;
    }
    close(fd);
}

void writeDump(int fd, int signal_number, const siginfo_t* info, const void* context)
{
    {
        // This Writer ends with its block, before backtrace_symbols_fd() writes to the descriptor
        // directly; otherwise the buffered text would land after the backtrace.
        Writer out(fd);
        out.text("Crash dump\nProgram: ").text(g_prefix)
           .text("\nProcess: ").number(static_cast<unsigned long long>(getpid()))
           .text("\nThread: ").number(static_cast<unsigned long long>(syscall(SYS_gettid)))
           .text("\nSignal: ").number(static_cast<unsigned>(signal_number))
           .text(" (").text(signalName(signal_number)).text(")");
        if (info)
        {
            // A negative code appears as its unsigned 32-bit value: -6 is printed as 4294967290.
            out.text("\nCode: ").number(static_cast<unsigned>(info->si_code))
               .text("\nAddress: ").hex(reinterpret_cast<uintptr_t>(info->si_addr));
        }
        out.text("\n\nRegisters:\n");
        if (context)
            writeRegisters(out, context);
        out.text("\nBacktrace:\n");
    }

    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);

    {
        Writer out(fd);
        out.text("\nMemory map:\n");
    }
    copyFile("/proc/self/maps", fd);
}

void prepareFolders()
{
    // A relative TMPDIR is ignored, since it would be resolved against whatever directory is
    // current at the time of the crash.
    const char* temp = getenv("TMPDIR");
    if (!temp || temp[0] != '/')
        temp = "/tmp";

    g_folder[0] = '\0';
    append(g_folder, sizeof(g_folder), temp);
    size_t length = strlen(g_folder);
    // "/var/tmp//" becomes "/var/tmp" and then "/var/tmp/orvel"; the root keeps its only slash and
    // gives "/orvel".
    while (length > 1 && g_folder[length - 1] == '/')
        g_folder[--length] = '\0';
    if (length > 1)
        append(g_folder, sizeof(g_folder), "/");
    append(g_folder, sizeof(g_folder), "orvel");

    char uid[24];
    snprintf(uid, sizeof(uid), "-%u", static_cast<unsigned>(geteuid()));
    g_fallback_folder[0] = '\0';
    append(g_fallback_folder, sizeof(g_fallback_folder), g_folder);
    append(g_fallback_folder, sizeof(g_fallback_folder), uid);
}

// Read by pthread_create() below and never set back to false; threads started before it is set get
// no stack from the wrapper.
std::atomic<bool> g_stacks_for_new_threads{ false };

#if !defined(BASE_SANITIZER_RUNTIME_IN_PROGRAM)
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

PthreadCreate realPthreadCreate()
{
    // RTLD_NEXT finds the definition after this one; calling pthread_create by name would end up
    // in the wrapper again. Looked up once and kept.
    static const PthreadCreate real =
        reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

// Lives on the heap because the creating call may return before the new thread reads it. The new
// thread frees it.
struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

void* startWithSignalStack(void* data)
{
    // Copied and freed before the routine runs, because a routine that ends in pthread_exit()
    // never comes back here.
    const ThreadStart start = *static_cast<ThreadStart*>(data);
    delete static_cast<ThreadStart*>(data);
    ensureAlternateSignalStack();
    return start.routine(start.argument);
}
#endif // !defined(BASE_SANITIZER_RUNTIME_IN_PROGRAM)

} // namespace

bool ensureAlternateSignalStack()
{
    stack_t current = {};
    // A stack the thread already has, whoever set it, is left in place.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true;

    // Destroyed on this thread as it ends, after the last code that could overflow.
    thread_local std::unique_ptr<ScopedAlternateSignalStack> t_stack;
    t_stack = std::make_unique<ScopedAlternateSignalStack>();
    return t_stack->isInstalled();
}

void giveNewThreadsAlternateSignalStacks()
{
    g_stacks_for_new_threads = true;
}

void installFailureHandler(std::u16string_view prefix)
{
    if (prefix.size() > kMaxPrefixUnits)
    {
        prefix = prefix.substr(0, kMaxPrefixUnits);
        // Never keep half of a surrogate pair.
        if (!prefix.empty() && prefix.back() >= 0xD800 && prefix.back() <= 0xDBFF)
            prefix.remove_suffix(1);
    }
    std::string utf8 = utf8FromUtf16(prefix);
    // A path separator in the name would leave the private folder.
    for (char& ch : utf8)
    {
        if (ch == '/')
            ch = '_';
    }
    g_prefix[0] = '\0';
    append(g_prefix, sizeof(g_prefix), utf8.c_str());

    prepareFolders();

    const time_t now = time(nullptr);
    tm local = {};
    if (localtime_r(&now, &local))
        g_utc_offset_seconds = local.tm_gmtoff;

    // The first backtrace loads the unwinder; that must not happen inside the handler.
    void* frames[4];
    backtrace(frames, 4);

    // The installing thread keeps this one for the life of the process (it is never destroyed);
    // the threads started later get their own as they start.
    giveNewThreadsAlternateSignalStacks();
    // On a repeated call the prefix and folders are prepared afresh, but the stack object is not
    // constructed over the live one.
    if (!g_installing_thread_stack_made)
    {
        new (g_installing_thread_stack) ScopedAlternateSignalStack();
        g_installing_thread_stack_made = true;
    }

    struct sigaction action = {};
    action.sa_sigaction = &topLevelExceptionFilter;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK moves the handler to the alternate stack, SA_SIGINFO passes the fault address and
    // registers, and SA_RESETHAND restores the default action on entry.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int signal_number : kFatalSignals)
        sigaction(signal_number, &action, nullptr);
}

void topLevelExceptionFilter(int signal_number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;

    // A fault while dumping ends the process by the default action (SA_RESETHAND).
    if (!g_handling.exchange(true))
    {
        int folder_fd = openPrivateFolder(g_folder);
        if (folder_fd < 0)
            folder_fd = openPrivateFolder(g_fallback_folder);
        if (folder_fd < 0)
            folder_fd = createFreshPrivateFolder(g_fallback_folder);
        if (folder_fd >= 0)
        {
            const int fd = createDumpFile(folder_fd);
            if (fd >= 0)
            {
                writeDump(fd, signal_number, info, context);
                // Without a folder or file the dump is skipped quietly; the process still ends by
                // its signal.
                fsync(fd);
                close(fd);
            }
            close(folder_fd);
        }
    }

    // End by the same signal: a fault returns to the faulting instruction, a sent signal is
    // raised again; either way the default action now applies.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    // Codes of 0 or below mark signals sent by a process, such as abort(), which would not recur
    // on return. The signal is blocked while its handler runs, so the raised one takes effect as
    // the handler returns.
    if (!info || info->si_code <= 0)
        raise(signal_number);
    errno = saved_errno;
}

} // namespace base

#if !defined(BASE_SANITIZER_RUNTIME_IN_PROGRAM)
// Every thread the process starts comes through here, also those that libraries start; the
// failure handler's programs give each an alternate signal stack before it runs anything.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) noexcept
{
    const base::PthreadCreate real = base::realPthreadCreate();
    if (!real)
        return EAGAIN;
    // Before the handler is installed the call passes straight through, with no allocation.
    if (!base::g_stacks_for_new_threads)
        return real(thread, attributes, routine, argument);

    // The non-throwing form, since no exception may leave this noexcept function; running out of
    // memory is reported as EAGAIN.
    auto* start = new (std::nothrow) base::ThreadStart{ routine, argument };
    if (!start)
        return EAGAIN;
    const int result = real(thread, attributes, &base::startWithSignalStack, start);
    // No thread took over |start|, so it is freed here. After a success it must not be touched:
    // the new thread may already have deleted it.
    if (result != 0)
        delete start;
    return result;
}
#endif // !defined(BASE_SANITIZER_RUNTIME_IN_PROGRAM)
