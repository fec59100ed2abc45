/*
 * Runs a FilePathWatcher on its own message loop thread while the test thread changes files in a
 * temporary folder. Callbacks append to a locked event list and wake the test thread, which waits
 * for a count or, where nothing should come, sleeps and compares counts. One file change can cause
 * several callbacks, so the tests wait for at least a number of events and take a fresh count
 * before the next step.
 */
#include "base/files/file_path_watcher.h"

#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

namespace {

// Only a failing test waits this long; a wait ends as soon as its events are there.
constexpr std::chrono::seconds kHangGuard{30};

struct Event
{
    std::filesystem::path path;
    bool error;
};

// The watcher lives on a thread with its own loop, as in the host service; the test thread
// changes files and waits for the callbacks.
class FilePathWatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = temp_.path();

        thread_.start(MessageLoop::TYPE_DEFAULT);
        runner_ = thread_.messageLoop()->taskRunner();
    }

    void TearDown() override
    {
        // The watcher must die on the thread it is used on, so this comes before the thread stops.
        runOnThread([this]() { watcher_.reset(); });
        thread_.stop();
    }

    // Blocks until the task has run, which makes capturing locals by reference sound here and in
    // the callers. Calling it from the runner's own thread would deadlock, as the posted task
    // could never start.
    void runOnThread(std::function<void()> task)
    {
        std::promise<void> done;
        runner_->postTask([&]()
        {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    bool startWatching(const std::filesystem::path& path, bool recursive = false)
    {
        bool result = false;
        runOnThread([&]()
        {
            watcher_ = std::make_unique<FilePathWatcher>(runner_);
            result = watcher_->watch(path, recursive,
                                     [this](const std::filesystem::path& path, bool error)
            {
                onChanged(path, error);
            });
        });
        return result;
    }

    // Called on the runner's thread, hence the lock around events_.
    virtual void onChanged(const std::filesystem::path& path, bool error)
    {
        std::lock_guard lock(lock_);
        events_.push_back({ path, error });
        changed_.notify_all();
    }

    // Waits until at least |count| callbacks have come.
    bool waitForEvents(size_t count)
    {
        std::unique_lock lock(lock_);
        // The predicate is checked before sleeping, so events that came before this call count as
        // well. False means the time ran out.
        return changed_.wait_for(lock, kHangGuard, [&]() { return events_.size() >= count; });
    }

    size_t eventCount()
    {
        std::lock_guard lock(lock_);
        return events_.size();
    }

    Event event(size_t index)
    {
        std::lock_guard lock(lock_);
        return events_.at(index);
    }

    // Time for a callback that should not come to show up; absence can only be sampled.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

    static void writeFile(const std::filesystem::path& path, const std::string& text)
    {
        // Truncating, writing and closing are separate inotify events, so one call may lead to
        // more than one callback.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }

    ScopedTempDir temp_;
    std::filesystem::path dir_;
    Thread thread_;
    std::shared_ptr<TaskRunner> runner_;
    std::unique_ptr<FilePathWatcher> watcher_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

} // namespace

TEST_F(FilePathWatcherTest, RewriteAndNeighbourChanges)
{
    const std::filesystem::path etc = dir_ / "etc";
    const std::filesystem::path target = etc / "host.json";
    std::filesystem::create_directories(etc);
    writeFile(target, "{}");

    ASSERT_TRUE(startWatching(target));

    writeFile(target, "{\"a\":1}");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(event(0).path, target);
    EXPECT_FALSE(event(0).error);

    // Another file of the folder is reported too, with the target's path.
    settle();
    // Counted after settling, so late callbacks of the first rewrite are not taken for the
    // neighbour's change.
    size_t before = eventCount();
    writeFile(etc / "other.json", "x");
    ASSERT_TRUE(waitForEvents(before + 1));
    EXPECT_EQ(event(before).path, target);
    EXPECT_FALSE(event(before).error);
}

TEST_F(FilePathWatcherTest, DeleteAndRecreate)
{
    const std::filesystem::path target = dir_ / "host.json";
    writeFile(target, "{}");
    ASSERT_TRUE(startWatching(target));

    std::filesystem::remove(target);
    // A missing target is reported once: the watcher drops its stored modification time and stays
    // silent until the target can be read again.
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(event(0).path, target);
    EXPECT_FALSE(event(0).error);

    // While the target is gone, other changes of the folder are not reported.
    settle();
    size_t after_delete = eventCount();
    writeFile(dir_ / "other.json", "x");
    settle();
    EXPECT_EQ(eventCount(), after_delete);

    writeFile(target, "{}");
    ASSERT_TRUE(waitForEvents(after_delete + 1));
    EXPECT_EQ(event(after_delete).path, target);
    EXPECT_FALSE(event(after_delete).error);
}

TEST_F(FilePathWatcherTest, TargetFolderMissing)
{
    const std::filesystem::path target = dir_ / "a" / "b" / "host.json";
    // The target, b and a are all missing, so the watch starts on dir_, the closest folder that
    // exists.
    ASSERT_TRUE(startWatching(target));

    std::filesystem::create_directories(dir_ / "a" / "b");
    settle();
    // The new folders wake the watcher and move its watch down, but the target has never existed,
    // so there is no loss to report.
    EXPECT_EQ(eventCount(), 0u);

    writeFile(target, "{}");
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(event(0).path, target);
    EXPECT_FALSE(event(0).error);

    // The watch has moved down to the target's own folder.
    size_t before = eventCount();
    writeFile(target, "{\"a\":1}");
    ASSERT_TRUE(waitForEvents(before + 1));
}

TEST_F(FilePathWatcherTest, RecursiveReportsSubfolderChanges)
{
    std::filesystem::create_directories(dir_ / "sub");
    ASSERT_TRUE(startWatching(dir_, true));

    writeFile(dir_ / "sub" / "file", "x");
    ASSERT_TRUE(waitForEvents(1));
    // The path is the watched folder, not the changed file: callbacks carry what was passed to
    // watch().
    EXPECT_EQ(event(0).path, dir_);
    EXPECT_FALSE(event(0).error);
}

class FilePathWatcherDestroyTest : public FilePathWatcherTest
{
protected:
    // The event is recorded after the reset, so a test that sees it knows the watcher is already
    // gone. The path stays valid because the Linux implementation passes a local copy of its
    // target.
    void onChanged(const std::filesystem::path& path, bool error) override
    {
        // The callback ends the watcher that is calling it.
        watcher_.reset();
        FilePathWatcherTest::onChanged(path, error);
    }
};

TEST_F(FilePathWatcherDestroyTest, DestroyedInsideCallback)
{
    const std::filesystem::path target = dir_ / "host.json";
    writeFile(target, "{}");
    ASSERT_TRUE(startWatching(target));

    writeFile(target, "{\"a\":1}");
    ASSERT_TRUE(waitForEvents(1));

    bool destroyed = false;
    // Read on the runner's thread, where the callback resets watcher_, so the two accesses cannot
    // overlap.
    runOnThread([&]() { destroyed = !watcher_; });
    EXPECT_TRUE(destroyed);

    writeFile(target, "{\"a\":2}");
    settle();
    // Exactly one: the first callback destroyed the watcher, so neither the rest of the first
    // rewrite nor the second one is reported.
    EXPECT_EQ(eventCount(), 1u);
}

} // namespace base
