/*
 * Runs whole copies between temporary folder trees through a test session and checks what ends up
 * on disk, what the copy window was told and what the host received. The window object records
 * items, errors, progress, starts and stops, and answers errors from a list set before the copy.
 * The host object keeps a record of requests with the number in flight as each came in, and can
 * delay replies or have them rewritten. Several tests run more than one copy in a session, so the
 * host's record and its rewrite function carry over from one copy to the next, while windows are
 * made anew.
 */
#include "client/file_transfer.h"

#include "client/file_session_test_util.h"
#include "client/file_transfer_queue_builder.h"
#include "client/file_control_proxy.h"
#include "client/file_transfer_window_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace client {

namespace {

using Strings = std::vector<std::string>;
using Action = FileTransfer::Error::Action;

// The tree covers the shapes a copy has to handle: a nested folder, a file without content, a
// folder without entries, and files of more than one packet. At 65536 bytes a packet, a.bin takes
// two packets and big.bin takes 49, the last holding 5 bytes.
void makeTree(const test::TempTree& tree)
{
    tree.write("d/a.bin", test::testData(100000, 1));
    tree.write("d/sub/b.txt", "b");
    tree.write("d/sub/c.txt", "");
    // No file below this folder brings it into being on the other side, so it arrives only if its
    // own folder step creates it.
    std::filesystem::create_directories(tree.path() / "d/empty");
    tree.write("big.bin", test::testData(3 * 1024 * 1024 + 5, 2));
}

// The size of big.bin must match makeTree(): the sizes given here go into the total the queue
// builder sums up, and the test expects progress to end at 100.
std::vector<FileTransfer::Item> treeItems()
{
    return { { "d", true, 0 }, { "big.bin", false, 3 * 1024 * 1024 + 5 } };
}

} // namespace

// Copies remote to local and then local to back, so that comparing back with remote checks both
// directions at once.
TEST(FileTransferTest, DownloadAndUploadOfTrees)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree back;
    makeTree(remote);
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow download(session.runner);
    // The trailing slashes are there on purpose: the builder adds its own "/", and the paths
    // checked below contain "//".
    ASSERT_TRUE(session.transfer(&download, FileTransfer::DOWNLOAD, remote.str() + "/",
                                 local.str() + "/", treeItems()));
    EXPECT_EQ(download.starts, 1);
    EXPECT_EQ(download.stops, 1);
    EXPECT_TRUE(download.errors.empty());
    // The listing compares names, folders and sizes; the contents of the two files longer than a
    // packet are compared separately.
    EXPECT_EQ(local.listing(), remote.listing());
    EXPECT_EQ(local.read("big.bin"), remote.read("big.bin"));
    EXPECT_EQ(local.read("d/a.bin"), remote.read("d/a.bin"));
    // Asserted rather than expected, since back() on an empty list is undefined.
    ASSERT_FALSE(download.progress.empty());
    EXPECT_EQ(download.progress.back(), std::make_pair(100, 100));

    // Folders come before what they hold; paths are joined with "/" as given.
    ASSERT_EQ(download.items.size(), 7u);
    // The seven items are d, big.bin, a.bin, sub, empty, b.txt and c.txt. Both selected items are
    // queued before d is listed, so big.bin comes ahead of what d holds.
    EXPECT_EQ(download.items[0], remote.str() + "//d -> " + local.str() + "//d");
    EXPECT_EQ(download.items[1], remote.str() + "//big.bin -> " + local.str() + "//big.bin");

    // The packets of a file were pipelined, and a download's next file was opened behind them;
    // everything else went alone.
    size_t most_packets = 0;
    for (const auto& received : session.host.received)
    {
        // The in_flight count leaves out the request itself, hence the + 1.
        if (received.request.has_packet_request())
            most_packets = std::max(most_packets, received.in_flight + 1);
        else if (!received.request.has_download_request())
        {
            // Folder listings end up here. The builder asks for one only after the one before it
            // was answered, and no file is opened until the queue is complete.
            EXPECT_EQ(received.in_flight, 0u);
        }
    }
    // More than one shows that requests overlapped at all; the second check holds them to the
    // window's upper limit.
    EXPECT_GT(most_packets, 1u);
    EXPECT_LE(most_packets, static_cast<size_t>(FileTransfer::kMaxPacketWindow));

    test::RecordingTransferWindow upload(session.runner);
    // This time the folders are given without a trailing slash, the other form a path may take.
    ASSERT_TRUE(session.transfer(&upload, FileTransfer::UPLOAD, local.str(), back.str(),
                                 treeItems()));
    EXPECT_TRUE(upload.errors.empty());
    // Compared with the first tree, not with local, so that a loss on either leg shows.
    EXPECT_EQ(back.listing(), remote.listing());
    EXPECT_EQ(back.read("big.bin"), remote.read("big.bin"));
    EXPECT_EQ(upload.progress.back(), std::make_pair(100, 100));
}

