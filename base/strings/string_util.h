#ifndef BASE_STRINGS_STRING_UTIL_H
#define BASE_STRINGS_STRING_UTIL_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The six ASCII white-space bytes and the 25 Unicode white-space code units.
extern const char kWhitespaceASCII[];
extern const char16_t kWhitespaceUtf16[];

// Bit set returned by the trim functions.
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Every CR LF pair becomes LF; a lone CR stays.
std::string replaceCrLfByLf(std::string_view in);

bool startsWith(std::string_view text, std::string_view prefix);

// Only 'a'..'z' / 'A'..'Z' change; every other byte is copied.
std::string toUpperASCII(std::string_view in);
std::string toLowerASCII(std::string_view in);

// Locale-independent lower-casing of the whole text.
std::u16string toLower(std::u16string_view in);

// -1, 0 or 1, ignoring case, independent of the user's locale.
int compareCaseInsensitive(std::u16string_view a, std::u16string_view b);

// Erases |pattern| from the start until the text no longer holds it, so an
// occurrence formed by joining the sides of an erased one goes too.
void eraseAll(std::string* text, std::string_view pattern);

// Drops leading and trailing white space, turns every inner run into one
// space and removes inner runs that hold a CR or LF entirely.
std::string collapseWhitespaceASCII(std::string_view in);
std::u16string collapseWhitespace(std::u16string_view in);

TrimPositions trimString(std::string_view in, std::string_view trim_chars, std::string* out);
TrimPositions trimString(std::u16string_view in, std::u16string_view trim_chars,
                         std::u16string* out);
TrimPositions trimWhitespace(std::u16string_view in, std::u16string* out);

// Sub-views of |in|, no copy; an empty view at the end of |in| when all goes.
std::string_view trimStringView(std::string_view in, std::string_view trim_chars);
std::u16string_view trimStringView(std::u16string_view in, std::u16string_view trim_chars);
std::string_view trimWhitespaceASCII(std::string_view in);

// The pieces of |line| between runs of spaces and tabs (columns of a /proc table, words of a
// configuration line), as views into it; never an empty piece.
std::vector<std::string_view> splitAtSpacesAndTabs(std::string_view line);

std::string strCat(std::initializer_list<std::string_view> pieces);

// Text that a peer chose, made fit for one log line: control characters become '?', and text
// longer than |max_chars| characters is cut at a character boundary and followed by
// "... (<n> bytes)", so that a huge name does not become a huge log.
std::string logSafe(std::string_view text, size_t max_chars = 64);
void strAppend(std::string* dest, std::initializer_list<std::string_view> pieces);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H
