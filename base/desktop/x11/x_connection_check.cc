#include "base/desktop/x11/x_connection_check.h"

#include "base/logging.h"
#include "base/win/session_source_x_display.h"

#include <X11/Xauth.h>
#include <xcb/xcb.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// libX11 opens its displays with xcb_connect (or, after XSetAuthorization, with
// xcb_connect_to_display_with_auth_info) and offers no way to run over a socket the program
// connected itself. Defined in the program, these two take the place of libxcb's for every
// library of the process; once checking is on, a local display's connection is made and checked
// here and handed to libxcb whole.

namespace {

std::atomic<bool> g_check{ false };

using ConnectFunction = xcb_connection_t* (*)(const char*, int*);
using ConnectWithAuthFunction = xcb_connection_t* (*)(const char*, xcb_auth_info_t*, int*);

template <typename Function>
Function libraryFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The cookie the authority file holds for local display |number|, found by the key the X
// library uses for a connection over a Unix socket: this computer's name and the number.
struct XauthDeleter
{
    void operator()(Xauth* authority) const { XauDisposeAuth(authority); }
};

std::unique_ptr<Xauth, XauthDeleter> authorityFor(int number)
{
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0)
        return nullptr;
    const std::string display = std::to_string(number);
    char name[] = "MIT-MAGIC-COOKIE-1";
    char* names[] = { name };
    const int lengths[] = { static_cast<int>(sizeof(name) - 1) };
    return std::unique_ptr<Xauth, XauthDeleter>(XauGetBestAuthByAddr(
        FamilyLocal, static_cast<unsigned int>(strlen(host)), host,
        static_cast<unsigned int>(display.size()), display.c_str(), 1, names, lengths));
}

// A connection to display |name| when it is one of this computer: over a checked socket, or a
// connection in error when none passes. Nothing when the X library itself is to connect.
xcb_connection_t* connectChecked(const char* name, xcb_auth_info_t* auth, int* screen_out)
{
    if (!g_check.load())
        return nullptr;

    char* host = nullptr;
    int number = 0;
    int screen = 0;
    if (!xcb_parse_display(name, &host, &number, &screen))
        return nullptr;
    const bool local = host[0] == '\0' || strcmp(host, "unix") == 0;
    free(host);
    if (!local)
        return nullptr;

    if (screen_out)
        *screen_out = screen;

    const std::string display = ":" + std::to_string(number);
    base::ScopedFd fd = base::win::SessionSourceXDisplay::connectToDisplay(display);
    if (!fd.isValid())
    {
        LOG(ERROR) << "No checked socket of the X server of display '" << display
                   << "': not connected";
        return xcb_connect_to_fd(-1, nullptr);
    }

    if (auth)
        return xcb_connect_to_fd(fd.release(), auth);

    std::unique_ptr<Xauth, XauthDeleter> authority = authorityFor(number);
    if (!authority)
        return xcb_connect_to_fd(fd.release(), nullptr);

    xcb_auth_info_t info = {};
    info.namelen = authority->name_length;
    info.name = authority->name;
    info.datalen = authority->data_length;
    info.data = authority->data;
    // The cookie is sent before this returns; nothing keeps a pointer to it.
    return xcb_connect_to_fd(fd.release(), &info);
}

} // namespace

extern "C" xcb_connection_t* xcb_connect(const char* name, int* screen)
{
    if (xcb_connection_t* connection = connectChecked(name, nullptr, screen))
        return connection;

    static const ConnectFunction library = libraryFunction<ConnectFunction>("xcb_connect");
    return library ? library(name, screen) : xcb_connect_to_fd(-1, nullptr);
}

extern "C" xcb_connection_t* xcb_connect_to_display_with_auth_info(const char* name,
                                                                   xcb_auth_info_t* auth,
                                                                   int* screen)
{
    if (xcb_connection_t* connection = connectChecked(name, auth, screen))
        return connection;

    static const ConnectWithAuthFunction library =
        libraryFunction<ConnectWithAuthFunction>("xcb_connect_to_display_with_auth_info");
    return library ? library(name, auth, screen) : xcb_connect_to_fd(-1, nullptr);
}

namespace base::x11 {

void checkXConnections()
{
    g_check = true;
}

} // namespace base::x11
