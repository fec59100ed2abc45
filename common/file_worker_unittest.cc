/*
 * Drives a FileWorker from outside, through protobuf requests, and compares each reply and the
 * resulting folder tree with what is expected. WorkerRunner hosts the worker on a thread of its
 * own and is also the producer that gets its replies, so run() turns the asynchronous doRequest()
 * into a blocking call. The small builder functions make the requests, and FileWorkerTest gives
 * each test a fresh temporary tree to aim them at. A worker keeps its open download and upload
 * from one request to the next, so within a test the order of the run() calls is part of what is
 * tested.
 */
#include "common/file_worker.h"

#include "base/files/scoped_temp_dir.h"
#include "base/keep_awake.h"
#include "base/threading/thread.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_transfer_test_util.h"
#include "common/scoped_fs_impersonator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// Short names for the packet flags, which are bits and can be combined: a file that fits in one
// packet carries both.
constexpr uint32_t kFirst = proto::FilePacket::FIRST_PACKET;
constexpr uint32_t kLast = proto::FilePacket::LAST_PACKET;

// Runs a FileWorker on its own thread as the host does: created in the thread's start hook
// (after taking the user's rights, when asked to) and destroyed in its stop hook.
// Records the activity that the worker reports, where the service holds a logind inhibitor.
class RecordingKeepAwake final : public base::KeepAwake
{
public:
    // The count is atomic, so a call from the worker's thread and a read from the test's thread
    // need no lock.
    void resetIdleTimer() final { ++resets; }

    std::atomic<int> resets{ 0 };
};

// Spans two threads. The worker and the impersonator are created, used and destroyed on thread_,
// while the test's thread calls run(); replies cross between them through replies_ under lock_.
// Only one request is under way at a time, so the reply at the front belongs to the caller that
// waits.
class WorkerRunner : public FileTaskProducer, public base::Thread::Delegate
{
public:
    // Without |user| the worker keeps the rights of the test process; without |keep_awake| it gets
    // a null pointer, which FileWorker accepts as "none".
    explicit WorkerRunner(std::optional<uid_t> user = std::nullopt,
                          std::shared_ptr<base::KeepAwake> keep_awake = nullptr)
        : user_(user),
          keep_awake_(std::move(keep_awake))
    {
        // Started in the body, once all members are constructed, because the start hook reads
        // user_ and keep_awake_ and fills impersonator_ and worker_. run() and impersonated() use
        // what the hook set without a lock, so they rely on start() returning only after the hook
        // has run.
        thread_.start(base::MessageLoop::TYPE_DEFAULT, this);
        // Can follow the start, since the proxy is first needed when run() builds a task.
        proxy_ = std::make_shared<FileTaskProducerProxy>(this);
    }

    ~WorkerRunner() override
    {
        // The thread stops first, so that the stop hook destroys the worker on its own thread
        // while the proxy still points to a live producer. Tasks share the proxy and can outlive
        // this object, hence the detach afterwards.
        thread_.stop();
        proxy_->dettach();
    }

    // False both when no user was asked for and when taking the user's rights failed. Tests that
    // pass a user assert it, since otherwise the worker would run with the test's own rights and a
    // permission check would prove nothing.
    bool impersonated() const { return impersonated_; }

    // Sends a copy of |request| and sleeps until onTaskDone() has queued the reply. After a
    // timeout it records a failure and returns an empty reply, so the caller goes on to its own
    // checks.
    proto::FileReply run(const proto::FileRequest& request)
    {
        // The task owns its copy, so the request tables of the tests stay intact. The request is
        // handed over as an object and not serialized here, which lets a path that is not UTF-8
        // through byte for byte.
        auto task = std::make_shared<FileTask>(
            proxy_, std::make_unique<proto::FileRequest>(request), FileTask::Target::LOCAL);
        worker_->doRequest(task);

        // The lock is taken only after the request is posted, so the reply may already be queued.
        // wait_for() tests the predicate before it sleeps, so an early notify is not lost.
        std::unique_lock lock(lock_);
        // A hang guard only.
        bool done = event_.wait_for(lock, std::chrono::seconds(60), [&] { return !replies_.empty(); });
        if (!done)
        {
            ADD_FAILURE() << "no reply";
            return proto::FileReply();
        }
        proto::FileReply reply = std::move(replies_.front());
        replies_.pop_front();
        return reply;
    }

    // base::Thread::Delegate implementation.
    void onBeforeThreadRunning() override
    {
        // The rights are taken before the worker exists, so that everything it does on this
        // thread, its construction included, happens as the user.
        if (user_)
        {
            impersonator_ = std::make_unique<ScopedFsImpersonator>();
            // The user's number serves as the group's number too; the check of st_gid in
            // WorkerActsAsLoggedOnUser counts on that.
            impersonated_ = impersonator_->loggedOnUser(*user_, static_cast<gid_t>(*user_));
        }
        // The hook runs on the new thread, so current() is that thread's loop and the worker's
        // requests are carried out there.
        worker_ = std::make_unique<FileWorker>(base::MessageLoop::current()->taskRunner(),
                                               keep_awake_);
    }

