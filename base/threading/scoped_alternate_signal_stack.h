#ifndef BASE_THREADING_SCOPED_ALTERNATE_SIGNAL_STACK_H
#define BASE_THREADING_SCOPED_ALTERNATE_SIGNAL_STACK_H

#include <signal.h>

#include <cstddef>

namespace base {

// Gives the calling thread a stack of its own for signal handlers, so that a thread that has run
// out of stack can still write its crash dump. Every thread the process starts holds one for its
// whole life, created first thing in the thread; the destructor, on the same thread, puts back
// whatever alternate stack the thread had before and frees the memory.
class ScopedAlternateSignalStack
{
public:
    // Enough for the crash handler, which formats without allocating and walks the stack.
    static constexpr size_t kSize = 64 * 1024;

    ScopedAlternateSignalStack();
    ~ScopedAlternateSignalStack();

    ScopedAlternateSignalStack(const ScopedAlternateSignalStack&) = delete;
    ScopedAlternateSignalStack& operator=(const ScopedAlternateSignalStack&) = delete;

    bool isInstalled() const { return memory_ != nullptr; }

private:
    void* memory_ = nullptr;
    size_t mapped_size_ = 0;
    stack_t previous_ = {};
};

} // namespace base

#endif // BASE_THREADING_SCOPED_ALTERNATE_SIGNAL_STACK_H
