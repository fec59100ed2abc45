#include "base/codec/video_encoder.h"

#include "base/desktop/frame.h"
#include "base/logging.h"

namespace base {

VideoEncoder::VideoEncoder(proto::VideoEncoding encoding)
    : encoding_(encoding)
{
    // Nothing.
}

void VideoEncoder::fillPacketInfo(const Frame* frame, proto::VideoPacket* packet)
{
    // Every encode starts here; encoders keep state between frames that one thread owns.
    DCHECK(thread_checker_.calledOnValidThread());
    packet->set_encoding(encoding_);

    if (frame->size() == last_size_)
        return;

    last_size_ = frame->size();

    proto::Rect* video_rect = packet->mutable_format()->mutable_video_rect();
    video_rect->set_width(last_size_.width());
    video_rect->set_height(last_size_.height());
}

} // namespace base
