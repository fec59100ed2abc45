/*
 * Moves decoded sound from the thread that adds packets to the thread that renders them, through
 * two queues. addPacket brings a packet to whole stereo frames and appends it to the incoming
 * queue under the lock; onMoreDataRequired plays from the work queue and swaps in the incoming one
 * when the work queue is empty. The lock is thus held for queue operations only, not while samples
 * are copied out. source_pos_ is the read position in the work queue's front packet and is 0
 * whenever that queue is empty.
 */
#include "base/audio/audio_player.h"

#include "base/audio/audio_output.h"
#include "base/logging.h"

#include <algorithm>
#include <cstring>

namespace base {

namespace {

// The same samples in both channels.
void upmixToStereo(proto::AudioPacket* packet)
{
    const std::string& mono = packet->data(0);
    std::string stereo;
    stereo.resize(mono.size() * 2);

    // 4 bytes in give 8 out. An odd last byte is not copied: 5 bytes give a result of 10 whose
    // last two stay zero, and addPacket trims those off.
    for (size_t in = 0, out = 0; in + 1 < mono.size(); in += 2, out += 4)
    {
        stereo[out] = mono[in];
        stereo[out + 1] = mono[in + 1];
        stereo[out + 2] = mono[in];
        stereo[out + 3] = mono[in + 1];
    }

    *packet->mutable_data(0) = std::move(stereo);
    packet->set_channels(proto::AudioPacket::CHANNELS_STEREO);
}

} // namespace

// static
std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    std::unique_ptr<AudioPlayer> player = std::make_unique<AudioPlayer>();
    if (!player->init())
        return nullptr;
    return player;
}

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer()
{
    // The render thread ends with the output; only then the queues may go.
    output_.reset();
}

bool AudioPlayer::init()
{
    // The callback holds this and may run once start() is called, so the player has to stay at one
    // address.
    output_ = AudioOutput::create(
        [this](void* data, size_t size) { return onMoreDataRequired(data, size); });
    if (!output_)
    {
        LOG(ERROR) << "AudioOutput::create failed";
        return false;
    }

    if (!output_->start())
    {
        LOG(ERROR) << "AudioOutput::start failed";
        return false;
    }

    return true;
}

void AudioPlayer::addPacket(std::unique_ptr<proto::AudioPacket> packet)
{
    if (!packet || packet->data_size() != 1 ||
        packet->sampling_rate() != AudioOutput::kSampleRate ||
        packet->bytes_per_sample() != AudioOutput::kBytesPerSample ||
        (packet->channels() != 1 && packet->channels() != 2))
    {
        LOG(WARNING) << "Audio packet in a format the output does not play";
        return;
    }

    if (packet->channels() == 1)
        upmixToStereo(packet.get());

    // A torn last frame would shift every later sample into the other channel.
    std::string* data = packet->mutable_data(0);
    data->resize(data->size() - data->size() % AudioOutput::kFrameBytes);
    if (data->empty())
        return;

    std::lock_guard<std::mutex> lock(incoming_queue_lock_);

    incoming_bytes_ += data->size();
    incoming_queue_.push_back(std::move(packet));

    // The newest packet stays even if it alone exceeds the limit. The packet being played is in
    // the work queue, so nothing half played is dropped here.
    while (incoming_bytes_ > kMaxQueuedBytes && incoming_queue_.size() > 1)
    {
        incoming_bytes_ -= incoming_queue_.front()->data(0).size();
        incoming_queue_.pop_front();
    }
}

size_t AudioPlayer::onMoreDataRequired(void* data, size_t size)
{
    if (work_queue_.empty())
    {
        {
            std::lock_guard<std::mutex> lock(incoming_queue_lock_);
            incoming_queue_.swap(work_queue_);
            incoming_bytes_ = 0;
        }

        if (work_queue_.empty())
            return 0;
    }

    uint8_t* next_data = static_cast<uint8_t*>(data);
    size_t bytes_written = 0;

    while (true)
    {
        const std::string& source = work_queue_.front()->data(0);
        const size_t bytes_to_copy = std::min(source.size() - source_pos_, size - bytes_written);

        memcpy(next_data, source.data() + source_pos_, bytes_to_copy);
        next_data += bytes_to_copy;
        bytes_written += bytes_to_copy;

        // Only a packet with bytes left keeps its place: 5000 bytes read 1920 at a time put
        // source_pos_ at 1920, then 3840, and the last 1160 finish the packet. One used up exactly
        // is popped below, so the front packet has bytes left to give.
        if (bytes_written == size && source_pos_ + bytes_to_copy < source.size())
        {
            source_pos_ += bytes_to_copy;
            break;
        }

        work_queue_.pop_front();
        source_pos_ = 0;

        if (bytes_written == size || work_queue_.empty())
            break;
    }

    return bytes_written;
}

size_t AudioPlayer::queuedBytes()
{
    std::lock_guard<std::mutex> lock(incoming_queue_lock_);
    return incoming_bytes_;
}

} // namespace base
