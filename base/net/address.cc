/*
 * Turns typed text into a host and port and back. parse() merely splits the text and checks the
 * port, fromString() adds the host checks and the default port, and toString() reverses the
 * process. A port of 0 marks the empty address, which is why it is refused as input. The three
 * host checks are shared by fromString(), toString() and isValid(), so a change to one of them
 * affects reading and writing alike.
 */
#include "base/net/address.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/unicode.h"

#include <cwctype>

#include <arpa/inet.h>
#include <locale.h>

namespace base {

namespace {

// Counted in UTF-16 units, not in UTF-8 bytes.
constexpr size_t kMaxHostNameLength = 64;

bool isLetterOrDigit(char16_t ch)
{
    // Unicode classification regardless of the process locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Without that locale the classification falls back to the one the process has set.
    if (!locale)
        return std::iswalnum(static_cast<wint_t>(ch)) != 0;
    return iswalnum_l(static_cast<wint_t>(ch), locale) != 0;
}

bool parsePort(std::u16string_view text, std::u16string* port)
{
    if (text.empty())
        return false;

    // Checking the digits first refuses signs and spaces, such as "+80", whatever the conversion
    // below would accept.
    for (char16_t ch : text)
    {
        if (ch < u'0' || ch > u'9')
            return false;
    }

    uint16_t value = 0;
    if (!stringToUShort(text, &value) || value == 0)
        return false;

    *port = std::u16string(text);
    return true;
}

} // namespace

Address::Address(uint16_t default_port)
    : default_port_(default_port)
{
}

// static
bool Address::parse(std::u16string_view text, AddressParts* parts)
{
    if (text.empty() || text.front() == u':')
        return false;

    std::u16string host;
    std::u16string port;

    if (text.front() == u'[')
    {
        bool split = false;
        // The first "]" that ends the text or stands before ":" closes the host. In "[::1]:7050"
        // it is at index 4, so the host is the 3 characters from index 1 and the port text starts
        // at index 6.
        for (size_t i = 1; i < text.size(); ++i)
        {
            if (text[i] != u']')
                continue;

            if (i == text.size() - 1)
            {
                host = std::u16string(text.substr(1, i - 1));
                split = true;
                break;
            }

            // Reading one character ahead stays in range, because a bracket at the end was handled
            // above.
            if (text[i + 1] == u':')
            {
                host = std::u16string(text.substr(1, i - 1));
                if (!parsePort(text.substr(i + 2), &port))
                    return false;
                split = true;
                break;
            }
        }

        // No closing bracket ends the text or precedes a port: refused, since trimming the
        // outer characters could turn "[fe80::1" into the different host "fe80::".
        if (!split)
            return false;
    }
    else
    {
        // The first colon splits, so a bare "fe80::1" leaves ":1" as its port and is refused. IPv6
        // addresses therefore need brackets.
        size_t colon = text.find(u':');
        if (colon == std::u16string_view::npos)
        {
            host = std::u16string(text);
        }
        else
        {
            host = std::u16string(text.substr(0, colon));
            if (!parsePort(text.substr(colon + 1), &port))
                return false;
        }
    }

    // The result is written at the very end, so a refused text leaves the caller's parts
    // unchanged. An empty port means that none was given.
    parts->host = std::move(host);
    parts->port = std::move(port);
    return true;
}

// static
Address Address::fromString(std::u16string_view text, uint16_t default_port)
{
    Address address(default_port);

    AddressParts parts;
    if (!parse(text, &parts))
        return address;

    // An IPv6 address needs its own check because host names may not contain colons. Dotted digits
    // that are not an IPv4 address can still pass as a host name.
    if (!isValidIpV4Address(parts.host) && !isValidIpV6Address(parts.host) &&
        !isValidHostName(parts.host))
    {
        return address;
    }

    // With a default port of 0, a text without a port gives port 0, which isValid() refuses.
    uint16_t port = default_port;
    if (!parts.port.empty() && !stringToUShort(parts.port, &port))
        return address;

    address.host_ = std::move(parts.host);
    address.port_ = port;
    return address;
}

std::u16string Address::toString() const
{
    if (!port_)
        return std::u16string();

    std::u16string result;
    if (isValidIpV6Address(host_))
    {
        // The 8 covers two brackets, a colon and up to five port digits.
        result.reserve(host_.size() + 8);
        result.push_back(u'[');
        result.append(host_);
        result.push_back(u']');
    }
    else if (isValidIpV4Address(host_) || isValidHostName(host_))
    {
        result = host_;
    }
    else
    {
        return std::u16string();
    }

    // With the default 8060, port 9000 is written and 8060 is not, so the text has to be read back
    // with the same default.
    if (port_ != default_port_)
    {
        result.push_back(u':');
        result.append(numberToWString(port_));
    }

    return result;
}

bool Address::isValid() const
{
    return port_ != 0 &&
        (isValidIpV4Address(host_) || isValidIpV6Address(host_) || isValidHostName(host_));
}

// static
bool Address::isValidIpV4Address(std::u16string_view host)
{
    // The conversion reads a C string; an embedded NUL would hide the rest of the text.
    if (host.find(u'\0') != std::u16string_view::npos)
        return false;

    in_addr addr;
    // inet_pton() wants four decimal parts, so a short form such as "10.1" is no IPv4 address
    // here.
    return inet_pton(AF_INET, utf8FromUtf16(host).c_str(), &addr) == 1;
}

// static
bool Address::isValidIpV6Address(std::u16string_view host)
{
    if (host.find(u'\0') != std::u16string_view::npos)
        return false;

    in6_addr addr;
    return inet_pton(AF_INET6, utf8FromUtf16(host).c_str(), &addr) == 1;
}

// static
bool Address::isValidHostName(std::u16string_view host)
{
    if (host.empty() || host.size() > kMaxHostNameLength)
        return false;

    // Punctuation alone, such as "-._", is no host name.
    bool has_letter_or_digit = false;
    for (char16_t ch : host)
    {
        if (isLetterOrDigit(ch))
            has_letter_or_digit = true;
        else if (ch != u'-' && ch != u'.' && ch != u'_')
            return false;
    }

    return has_letter_or_digit;
}

} // namespace base