// Progress moves when a packet has been dealt with, so the exact list of reports can be foretold
// from the file's size.
TEST(FileTransferTest, ProgressCountsWholePackets)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    remote.write("f", test::testData(100000));
    remote.write("empty", "");
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow window(session.runner);
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "f", false, 100000 } }));
    // The 100000 bytes travel as packets of 65536 and 34464. After the first, 65536 * 100 / 100000
    // is 65 when rounded down; after the second it is 100. The two numbers of a pair agree because
    // this one file is the whole copy.
    EXPECT_EQ(window.progress, (std::vector<std::pair<int, int>>{ { 65, 65 }, { 100, 100 } }));

    test::RecordingTransferWindow empty(session.runner);
    ASSERT_TRUE(session.transfer(&empty, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "empty", false, 0 } }));
    // There are no bytes to count, so no percentage is reported, yet the file itself must still be
    // created.
    EXPECT_TRUE(empty.progress.empty());
    EXPECT_TRUE(local.exists("empty"));

    test::RecordingTransferWindow nothing(session.runner);
    // With nothing selected the builder's loop adds no step and it reports success at once, so the
    // copy starts and ends without an item.
    ASSERT_TRUE(session.transfer(&nothing, FileTransfer::DOWNLOAD, remote.str(), local.str(), {}));
    EXPECT_EQ(nothing.starts, 1);
    EXPECT_TRUE(nothing.items.empty());
}

// Two files that both exist already at the target show how far an answer reaches: to the one file,
// to later errors of the same type, or to the end of the copy.
TEST(FileTransferTest, AnswersToAnExistingTarget)
{
    struct Case
    {
        std::deque<Action> answers;
        // The number of errors the window is shown, not the number of files in conflict.
        size_t questions;
        std::string a;
        std::string b;
    };
    // Replacing a alone leaves b to be asked about again, so that case has two questions. An
    // answer for all is remembered and b raises none. After an abort at a, b is not reached and
    // keeps its old content.
    const Case cases[] = {
        { { Action::ACTION_SKIP, Action::ACTION_SKIP }, 2, "old", "old" },
        { { Action::ACTION_SKIP_ALL }, 1, "old", "old" },
        { { Action::ACTION_REPLACE, Action::ACTION_SKIP }, 2, "new", "old" },
        { { Action::ACTION_REPLACE_ALL }, 1, "new", "new" },
        { { Action::ACTION_ABORT }, 1, "old", "old" },
    };

    test::FileSession session;
    ASSERT_TRUE(session.start());

    for (const Case& test_case : cases)
    {
        // Fresh trees for each case, since a replaced file would change what the next case starts
        // from.
        test::TempTree remote;
        test::TempTree local;
        remote.write("a", "new");
        remote.write("b", "new");
        local.write("a", "old");
        local.write("b", "old");

        test::RecordingTransferWindow window(session.runner);
        window.answers = test_case.answers;
        ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                     { { "a", false, 3 }, { "b", false, 3 } }));
        ASSERT_EQ(window.errors.size(), test_case.questions);
        EXPECT_EQ(window.errors[0].type, FileTransfer::Error::ALREADY_EXISTS);
        EXPECT_EQ(window.errors[0].code, proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        // A conflict is reported with the target's path; a file that cannot be opened is reported
        // with its source path, as later tests check.
        EXPECT_EQ(window.errors[0].path, local.str() + "/a");
        EXPECT_EQ(window.stops, 1);
        EXPECT_EQ(local.read("a"), test_case.a);
        EXPECT_EQ(local.read("b"), test_case.b);
        // "old" and "new" are both three bytes long, so one listing fits all the cases; it also
        // shows that no unfinished file stays behind.
        EXPECT_EQ(local.listing(), (Strings{ "a=3", "b=3" }));
    }
}

// Stops a copy in the middle and checks that neither the unfinished file nor the next one is left
// in the target folder.
TEST(FileTransferTest, CancelEndsTheCopyWithoutAPartFile)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    // At 65536 bytes a packet this is 256 packets, so the copy is far from its end when the stop
    // comes.
    remote.write("huge.bin", test::testData(16 * 1024 * 1024));
    remote.write("after.txt", "x");
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow window(session.runner);
    // The stop is asked for at the first progress report, when a packet has been written and there
    // is an unfinished file to remove.
    window.stop_after_progress = 1;
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "huge.bin", false, 16 * 1024 * 1024 },
                                   { "after.txt", false, 1 } }));
    EXPECT_EQ(window.stops, 1);
    // A cancel is an ordinary end of the copy and raises no question.
    EXPECT_TRUE(window.errors.empty());
    // Makes sure the copy was cut short; had it reached 100, the checks around it would prove
    // nothing about a cancel.
    EXPECT_LT(window.progress.back().second, 100);
    EXPECT_TRUE(local.listing().empty());

    // The session goes on: the next copy works.
    test::RecordingTransferWindow again(session.runner);
    ASSERT_TRUE(session.transfer(&again, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "after.txt", false, 1 } }));
    EXPECT_EQ(local.listing(), (Strings{ "after.txt=1" }));
}

