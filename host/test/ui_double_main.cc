// A stand-in for the session's user interface in the end-to-end tests of the host service: it
// connects to the service's channel for user interfaces as the tray program does, writes every
// message of the service as one line to "ui_double.txt" beside itself, lets in every client it
// is asked to confirm and answers every chat line with "re: <text>", as a person at the host would. Ends when the service drops it. While a
// file "ui_double.hold" lies beside it, it waits before connecting, as a slow start would.

#include "base/files/base_paths.h"
#include "base/ipc/ipc_channel.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "proto/ui_internal.pb.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

constexpr char16_t kChannelId[] = u"ipc_channel_for_ui";
constexpr int kConnectAttempts = 300;
constexpr std::chrono::milliseconds kConnectInterval{ 100 };

class UiDouble final : public base::IpcChannel::Listener
{
public:
    UiDouble(base::MessageLoop* loop, const std::filesystem::path& report)
        : loop_(loop),
          report_(report, std::ios::app)
    {
    }

    // While |hold| exists the session's user interface is still starting.
    bool connect(const std::filesystem::path& hold)
    {
        for (int attempt = 0; attempt < kConnectAttempts && std::filesystem::exists(hold); ++attempt)
            std::this_thread::sleep_for(kConnectInterval);

        for (int attempt = 0; attempt < kConnectAttempts; ++attempt)
        {
            if (channel_.connect(kChannelId))
            {
                write("connected");
                channel_.setListener(this);
                channel_.resume();
                return true;
            }
            std::this_thread::sleep_for(kConnectInterval);
        }
        write("not connected");
        return false;
    }

private:
    void onDisconnected() final
    {
        write("disconnected");
        loop_->taskRunner()->postQuit();
    }

    void onMessageReceived(const base::ByteArray& buffer) final
    {
        proto::internal::ServiceToUi message;
        if (!message.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
        {
            write("unreadable message");
            return;
        }

        if (message.has_router_state())
            write("router_state " + std::to_string(message.router_state().state()));
        if (message.has_credentials())
        {
            write("credentials " + std::to_string(message.credentials().host_id()) + " " +
                  message.credentials().password());
        }
        if (message.has_connect_event())
        {
            write("connect_event " + std::to_string(message.connect_event().session_type()) +
                  " " + message.connect_event().computer_name());
        }
        if (message.has_disconnect_event())
            write("disconnect_event " + std::to_string(message.disconnect_event().id()));
        if (message.has_connect_confirmation_request())
        {
            // The person at the host lets in every client it is asked about.
            const proto::internal::ConnectConfirmationRequest& request =
                message.connect_confirmation_request();
            write("connect_confirmation_request " + std::to_string(request.session_type()) + " " +
                  request.user_name());

            proto::internal::UiToService answer;
            answer.mutable_connect_confirmation()->set_id(request.id());
            answer.mutable_connect_confirmation()->set_accept_connection(true);
            send(answer);
        }
        if (message.has_text_chat())
        {
            const proto::TextChat& chat = message.text_chat();
            if (chat.has_chat_message())
            {
                write("chat " + chat.chat_message().source() + ": " + chat.chat_message().text());

                proto::internal::UiToService answer;
                proto::TextChatMessage* line = answer.mutable_text_chat()->mutable_chat_message();
                line->set_timestamp(chat.chat_message().timestamp());
                line->set_source("host");
                line->set_text("re: " + chat.chat_message().text());
                send(answer);
            }
            if (chat.has_chat_status())
                write("chat_status " + std::to_string(chat.chat_status().status()));
        }
    }

    void send(const proto::internal::UiToService& message)
    {
        base::ByteArray bytes(message.ByteSizeLong());
        message.SerializeWithCachedSizesToArray(bytes.data());
        channel_.send(std::move(bytes));
    }

    void write(const std::string& line)
    {
        report_ << line << std::endl;
    }

    base::MessageLoop* loop_;
    std::ofstream report_;
    base::IpcChannel channel_;
};

} // namespace

int main()
{
    std::filesystem::path dir;
    if (!base::BasePaths::currentExecDir(&dir))
        return 1;

    base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
    {
        UiDouble ui(&loop, dir / "ui_double.txt");
        if (!ui.connect(dir / "ui_double.hold"))
            return 1;
        loop.run();
    }
    return 0;
}
