/*
 * Opens the channel from a started program back to the service. The order is fixed: the secret
 * goes out ahead of anything else, and reading begins last.
 */
#include "host/service_channel.h"

#include "base/logging.h"
#include "base/strings/unicode.h"

namespace host {

std::unique_ptr<base::IpcChannel> connectToService(std::u16string_view channel_id,
                                                   base::ByteArray secret,
                                                   base::IpcChannel::Listener* listener)
{
    LOG(INFO) << "Starting with channel id: " << base::utf8FromUtf16(channel_id);

    auto channel = std::make_unique<base::IpcChannel>();
    if (!channel->connect(channel_id))
    {
        LOG(WARNING) << "Connection failed";
        return nullptr;
    }

    // Proves to the service that we are the process it started.
    channel->send(std::move(secret));
    // Set before resume(), so that no message is read while nobody listens.
    channel->setListener(listener);
    channel->resume();
    return channel;
}

} // namespace host