// Covers the two ways a name reaches the queue builder: from the host's listing and from the
// selection itself.
TEST(FileTransferTest, HostileNamesInAListingAreRefused)
{
    // The name with the zero byte needs its length spelled out: built from the bare literal it
    // would end at the zero and become "x", which is a valid name.
    const std::string hostile[] = { "../evil", "a/b", ".", "..", std::string("x\0y", 3), "" };
    // These look like the refused names but are ordinary on Linux: three dots name no parent
    // folder, a leading dot only hides a file, and a backslash does not separate folders.
    EXPECT_TRUE(FileTransferQueueBuilder::isSafeName("..."));
    EXPECT_TRUE(FileTransferQueueBuilder::isSafeName(".a"));
    EXPECT_TRUE(FileTransferQueueBuilder::isSafeName("x\\y"));

    test::FileSession session;
    ASSERT_TRUE(session.start());

    for (const std::string& name : hostile)
    {
        test::TempTree remote;
        test::TempTree local;
        // The real file keeps the listing itself a success, so that only the added name can be the
        // reason for refusal.
        remote.write("d/file", "1");
        session.host.rewrite_reply = [name](const proto::FileRequest& request,
                                            proto::FileReply* reply)
        {
            if (request.has_file_list_request())
            {
                // The bad entry is added to the real one. A single such name makes the builder
                // drop its whole queue instead of leaving the entry out.
                proto::FileList_Item* item = reply->mutable_file_list()->add_item();
                item->set_name(name);
                item->set_size(1);
            }
        };

        test::RecordingTransferWindow window(session.runner);
        ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                     { { "d", true, 0 } }));
        ASSERT_EQ(window.errors.size(), 1u) << name;
        EXPECT_EQ(window.errors[0].type, FileTransfer::Error::QUEUE);
        // Not even d is created, because the steps run only after the queue has been built without
        // an error.
        EXPECT_TRUE(local.listing().empty()) << name;
    }

    // A selection naming something outside the folder is refused the same way.
    session.host.rewrite_reply = nullptr;
    test::TempTree local;
    test::RecordingTransferWindow window(session.runner);
    // The builder refuses this in start(), before it asks for a listing. Joined as they are, the
    // paths would be "//.." on the source side and local/x/.. on the target side, which is the
    // local folder itself.
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, "/", local.str() + "/x",
                                 { { "..", true, 0 } }));
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].type, FileTransfer::Error::QUEUE);
}

// On Linux a backslash is a plain character of a name, so it must pass through listing, copying
// and renaming without being taken for a folder separator.
TEST(FileTransferTest, BackslashNamesAreCopiedBothWaysAndRenamed)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree back;
    remote.write("a\\b/c\\d", "12");
    remote.write("a\\b/e\\f/g", "3");
    ASSERT_TRUE(session.start());

    // A listing shows a folder with "/" at its end and a file with "=" and its size. The file c\d
    // holds "12" and so shows as 2; the folder e\f holds the one-byte file g.
    const Strings copied = { "a\\b/", "a\\b/c\\d=2", "a\\b/e\\f/", "a\\b/e\\f/g=1" };

    test::RecordingTransferWindow download(session.runner);
    ASSERT_TRUE(session.transfer(&download, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "a\\b", true, 0 } }));
    EXPECT_TRUE(download.errors.empty());
    EXPECT_EQ(local.listing(), copied);

    test::RecordingTransferWindow upload(session.runner);
    ASSERT_TRUE(session.transfer(&upload, FileTransfer::UPLOAD, local.str(), back.str(),
                                 { { "a\\b", true, 0 } }));
    EXPECT_TRUE(upload.errors.empty());
    EXPECT_EQ(back.listing(), copied);

    // The answer to a rename comes later, while the loop runs. Counting the events first lets the
    // wait below end on a new one, not on one left from the copies.
    const size_t events = session.window.events.size();
    session.window.control->rename(common::FileTask::Target::REMOTE, remote.str() + "/a\\b/c\\d",
                                   remote.str() + "/a\\b/x\\y");
    ASSERT_TRUE(session.runUntil([&]() { return session.window.events.size() > events; }));
    EXPECT_EQ(session.window.events.back(), "rename 1 1");
    // Read from the disk under the new name, so the check does not rest on the reported result
    // alone.
    EXPECT_EQ(remote.read("a\\b/x\\y"), "12");
}

