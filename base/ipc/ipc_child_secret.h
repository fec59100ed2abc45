#ifndef BASE_IPC_IPC_CHILD_SECRET_H
#define BASE_IPC_IPC_CHILD_SECRET_H

#include "base/files/scoped_fd.h"
#include "base/memory/byte_array.h"

#include <spawn.h>

#include <memory>
#include <optional>

namespace base {

// A one-time secret that a process hands to a child it starts, so that the child can prove on
// an IPC channel that it is that child (see the rule in ipc_server.h). The secret travels through
// an inherited pipe, never the command line or the environment, which other accounts can read.
//
// Parent:  auto secret = IpcChildSecret::create();
//          secret->addToSpawnActions(&actions);   // or dup2(childEnd(), kChildDescriptor)
//          posix_spawn(...); secret->closeChildEnd();
//          ... on the child's first IPC message: if (!secret->verify(message)) drop the channel.
// Child:   std::optional<ByteArray> secret = IpcChildSecret::readInChild();
//          channel.send(std::move(*secret));       // before any other message
class IpcChildSecret
{
public:
    // Where the child finds the read end of the pipe.
    static constexpr int kChildDescriptor = 3;
    static constexpr size_t kSize = 32;

    ~IpcChildSecret();

    IpcChildSecret(const IpcChildSecret&) = delete;
    IpcChildSecret& operator=(const IpcChildSecret&) = delete;

    // A fresh random secret already written into a pipe; null when no pipe can be had.
    static std::unique_ptr<IpcChildSecret> create();

    // The read end that the child must get at kChildDescriptor; -1 after closeChildEnd().
    int childEnd() const { return child_end_.get(); }
    // Makes posix_spawn place the read end at kChildDescriptor in the child.
    bool addToSpawnActions(posix_spawn_file_actions_t* actions) const;
    // Once the child runs, the parent's copy of the read end goes.
    void closeChildEnd() { child_end_.reset(); }

    // True when |message| is the secret. The secret is spent by the first call, matching or not,
    // so a guesser gets one try per started child.
    bool verify(const ByteArray& message);

    // Child side: reads the secret from |descriptor| and closes it.
    static std::optional<ByteArray> readInChild(int descriptor = kChildDescriptor);

private:
    IpcChildSecret(ByteArray secret, ScopedFd child_end);

    ByteArray secret_;
    ScopedFd child_end_;
};

} // namespace base

#endif // BASE_IPC_IPC_CHILD_SECRET_H
