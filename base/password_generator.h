#ifndef BASE_PASSWORD_GENERATOR_H
#define BASE_PASSWORD_GENERATOR_H

#include <cstdint>
#include <string>

namespace base {

class pcg32_fast;

// Makes random passwords from chosen character classes (the host's one-time password).
class PasswordGenerator
{
public:
    enum Characters : uint32_t
    {
        UPPER_CASE = 1,
        LOWER_CASE = 2,
        DIGITS = 4
    };

    static const uint32_t kDefaultCharacters = UPPER_CASE | LOWER_CASE | DIGITS;
    static const uint32_t kDefaultLength = 8;

    // 0 means the default (all classes); a value without any known class falls back to it too.
    void setCharacters(uint32_t characters);
    // 0 means the default length.
    void setLength(uint32_t length);

    // A new password from a freshly seeded engine.
    std::string result() const;
    // The same from the given engine; tests pass a fixed-seed one.
    std::string result(pcg32_fast* engine) const;

private:
    uint32_t characters_ = kDefaultCharacters;
    uint32_t length_ = kDefaultLength;
};

} // namespace base

#endif // BASE_PASSWORD_GENERATOR_H
