// The crash of the failure-handler tests on a thread the process started:
//   failure_handler_test_program <thread|simple_thread>
// installs the failure handler and runs out of stack on a new thread of that kind.

#include "base/failure_handler.h"
#include "base/task_runner.h"
#include "base/threading/simple_thread.h"
#include "base/threading/thread.h"

#include <unistd.h>

#include <cstring>

namespace {

// Runs through any stack; the buffer used after the call keeps the compiler from making a loop
// of it.
int recurse(int depth)
{
    volatile char buffer[512];
    buffer[0] = static_cast<char>(depth);
    int (*volatile next)(int) = &recurse;
    return next(depth + 1) + buffer[0];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;

    base::installFailureHandler(u"failure_handler_test_program");

    if (strcmp(argv[1], "thread") == 0)
    {
        base::Thread thread;
        thread.start(base::MessageLoop::TYPE_DEFAULT);
        thread.taskRunner()->postTask([]() { recurse(0); });
        pause();
    }
    else if (strcmp(argv[1], "simple_thread") == 0)
    {
        base::SimpleThread thread;
        thread.start([]() { recurse(0); });
        pause();
    }
    return 2;
}
