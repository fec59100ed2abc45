/*
 * Holds what capturers have in common: a type fixed at construction, a shared memory factory and
 * printable type names.
 */
#include "base/desktop/screen_capturer.h"

namespace base {

ScreenCapturer::ScreenCapturer(Type type)
    : type_(type)
{
    // Nothing.
}

void ScreenCapturer::setSharedMemoryFactory(SharedMemoryFactory* shared_memory_factory)
{
    // Only the pointer is stored, so the factory must outlive its use by the capturer.
    shared_memory_factory_ = shared_memory_factory;
}

// static
const char* ScreenCapturer::typeToString(Type type)
{
    return typeToString(static_cast<int32_t>(type));
}

// static
const char* ScreenCapturer::typeToString(int32_t type)
{
    // DEFAULT and numbers outside the enum both end in UNKNOWN.
    switch (static_cast<Type>(type))
    {
        case Type::FAKE:
            return "FAKE";
        case Type::WIN_GDI:
            return "WIN_GDI";
        case Type::WIN_DXGI:
            return "WIN_DXGI";
        case Type::LINUX_X11:
            return "LINUX_X11";
        case Type::MACOSX:
            return "MACOSX";
        case Type::WIN_MIRROR:
            return "WIN_MIRROR";
        default:
            return "UNKNOWN";
    }
}

} // namespace base
