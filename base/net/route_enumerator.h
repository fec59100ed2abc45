#ifndef BASE_NET_ROUTE_ENUMERATOR_H
#define BASE_NET_ROUTE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

// The IPv4 routing table of /proc/net/route, in table order.
class RouteEnumerator
{
public:
    struct Route
    {
        std::string iface;
        std::string destination;
        std::string mask;
        std::string gateway;
        uint32_t flags = 0;
        uint32_t metric = 0;
    };

    static constexpr uint32_t kFlagGateway = 0x2;

    explicit RouteEnumerator(const std::filesystem::path& root = "/");

    const std::vector<Route>& routes() const { return routes_; }

    // The rows of a /proc/net/route text; malformed rows are left out.
    static std::vector<Route> parse(const std::string& text);

private:
    std::vector<Route> routes_;
};

} // namespace base

#endif // BASE_NET_ROUTE_ENUMERATOR_H
