#ifndef BASE_NET_ADAPTER_ENUMERATOR_H
#define BASE_NET_ADAPTER_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

// The network interfaces of /sys/class/net with their IPv4 addresses (getifaddrs), gateways
// (/proc/net/route), DNS servers (resolv.conf) and DHCP leases (systemd-networkd, NetworkManager
// and dhclient lease files).
class AdapterEnumerator
{
public:
    struct Address
    {
        std::string ip;
        std::string mask;
    };

    struct Adapter
    {
        std::string description;
        std::string name;
        uint32_t iana_type = 1;
        uint64_t speed = 0; // Bits per second; 0 when unknown.
        std::string mac;    // "AA-BB-CC-DD-EE-FF"; empty without a hardware address.
        bool dhcp_enabled = false;
        std::string dhcp_server;
        std::vector<std::string> gateways;
        std::vector<Address> addresses;
        std::vector<std::string> dns;
    };

    explicit AdapterEnumerator(const std::filesystem::path& root = "/");

    const std::vector<Adapter>& adapters() const { return adapters_; }

    // The IANA interface type of a kernel device type (ARPHRD_*), wireless devices told apart.
    static uint32_t ianaType(int arphrd_type, bool wireless);
    // The text of an IANA interface type; empty for types without one.
    static std::string ianaTypeName(uint32_t iana_type);
    // "aa:bb:cc:dd:ee:ff" (of any length) as "AA-BB-CC-DD-EE-FF" from its first six bytes; empty
    // for fewer than six bytes or an all-zero address.
    static std::string macText(const std::string& sysfs_address);

private:
    std::vector<Adapter> adapters_;
};

} // namespace base

#endif // BASE_NET_ADAPTER_ENUMERATOR_H
