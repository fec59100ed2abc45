#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Decimal parsers. They return false for leading white space (parsing still
// goes on), a trailing non-digit (|output| keeps the digits read so far),
// empty input and overflow (|output| is clamped to the type's limit). An
// optional "+" is accepted; "-" only by the signed parsers. They never read
// past the given length.
bool stringToInt(std::string_view input, int* output);
bool stringToUint(std::string_view input, uint32_t* output);
bool stringToUShort(std::u16string_view input, uint16_t* output);
bool stringToInt64(std::string_view input, int64_t* output);

std::string numberToString(int value);
std::string numberToString(unsigned int value);
std::string numberToString(int64_t value);
std::string numberToString(uint64_t value);

std::u16string numberToWString(int value);
std::u16string numberToWString(uint16_t value);
std::u16string numberToWString(uint64_t value);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H
