#include "base/win/scoped_clipboard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace base::win {

namespace {

// Holds the clipboard on a thread of its own until released.
class ClipboardHolder
{
public:
    ClipboardHolder()
        : thread_([this]()
          {
              ScopedClipboard clipboard;
              std::unique_lock lock(mutex_);
              opened_ = clipboard.init(0);
              ready_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this]() { return released_; });
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this]() { return ready_; });
    }

    ~ClipboardHolder()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool opened() const { return opened_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;
    bool ready_ = false;
    bool released_ = false;
    std::thread thread_;
};

} // namespace

TEST(ScopedClipboardTest, OpenTwiceAndClose)
{
    {
        ScopedClipboard clipboard;
        ASSERT_TRUE(clipboard.init(0));
        // Open already: true at once.
        EXPECT_TRUE(clipboard.init(0));

        ScopedClipboard other;
        EXPECT_FALSE(other.init(0));
    }

    // Closed by the destructor.
    ScopedClipboard clipboard;
    EXPECT_TRUE(clipboard.init(0));
}

TEST(ScopedClipboardTest, HeldElsewhere)
{
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.opened());

        {
            ScopedClipboard clipboard;
            EXPECT_FALSE(clipboard.init(0));
        }

        // The failed object closed nothing: the holder still has it.
        ScopedClipboard clipboard;
        EXPECT_FALSE(clipboard.init(0));

        // Never initialised: its destructor closes nothing either.
        { ScopedClipboard unused; }
        EXPECT_FALSE(clipboard.init(0));
    }

    ScopedClipboard clipboard;
    EXPECT_TRUE(clipboard.init(0));
}

} // namespace base::win
