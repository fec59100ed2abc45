/*
 * Fills a new buffer from OpenSSL's generator; a size of zero or above INT_MAX, RAND_bytes' limit,
 * fails the CHECK.
 */
#include "base/crypto/random.h"

#include "base/logging.h"

#include <openssl/rand.h>

#include <climits>

namespace base {

ByteArray generateBuffer(size_t size)
{
    ByteArray buffer(size);

    bool result = !buffer.empty() && size <= static_cast<size_t>(INT_MAX) &&
                  RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
    CHECK(result);
    return buffer;
}

} // namespace base