    void onAfterThreadRunning() override
    {
        // The worker goes before the impersonator, so that what its end does to files, such as
        // dropping an unfinished upload, still happens with the user's rights.
        worker_.reset();
        impersonator_.reset();
    }

    // FileTaskProducer implementation.
    void onTaskDone(std::shared_ptr<FileTask> task) override
    {
        // Called on the worker's thread while run() may be waiting on the test's thread; the lock
        // guards replies_, which keeps its own reply independent of the task.
        std::lock_guard lock(lock_);
        replies_.push_back(task->reply());
        event_.notify_one();
    }

private:
    const std::optional<uid_t> user_;
    const std::shared_ptr<base::KeepAwake> keep_awake_;
    base::Thread thread_;
    std::unique_ptr<ScopedFsImpersonator> impersonator_;
    // Written once, in the start hook on the worker's thread, and only read after that.
    bool impersonated_ = false;
    std::unique_ptr<FileWorker> worker_;
    std::shared_ptr<FileTaskProducerProxy> proxy_;

    std::mutex lock_;
    std::condition_variable event_;
    std::deque<proto::FileReply> replies_;
};

// The builders check nothing, so that relative, malformed or missing paths reach the worker as
// they are.
proto::FileRequest fileList(const std::string& path)
{
    proto::FileRequest request;
    request.mutable_file_list_request()->set_path(path);
    return request;
}

proto::FileRequest createDirectory(const std::string& path)
{
    proto::FileRequest request;
    request.mutable_create_directory_request()->set_path(path);
    return request;
}

// Hides the C library's rename() inside this namespace, which is why the swap test writes
// ::rename() when it moves a folder itself. The same holds for remove() below.
proto::FileRequest rename(const std::string& old_name, const std::string& new_name)
{
    proto::FileRequest request;
    request.mutable_rename_request()->set_old_name(old_name);
    request.mutable_rename_request()->set_new_name(new_name);
    return request;
}

proto::FileRequest remove(const std::string& path)
{
    proto::FileRequest request;
    request.mutable_remove_request()->set_path(path);
    return request;
}

proto::FileRequest download(const std::string& path)
{
    proto::FileRequest request;
    request.mutable_download_request()->set_path(path);
    return request;
}

// With |overwrite| false an existing target is refused and keeps its content; with true it is
// replaced, but only once the upload is complete.
proto::FileRequest upload(const std::string& path, bool overwrite)
{
    proto::FileRequest request;
    request.mutable_upload_request()->set_path(path);
    request.mutable_upload_request()->set_overwrite(overwrite);
    return request;
}

// Flags of 0 ask for the next piece of the open download; CANCEL ends the download instead.
proto::FileRequest packetRequest(uint32_t flags = 0)
{
    proto::FileRequest request;
    request.mutable_packet_request()->set_flags(flags);
    return request;
}

// Passes a packet from a download reply on unchanged, which is how a download is chained into an
// upload.
proto::FileRequest packet(const proto::FilePacket& packet)
{
    proto::FileRequest request;
    *request.mutable_packet() = packet;
    return request;
}

// |file_size| is the size of the whole file, not of |data|, and the tests give it with the first
// packet: a 200000-byte upload starts with 65536 bytes of data and a file_size of 200000. Later
// packets leave it 0.
proto::FileRequest packet(uint32_t flags, const std::string& data, uint64_t file_size = 0)
{
    proto::FilePacket file_packet;
    file_packet.set_flags(flags);
    file_packet.set_data(data);
    file_packet.set_file_size(file_size);
    return packet(file_packet);
}

class FileWorkerTest : public testing::Test
{
protected:
    // Builds the same small tree for each test: "dir" with one file and one folder, a writable and
    // a read-only file, and the folder "empty", which many tests use as an upload target because
    // leftovers are easy to spot there.
    void SetUp() override
    {
        root_ = temp_dir_.path().native();
        ASSERT_EQ(mkdir(p("dir").c_str(), 0755), 0);
        writeTestFile(p("dir/a.txt"), "aaa");
        ASSERT_EQ(mkdir(p("dir/sub").c_str(), 0755), 0);
        writeTestFile(p("file.txt"), "file");
        writeTestFile(p("readonly.txt"), "ro");
        ASSERT_EQ(chmod(p("readonly.txt").c_str(), 0444), 0);
        ASSERT_EQ(mkdir(p("empty").c_str(), 0755), 0);
    }

    // An absolute path in the tree.
    std::string p(const std::string& relative) const { return root_ + "/" + relative; }

    // lstat() does not follow links, so a link counts as existing even if its target is gone. Any
    // error, a missing parent included, counts as not existing.
    bool exists(const std::string& relative) const
    {
        struct stat st;
        return lstat(p(relative).c_str(), &st) == 0;
    }

