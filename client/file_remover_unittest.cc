/*
 * Runs whole deletions through a file session against temporary folder trees and checks both what
 * is left on disk and what a recording window was told. The cases cover the order of removal,
 * links on either side, failed entries with their offered answers, and stopping early. Listings
 * show folders with a trailing slash and files as name=size, so "keep/me=8" is the eight bytes of
 * "precious".
 */
#include "client/file_remover.h"

#include "client/file_control_proxy.h"
#include "client/file_remove_window_proxy.h"
#include "client/file_remover_proxy.h"
#include "client/file_session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace client {

namespace {

using Strings = std::vector<std::string>;
constexpr auto LOCAL = common::FileTask::Target::LOCAL;
constexpr auto REMOTE = common::FileTask::Target::REMOTE;

} // namespace

// Two nested levels and a plain file make the order visible; the progress reports serve as the
// record of it.
TEST(FileRemoverTest, EverythingInAFolderGoesBeforeIt)
{
    test::FileSession session;
    test::TempTree remote;
    remote.write("A/a1", "1");
    remote.write("A/a2/x", "2");
    remote.write("B", "3");
    ASSERT_TRUE(session.start());

    test::RecordingRemoveWindow window(session.runner);
    const std::string root = remote.str() + "/";
    ASSERT_TRUE(session.remove(&window, REMOTE,
                               { { root + "A", true }, { root + "B", false } }));
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.stops, 1);
    EXPECT_TRUE(remote.listing().empty());

    // Five entries: A, a1, a2, x and B. Progress is sent before each removal, so the steps are 0,
    // 20, 40, 60 and 80.
    ASSERT_EQ(window.progress.size(), 5u);
    std::vector<std::string> order;
    for (size_t i = 0; i < window.progress.size(); ++i)
    {
        EXPECT_EQ(window.progress[i].second, static_cast<int>(i * 20));
        order.push_back(window.progress[i].first.substr(root.size()));
    }
    // x before a2, a1 and a2 before A; the selection's own order otherwise.
    auto at = [&](const std::string& name)
    {
        // A name that was never reported gives order.size(), which is larger than the index of any
        // reported one.
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_EQ(order.front(), "A/a2/x");
    EXPECT_LT(at("A/a2/x"), at("A/a2"));
    EXPECT_LT(at("A/a2"), at("A"));
    EXPECT_LT(at("A/a1"), at("A"));
    // B is visited after A, and the queue is filled from the front, so B goes first.
    EXPECT_LT(at("B"), at("A"));
    EXPECT_EQ(order.back(), "A");
}

TEST(FileRemoverTest, LocalLinksAreRemovedNotFollowed)
{
    test::FileSession session;
    test::TempTree local;
    test::TempTree outside;
    outside.write("keep/me", "precious");
    local.write("D/f", "1");
    // One link lies inside a selected folder and the other is selected itself, so both ways into
    // the queue are tried.
    std::filesystem::create_directory_symlink(outside.path() / "keep", local.path() / "D/link");
    std::filesystem::create_directory_symlink(outside.path() / "keep", local.path() / "top");
    ASSERT_TRUE(session.start());

    test::RecordingRemoveWindow window(session.runner);
    // "top" is passed as a folder although it is a link; the builder's lstat() check has to
    // correct that.
    ASSERT_TRUE(session.remove(&window, LOCAL,
                               { { local.str() + "/D", true }, { local.str() + "/top", true } }));
    EXPECT_TRUE(window.errors.empty());
    EXPECT_TRUE(local.listing().empty());
    // The links' target must keep its content.
    EXPECT_EQ(outside.listing(), (Strings{ "keep/", "keep/me=8" }));
}

TEST(FileRemoverTest, RemoteLinksAreRemovedNotFollowed)
{
    test::FileSession session;
    test::TempTree remote;
    test::TempTree outside;
    outside.write("keep/me", "precious");
    remote.write("D/f", "1");
    remote.write("other", "2");
    std::filesystem::create_directory_symlink(outside.path() / "keep", remote.path() / "D/link");
    // Following this link would reach "other", which was not selected.
    std::filesystem::create_directory_symlink("..", remote.path() / "D/up");
    // Following this one would lead back into D again and again.
    std::filesystem::create_directory_symlink(".", remote.path() / "D/self");
    ASSERT_TRUE(session.start());

    test::RecordingRemoveWindow window(session.runner);
    ASSERT_TRUE(session.remove(&window, REMOTE, { { remote.str() + "/D", true } }));
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(remote.listing(), (Strings{ "other=1" }));
    EXPECT_EQ(outside.listing(), (Strings{ "keep/", "keep/me=8" }));
}

// Covers errors on single entries, which can be skipped, and then an error while the queue is
// being built, which cannot.
TEST(FileRemoverTest, VanishedEntriesAndSkipAll)
{
    test::FileSession session;
    test::TempTree remote;
    remote.write("here", "1");
    ASSERT_TRUE(session.start());

    test::RecordingRemoveWindow window(session.runner);
    window.answers = { FileRemover::SKIP_ALL };
    ASSERT_TRUE(session.remove(&window, REMOTE,
                               { { remote.str() + "/gone1", false },
                                 { remote.str() + "/gone2", false },
                                 { remote.str() + "/here", false } }));
    // Two entries are missing but only one question is asked: SKIP_ALL answers the second, and
    // "here" is still deleted.
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].code, proto::FILE_ERROR_PATH_NOT_FOUND);
    // ABORT, SKIP and SKIP_ALL together: 1 + 2 + 4.
    EXPECT_EQ(window.errors[0].actions, 7u);
    EXPECT_TRUE(remote.listing().empty());

    // A folder that cannot be listed: one question, abort only, nothing deleted.
    test::RecordingRemoveWindow listing(session.runner);
    remote.write("keep", "1");
    // "keep" comes first in the selection but must survive, because no removal is sent before the
    // whole queue is built.
    ASSERT_TRUE(session.remove(&listing, REMOTE,
                               { { remote.str() + "/keep", false },
                                 { remote.str() + "/nofolder", true } }));
    ASSERT_EQ(listing.errors.size(), 1u);
    // Errors from building the queue come with an empty path.
    EXPECT_EQ(listing.errors[0].path, "");
    EXPECT_EQ(listing.errors[0].actions, 1u);
    EXPECT_EQ(remote.listing(), (Strings{ "keep=1" }));
}

// Drives the remover by hand so that stop() can be sent as soon as the window has started. Whether
// "a" was deleted by then is left unchecked.
TEST(FileRemoverTest, StopEndsAtOnce)
{
    test::FileSession session;
    test::TempTree remote;
    remote.write("a", "1");
    ASSERT_TRUE(session.start());

    test::RecordingRemoveWindow window(session.runner);
    auto proxy = std::make_shared<FileRemoveWindowProxy>(session.runner, &window);
    session.window.control->remove(REMOTE, proxy, { { remote.str() + "/a", false } });
    ASSERT_TRUE(session.runUntil([&]() { return window.starts == 1; }));
    window.proxy->stop();
    // stop() from the window comes back to it as a stop() call of its own, through finish().
    ASSERT_TRUE(session.runUntil([&]() { return window.stops == 1; }));
    // The proxy was made in this test, so it is cut off here before the window goes out of scope.
    proxy->dettach();

    // setAction with values that are not answers does nothing to a finished remover either.
    window.proxy->setAction(static_cast<FileRemover::Action>(8));
    // Still one: the window is not stopped a second time.
    EXPECT_EQ(window.stops, 1);
}

} // namespace client
