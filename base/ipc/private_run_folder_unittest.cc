#include "base/ipc/private_run_folder_test_util.h"

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/unicode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace base {

namespace {

class NoConnections final : public IpcServer::Delegate
{
public:
    void onNewConnection(std::unique_ptr<IpcChannel> /* channel */) final {}
    void onErrorOccurred() final {}
};

} // namespace

// A server in the default folder, as the tests of the service's own channels make them, is out of
// reach of the machine: the socket is in the test's folder, not in the one a service running on
// the same computer uses.
TEST(PrivateRunFolderTest, TheDefaultFolderOfTheTestsIsNotTheMachines)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Only root's default folder is the service's";
    ASSERT_TRUE(test::isRunFolderPrivate());

    MessageLoop loop(MessageLoop::TYPE_ASIO);
    NoConnections delegate;
    IpcServer server;
    const std::u16string channel_id = IpcServer::createUniqueId();
    ASSERT_TRUE(server.start(channel_id, &delegate));

    const std::filesystem::path socket = utf8FromUtf16(IpcChannel::channelName(channel_id));
    EXPECT_EQ(socket.parent_path(), std::filesystem::path("/run/ravlin"));
    std::error_code error_code;
    EXPECT_TRUE(std::filesystem::exists(socket, error_code));
    EXPECT_FALSE(std::filesystem::exists(test::machineServiceFolder() / socket.filename(),
                                         error_code));
}

} // namespace base
