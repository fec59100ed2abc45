#ifndef BASE_FAILURE_HANDLER_H
#define BASE_FAILURE_HANDLER_H

#include <csignal>
#include <string_view>

// The sanitizer runtimes that clang links into the program define pthread_create themselves and
// must see every thread start: a definition of ours would take the place of theirs and hide the
// threads from them. (GCC's runtimes are shared libraries, which ours reaches through
// RTLD_NEXT; there the wrapper stays.)
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define BASE_SANITIZER_RUNTIME_IN_PROGRAM 1
#endif
#endif

namespace base {

// Every program calls this first thing in its entry point. A fatal signal (a crash, an abort)
// then writes a dump file - signal, faulting address, registers, backtrace and memory map - into
// the folder "orvel" under the temporary directory ($TMPDIR, else /tmp), named
// "<prefix>-YYYYMMDD-HHMMSS.mmm.dmp" after the local time, and the process ends by that signal.
// The folder must belong to the running account and be closed to others (0700); when it is not,
// the dump goes to "orvel-<uid>" beside it, and when that is someone else's too, to a new
// private folder "orvel-<uid>-XXXXXX". |prefix| is cut to 31 UTF-16 code units.
void installFailureHandler(std::u16string_view prefix);

// Gives the calling thread an alternate signal stack for the rest of its life when it has none;
// it goes as the thread ends. Returns whether the thread has one.
bool ensureAlternateSignalStack();

// From now on every thread the process starts gets an alternate signal stack first thing, also
// the threads that libraries start themselves (Qt's, say), which hold no
// ScopedAlternateSignalStack: a stack overflow there still writes its dump.
// installFailureHandler() does this. Where a sanitizer runtime is linked into the program, only
// the threads of base::Thread and base::SimpleThread get one here.
void giveNewThreadsAlternateSignalStacks();

// The handler itself; runs on an alternate stack and uses async-signal-safe calls only.
void topLevelExceptionFilter(int signal_number, siginfo_t* info, void* context);

} // namespace base

#endif // BASE_FAILURE_HANDLER_H