    // Copies |source| to |target| by chaining packet replies into packet requests, as a client
    // does; returns the number of packets.
    size_t copyThrough(WorkerRunner* from, WorkerRunner* to, const std::string& source,
                       const std::string& target)
    {
        // EXPECT and not ASSERT in this helper: a fatal assertion returns without a value, which a
        // function returning size_t does not allow.
        EXPECT_EQ(from->run(download(source)).error_code(), proto::FILE_ERROR_SUCCESS);
        EXPECT_EQ(to->run(upload(target, true)).error_code(), proto::FILE_ERROR_SUCCESS);

        size_t count = 0;
        for (;;)
        {
            proto::FileReply reply = from->run(packetRequest());
            EXPECT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);
            // A failed reply carries no LAST_PACKET to end the loop, so without this return it
            // would run forever.
            if (reply.error_code() != proto::FILE_ERROR_SUCCESS)
                return count;
            ++count;

            EXPECT_EQ(to->run(packet(reply.packet())).error_code(), proto::FILE_ERROR_SUCCESS);
            // Tested only after the packet was delivered, because the target needs the last packet
            // to finish its file. An empty file takes one packet as well, so a successful copy
            // returns at least 1.
            if (reply.packet().flags() & kLast)
                return count;
        }
    }

    base::ScopedTempDir temp_dir_;
    std::string root_;
};

} // namespace