// A name that is not valid UTF-8 must cost only the entry that bears it: the user can skip it and
// the rest of the folder is still copied or removed.
TEST(FileTransferTest, NamesThatAreNotUtf8AreSkippableErrors)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    remote.write("d/ok", "1");
    // The bytes 0xff and 0xfe cannot occur in UTF-8, whatever stands around them.
    remote.write("d/file\xff", "2");
    remote.write("d/folder\xfe/x", "3");
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow download(session.runner);
    download.answers = { Action::ACTION_SKIP, Action::ACTION_SKIP };
    ASSERT_TRUE(session.transfer(&download, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "d", true, 0 } }));
    ASSERT_EQ(download.errors.size(), 2u);
    Strings named;
    for (const FileTransfer::Error& error : download.errors)
    {
        // The folder fails with OPEN_FILE like the file does: when its listing is refused as an
        // invalid name, the builder turns it into a file step, and that step then fails to open.
        EXPECT_EQ(error.type, FileTransfer::Error::OPEN_FILE);
        EXPECT_EQ(error.code, proto::FILE_ERROR_INVALID_PATH_NAME);
        // The temporary folder's path differs between runs, so it is cut off before comparing.
        named.push_back(error.path.substr(remote.str().size()));
    }
    // The order of entries in a folder's listing is not fixed, so the two names are sorted.
    std::sort(named.begin(), named.end());
    // The reported names carry the bytes EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD, where the invalid byte stood.
    EXPECT_EQ(named, (Strings{ "/d/file\xEF\xBF\xBD", "/d/folder\xEF\xBF\xBD" }));
    // The file x is absent and raised no error of its own, since its folder was never listed.
    EXPECT_EQ(local.listing(), (Strings{ "d/", "d/ok=1" }));

    test::RecordingRemoveWindow remove(session.runner);
    remove.answers = { FileRemover::SKIP_ALL };
    ASSERT_TRUE(session.remove(&remove, common::FileTask::Target::REMOTE,
                               { { remote.str() + "/d", true } }));
    ASSERT_FALSE(remove.errors.empty());
    EXPECT_EQ(remove.errors[0].code, proto::FILE_ERROR_INVALID_PATH_NAME);
    EXPECT_EQ(remove.errors[0].actions, 7u);
    // Skipping leaves only what could not be named: ok is removed although it lies in the same
    // folder as the entry that failed.
    EXPECT_FALSE(remote.exists("d/ok"));
    EXPECT_TRUE(remote.exists("d/file\xff"));
}

// A link in the target folder that stands where the copy wants a folder must not lead the copy's
// files to some other place.
TEST(FileTransferTest, DownloadNeverWritesThroughALocalLink)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree outside;
    remote.write("d/file", "1");
    remote.write("d/inner/file", "2");
    // The first argument is where the link points and the second is the link itself, so local d
    // leads into outside.
    std::filesystem::create_directory_symlink(outside.path(), local.path() / "d");
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow window(session.runner);
    window.answers = { Action::ACTION_SKIP, Action::ACTION_SKIP_ALL };
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "d", true, 0 } }));
    // Skipping d does not take its contents out of the queue, so at least one of them fails as
    // well and adds a second error.
    ASSERT_GE(window.errors.size(), 2u);
    EXPECT_EQ(window.errors[0].type, FileTransfer::Error::CREATE_DIRECTORY);
    EXPECT_EQ(window.errors[0].path, local.str() + "/d");
    EXPECT_TRUE(outside.listing().empty());
    // The "@" marks a link: d is still the link it was, neither replaced by a folder nor filled.
    EXPECT_EQ(local.listing(), (Strings{ "d@" }));
}

