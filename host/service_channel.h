#ifndef HOST_SERVICE_CHANNEL_H
#define HOST_SERVICE_CHANNEL_H

#include "base/ipc/ipc_channel.h"
#include "base/memory/byte_array.h"

#include <memory>
#include <string_view>

namespace host {

// Connects a program the service started to the channel it was given, proves with |secret| that it
// is that program and starts reading into |listener|. Null (logged) when the connection fails.
std::unique_ptr<base::IpcChannel> connectToService(std::u16string_view channel_id,
                                                   base::ByteArray secret,
                                                   base::IpcChannel::Listener* listener);

} // namespace host

#endif // HOST_SERVICE_CHANNEL_H