// The rows share one worker and one tree and run from top to bottom, so a row can depend on those
// before it. Moving, adding or dropping a row that changes the tree can alter later rows and the
// listing at the end.
TEST_F(FileWorkerTest, RequestTable)
{
    struct Case
    {
        const char* name;
        std::function<proto::FileRequest()> request;
        proto::FileError expected;
        // Runs after the reply has arrived, so it may look at the disk as well as at the reply.
        // Null means that the error code alone matters.
        std::function<void(const proto::FileReply&)> check = nullptr;
    };

    // The byte 0xFF occurs in no valid UTF-8 string.
    const std::string bad_utf8 = p("dir\xff");

    // Similar causes give different errors by request: a missing parent is ACCESS_DENIED for a new
    // folder or a rename, but FILE_CREATE_ERROR for an upload. A rename to the same path succeeds
    // even if nothing is there, and "//missing" counts as the same path as "/missing".
    const Case cases[] = {
        { "no request", [] { return proto::FileRequest(); }, proto::FILE_ERROR_INVALID_REQUEST },
        { "several requests: only the first counts",
          [&] {
              proto::FileRequest request = fileList(p("dir"));
              request.mutable_create_directory_request()->set_path(p("never"));
              return request;
          },
          proto::FILE_ERROR_SUCCESS,
          [&](const proto::FileReply& reply) {
              // Needs the first field to survive the setting of the second, so the two cannot be
              // members of one oneof.
              EXPECT_TRUE(reply.has_file_list());
              EXPECT_FALSE(exists("never"));
          } },

        { "list folder", [&] { return fileList(p("dir")); }, proto::FILE_ERROR_SUCCESS,
          [](const proto::FileReply& reply) {
              // The size is asserted first; the loop then matches by name, since a folder's
              // entries come in no fixed order. Whatever is not "a.txt" must be "sub".
              ASSERT_EQ(reply.file_list().item_size(), 2);
              for (const auto& item : reply.file_list().item())
              {
                  if (item.name() == "a.txt")
                  {
                      EXPECT_EQ(item.size(), 3u);
                      EXPECT_FALSE(item.is_directory());
                      EXPECT_GT(item.modification_time(), 1600000000u);
                  }
                  else
                  {
                      EXPECT_EQ(item.name(), "sub");
                      EXPECT_TRUE(item.is_directory());
                  }
              }
          } },
        { "list empty folder", [&] { return fileList(p("empty")); }, proto::FILE_ERROR_SUCCESS,
          [](const proto::FileReply& reply) {
              // An empty folder gives a list that is present but has no items, unlike a missing
              // folder, whose reply has no list at all.
              EXPECT_TRUE(reply.has_file_list());
              EXPECT_EQ(reply.file_list().item_size(), 0);
          } },
        { "list missing", [&] { return fileList(p("missing")); }, proto::FILE_ERROR_PATH_NOT_FOUND,
          [](const proto::FileReply& reply) { EXPECT_FALSE(reply.has_file_list()); } },
        { "list file", [&] { return fileList(p("file.txt")); }, proto::FILE_ERROR_INVALID_PATH_NAME,
          [](const proto::FileReply& reply) { EXPECT_FALSE(reply.has_file_list()); } },
        { "list path not UTF-8", [&] { return fileList(bad_utf8); },
          proto::FILE_ERROR_INVALID_PATH_NAME },
        { "list relative path", [] { return fileList("dir"); }, proto::FILE_ERROR_INVALID_PATH_NAME },
        { "list path through ..", [&] { return fileList(p("dir/../dir")); },
          proto::FILE_ERROR_INVALID_PATH_NAME },
        { "list path with NUL", [&] { return fileList(p("dir") + std::string(1, '\0') + "x"); },
          proto::FILE_ERROR_INVALID_PATH_NAME },

        { "create folder", [&] { return createDirectory(p("new")); }, proto::FILE_ERROR_SUCCESS,
          [&](const proto::FileReply&) { EXPECT_TRUE(std::filesystem::is_directory(p("new"))); } },
        { "create existing", [&] { return createDirectory(p("file.txt")); },
          proto::FILE_ERROR_PATH_ALREADY_EXISTS },
        { "create without parent", [&] { return createDirectory(p("missing/new")); },
          proto::FILE_ERROR_ACCESS_DENIED },
        { "create path not UTF-8", [&] { return createDirectory(bad_utf8); },
          proto::FILE_ERROR_INVALID_PATH_NAME },

        { "rename to itself", [&] { return rename(p("missing"), root_ + "//missing"); },
          proto::FILE_ERROR_SUCCESS },
        { "rename missing", [&] { return rename(p("missing"), p("other")); },
          proto::FILE_ERROR_PATH_NOT_FOUND },
        { "rename onto existing", [&] { return rename(p("file.txt"), p("readonly.txt")); },
          proto::FILE_ERROR_PATH_ALREADY_EXISTS,
          [&](const proto::FileReply&) { EXPECT_EQ(readTestFile(p("readonly.txt")), "ro"); } },
        { "rename into missing folder", [&] { return rename(p("file.txt"), p("missing/x")); },
          proto::FILE_ERROR_ACCESS_DENIED },
        { "rename", [&] { return rename(p("file.txt"), p("renamed.txt")); },
          proto::FILE_ERROR_SUCCESS,
          [&](const proto::FileReply&) {
              // From here on the file lives under "renamed.txt", and after the next row under
              // "RENAMED.txt", the name that later rows and the final listing expect.
              EXPECT_FALSE(exists("file.txt"));
              EXPECT_EQ(readTestFile(p("renamed.txt")), "file");
          } },
        { "rename only the case", [&] { return rename(p("renamed.txt"), p("RENAMED.txt")); },
          proto::FILE_ERROR_SUCCESS },
        { "rename new name not UTF-8", [&] { return rename(p("RENAMED.txt"), bad_utf8); },
          proto::FILE_ERROR_INVALID_PATH_NAME },

        { "remove missing", [&] { return remove(p("missing")); }, proto::FILE_ERROR_PATH_NOT_FOUND },
        { "remove folder with content", [&] { return remove(p("dir")); },
          proto::FILE_ERROR_ACCESS_DENIED,
          [&](const proto::FileReply&) { EXPECT_TRUE(exists("dir/a.txt")); } },
        { "remove read-only file", [&] { return remove(p("readonly.txt")); },
          proto::FILE_ERROR_SUCCESS,
          [&](const proto::FileReply&) { EXPECT_FALSE(exists("readonly.txt")); } },
        { "remove empty folder", [&] { return remove(p("empty")); }, proto::FILE_ERROR_SUCCESS,
          [&](const proto::FileReply&) { EXPECT_FALSE(exists("empty")); } },
        { "remove path through ..", [&] { return remove(p("dir/../RENAMED.txt")); },
          proto::FILE_ERROR_INVALID_PATH_NAME,
          [&](const proto::FileReply&) { EXPECT_TRUE(exists("RENAMED.txt")); } },

        { "download missing", [&] { return download(p("missing")); },
          proto::FILE_ERROR_FILE_OPEN_ERROR },
        { "download folder", [&] { return download(p("dir")); }, proto::FILE_ERROR_FILE_OPEN_ERROR },
        { "packet request after failed download", [] { return packetRequest(); },
          proto::FILE_ERROR_UNKNOWN,
          [](const proto::FileReply& reply) { EXPECT_FALSE(reply.has_packet()); } },
        { "download path not UTF-8", [&] { return download(bad_utf8); },
          proto::FILE_ERROR_INVALID_PATH_NAME },

        { "upload onto existing", [&] { return upload(p("dir/a.txt"), false); },
          proto::FILE_ERROR_PATH_ALREADY_EXISTS,
          [&](const proto::FileReply&) { EXPECT_EQ(readTestFile(p("dir/a.txt")), "aaa"); } },
        { "upload into missing folder", [&] { return upload(p("missing/x"), true); },
          proto::FILE_ERROR_FILE_CREATE_ERROR },
        { "upload onto folder", [&] { return upload(p("dir"), true); },
          proto::FILE_ERROR_FILE_CREATE_ERROR },
        { "packet without upload", [] { return packet(kFirst | kLast, "x", 1); },
          proto::FILE_ERROR_UNKNOWN },
        { "upload path not UTF-8", [&] { return upload(bad_utf8, true); },
          proto::FILE_ERROR_INVALID_PATH_NAME },
    };

    // One worker for all rows, because some of them test what the previous request left behind:
    // the packet request after a failed download must find no download open.
    WorkerRunner worker;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        proto::FileReply reply = worker.run(test.request());
        EXPECT_EQ(reply.error_code(), test.expected);
        if (test.check)
            test.check(reply);
    }

    // No upload ever left anything behind.
    EXPECT_EQ(listFolder(temp_dir_.path()),
              (std::vector<std::string>{ "RENAMED.txt", "dir", "new" }));
}