// The same rule for uploads, where the link lies on the host's side, tried at the selected folder
// and one level below it.
TEST(FileTransferTest, UploadNeverWritesThroughARemoteLink)
{
    struct Case
    {
        const char* item;      // Uploaded from the local folder.
        const char* link;      // A link to another folder where the upload puts a folder.
        Strings remote_after;
    };
    // In the second case top is a real folder, so top/file arrives although the folder next to it
    // is refused. The link itself stays in both.
    const Case cases[] = {
        { "d", "d", { "d@" } },
        { "top", "top/d", { "top/", "top/d@", "top/file=1" } },
    };

    test::FileSession session;
    ASSERT_TRUE(session.start());

    for (const Case& test_case : cases)
    {
        SCOPED_TRACE(test_case.item);
        test::TempTree local;
        test::TempTree remote;
        test::TempTree outside;
        local.write("d/file", "1");
        local.write("d/inner/file2", "22");
        local.write("top/file", "1");
        local.write("top/d/file", "1");
        local.write("top/d/inner/file2", "22");
        // Creating the whole path and removing its last part leaves the parents in place for the
        // link: for top/d, top remains; for d, nothing does.
        std::filesystem::create_directories(remote.path() / test_case.link);
        std::filesystem::remove(remote.path() / test_case.link);
        std::filesystem::create_directory_symlink(outside.path(), remote.path() / test_case.link);

        test::RecordingTransferWindow window(session.runner);
        // An answer for all holds for one type of error only, as the engine keeps answers by type.
        // The second one is ready in case the contents fail with another type.
        window.answers = { Action::ACTION_SKIP, Action::ACTION_SKIP_ALL, Action::ACTION_SKIP_ALL };
        ASSERT_TRUE(session.transfer(&window, FileTransfer::UPLOAD, local.str(), remote.str(),
                                     { { test_case.item, true, 0 } }));
        ASSERT_GE(window.errors.size(), 2u);
        EXPECT_EQ(window.errors[0].type, FileTransfer::Error::CREATE_DIRECTORY);
        EXPECT_EQ(window.errors[0].code, proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        EXPECT_EQ(window.errors[0].path, remote.str() + "/" + test_case.link);
        // The actions form a bit set, so the mask picks out one of them: skipping must be on offer
        // for this type, or the answer given above could not be chosen.
        EXPECT_EQ(FileTransfer::Error::availableActions(window.errors[0].type) &
                      Action::ACTION_SKIP,
                  Action::ACTION_SKIP);
        // What lies inside is refused by name too, before anything reaches the host.
        for (size_t i = 1; i < window.errors.size(); ++i)
        {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for a prefix. The closing "/" keeps the folder's own path, or a name that
            // merely begins the same, from passing.
            EXPECT_EQ(window.errors[i].path.rfind(remote.str() + "/" + test_case.link + "/", 0),
                      0u) << window.errors[i].path;
        }
        EXPECT_EQ(window.stops, 1);
        EXPECT_TRUE(outside.listing().empty());
        EXPECT_EQ(remote.listing(), test_case.remote_after);
    }
}

// A link in place of a single file is treated as an existing file. Replacing it must put a new
// file there and leave alone what the link points to.
TEST(FileTransferTest, AFileTargetThatIsALinkIsReplacedNotWrittenThrough)
{
    test::FileSession session;
    ASSERT_TRUE(session.start());

    for (FileTransfer::Type type : { FileTransfer::DOWNLOAD, FileTransfer::UPLOAD })
    {
        SCOPED_TRACE(type);
        // Named by their part in the copy, since which of the two is remote changes with the
        // direction.
        test::TempTree source;
        test::TempTree target;
        test::TempTree outside;
        source.write("f", "new");
        outside.write("victim", "keep");
        // The link leads to an existing file, so a write that followed it would succeed and change
        // victim without an error.
        std::filesystem::create_symlink(outside.path() / "victim", target.path() / "f");

        test::RecordingTransferWindow window(session.runner);
        window.answers = { Action::ACTION_REPLACE };
        ASSERT_TRUE(session.transfer(&window, type, source.str(), target.str(),
                                     { { "f", false, 3 } }));
        ASSERT_EQ(window.errors.size(), 1u);
        EXPECT_EQ(window.errors[0].type, FileTransfer::Error::ALREADY_EXISTS);
        // A link would be listed with "@"; the size of 3 is that of "new", while victim holds four
        // bytes.
        EXPECT_EQ(target.listing(), (Strings{ "f=3" }));
        EXPECT_FALSE(std::filesystem::is_symlink(target.path() / "f"));
        EXPECT_EQ(target.read("f"), "new");
        EXPECT_EQ(outside.read("victim"), "keep");
    }
}

// Links to folders are left out of a copy, while a link to a file is copied as the file it leads
// to.
TEST(FileTransferTest, CopiesDoNotGoThroughLinksToFolders)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree back;
    remote.write("d/file", "1");
    remote.write("d/sub/x", "22");
    // A relative link is resolved from the folder that holds it, so up leads to the folder above
    // d, and self to d. A walk that followed either would meet d again and again, and root would
    // lead it through the whole file system.
    std::filesystem::create_directory_symlink("..", remote.path() / "d/up");
    std::filesystem::create_directory_symlink(".", remote.path() / "d/self");
    std::filesystem::create_directory_symlink("/", remote.path() / "d/root");
    std::filesystem::create_directory_symlink("../d", remote.path() / "d/sub/loop");
    // A link to a file copies the file's content.
    std::filesystem::create_symlink("file", remote.path() / "d/to-file");
    ASSERT_TRUE(session.start());

    // The links to folders are missing here, and to-file appears as a plain file with the one byte
    // of file.
    const Strings copied = { "d/", "d/file=1", "d/sub/", "d/sub/x=2", "d/to-file=1" };

    test::RecordingTransferWindow download(session.runner);
    // One answer is enough: the folder links all fail as files that cannot be opened, and the
    // remembered answer settles those after the first.
    download.answers = { Action::ACTION_SKIP_ALL };
    ASSERT_TRUE(session.transfer(&download, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "d", true, 0 } }));
    ASSERT_EQ(download.errors.size(), 1u);
    EXPECT_EQ(download.errors[0].type, FileTransfer::Error::OPEN_FILE);
    // Asserted, because the upload below starts from this tree.
    ASSERT_EQ(local.listing(), copied);

    test::RecordingTransferWindow upload(session.runner);
    upload.answers = { Action::ACTION_SKIP_ALL };
    // The download brought no folder links along, so the local side gets its own before the
    // upload.
    std::filesystem::create_directory_symlink("..", local.path() / "d/up");
    std::filesystem::create_directory_symlink(".", local.path() / "d/self");
    std::filesystem::create_directory_symlink("/", local.path() / "d/root");
    ASSERT_TRUE(session.transfer(&upload, FileTransfer::UPLOAD, local.str(), back.str(),
                                 { { "d", true, 0 } }));
    ASSERT_EQ(upload.errors.size(), 1u);
    EXPECT_EQ(upload.errors[0].type, FileTransfer::Error::OPEN_FILE);
    EXPECT_EQ(back.listing(), copied);
}

