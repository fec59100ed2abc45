/*
 * Runs the file transfer session against a test host and temporary directory trees, checking which
 * side answers, how remote requests are ordered and how bad replies are handled. Requests go in
 * through the control proxy that the window receives at start, and results are read from the
 * window's event log. An event such as "files 1 1" names the call, the side (0 local, 1 remote)
 * and the error code, where 1 is success. Answers arrive asynchronously, so each test runs the
 * session until the expected number of events or lists is there before checking them.
 */
#include "client/client_file_transfer.h"

#include "client/client_test_util.h"
#include "client/file_control_proxy.h"
#include "client/file_session_test_util.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

namespace client {

namespace {

using Events = std::vector<std::string>;
constexpr auto LOCAL = common::FileTask::Target::LOCAL;
constexpr auto REMOTE = common::FileTask::Target::REMOTE;

// Sorts the names so that comparisons do not depend on the order in which a directory is read, and
// marks directories with a trailing slash.
std::vector<std::string> names(const proto::FileList& list)
{
    std::vector<std::string> result;
    for (const auto& item : list.item())
        result.push_back(item.name() + (item.is_directory() ? "/" : ""));
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

TEST(ClientFileTransferTest, EachSideAnswersItsOwnPanel)
{
    test::FileSession session;
    test::TempTree local;
    test::TempTree remote;
    local.write("l.txt", "local");
    remote.write("r/inner.txt", "remote");
    ASSERT_TRUE(session.start());

    session.window.control->getDriveList(LOCAL);
    session.window.control->getDriveList(REMOTE);
    // Three events are the start and one drive list from each side.
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() == 3; }));
    std::vector<std::string> drives(session.window.events.begin() + 1, session.window.events.end());
    // The local worker and the host answer independently, so either drive list may come first.
    std::sort(drives.begin(), drives.end());
    EXPECT_EQ(drives, (Events{ "drives 0 1", "drives 1 1" }));
    EXPECT_EQ(session.window.drive_lists[0].item(0).path(), "/");

    session.window.control->getFileList(LOCAL, local.str());
    // Waiting for the local list before asking for the remote one fixes their order: index 0 is
    // local, index 1 remote.
    ASSERT_TRUE(session.runUntil([&]() { return session.window.file_lists.size() == 1; }));
    session.window.control->getFileList(REMOTE, remote.str() + "/");
    ASSERT_TRUE(session.runUntil([&]() { return session.window.file_lists.size() == 2; }));
    EXPECT_EQ(names(session.window.file_lists[0]), (Events{ "l.txt" }));
    EXPECT_EQ(names(session.window.file_lists[1]), (Events{ "r/" }));
    EXPECT_EQ(session.window.events.back(), "files 1 1");

    // Local names are case-sensitive: a change of case alone is a real rename here.
    session.window.control->rename(LOCAL, local.str() + "/l.txt", local.str() + "/L.txt");
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.back() == "rename 0 1"; }));
    // The listing shows name and size: the five bytes of "local" survive the rename.
    EXPECT_EQ(local.listing(), (Events{ "L.txt=5" }));
}

TEST(ClientFileTransferTest, TheLocalWorkerKeepsThisComputerAwakeWhileItWorks)
{
    test::FileSession session;
    test::TempTree local;
    test::TempTree remote;
    // The size is 327681 bytes: five full blocks of 65536 and a sixth packet with a single byte.
    remote.write("big.bin", test::testData(5 * 65536 + 1));
    ASSERT_TRUE(session.start());

    // Remote browsing does not touch this computer's files.
    session.window.control->getFileList(REMOTE, remote.str());
    ASSERT_TRUE(session.runUntil([&]() { return session.window.file_lists.size() == 1; }));
    // A remote listing goes through the queue to the host and never reaches the local worker, so
    // no activity is counted.
    EXPECT_EQ(session.keep_awake->resets.load(), 0);

    // A download writes here: the file is opened, then each of its six packets is written.
    test::RecordingTransferWindow window(session.runner);
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "big.bin", false, 5 * 65536 + 1 } }));
    EXPECT_TRUE(window.errors.empty());
    // One opening and six writes make seven; the check is a lower bound, so further local requests
    // do not break it.
    EXPECT_GE(session.keep_awake->resets.load(), 7);
}

TEST(ClientFileTransferTest, RemoteRequestsWaitForTheReplyBeforeThem)
{
    test::FileSession session;
    test::TempTree remote;
    ASSERT_TRUE(session.start());

    // All four requests are made without waiting for an answer. None of them is of a pipelined
    // kind, so the session has to hold back the later ones itself.
    session.window.control->createDirectory(REMOTE, remote.str() + "/new");
    session.window.control->getFileList(REMOTE, remote.str());
    session.window.control->createDirectory(REMOTE, remote.str() + "/new");
    session.window.control->getFileList(REMOTE, remote.str() + "/missing");
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() == 5; }));

    // The order of events matches the order of requests. Creating the same directory again gives
    // code 6 and listing the missing one code 5, and neither failure holds up the queue.
    EXPECT_EQ(session.window.events,
              (Events{ "start", "mkdir 1 1", "files 1 1", "mkdir 1 6", "files 1 5" }));
    ASSERT_EQ(session.host.received.size(), 4u);
    // The host saw no earlier request still unanswered whenever one arrived.
    for (const auto& received : session.host.received)
        EXPECT_EQ(received.in_flight, 0u);
    // The first listing already contains the directory, so it ran after the creation before it.
    EXPECT_EQ(names(session.window.file_lists[0]), (Events{ "new/" }));
}

TEST(ClientFileTransferTest, FaultsOfTheHost)
{
    test::FileSession session;
    test::TempTree remote;
    ASSERT_TRUE(session.start());

    // A reply that nothing asked for is a session error.
    proto::FileReply stray;
    // A success code gets the reply past the check for a missing user, so it is the empty queue
    // that turns it into "error 0".
    stray.set_error_code(proto::FILE_ERROR_SUCCESS);
    session.host.sendRaw(base::serialize(stray));
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() == 2; }));
    EXPECT_EQ(session.window.events.back(), "error 0");

    // An unreadable message is only logged: the next reply still completes its request.
    session.host.sendRaw(base::ByteArray{ 0xff, 0xff, 0xff, 0xff });
    session.window.control->getFileList(REMOTE, remote.str());
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() == 3; }));
    EXPECT_EQ(session.window.events.back(), "files 1 1");

    // No logged-on user: a session error; the request stays waiting for its reply.
    session.host.rewrite_reply = [](const proto::FileRequest&, proto::FileReply* reply)
    {
        // Only the error code is replaced, which is enough: the session checks it before looking
        // at the queue.
        reply->set_error_code(proto::FILE_ERROR_NO_LOGGED_ON_USER);
    };
    session.window.control->getFileList(REMOTE, remote.str());
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() == 4; }));
    EXPECT_EQ(session.window.events.back(), "error 2");

    // The window closes the session on this error; the request was never completed.
    EXPECT_EQ(std::count(session.window.events.begin(), session.window.events.end(), "files 1 1"),
              1);
}

} // namespace client