// Points the process at the test tree through the environment, so that the home and desktop
// folders in the reply have known paths.
TEST_F(FileWorkerTest, DriveList)
{
    const char* old_home = std::getenv("HOME");
    // Copied into strings because setenv() may invalidate what getenv() returned. The old pointers
    // serve afterwards only to tell an unset variable from an empty one.
    std::string saved_home = old_home ? old_home : "";
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    std::string saved_config = old_config ? old_config : "";

    setenv("HOME", root_.c_str(), 1);
    // The desktop folder can be set in a file below XDG_CONFIG_HOME. With the variable unset, the
    // lookup falls back to the test's HOME, where there is no such file.
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(mkdir(p("Desktop").c_str(), 0755), 0);

    WorkerRunner worker;
    proto::FileRequest request;
    request.mutable_drive_list_request()->set_dummy(1);
    proto::FileReply reply = worker.run(request);

    // Restored before the reply is checked, since a failing ASSERT below leaves the function at
    // once.
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    if (old_config)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);

    EXPECT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);
    const proto::DriveList& list = reply.drive_list();
    // The root, the desktop and the home folder are the least there can be. The assertion also
    // keeps the indexes counted from the end in range.
    ASSERT_GE(list.item_size(), 3);

    EXPECT_EQ(list.item(0).type(), proto::DriveList_Item::TYPE_ROOT_DIRECTORY);
    EXPECT_EQ(list.item(0).path(), "/");
    EXPECT_GT(list.item(0).total_size(), 0);

    // Counted from the end, because the number of mounted drives between the root and the two
    // folders differs from machine to machine.
    const auto& desktop = list.item(list.item_size() - 2);
    EXPECT_EQ(desktop.type(), proto::DriveList_Item::TYPE_DESKTOP_FOLDER);
    EXPECT_EQ(desktop.path(), p("Desktop"));
    EXPECT_EQ(desktop.name(), "");
    // Folders are not volumes, so -1 stands in place of a size.
    EXPECT_EQ(desktop.total_size(), -1);
    EXPECT_EQ(desktop.free_size(), -1);

    const auto& home = list.item(list.item_size() - 1);
    EXPECT_EQ(home.type(), proto::DriveList_Item::TYPE_HOME_FOLDER);
    EXPECT_EQ(home.path(), root_);
    EXPECT_EQ(home.total_size(), -1);

    // Pseudo file systems of the kernel hold no user files and must not show up as drives.
    for (const auto& item : list.item())
    {
        EXPECT_FALSE(item.path().starts_with("/proc")) << item.path();
        EXPECT_FALSE(item.path().starts_with("/sys")) << item.path();
    }
}

TEST_F(FileWorkerTest, NamesThatAreNotUtf8AreListed)
{
    // A hex escape takes in as many hex digits as follow, so the text after \xfe must not start
    // with a letter from a to f; "n" ends it here.
    writeTestFile(p("dir/bad\xff\xfename.txt"), "x");

    WorkerRunner worker;
    proto::FileReply reply = worker.run(fileList(p("dir")));
    EXPECT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);

    // The reply must survive the wire.
    std::string wire = reply.SerializeAsString();
    proto::FileReply parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));

    std::vector<std::string> names;
    for (const auto& item : parsed.file_list().item())
        names.push_back(item.name());
    // Sorted because the worker's order is not part of what is tested.
    std::sort(names.begin(), names.end());
    // Each of the two invalid bytes becomes one U+FFFD, which is EF BF BD in UTF-8, so the shown
    // name has two of them.
    EXPECT_EQ(names, (std::vector<std::string>{ "a.txt", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt",
                                                "sub" }));
}

// A client can only send back the name it was shown. Where that name stands for two files, a
// request could hit the wrong one, so it is refused even though one file really bears it.
TEST_F(FileWorkerTest, NamesThatListTheSameAreRefused)
{
    // Both list as "bad\uFFFD.txt": one whose byte is not UTF-8, one with a real U+FFFD.
    const std::string shown = "bad\xEF\xBF\xBD.txt";
    writeTestFile(p("dir/bad\xff.txt"), "raw");
    writeTestFile(p("dir/" + shown), "real");
    // A real U+FFFD that nothing else lists as stays usable.
    writeTestFile(p("empty/" + shown), "alone");

    WorkerRunner worker;
    // Covers the shown name as the path of each kind of request that takes an existing one, and as
    // both the old and the new name of a rename. All are refused, so the files stay as they are
    // and one tree serves the whole list.
    const proto::FileRequest requests[] = {
        download(p("dir/" + shown)),
        remove(p("dir/" + shown)),
        upload(p("dir/" + shown), true),
        rename(p("dir/" + shown), p("dir/renamed.txt")),
        rename(p("dir/a.txt"), p("dir/" + shown)),
        fileList(p("dir/" + shown)),
    };
    for (const proto::FileRequest& request : requests)
    {
        SCOPED_TRACE(request.ShortDebugString());
        EXPECT_EQ(worker.run(request).error_code(), proto::FILE_ERROR_INVALID_PATH_NAME);
    }
    EXPECT_EQ(readTestFile(p("dir/bad\xff.txt")), "raw");
    EXPECT_EQ(readTestFile(p("dir/" + shown)), "real");
    EXPECT_TRUE(exists("dir/a.txt"));

    // In "empty" the same name has no double, so it works. The download is still open when the
    // remove follows, which Linux allows.
    EXPECT_EQ(worker.run(download(p("empty/" + shown))).error_code(), proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(worker.run(remove(p("empty/" + shown))).error_code(), proto::FILE_ERROR_SUCCESS);
}

TEST_F(FileWorkerTest, CopiesRoundTrip)
{
    // Two workers, as in a real transfer, where the reading and the writing end are separate.
    WorkerRunner source;
    WorkerRunner target;

    // A packet holds up to 65536 bytes: 65537 bytes need a second packet for the last byte, and
    // 1000000 / 65536 = 15.3 makes 16. An empty file still takes one packet, which carries the
    // flags.
    const struct { size_t size; size_t packets; } cases[] = {
        { 0, 1 }, { 65536, 1 }, { 65537, 2 }, { 1000000, 16 },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.size);
        const std::string content = makeTestData(test.size, static_cast<unsigned>(test.size));
        writeTestFile(p("source.bin"), content);

        // From the second round on the target exists, so these rounds also test the replacing of a
        // file, by a longer one each time.
        EXPECT_EQ(copyThrough(&source, &target, p("source.bin"), p("empty/target.bin")),
                  test.packets);
        EXPECT_EQ(readTestFile(p("empty/target.bin")), content);

        // Both transfers are closed now.
        EXPECT_EQ(source.run(packetRequest()).error_code(), proto::FILE_ERROR_UNKNOWN);
        EXPECT_EQ(target.run(packet(kLast, "")).error_code(), proto::FILE_ERROR_UNKNOWN);
    }

    // Nothing but the target remains, so no temporary file of the four uploads is left in the
    // folder.
    EXPECT_EQ(listFolder(p("empty")), std::vector<std::string>{ "target.bin" });
}