// While a copy runs, a request for another is turned down without disturbing the first.
TEST(FileTransferTest, ASecondCopyIsRefusedWhileOneRuns)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree other;
    remote.write("big.bin", test::testData(4 * 1024 * 1024));
    ASSERT_TRUE(session.start());

    test::RecordingTransferWindow first(session.runner);
    test::RecordingTransferWindow second(session.runner);
    // The proxy is made by hand because the second copy is asked for directly through the
    // session's control, not through session.transfer().
    auto second_proxy = std::make_shared<FileTransferWindowProxy>(session.runner, &second);
    // The file is 64 packets long, so a thousand progress reports cannot come about.
    first.stop_after_progress = 1000; // Never; the second request goes in at the first report.
    // This only queues the request; it comes up while the session runs the first copy below.
    // Capturing by reference works because the objects named here outlive that call.
    session.runner->postTask([&]()
    {
        session.window.control->transfer(second_proxy, FileTransfer::DOWNLOAD, remote.str(),
                                         other.str(), { { "big.bin", false, 4 * 1024 * 1024 } });
    });
    ASSERT_TRUE(session.transfer(&first, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "big.bin", false, 4 * 1024 * 1024 } }));
    // Others may still hold the proxy, so it must let go of the window before the window is
    // destroyed at the end of the test.
    second_proxy->dettach();

    // A refused copy tells its window of an end without a start, so a window must be able to cope
    // with a stop that comes alone.
    EXPECT_EQ(second.starts, 0);
    EXPECT_EQ(second.stops, 1);
    EXPECT_TRUE(other.listing().empty());
    EXPECT_EQ(first.stops, 1);
    EXPECT_EQ(local.read("big.bin"), remote.read("big.bin"));
}

// With slow replies the packet window has to open beyond its first size, yet never past its limit,
// in both directions.
TEST(FileTransferTest, WindowGrowsWithTheRoundTripAndStaysBounded)
{
    // This makes 768 packets, many more than fit in one round trip at the first window size, so
    // the window has both the time and the data to grow.
    constexpr size_t kSize = 48 * 1024 * 1024;
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    test::TempTree back;
    remote.write("big.bin", test::testData(kSize, 3));
    // Long enough that filling more than the window's base in one round trip asks no more than
    // 20 MB/s of the copy, which a busy machine under the sanitizers still gives.
    session.host.reply_delay = std::chrono::milliseconds(400);
    ASSERT_TRUE(session.start());

    // The most packet requests (download) or packets (upload) the host held at once.
    auto mostInFlight = [&](size_t from)
    {
        size_t most = 0;
        // The record runs on through the whole session. Starting at the case's own first request
        // keeps the download's peak from counting for the upload.
        for (size_t i = from; i < session.host.received.size(); ++i)
        {
            const auto& received = session.host.received[i];
            if (received.request.has_packet_request() || received.request.has_packet())
                most = std::max(most, received.in_flight + 1);
        }
        return most;
    };

    // The order of the cases matters: the upload sends the file that the download has put into
    // local.
    const struct
    {
        FileTransfer::Type type;
        const test::TempTree* source;
        const test::TempTree* target;
    } cases[] = { { FileTransfer::DOWNLOAD, &remote, &local },
                  { FileTransfer::UPLOAD, &local, &back } };
    for (const auto& test_case : cases)
    {
        SCOPED_TRACE(test_case.type == FileTransfer::DOWNLOAD ? "download" : "upload");
        const size_t from = session.host.received.size();
        test::RecordingTransferWindow window(session.runner);
        ASSERT_TRUE(session.transfer(&window, test_case.type, test_case.source->str(),
                                     test_case.target->str(), { { "big.bin", false, kSize } }));
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(test_case.target->read("big.bin"), remote.read("big.bin"));

        const size_t most = mostInFlight(from);
        // Strictly greater, since the window starts at this size: reaching it alone would not show
        // any growth.
        EXPECT_GT(most, static_cast<size_t>(FileTransfer::kMinPacketWindow));
        EXPECT_LE(most, static_cast<size_t>(FileTransfer::kMaxPacketWindow));
    }
}

