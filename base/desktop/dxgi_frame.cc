#include "base/desktop/dxgi_frame.h"

#include "base/desktop/frame_dib.h"
#include "base/desktop/shared_frame.h"
#include "base/logging.h"


namespace base {

DxgiFrame::DxgiFrame(local_shared_ptr<DxgiDuplicatorController> controller,
                     SharedMemoryFactory* factory)
    : factory_(factory)
{
    context_.controller = std::move(controller);
    LOG(INFO) << "Ctor " << (factory_ ? "WITH" : "WITHOUT") << " shared memory factory";
}

DxgiFrame::~DxgiFrame()
{
    LOG(INFO) << "Dtor";
    if (context_.controller)
        context_.controller->unregister(&context_);
    context_.controller_id = 0;
}

bool DxgiFrame::prepare(const Size& size, int source_id, x11::XServerPixelBuffer* pixel_buffer)
{
    if (source_id != source_id_)
    {
        source_id_ = source_id;
        context_.controller->unregister(&context_);
        context_.controller_id = 0;
        frame_.reset();
    }

    if (!size_ || *size_ != size)
    {
        size_ = size;
        frame_.reset();
    }

    if (!frame_)
    {
        std::unique_ptr<FrameDib> frame =
            FrameDib::create(size, PixelFormat::ARGB(), factory_, pixel_buffer);
        if (frame)
        {
            LOG(INFO) << "Frame created in " << (factory_ ? "shared" : "private") << " memory, "
                      << (frame->segment() ? "written by the server" : "read by copies");
        }

        if (!frame)
        {
            LOG(WARNING) << "DxgiFrame cannot create a new Frame";
            return false;
        }

        // A new memory file reads as zeros already: clearing it would only touch every page of
        // a picture the first capture writes whole anyway.
        frame->setCapturerType(ScreenCapturer::Type::WIN_DXGI);
        frame_ = SharedFrame::wrap(std::move(frame));
    }

    return frame_ != nullptr;
}

} // namespace base
