/*
 * Builds a snapshot of the network interfaces by joining several system sources on the interface
 * name. The constructor does the whole job: it first gathers what the interfaces share (IPv4
 * addresses, routes, name servers), then walks the sysfs directory and stores one Adapter per
 * usable entry. The resolver files, leases and sysfs values are read below the given root, so a
 * test can supply its own tree, while the IPv4 addresses come from the running system whatever the
 * root is. The static functions are plain conversions that keep no state.
 */
#include "base/net/adapter_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/net/route_enumerator.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <map>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

namespace base {

namespace {

std::vector<std::string> nameServers(const std::filesystem::path& root)
{
    // The stub resolver's own file names 127.0.0.53; the real servers are in the resolver's.
    std::optional<std::string> text = readFileToString(underRoot(root, "/run/systemd/resolve/resolv.conf"), 1 << 20);
    // The fallback hangs on the first file being unreadable, not on its content: if it can be read
    // but names no server, the list stays empty.
    if (!text)
        text = readFileToString(underRoot(root, "/etc/resolv.conf"), 1 << 20);

    std::vector<std::string> servers;
    if (!text)
        return servers;
    std::istringstream stream(*text);
    std::string line;
    while (std::getline(stream, line))
    {
        std::istringstream words(line);
        std::string keyword, address;
        if ((words >> keyword >> address) && keyword == "nameserver")
            servers.push_back(toValidUtf8(address));
    }
    return servers;
}

// The DHCP server of |iface|, when one of the known clients holds a lease for it.
bool dhcpLease(const std::filesystem::path& root, const std::string& iface, int ifindex,
               std::string* server)
{
    // systemd-networkd and NetworkManager's internal client: KEY=VALUE files.
    std::vector<std::filesystem::path> key_value_files;
    // These leases are named by interface index, so an unknown index (0) leaves this source out.
    if (ifindex > 0)
        key_value_files.push_back(underRoot(root, "/run/systemd/netif/leases") / std::to_string(ifindex));
    for (const std::string& name : listDirectory(underRoot(root, "/var/lib/NetworkManager")))
    {
        if (startsWith(name, "internal-") && name.size() > iface.size() + 6 &&
            name.compare(name.size() - iface.size() - 6, iface.size() + 6, "-" + iface + ".lease") == 0)
        {
            key_value_files.push_back(underRoot(root, "/var/lib/NetworkManager") / name);
        }
    }
    // Readability alone settles it: the first file that can be read gives true without a check of
    // the SERVER_ADDRESS value, and dhclient's files are then not consulted.
    for (const std::filesystem::path& path : key_value_files)
    {
        std::optional<std::string> text = readFileToString(path, 1 << 20);
        if (!text)
            continue;
        *server = toValidUtf8(shellAssignmentValue(*text, "SERVER_ADDRESS"));
        return true;
    }

    // dhclient: lease blocks; the last block of the interface is the current one.
    const std::filesystem::path dhcp_dir = underRoot(root, "/var/lib/dhcp");
    // The file name only has to look like a dhclient lease file; the lines inside decide which
    // interface it serves. The first file with a matching block wins, in the order listDirectory()
    // gives.
    for (const std::string& name : listDirectory(dhcp_dir))
    {
        if (!startsWith(name, "dhclient") || name.find(".leases") == std::string::npos)
            continue;
        std::optional<std::string> text = readFileToString(dhcp_dir / name, 4 << 20);
        if (!text)
            continue;

        bool found = false;
        std::string current_server;
        bool in_block_for_iface = false;
        std::istringstream stream(*text);
        std::string line;
        while (std::getline(stream, line))
        {
            const std::string_view trimmed = trimWhitespaceASCII(line);
            if (startsWith(trimmed, "lease"))
            {
                in_block_for_iface = false;
                current_server.clear();
            }
            else if (trimmed == "interface \"" + iface + "\";")
            {
                in_block_for_iface = true;
            }
            else if (startsWith(trimmed, "option dhcp-server-identifier "))
            {
                std::string value(trimmed.substr(30));
                if (!value.empty() && value.back() == ';')
                    value.pop_back();
                current_server = value;
            }
            else if (trimmed == "}" && in_block_for_iface)
            {
                found = true;
                *server = toValidUtf8(current_server);
            }
        }
        if (found)
            return true;
    }
    return false;
}

std::string deviceDescription(const std::filesystem::path& iface_path, const std::string& name,
                              int arphrd_type)
{
    if (arphrd_type == ARPHRD_LOOPBACK)
        return "Software Loopback Interface";

    std::error_code error;
    // The last component of the link target is the driver's name: a link ending in "drivers/e1000"
    // becomes "e1000 network adapter". An interface without such a link falls back to its own
    // name, and the error_code overload keeps that case from throwing.
    const std::filesystem::path driver =
        std::filesystem::read_symlink(iface_path / "device" / "driver", error);
    if (!error)
        return toValidUtf8(driver.filename().string() + " network adapter");
    return toValidUtf8(name);
}

} // namespace

AdapterEnumerator::AdapterEnumerator(const std::filesystem::path& root)
{
    // IPv4 addresses of the running system, by interface name.
    std::map<std::string, std::vector<Address>> addresses;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0)
    {
        // The list has one entry per address, so an interface with two IPv4 addresses turns up
        // twice and gathers both under its name. ifa_addr may be null and has to be tested before
        // its family is read.
        for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next)
        {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
                continue;
            // Zero-filled, so that an entry without a netmask gets an empty text.
            char ip[INET_ADDRSTRLEN] = {};
            char mask[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                      ip, sizeof(ip));
            if (entry->ifa_netmask)
            {
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr,
                          mask, sizeof(mask));
            }
            // The texts are copied into strings here, so nothing points into the list once it is
            // freed below.
            addresses[entry->ifa_name].push_back({ ip, mask });
        }
        freeifaddrs(list);
    }

    // Read once before the loop, because both describe the whole system and not a single
    // interface.
    const std::vector<RouteEnumerator::Route> routes = RouteEnumerator(root).routes();
    const std::vector<std::string> dns = nameServers(root);

    const std::filesystem::path net = underRoot(root, "/sys/class/net");
    for (const std::string& name : listDirectory(net))
    {
        const std::filesystem::path path = net / name;
        // An entry need not be an interface: a plain file such as bonding_masters has no type
        // below it and is skipped.
        const std::optional<int64_t> type = readSysfsNumber(path / "type");
        if (!type)
            continue;

        Adapter adapter;
        // The stored name is converted to valid UTF-8, but the lookups below compare the raw one.
        adapter.name = toValidUtf8(name);
        const int arphrd = static_cast<int>(*type);
        std::error_code error;
        // Wireless devices commonly report ARPHRD_ETHER as well; these sysfs directories tell them
        // apart. With an error_code, a failed check counts as false instead of throwing.
        const bool wireless = std::filesystem::exists(path / "wireless", error) ||
                              std::filesystem::exists(path / "phy80211", error);
        adapter.iana_type = ianaType(arphrd, wireless);
        adapter.description = deviceDescription(path, name, arphrd);

        const std::optional<int64_t> speed = readSysfsNumber(path / "speed");
        // sysfs gives megabits per second, or -1 when unknown. 10000 becomes 10000000000, which
        // needs the 64-bit field.
        if (speed && *speed > 0)
            adapter.speed = static_cast<uint64_t>(*speed) * 1000000;

        if (arphrd != ARPHRD_LOOPBACK)
            adapter.mac = macText(readSysfsString(path / "address"));

        // An unreadable index becomes 0, which rules out the lookup by index but not those by
        // name.
        const int ifindex = static_cast<int>(readSysfsNumber(path / "ifindex").value_or(0));
        adapter.dhcp_enabled = dhcpLease(root, name, ifindex, &adapter.dhcp_server);

        // A gateway used by two routes of the interface is listed twice.
        for (const RouteEnumerator::Route& route : routes)
        {
            if (route.iface == name && (route.flags & RouteEnumerator::kFlagGateway))
                adapter.gateways.push_back(route.gateway);
        }

        auto found = addresses.find(name);
        if (found != addresses.end())
            adapter.addresses = found->second;
        if (arphrd != ARPHRD_LOOPBACK)
            adapter.dns = dns;

        adapters_.push_back(std::move(adapter));
    }
}

