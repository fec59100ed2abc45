#ifndef BASE_FILES_SCOPED_FD_H
#define BASE_FILES_SCOPED_FD_H

namespace base {

// Owns one file descriptor and closes it when it goes.
class ScopedFd
{
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { reset(); }

    ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept;

    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    bool isValid() const { return fd_ >= 0; }
    int get() const { return fd_; }

    void reset(int fd = -1);
    [[nodiscard]] int release();

    // A new descriptor of the same open file (close-on-exec); invalid on failure.
    ScopedFd duplicate() const;

private:
    int fd_ = -1;
};

} // namespace base

#endif // BASE_FILES_SCOPED_FD_H
