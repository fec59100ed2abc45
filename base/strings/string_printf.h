#ifndef BASE_STRINGS_STRING_PRINTF_H
#define BASE_STRINGS_STRING_PRINTF_H

#include <cstdarg>
#include <string>

namespace base {

// printf-style formatting; an empty string when formatting fails or produces
// nothing.
std::string stringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string stringPrintfV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The 16-bit form: the C conversions, except that "%s" (and "%ls") take a
// const char16_t* and "%c" a 16-bit code unit. "%n" is not supported.
std::u16string stringPrintf(const char16_t* format, ...);
std::u16string stringPrintfV(const char16_t* format, va_list args);

}  // namespace base

#endif  // BASE_STRINGS_STRING_PRINTF_H
