#ifndef BASE_CRYPTO_RANDOM_H
#define BASE_CRYPTO_RANDOM_H

#include "base/memory/byte_array.h"

#include <cstddef>

namespace base {

// |size| (at least 1) bytes from the cryptographic random generator; failures are fatal.
ByteArray generateBuffer(size_t size);

} // namespace base

#endif // BASE_CRYPTO_RANDOM_H
