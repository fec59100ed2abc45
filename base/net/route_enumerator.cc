/*
 * Turns the kernel's IPv4 route text into a list of routes with dotted addresses. The constructor
 * reads the file and hands its text to parse(), which needs no object and no file; an unreadable
 * file leaves the list empty. A row is dropped when a column is missing or an address does not
 * convert, whereas a bad metric only becomes 0.
 */
#include "base/net/route_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/unicode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>

namespace base {

namespace {

// An address as the kernel writes it: the 32-bit word in host order, in hexadecimal.
bool addressText(const std::string& hex, std::string* text)
{
    // Exactly eight hex digits always fit 32 bits, and the check keeps out signs and "0x", which
    // strtoul would accept.
    if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const uint32_t value = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &value, buffer, sizeof(buffer)))
        return false;
    *text = buffer;
    return true;
}

} // namespace

RouteEnumerator::RouteEnumerator(const std::filesystem::path& root)
{
    std::optional<std::string> text = readFileToString(underRoot(root, "/proc/net/route"), 64 << 20);
    if (text)
        routes_ = parse(*text);
}

// static
std::vector<RouteEnumerator::Route> RouteEnumerator::parse(const std::string& text)
{
    std::vector<Route> routes;
    std::istringstream stream(text);
    std::string line;
    std::getline(stream, line); // Column names.
    while (std::getline(stream, line))
    {
        std::istringstream columns(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(columns >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;

        Route route;
        route.iface = toValidUtf8(iface);
        if (!addressText(destination, &route.destination) || !addressText(gateway, &route.gateway) ||
            !addressText(mask, &route.mask))
        {
            continue;
        }
        route.flags = static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 16));
        // strtoul reports overflow through errno but never clears it, so an older error would
        // otherwise spoil a good metric.
        errno = 0;
        char* end = nullptr;
        const unsigned long value = std::strtoul(metric.c_str(), &end, 10);
        route.metric = (errno == 0 && end && *end == '\0') ? static_cast<uint32_t>(value) : 0;
        routes.push_back(std::move(route));
    }
    return routes;
}

} // namespace base
