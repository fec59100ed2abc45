#ifndef BASE_PEER_HOST_ID_H
#define BASE_PEER_HOST_ID_H

#include <cstdint>
#include <string_view>

namespace base {

// The number a router gives a host. Zero is no ID.
using HostId = uint64_t;

// True when every character of |text| is a decimal digit (the empty text too): such an address
// names a host by ID, through the router. Whole 16-bit units are compared, so no other character
// can pass for a digit.
bool isHostId(std::u16string_view text);

// |text| as a decimal host ID: an optional '+', then digits only, up to 18446744073709551615.
// Anything else (white space, a sign '-', other characters, an overflowing value) gives 0.
HostId stringToHostId(std::u16string_view text);

} // namespace base

#endif // BASE_PEER_HOST_ID_H
