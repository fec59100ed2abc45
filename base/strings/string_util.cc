#include "base/strings/string_util.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>


namespace base {

const char kWhitespaceASCII[] = "\t\n\v\f\r ";

const char16_t kWhitespaceUtf16[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0};

namespace {

bool isAsciiWhitespace(char c) {
  return std::string_view(kWhitespaceASCII).find(c) != std::string_view::npos;
}

bool isUnicodeWhitespace(char16_t c) {
  return std::u16string_view(kWhitespaceUtf16).find(c) != std::u16string_view::npos;
}

template <typename StringT, typename ViewT, typename Predicate>
StringT collapse(ViewT in, Predicate is_whitespace) {
  StringT result(in.size(), 0);
  bool in_whitespace = true;
  bool already_trimmed = true;
  size_t written = 0;

  for (auto c : in) {
    if (is_whitespace(c)) {
      if (!in_whitespace) {
        in_whitespace = true;
        result[written++] = ' ';
      }
      // A run holding a line break joins the words on either side.
      if (!already_trimmed && (c == '\n' || c == '\r')) {
        --written;
        already_trimmed = true;
      }
    } else {
      in_whitespace = false;
      already_trimmed = false;
      result[written++] = c;
    }
  }
  if (in_whitespace && !already_trimmed)
    --written;
  result.resize(written);
  return result;
}

template <typename ViewT>
ViewT trimView(ViewT in, ViewT trim_chars, TrimPositions* positions) {
  const size_t first = in.find_first_not_of(trim_chars);
  if (first == ViewT::npos) {
    *positions = in.empty() ? TRIM_NONE : TRIM_ALL;
    return in.substr(in.size());
  }
  const size_t last = in.find_last_not_of(trim_chars);
  int bits = TRIM_NONE;
  if (first != 0)
    bits |= TRIM_LEADING;
  if (last != in.size() - 1)
    bits |= TRIM_TRAILING;
  *positions = static_cast<TrimPositions>(bits);
  return in.substr(first, last - first + 1);
}

// The C.UTF-8 locale gives Unicode case mapping whatever the user's locale
// is; without it only ASCII is mapped.
locale_t invariantLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t lowerCodePoint(char32_t c) {
  const locale_t locale = invariantLocale();
  if (locale)
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

std::u32string toLowerCodePoints(std::u16string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    }
    out.push_back(lowerCodePoint(cp));
  }
  return out;
}

}  // namespace

std::string replaceCrLfByLf(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
      continue;
    out.push_back(in[i]);
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string toUpperASCII(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  }
  return out;
}

std::string toLowerASCII(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return out;
}

std::u16string toLower(std::u16string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (char32_t cp : toLowerCodePoints(in)) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

int compareCaseInsensitive(std::u16string_view a, std::u16string_view b) {
  const int result = toLowerCodePoints(a).compare(toLowerCodePoints(b));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void eraseAll(std::string* text, std::string_view pattern) {
  if (pattern.empty())
    return;
  for (size_t pos = text->find(pattern); pos != std::string::npos; pos = text->find(pattern))
    text->erase(pos, pattern.size());
}

std::string collapseWhitespaceASCII(std::string_view in) {
  return collapse<std::string>(in, isAsciiWhitespace);
}

std::u16string collapseWhitespace(std::u16string_view in) {
  return collapse<std::u16string>(in, isUnicodeWhitespace);
}

TrimPositions trimString(std::string_view in, std::string_view trim_chars, std::string* out) {
  TrimPositions positions;
  out->assign(trimView(in, trim_chars, &positions));
  return positions;
}

TrimPositions trimString(std::u16string_view in, std::u16string_view trim_chars,
                         std::u16string* out) {
  TrimPositions positions;
  out->assign(trimView(in, trim_chars, &positions));
  return positions;
}

TrimPositions trimWhitespace(std::u16string_view in, std::u16string* out) {
  return trimString(in, kWhitespaceUtf16, out);
}

std::string_view trimStringView(std::string_view in, std::string_view trim_chars) {
  TrimPositions positions;
  return trimView(in, trim_chars, &positions);
}

std::u16string_view trimStringView(std::u16string_view in, std::u16string_view trim_chars) {
  TrimPositions positions;
  return trimView(in, trim_chars, &positions);
}

std::string_view trimWhitespaceASCII(std::string_view in) {
  return trimStringView(in, kWhitespaceASCII);
}

std::vector<std::string_view> splitAtSpacesAndTabs(std::string_view line) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
      ++end;
    if (end > i)
      pieces.push_back(line.substr(i, end - i));
    i = end;
  }
  return pieces;
}

std::string strCat(std::initializer_list<std::string_view> pieces) {
  std::string result;
  strAppend(&result, pieces);
  return result;
}

void strAppend(std::string* dest, std::initializer_list<std::string_view> pieces) {
  size_t needed = dest->size();
  for (std::string_view piece : pieces)
    needed += piece.size();
  if (needed > dest->capacity())
    dest->reserve(std::max(needed, dest->capacity() * 2));
  for (std::string_view piece : pieces)
    dest->append(piece);
}

std::string logSafe(std::string_view text, size_t max_chars) {
  std::string out;
  out.reserve(std::min(text.size(), max_chars * 4));

  size_t chars = 0;
  size_t i = 0;
  while (i < text.size() && chars < max_chars) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    length = std::min(length, text.size() - i);

    if (lead < 0x20 || lead == 0x7F)
      out.push_back('?');
    else
      out.append(text.substr(i, length));
    i += length;
    ++chars;
  }

  if (i < text.size())
    out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace base