TEST_F(FileWorkerTest, EveryRequestKeepsTheComputerAwake)
{
    auto keep_awake = std::make_shared<RecordingKeepAwake>();
    WorkerRunner worker(std::nullopt, keep_awake);

    writeTestFile(p("source.bin"), makeTestData(200000));
    EXPECT_EQ(worker.run(download(p("source.bin"))).error_code(), proto::FILE_ERROR_SUCCESS);
    // 200000 bytes make three full packets and one of 3392 bytes, so the fourth request fetches
    // the last one and a fifth would fail.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(worker.run(packetRequest()).error_code(), proto::FILE_ERROR_SUCCESS);
    // Failed requests are activity too: the user is still at work.
    EXPECT_EQ(worker.run(fileList(p("missing"))).error_code(), proto::FILE_ERROR_PATH_NOT_FOUND);

    // One download request, four packet requests and one failed listing make 6. The worker must
    // report the activity before it replies, as the count is read right after the last reply.
    EXPECT_EQ(keep_awake->resets.load(), 6);
}

TEST_F(FileWorkerTest, CancelledDownloadLeavesTargetUntouched)
{
    writeTestFile(p("source.bin"), makeTestData(300000));
    writeTestFile(p("empty/target.bin"), "old");

    // One worker holds the download and the upload side by side, so this also shows that the two
    // do not get in each other's way.
    WorkerRunner worker;
    ASSERT_EQ(worker.run(download(p("source.bin"))).error_code(), proto::FILE_ERROR_SUCCESS);
    ASSERT_EQ(worker.run(upload(p("empty/target.bin"), true)).error_code(),
              proto::FILE_ERROR_SUCCESS);

    // 300000 bytes take five packets, so after this first one both transfers are still in the
    // middle.
    proto::FileReply reply = worker.run(packetRequest());
    ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);
    ASSERT_EQ(worker.run(packet(reply.packet())).error_code(), proto::FILE_ERROR_SUCCESS);

    reply = worker.run(packetRequest(proto::FilePacketRequest::CANCEL));
    ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);
    // A bare LAST_PACKET without data is the sign of a cancel. An upload takes it as a success
    // that writes no target, whereas a LAST_PACKET with data that still falls short of the file
    // size is a write error.
    EXPECT_EQ(reply.packet().flags(), kLast);
    EXPECT_TRUE(reply.packet().data().empty());
    EXPECT_EQ(reply.packet().file_size(), 0u);

    // Passed on, the cancel ends the upload without a file.
    EXPECT_EQ(worker.run(packet(reply.packet())).error_code(), proto::FILE_ERROR_SUCCESS);

    EXPECT_EQ(worker.run(packetRequest()).error_code(), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(worker.run(packet(kLast, "")).error_code(), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(readTestFile(p("empty/target.bin")), "old");
    EXPECT_EQ(listFolder(p("empty")), std::vector<std::string>{ "target.bin" });
}

// A refused packet ends the upload as a whole: later packets find none open, the old target keeps
// its content and no temporary file stays.
TEST_F(FileWorkerTest, BrokenUploadsAreRefusedAndLeaveOldFile)
{
    const std::string piece = makeTestData(65536);

    // Each case sends the |accepted| packets and then the one to be refused. The oversize packet
    // brings 65536 bytes for a file announced as 100; the early LAST_PACKET brings the sum to
    // 131072 of 200000.
    const struct
    {
        const char* name;
        std::vector<proto::FileRequest> accepted;
        proto::FileRequest refused;
    } cases[] = {
        { "oversize packet", {}, packet(kFirst, piece, 100) },
        { "out of order: no FIRST_PACKET", {}, packet(0, piece) },
        { "out of order: FIRST_PACKET again",
          { packet(kFirst, piece, 200000) }, packet(kFirst, piece, 200000) },
        { "LAST_PACKET with bytes missing",
          { packet(kFirst, piece, 200000) }, packet(kLast, piece) },
        { "empty packet", { packet(kFirst, piece, 200000) }, packet(0, "") },
    };

    // Shared by all cases, so each new upload also shows that the refused one before it left the
    // worker usable.
    WorkerRunner worker;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        writeTestFile(p("empty/target.bin"), "old");

        ASSERT_EQ(worker.run(upload(p("empty/target.bin"), true)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        for (const proto::FileRequest& request : test.accepted)
            EXPECT_EQ(worker.run(request).error_code(), proto::FILE_ERROR_SUCCESS);
        EXPECT_EQ(worker.run(test.refused).error_code(), proto::FILE_ERROR_FILE_WRITE_ERROR);

        // The upload is over.
        EXPECT_EQ(worker.run(packet(kLast, piece)).error_code(), proto::FILE_ERROR_UNKNOWN);
        EXPECT_EQ(readTestFile(p("empty/target.bin")), "old");
        EXPECT_EQ(listFolder(p("empty")), std::vector<std::string>{ "target.bin" });
    }

    // A second upload request replaces the first; the worker's end drops an unfinished one.
    {
        // The inner block ends the worker before the folder is checked below, so that the second
        // upload is dropped by then. The first was dropped when the second request came.
        WorkerRunner other;
        ASSERT_EQ(other.run(upload(p("empty/target.bin"), true)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        EXPECT_EQ(other.run(packet(kFirst, piece, 200000)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        ASSERT_EQ(other.run(upload(p("empty/second.bin"), true)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        EXPECT_EQ(other.run(packet(kFirst, piece, 200000)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
    }
    EXPECT_EQ(readTestFile(p("empty/target.bin")), "old");
    EXPECT_EQ(listFolder(p("empty")), std::vector<std::string>{ "target.bin" });
}

TEST_F(FileWorkerTest, SecondDownloadStartsFromItsBeginning)
{
    writeTestFile(p("one.bin"), makeTestData(200000, 1));
    // A different seed from one.bin, so that data left over from the first download would be
    // noticed.
    const std::string two = makeTestData(70000, 2);
    writeTestFile(p("two.bin"), two);

    WorkerRunner worker;
    ASSERT_EQ(worker.run(download(p("one.bin"))).error_code(), proto::FILE_ERROR_SUCCESS);
    ASSERT_EQ(worker.run(packetRequest()).error_code(), proto::FILE_ERROR_SUCCESS);
    ASSERT_EQ(worker.run(download(p("two.bin"))).error_code(), proto::FILE_ERROR_SUCCESS);

    proto::FileReply reply = worker.run(packetRequest());
    ASSERT_EQ(reply.error_code(), proto::FILE_ERROR_SUCCESS);
    // 70000 bytes are more than one packet, so the first one has no LAST_PACKET; 4464 bytes are
    // still to come.
    EXPECT_EQ(reply.packet().flags(), kFirst);
    EXPECT_EQ(reply.packet().file_size(), two.size());
    EXPECT_EQ(reply.packet().data(), two.substr(0, 65536));
}

TEST_F(FileWorkerTest, UnreadableFolderIsAccessDeniedNotEmpty)
{
    // Opens the tree's top folder to other users, so that the refusal comes from "private" itself
    // and not from the way to it.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(p("private").c_str(), 0700), 0);
    writeTestFile(p("private/secret"), "s");

    // Root reads everything, so it looks through another user's eyes.
    std::optional<uid_t> user;
    // Permission bits do not hold root back, so as root the worker takes the rights of an
    // unprivileged user, for whom mode 0700 is closed. Any other user shuts itself out with mode
    // 0.
    if (geteuid() == 0)
        user = 65534;
    else
        ASSERT_EQ(chmod(p("private").c_str(), 0), 0);

    WorkerRunner worker(user);
    ASSERT_TRUE(!user || worker.impersonated());

    proto::FileReply reply = worker.run(fileList(p("private")));
    EXPECT_EQ(reply.error_code(), proto::FILE_ERROR_ACCESS_DENIED);
    // Unlike the reply for a missing folder, this one does carry a list, though an empty one. The
    // error code is what tells it from the listing of an empty folder.
    EXPECT_TRUE(reply.has_file_list());
    EXPECT_EQ(reply.file_list().item_size(), 0);
}

TEST_F(FileWorkerTest, WorkerActsAsLoggedOnUser)
{
    // Only root can take on another user's rights.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";

    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // Writable for everyone, as /tmp is, so that the user can create entries in a folder that
    // belongs to root.
    ASSERT_EQ(chmod(p("empty").c_str(), 01777), 0);
    ASSERT_EQ(mkdir(p("private").c_str(), 0700), 0);

    WorkerRunner worker(kNobody);
    ASSERT_TRUE(worker.impersonated());

    EXPECT_EQ(worker.run(createDirectory(p("empty/made"))).error_code(),
              proto::FILE_ERROR_SUCCESS);
    EXPECT_EQ(worker.run(upload(p("empty/up.bin"), false)).error_code(),
              proto::FILE_ERROR_SUCCESS);
    // A whole file in one packet: both flags are set, and the 4 bytes of data equal the announced
    // size.
    EXPECT_EQ(worker.run(packet(kFirst | kLast, "data", 4)).error_code(),
              proto::FILE_ERROR_SUCCESS);

    for (const char* name : { "empty/made", "empty/up.bin" })
    {
        struct stat st;
        ASSERT_EQ(lstat(p(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, kNobody) << name;
        EXPECT_EQ(st.st_gid, kNobody) << name;
    }

    // What only root may do is refused to the user.
    EXPECT_EQ(worker.run(createDirectory(p("private/x"))).error_code(),
              proto::FILE_ERROR_ACCESS_DENIED);
    EXPECT_EQ(worker.run(upload(p("private/x"), true)).error_code(),
              proto::FILE_ERROR_FILE_CREATE_ERROR);
    // Removing a file needs write access to its folder, not to the file. The top folder belongs to
    // root with mode 0755, so the user is refused.
    EXPECT_EQ(worker.run(remove(p("file.txt"))).error_code(), proto::FILE_ERROR_ACCESS_DENIED);

    // The rest of the process keeps its own rights.
    EXPECT_EQ(ScopedFsImpersonator::currentUser(), 0u);
    EXPECT_TRUE(exists("file.txt"));
}

} // namespace common

namespace common {

// The user renames the upload's folder between packets and puts a link to another folder in its
// place: the upload ends in the folder it started in, by the user's rights as well, and the
// folder behind the link gets nothing, nor lends its file's attributes.
TEST_F(FileWorkerTest, UploadWhoseFolderIsSwappedForALinkStaysInItsFolder)
{
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // The two pieces have different seeds and sizes and make 66536 bytes together, the size
    // announced in the first packet.
    const std::string first = makeTestData(65536, 1);
    const std::string last = makeTestData(1000, 2);

    struct Case
    {
        bool overwrite;
        std::optional<uid_t> user;
    };
    std::vector<Case> cases = { { false, std::nullopt }, { true, std::nullopt } };
    // Rounds under another user's rights need root; without it only the first two cases run.
    if (geteuid() == 0)
    {
        cases.push_back({ false, kNobody });
        cases.push_back({ true, kNobody });
    }

    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "overwrite " << test.overwrite << ", as "
                                        << (test.user ? "nobody" : "self"));
        // Clears what the previous round left. By then "up" is a link, and remove_all() removes
        // the link itself and not the folder behind it. In the first round there is nothing to
        // remove, which is no error.
        std::filesystem::remove_all(p("up"));
        std::filesystem::remove_all(p("up.moved"));
        std::filesystem::remove_all(p("elsewhere"));

        const uid_t owner = test.user.value_or(geteuid());
        for (const char* folder : { "up", "elsewhere" })
        {
            ASSERT_EQ(mkdir(p(folder).c_str(), 0755), 0);
            ASSERT_EQ(chown(p(folder).c_str(), owner, static_cast<gid_t>(owner)), 0);
        }
        writeTestFile(p("elsewhere/target.bin"), "theirs");
        // 0604 here against 0640 for the old file in "up": the modes differ so that the check at
        // the end can tell which file the attributes were taken from.
        ASSERT_EQ(chmod(p("elsewhere/target.bin").c_str(), 0604), 0);
        if (test.overwrite)
        {
            writeTestFile(p("up/target.bin"), "old");
            ASSERT_EQ(chmod(p("up/target.bin").c_str(), 0640), 0);
            ASSERT_EQ(chown(p("up/target.bin").c_str(), owner, static_cast<gid_t>(owner)), 0);
        }

        WorkerRunner worker(test.user);
        ASSERT_TRUE(!test.user || worker.impersonated());
        ASSERT_EQ(worker.run(upload(p("up/target.bin"), test.overwrite)).error_code(),
                  proto::FILE_ERROR_SUCCESS);
        ASSERT_EQ(worker.run(packet(kFirst, first, first.size() + last.size())).error_code(),
                  proto::FILE_ERROR_SUCCESS);

        // From here on the path "up/target.bin" leads to "elsewhere/target.bin". A worker that
        // looked the path up again for the last packet would end up in the wrong folder.
        ASSERT_EQ(::rename(p("up").c_str(), p("up.moved").c_str()), 0);
        ASSERT_EQ(symlink(p("elsewhere").c_str(), p("up").c_str()), 0);

        EXPECT_EQ(worker.run(packet(kLast, last)).error_code(), proto::FILE_ERROR_SUCCESS);

        // Compared inside EXPECT_TRUE, so that a failure does not print 66536 bytes of binary data
        // twice.
        EXPECT_TRUE(readTestFile(p("up.moved/target.bin")) == first + last);
        EXPECT_EQ(listFolder(p("up.moved")), std::vector<std::string>{ "target.bin" });
        EXPECT_EQ(readTestFile(p("elsewhere/target.bin")), "theirs");
        EXPECT_EQ(listFolder(p("elsewhere")), std::vector<std::string>{ "target.bin" });

        struct stat st;
        ASSERT_EQ(stat(p("up.moved/target.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        if (test.overwrite)
        {
            // The new file has the mode of the one it replaced; 0604 would mean that it came from
            // behind the link. Without an old file there is no mode to carry over, so only the
            // owner is checked then.
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
    }
}

} // namespace common
