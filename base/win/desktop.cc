/*
 * Resolves a desktop to a display name, for the console session or for the calling thread.
 * inputDesktop() asks the current session source for the console's record, while threadDesktop()
 * reads a thread-local name and falls back to $DISPLAY. setThreadDesktop() writes that
 * thread-local name, so it changes later threadDesktop() calls on the same thread only. Failed
 * lookups return an object with an empty name, the state that close() and a move also leave
 * behind.
 */
#include "base/win/desktop.h"

#include "base/logging.h"
#include "base/win/session_source.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

thread_local std::string t_thread_display;

std::string processDisplay()
{
    const char* display = getenv("DISPLAY");
    return display ? display : "";
}

} // namespace

Desktop::Desktop(std::string display, bool own)
    : display_(std::move(display)),
      own_(own)
{
    // Nothing.
}

Desktop::Desktop(Desktop&& other) noexcept
    : display_(std::move(other.display_)),
      own_(other.own_)
{
    // A moved-from string has an unspecified value, so it is cleared to make isValid() false on
    // the source.
    other.display_.clear();
    other.own_ = false;
}

Desktop& Desktop::operator=(Desktop&& other) noexcept
{
    // Without this test a self-move would close the object and lose its name.
    if (this != &other)
    {
        close();
        display_ = std::move(other.display_);
        own_ = other.own_;
        other.display_.clear();
        other.own_ = false;
    }
    return *this;
}

Desktop::~Desktop()
{
    close();
}

// static
Desktop Desktop::inputDesktop()
{
    std::shared_ptr<win::SessionSource> source = win::SessionSource::current();
    win::SessionRecord record;
    const win::SessionId console = source->activeConsoleSessionId();
    if (console != win::kInvalidSessionId && source->session(console, &record) &&
        !record.display.empty())
    {
        return Desktop(record.display, true);
    }

    PLOG_CODE(WARNING, ENXIO) << "OpenInputDesktop failed";
    return Desktop();
}

// static
Desktop Desktop::threadDesktop()
{
    std::string display = t_thread_display.empty() ? processDisplay() : t_thread_display;
    if (display.empty())
    {
        PLOG_CODE(WARNING, ENXIO) << "GetThreadDesktop failed";
        return Desktop();
    }
    return Desktop(std::move(display), false);
}

bool Desktop::name(char* buffer, size_t length) const
{
    // The extra byte is the terminating zero: a 256-byte buffer takes names of up to 255 bytes,
    // and longer ones fail instead of being cut.
    if (display_.empty() || !buffer || length < display_.size() + 1)
    {
        LOG(WARNING) << "Failed to query the desktop name";
        return false;
    }
    memcpy(buffer, display_.c_str(), display_.size() + 1);
    return true;
}

bool Desktop::isSame(const Desktop& other) const
{
    char name1[256];
    if (!name(name1, sizeof(name1)))
        return false;
    char name2[256];
    if (!other.name(name2, sizeof(name2)))
        return false;
    return strcmp(name1, name2) == 0;
}

bool Desktop::setThreadDesktop() const
{
    if (display_.empty())
    {
        PLOG_CODE(WARNING, EINVAL) << "SetThreadDesktop failed";
        return false;
    }
    t_thread_display = display_;
    return true;
}

void Desktop::close()
{
    display_.clear();
    own_ = false;
}

} // namespace base
