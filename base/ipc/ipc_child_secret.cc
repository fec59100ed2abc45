/*
 * Makes a random 32-byte secret, leaves it in a pipe for a child process and checks once that a
 * peer can repeat it. The parent keeps the bytes and the read end of the pipe; the child reads the
 * same bytes with readInChild(). An empty secret_ marks the secret as spent.
 */
#include "base/ipc/ipc_child_secret.h"

#include "base/crypto/random.h"
#include "base/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace base {

IpcChildSecret::IpcChildSecret(ByteArray secret, ScopedFd child_end)
    : secret_(std::move(secret)),
      child_end_(std::move(child_end))
{
    // Nothing.
}

IpcChildSecret::~IpcChildSecret()
{
    OPENSSL_cleanse(secret_.data(), secret_.size());
}

// static
std::unique_ptr<IpcChildSecret> IpcChildSecret::create()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        PLOG(ERROR) << "pipe2 failed";
        return nullptr;
    }
    // write_end closes when create() returns, so a reader that wants more than the pipe holds gets
    // end of file instead of waiting.
    ScopedFd read_end(ends[0]);
    ScopedFd write_end(ends[1]);

    ByteArray secret = generateBuffer(kSize);

    // The pipe holds far more than the secret: the write completes without a reader.
    if (write(write_end.get(), secret.data(), secret.size()) != static_cast<ssize_t>(kSize))
    {
        PLOG(ERROR) << "Unable to write the child's secret";
        OPENSSL_cleanse(secret.data(), secret.size());
        return nullptr;
    }

    return std::unique_ptr<IpcChildSecret>(
        new IpcChildSecret(std::move(secret), std::move(read_end)));
}

bool IpcChildSecret::addToSpawnActions(posix_spawn_file_actions_t* actions) const
{
    if (!child_end_.isValid())
        return false;
    // dup2 to another number leaves the copy without close-on-exec.
    return posix_spawn_file_actions_adddup2(actions, child_end_.get(), kChildDescriptor) == 0;
}

bool IpcChildSecret::verify(const ByteArray& message)
{
    if (secret_.empty())
    {
        LOG(WARNING) << "The child's secret was used already";
        return false;
    }

    // Sizes are compared first because CRYPTO_memcmp reads secret_.size() bytes from both buffers;
    // its time does not show where they differ.
    const bool match = message.size() == secret_.size() &&
                       CRYPTO_memcmp(message.data(), secret_.data(), secret_.size()) == 0;

    // The wipe must precede clear(): afterwards size() is 0 and nothing would be overwritten.
    OPENSSL_cleanse(secret_.data(), secret_.size());
    secret_.clear();

    if (!match)
        LOG(WARNING) << "IPC peer did not present the child's secret";
    return match;
}

// static
std::optional<ByteArray> IpcChildSecret::readInChild(int descriptor)
{
    ScopedFd fd(descriptor);
    ByteArray secret(kSize);
    size_t done = 0;
    while (done < kSize)
    {
        // A read may return less than was asked for: after 20 of the 32 bytes, the next one asks
        // for 12 at offset 20.
        const ssize_t count = read(fd.get(), secret.data() + done, kSize - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            LOG(ERROR) << "No secret from the parent process";
            return std::nullopt;
        }
        done += static_cast<size_t>(count);
    }
    return secret;
}

} // namespace base