// static
uint32_t AdapterEnumerator::ianaType(int arphrd_type, bool wireless)
{
    // The wireless flag matters just for ARPHRD_ETHER; the 802.11 types give 71 either way.
    // ARPHRD_NONE, reported by devices without a link-layer header such as tun, counts as a
    // tunnel.
    switch (arphrd_type)
    {
        case ARPHRD_ETHER:
            return wireless ? 71 : 6;
        case ARPHRD_IEEE802:
            return 9;
        case ARPHRD_PPP:
            return 23;
        case ARPHRD_LOOPBACK:
            return 24;
        case ARPHRD_ATM:
            return 37;
        case ARPHRD_IEEE80211:
        case ARPHRD_IEEE80211_PRISM:
        case ARPHRD_IEEE80211_RADIOTAP:
            return 71;
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case 823: // ARPHRD_IP6GRE
        case ARPHRD_NONE:
            return 131;
        case ARPHRD_IEEE1394:
            return 144;
        default:
            return 1;
    }
}

// static
std::string AdapterEnumerator::ianaTypeName(uint32_t iana_type)
{
    // The cases cover the values ianaType() can return, so a new value there needs a case here.
    switch (iana_type)
    {
        case 1: return "Other";
        case 6: return "Ethernet";
        case 9: return "Token Ring";
        case 23: return "PPP";
        case 24: return "Software Lookback";
        case 37: return "ATM";
        case 71: return "IEEE 802.11 Wireless";
        case 131: return "Tunnel type encapsulation";
        case 144: return "IEEE 1394 Firewire";
        default: return std::string();
    }
}

// static
std::string AdapterEnumerator::macText(const std::string& sysfs_address)
{
    std::vector<std::string> bytes;
    std::istringstream stream(sysfs_address);
    std::string part;
    while (std::getline(stream, part, ':'))
    {
        // One malformed part refuses the whole address, even when it comes after the sixth byte.
        if (part.size() != 2 || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::string();
        bytes.push_back(toUpperASCII(part));
    }
    if (bytes.size() < 6)
        return std::string();

    // Judged on the six bytes that are used: a longer address whose later bytes alone are nonzero
    // still gives the empty text.
    bool all_zero = true;
    std::string text;
    for (size_t i = 0; i < 6; ++i)
    {
        if (bytes[i] != "00")
            all_zero = false;
        if (i != 0)
            text.push_back('-');
        text += bytes[i];
    }
    return all_zero ? std::string() : text;
}

} // namespace base
