/*
 * Runs the mirror driver whose ring and screen buffer share one video file. create() has the base
 * class go through its start steps, which call back into mapMemory() to pick the file;
 * addUpdatedRects() then reads the ring at the start of that file.
 */
#include "base/desktop/mv2_helper.h"

#include "base/logging.h"

namespace base {

Mv2Helper::Mv2Helper(MirrorDriverPlatform* platform, const Rect& screen_rect)
    : MirrorHelper(platform, screen_rect)
{
    // Nothing.
}

Mv2Helper::~Mv2Helper()
{
    stop();
}

// static
std::unique_ptr<Mv2Helper> Mv2Helper::create(MirrorDriverPlatform* platform,
                                             const Rect& screen_rect)
{
    std::unique_ptr<Mv2Helper> helper(new Mv2Helper(platform, screen_rect));
    // On failure the helper is destroyed here, and its destructor undoes the steps that succeeded.
    if (!helper->start("mv video hook driver2", "mv2"))
        return nullptr;

    LOG(INFO) << "MV2 helper created with rect: " << screen_rect;
    return helper;
}

bool Mv2Helper::addUpdatedRects(Region* region)
{
    return readRing(kRingLength, kRecordSize, region);
}

bool Mv2Helper::mapMemory()
{
    const size_t wanted = kScreenOffset + screenBufferSize();

    std::optional<MirrorDriverPlatform::Memory> files[2] = {platform_->mapVideoFile(0),
                                                            platform_->mapVideoFile(1)};
    // With both files mapped, only an exact size identifies the right one, and file 1 wins if both
    // match. For 1920 x 1080 that is 56004 + 8294400 = 8350404 bytes.
    int choice = -1;
    if (files[0] && files[1])
    {
        if (files[0]->size == wanted)
            choice = 0;
        if (files[1]->size == wanted)
            choice = 1;
    }
    else if (files[0] || files[1])
    {
        // A single file is taken as it is, but never one shorter than what is read from it.
        const int only = files[0] ? 0 : 1;
        if (files[only]->size >= wanted)
            choice = only;
    }

    // The file not chosen is released here, or both on failure, because unmapMemory() knows only
    // file_index_.
    for (int i = 0; i < 2; ++i)
    {
        if (files[i] && i != choice)
            platform_->unmapVideoFile(i);
    }

    if (choice < 0)
    {
        LOG(WARNING) << "Unable to open file";
        return false;
    }

    file_index_ = choice;
    changes_ = files[choice]->data;
    screen_ = files[choice]->data + kScreenOffset;
    return true;
}

void Mv2Helper::unmapMemory()
{
    platform_->unmapVideoFile(file_index_);
    file_index_ = -1;
    changes_ = nullptr;
    screen_ = nullptr;
}

} // namespace base
