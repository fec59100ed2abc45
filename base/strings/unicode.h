#ifndef BASE_STRINGS_UNICODE_H
#define BASE_STRINGS_UNICODE_H

#include <string>
#include <string_view>

namespace base {

// Conversions between UTF-8 (portable text) and UTF-16 (Qt and the wide
// interfaces). Ill-formed input never fails: every bad sequence becomes
// U+FFFD. Each bool form empties its output first; false is left for
// failures of the converter itself, which a pure conversion never has.
bool utf8FromUtf16(std::u16string_view in, std::string* out);
std::string utf8FromUtf16(std::u16string_view in);

bool utf16FromUtf8(std::string_view in, std::u16string* out);
std::u16string utf16FromUtf8(std::string_view in);

// The local code page is UTF-8 on this platform.
bool localFromUtf16(std::u16string_view in, std::string* out);
bool utf16FromLocal(std::string_view in, std::u16string* out);
std::u16string utf16FromLocal(std::string_view in);

// One code unit per byte; callers pass ASCII only (a byte above 0x7F is
// stored as the code unit of the same value).
std::u16string asciiToUtf16(std::string_view in);

// |in| with every ill-formed UTF-8 sequence replaced by U+FFFD, so the result
// can go into a message field that must hold valid UTF-8.
std::string toValidUtf8(std::string_view in);

}  // namespace base

#endif  // BASE_STRINGS_UNICODE_H