// Small files are requested ahead of their turn. When one of them fails, the error must come up in
// its turn and name the right file, and nothing after it may have been written if the copy ends
// there.
TEST(FileTransferTest, PipelinedSmallFilesStopAtTheFileThatFails)
{
    test::FileSession session;
    test::TempTree remote;
    // Each file fits in one packet, so nearly all the waiting would lie in opening files, which is
    // what asking ahead saves.
    for (int i = 0; i < 10; ++i)
        remote.write("d/f" + std::to_string(i), test::testData(1000, static_cast<unsigned>(i)));
    // The delay keeps replies outstanding long enough for the next file's requests to arrive
    // behind them.
    session.host.reply_delay = std::chrono::milliseconds(5);
    session.host.rewrite_reply = [](const proto::FileRequest& request, proto::FileReply* reply)
    {
        // Only the answer is changed, and only for f5. Its packet requests may already be under
        // way by then, and their replies must not end up in any file.
        if (request.has_download_request() && request.download_request().path().ends_with("/f5"))
            reply->set_error_code(proto::FILE_ERROR_ACCESS_DENIED);
    };
    ASSERT_TRUE(session.start());

    for (Action answer : { Action::ACTION_ABORT, Action::ACTION_SKIP })
    {
        SCOPED_TRACE(answer);
        test::TempTree local;
        const size_t from = session.host.received.size();
        test::RecordingTransferWindow window(session.runner);
        window.answers = { answer };
        ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                     { { "d", true, 0 } }));
        // One error even though the request for f5 may go out early: its reply is held back until
        // the file before it is done.
        ASSERT_EQ(window.errors.size(), 1u);
        EXPECT_EQ(window.errors[0].type, FileTransfer::Error::OPEN_FILE);
        EXPECT_EQ(window.errors[0].code, proto::FILE_ERROR_ACCESS_DENIED);
        EXPECT_EQ(window.errors[0].path, remote.str() + "/d/f5");

        // The files in the queue before the failing one are copied whole; after it, nothing
        // when the copy ends there, and the rest when it is skipped.
        Strings expected = { "d/" };
        // Files come in the order the host listed them, which need not be by number, so the
        // expected result is built from the recorded items. With f2, f5, f7, an abort leaves f2
        // alone and a skip leaves f2 and f7.
        bool after = false;
        for (const std::string& item : window.items)
        {
            // Takes the two characters before the arrow: an item ending in "/d/f3" gives "f3", and
            // the folder's own item gives "/d", which is passed over.
            const std::string name = item.substr(item.find(" -> ") - 2, 2);
            if (name == "/d")
                continue;
            if (name == "f5")
            {
                after = true;
                continue;
            }
            if (!after || answer == Action::ACTION_SKIP)
                expected.push_back("d/" + name + "=1000");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(local.listing(), expected);
        for (int i = 0; i < 10; ++i)
        {
            const std::string name = "d/f" + std::to_string(i);
            // After an abort some files are rightly absent; the listing above has already settled
            // which.
            if (local.exists(name))
            {
                // All ten files have the same size, so only their contents can show that a packet
                // went to the wrong file.
                EXPECT_EQ(local.read(name), remote.read(name)) << name;
            }
        }

        // The next file was asked for while the one before was still being answered.
        size_t opened_behind = 0;
        for (size_t i = from; i < session.host.received.size(); ++i)
        {
            const auto& received = session.host.received[i];
            // A download request that came in with others unanswered was sent ahead of its file's
            // turn.
            if (received.request.has_download_request() && received.in_flight > 0)
                ++opened_behind;
        }
        EXPECT_GT(opened_behind, 0u);
    }
}

