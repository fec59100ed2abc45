#ifndef HOST_ONE_TIME_PASSWORD_H
#define HOST_ONE_TIME_PASSWORD_H

#include <cstdint>
#include <string>

namespace host {

// A one-time password of |length| characters (0: 8) from the classes of |characters| (1 upper-case
// letters, 2 lower-case letters, 4 digits; 0 or none of them: all three). Every character is an
// independent uniform pick drawn from the cryptographic random source.
std::string generateOneTimePassword(uint32_t characters, uint32_t length);

} // namespace host

#endif // HOST_ONE_TIME_PASSWORD_H
