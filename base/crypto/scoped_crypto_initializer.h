#ifndef BASE_CRYPTO_SCOPED_CRYPTO_INITIALIZER_H
#define BASE_CRYPTO_SCOPED_CRYPTO_INITIALIZER_H

namespace base {

// Loads the cipher and digest tables once at program start, before other threads use them.
class ScopedCryptoInitializer
{
public:
    ScopedCryptoInitializer();
    ~ScopedCryptoInitializer() = default;

    ScopedCryptoInitializer(const ScopedCryptoInitializer&) = delete;
    ScopedCryptoInitializer& operator=(const ScopedCryptoInitializer&) = delete;

    bool isSucceeded() const { return initialized_; }

private:
    bool initialized_ = false;
};

} // namespace base

#endif // BASE_CRYPTO_SCOPED_CRYPTO_INITIALIZER_H
