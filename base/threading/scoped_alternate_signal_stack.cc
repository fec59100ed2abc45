#include "base/threading/scoped_alternate_signal_stack.h"

#include "base/logging.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace base {

ScopedAlternateSignalStack::ScopedAlternateSignalStack()
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The system's own minimum grows with the register state of newer processors.
    const long system_minimum = sysconf(_SC_SIGSTKSZ);
    const size_t size = std::max(kSize, system_minimum > 0 ? static_cast<size_t>(system_minimum) : 0);
    const size_t stack_size = (size + page - 1) / page * page;

    // One page below the stack stays inaccessible: a handler that overflows faults instead of
    // writing over whatever lies there.
    mapped_size_ = stack_size + page;
    void* memory = mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
    {
        PLOG(WARNING) << "mmap failed";
        return;
    }
    if (mprotect(memory, page, PROT_NONE) != 0)
        PLOG(WARNING) << "mprotect failed";

    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = stack_size;
    if (sigaltstack(&stack, &previous_) != 0)
    {
        PLOG(WARNING) << "sigaltstack failed";
        munmap(memory, mapped_size_);
        return;
    }
    memory_ = memory;
}

ScopedAlternateSignalStack::~ScopedAlternateSignalStack()
{
    if (!memory_)
        return;

    // Only the disabled bit may be handed back; the on-stack bit is a state, not a setting.
    stack_t previous = previous_;
    previous.ss_flags &= SS_DISABLE;
    if (sigaltstack(&previous, nullptr) != 0)
    {
        PLOG(WARNING) << "sigaltstack failed";
        // Still in use by the thread: freeing it would leave a dangling stack behind.
        return;
    }
    munmap(memory_, mapped_size_);
}

} // namespace base
