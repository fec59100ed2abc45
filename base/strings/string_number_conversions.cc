/*
 * Converts decimal text to integers and back, and reads single hex digits. One template does the
 * parsing and one the formatting; the public functions fix the number and character types and pass
 * straight through. The parser writes its output as it goes, so a caller gets a usable value even
 * when the result is false. No state is kept between calls.
 */
#include "base/strings/string_number_conversions.h"

#include <cwctype>
#include <limits>
#include <type_traits>

namespace base {

namespace {

bool isSpace(char c) {
  // The C library's isspace in the "C" locale.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Follows the current C locale, unlike the char version with its fixed set.
bool isSpace(char16_t c) {
  return std::iswspace(static_cast<wint_t>(c)) != 0;
}

// Sets the output to 0 first and updates it after each digit, so "12a" returns false but leaves
// 12.
template <typename T, typename CharT>
bool parseNumber(std::basic_string_view<CharT> input, T* output) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();

  bool valid = true;
  auto it = input.begin();
  const auto end = input.end();

  *output = 0;
  // Leading space rules out a true result but not the value: " 5" gives 5 and false.
  while (it != end && isSpace(*it)) {
    valid = false;
    ++it;
  }
  if (it == end)
    return false;

  bool negative = false;
  if (*it == '-') {
    // An unsigned type refuses the sign itself, so even "-0" fails, with 0 as output.
    if constexpr (!std::is_signed_v<T>)
      return false;
    negative = true;
    ++it;
  } else if (*it == '+') {
    ++it;
  }
  if (it == end)
    return false;

  T value = 0;
  for (bool first = true; it != end; ++it, first = false) {
    const CharT c = *it;
    if (c < '0' || c > '9')
      return false;
    const T digit = static_cast<T>(c - '0');
    if (!first) {
      if (!negative) {
        // Checks before multiplying, so the value cannot overflow. For int the limit splits into
        // 214748364 and 7: "2147483648" reaches the first part, and its last digit 8 exceeds 7, so
        // the output is clamped.
        if (value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10)) {
          *output = kMax;
          return false;
        }
      } else if constexpr (std::is_signed_v<T>) {
        // The remainder of kMin is negative, so its sign is flipped for the comparison. For int
        // the last digit may be 8 here, one more than on the positive side.
        if (value < kMin / 10 || (value == kMin / 10 && digit > -(kMin % 10))) {
          *output = kMin;
          return false;
        }
      }
      value = static_cast<T>(value * 10);
    }
    // Negative numbers are built downwards from 0, because the magnitude of kMin does not fit in
    // T.
    value = negative ? static_cast<T>(value - digit) : static_cast<T>(value + digit);
    *output = value;
  }
  return valid;
}

template <typename StringT, typename T>
StringT formatNumber(T value) {
  using Unsigned = std::make_unsigned_t<T>;
  // A byte adds fewer than three decimal digits, so this holds the longest number and its sign. An
  // int gets 14 places and needs at most 11.
  typename StringT::value_type buffer[3 * sizeof(T) + 2];
  auto* end = buffer + sizeof(buffer) / sizeof(buffer[0]);
  auto* pos = end;

  // The magnitude is taken as unsigned so the most negative value prints too.
  Unsigned magnitude = static_cast<Unsigned>(value);
  const bool negative = value < 0;
  // Subtracting from 0 wraps in unsigned arithmetic: for int, -2147483648 becomes 2147483648.
  if (negative)
    magnitude = static_cast<Unsigned>(0) - magnitude;
  // Digits come out last first, so the buffer fills from its end. The body runs once even for 0,
  // which prints "0".
  do {
    *--pos = static_cast<typename StringT::value_type>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative)
    *--pos = '-';
  return StringT(pos, end);
}

}  // namespace

bool stringToInt(std::string_view input, int* output) {
  return parseNumber(input, output);
}

bool stringToUint(std::string_view input, uint32_t* output) {
  return parseNumber(input, output);
}

bool stringToUShort(std::u16string_view input, uint16_t* output) {
  return parseNumber(input, output);
}

bool stringToInt64(std::string_view input, int64_t* output) {
  return parseNumber(input, output);
}

std::string numberToString(int value) {
  return formatNumber<std::string>(value);
}

std::string numberToString(unsigned int value) {
  return formatNumber<std::string>(value);
}

std::string numberToString(int64_t value) {
  return formatNumber<std::string>(value);
}

std::string numberToString(uint64_t value) {
  return formatNumber<std::string>(value);
}

std::u16string numberToWString(int value) {
  return formatNumber<std::u16string>(value);
}

std::u16string numberToWString(uint16_t value) {
  return formatNumber<std::u16string>(value);
}

std::u16string numberToWString(uint64_t value) {
  return formatNumber<std::u16string>(value);
}

// Valid digits give 0 to 15, so a negative result is enough to spot a bad character.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace base