// The upload counterpart has more to get wrong: an upload request opened ahead creates a file on
// the host, which has to be gone again if the copy ends before that file's turn.
TEST(FileTransferTest, PipelinedSmallFileUploadsStopAtTheFileThatFails)
{
    constexpr int kFiles = 10;
    test::TempTree local;
    // The sizes step through the packet limit: f0 is empty, f4 with 60000 bytes is one packet, f5
    // with 75000 is two, and f9 with 135000 is three.
    for (int i = 0; i < kFiles; ++i)
    {
        local.write("d/f" + std::to_string(i),
                    test::testData(static_cast<size_t>(i) * 15000, static_cast<unsigned>(i)));
    }

    enum Fault { NONE, CONFLICT, WRITE };
    // The answer in the case without a fault is not used, since no question comes up.
    const struct
    {
        Fault fault;
        Action answer;
    } cases[] = { { NONE, Action::ACTION_ABORT },     { CONFLICT, Action::ACTION_ABORT },
                  { CONFLICT, Action::ACTION_SKIP },  { CONFLICT, Action::ACTION_REPLACE },
                  { WRITE, Action::ACTION_ABORT },
                  { WRITE, Action::ACTION_SKIP } };

    test::FileSession session;
    session.host.reply_delay = std::chrono::milliseconds(5);
    // The host's answer to f5's last packet says the write failed (the worker has written it).
    auto fault = std::make_shared<Fault>(NONE);
    // Shared, so that the rewrite function and the test see the same values: the test changes the
    // fault between cases without installing a new function.
    auto uploading = std::make_shared<std::string>();
    session.host.rewrite_reply = [fault, uploading](const proto::FileRequest& request,
                                                    proto::FileReply* reply)
    {
        // A packet does not say which file it belongs to, so the latest upload request tells. This
        // holds because the next file's request is sent behind the current file's last packet:
        // when f5's last packet comes in, the path is still that of f5.
        if (request.has_upload_request())
            *uploading = request.upload_request().path();
        if (*fault == WRITE && request.has_packet() && uploading->ends_with("/f5") &&
            (request.packet().flags() & proto::FilePacket::LAST_PACKET))
        {
            reply->set_error_code(proto::FILE_ERROR_FILE_WRITE_ERROR);
        }
    };
    ASSERT_TRUE(session.start());

    for (const auto& test_case : cases)
    {
        SCOPED_TRACE(testing::Message() << "fault " << test_case.fault << ", answer "
                                        << test_case.answer);
        *fault = test_case.fault;
        test::TempTree remote;
        // This also creates d on the host, so the case shows as well that an existing real folder
        // is no error.
        if (test_case.fault == CONFLICT)
            remote.write("d/f5", "old");

        const size_t from = session.host.received.size();
        test::RecordingTransferWindow window(session.runner);
        window.answers = { test_case.answer };
        ASSERT_TRUE(session.transfer(&window, FileTransfer::UPLOAD, local.str(), remote.str(),
                                     { { "d", true, 0 } }));

        const std::string f5 = remote.str() + "/d/f5";
        // The old f5 survives when the conflict is skipped or ends the copy, but not when it is
        // replaced.
        const bool old_kept =
            test_case.fault == CONFLICT && test_case.answer != Action::ACTION_REPLACE;
        if (test_case.fault == NONE)
        {
            EXPECT_TRUE(window.errors.empty());
        }
        else
        {
            ASSERT_EQ(window.errors.size(), 1u);
            EXPECT_EQ(window.errors[0].type, test_case.fault == CONFLICT
                                                 ? FileTransfer::Error::ALREADY_EXISTS
                                                 : FileTransfer::Error::WRITE_FILE);
            EXPECT_EQ(window.errors[0].path, f5);
        }
        EXPECT_EQ(window.stops, 1);

        // The files before the failing one arrive whole; after it, nothing when the copy ends
        // there, and the rest when it goes on. Nothing else is left on the host, not even
        // the unfinished file of an upload opened behind the failing one.
        Strings expected = { "d/" };
        bool after = false;
        for (const std::string& item : window.items)
        {
            const std::string name = item.substr(item.find(" -> ") - 2, 2);
            if (name == "/d")
                continue;
            // The single digit in the name gives the size back: f3 leads to 3 * 15000 = 45000. It
            // would not work for ten or more.
            const size_t size = static_cast<size_t>(name[1] - '0') * 15000;
            // Listed again when it is replaced.
            if (name == "f5" && test_case.fault != NONE)
            {
                // The kept file is the three bytes of "old". After a write fault the full 75000
                // bytes are expected, because the host did write them and only its answer was
                // changed. Adding the name only the first time keeps a replaced file from being
                // counted twice.
                if (!after)
                    expected.push_back(old_kept ? "d/f5=3" : "d/f5=" + std::to_string(size));
                after = true;
                continue;
            }
            // Without a fault the flag stays false, so all the files are expected whatever answer
            // the case carries.
            if (!after || test_case.answer != Action::ACTION_ABORT)
                expected.push_back("d/" + name + "=" + std::to_string(size));
        }
        std::sort(expected.begin(), expected.end());
        // A cancel the copy sent as it ended may still be on its way.
        session.runUntil([&]() { return remote.listing() == expected; }, std::chrono::seconds(5));
        // The wait above may run out without a word; this comparison is what fails then, and it
        // prints both lists.
        EXPECT_EQ(remote.listing(), expected);
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string name = "d/f" + std::to_string(i);
            // When the old f5 was kept its content differs on purpose, and it is checked on its
            // own below.
            if (remote.exists(name) && !(i == 5 && old_kept))
            {
                EXPECT_EQ(remote.read(name), local.read(name)) << name;
            }
        }
        if (old_kept)
        {
            EXPECT_EQ(remote.read("d/f5"), "old");
        }

        // The next file was opened while the one before was still being answered, and no file's
        // packet ever went behind an upload request not yet answered.
        size_t opened_behind = 0;
        // True from an upload request until the next request that is not one, so it marks a packet
        // that comes directly behind an open.
        bool open_unanswered = false;
        for (size_t i = from; i < session.host.received.size(); ++i)
        {
            const auto& received = session.host.received[i];
            if (received.request.has_upload_request())
            {
                if (received.in_flight > 0)
                    ++opened_behind;
                open_unanswered = true;
                continue;
            }
            if (received.request.has_packet())
            {
                // A cancel has no data and the last-packet flag alone. The flags are compared as a
                // whole, so an empty packet that carries any further flag does not pass for one.
                const bool cancel = received.request.packet().data().empty() &&
                                    received.request.packet().flags() ==
                                        proto::FilePacket::LAST_PACKET;
                // The first packet after an open must find nothing in flight, which means the open
                // has been answered. Only a cancel may go sooner, as it drops an upload the host
                // may already have accepted.
                EXPECT_TRUE(!open_unanswered || received.in_flight == 0 || cancel) << i;
            }
            // Once one packet has followed the open properly, the file's later packets may
            // overlap. In the order open, packet, packet, only the first packet is held to an
            // empty pipeline.
            open_unanswered = false;
        }
        EXPECT_GT(opened_behind, 0u);
    }
}

// A size given in the selection can be out of date. The copy has to go by the size the source
// reports with the first packet, even if the next file was already asked for.
TEST(FileTransferTest, AFileLargerThanListedIsCopiedWholeBeforeTheNext)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree local;
    // This takes four packets: three full ones make 196608 bytes and the last holds 3392.
    remote.write("a", test::testData(200000, 4));
    remote.write("b", "bbb");
    ASSERT_TRUE(session.start());

    // Listed as 10 bytes: the next file is opened behind the one request that covers that.
    test::RecordingTransferWindow window(session.runner);
    // The first packet reveals that three more are needed, but the requests for b already stand in
    // line. The engine then copies a again without asking ahead, and b takes its turn after it.
    ASSERT_TRUE(session.transfer(&window, FileTransfer::DOWNLOAD, remote.str(), local.str(),
                                 { { "a", false, 10 }, { "b", false, 3 } }));
    EXPECT_TRUE(window.errors.empty());
    // A copy that trusted the listed size would leave a short a here, and a mix-up of replies
    // would show in the contents compared next.
    EXPECT_EQ(local.listing(), (Strings{ "a=200000", "b=3" }));
    EXPECT_EQ(local.read("a"), remote.read("a"));
    EXPECT_EQ(local.read("b"), "bbb");
}

} // namespace client
