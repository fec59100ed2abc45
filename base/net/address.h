#ifndef BASE_NET_ADDRESS_H
#define BASE_NET_ADDRESS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

struct AddressParts
{
    std::u16string host;
    std::u16string port;
};

// An address as users type it: a host name or an IP address, optionally followed by ":port",
// an IPv6 address in square brackets. The default port is left out of the text form.
class Address
{
public:
    explicit Address(uint16_t default_port);

    static bool parse(std::u16string_view text, AddressParts* parts);
    // The empty address (port 0) when the text does not parse or the host is not valid.
    static Address fromString(std::u16string_view text, uint16_t default_port);

    std::u16string toString() const;
    bool isValid() const;

    static bool isValidIpV4Address(std::u16string_view host);
    static bool isValidIpV6Address(std::u16string_view host);
    static bool isValidHostName(std::u16string_view host);

    const std::u16string& host() const { return host_; }
    uint16_t port() const { return port_; }
    uint16_t defaultPort() const { return default_port_; }

    bool operator==(const Address& other) const = default;

private:
    std::u16string host_;
    uint16_t port_ = 0;
    uint16_t default_port_;
};

} // namespace base

#endif // BASE_NET_ADDRESS_H
