// The crash of the failure-handler tests on a thread the process started:
//   failure_handler_test_program <thread|simple_thread|foreign_thread>
// installs the failure handler and runs out of stack on a new thread of that kind (a foreign one
// is started as a library starts its own, with nothing of ours around it).

#include "base/failure_handler.h"
#include "base/task_runner.h"
#include "base/threading/simple_thread.h"
#include "base/threading/thread.h"

#include <pthread.h>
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
    else if (strcmp(argv[1], "foreign_thread") == 0)
    {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, [](void*) -> void* { return reinterpret_cast<void*>(
                               static_cast<intptr_t>(recurse(0))); }, nullptr) != 0)
        {
            return 2;
        }
        pause();
    }
    return 2;
}
