#include "base/strings/unicode.h"

#include <cstdint>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at |*pos| and advances past it. An ill-formed
// sequence yields U+FFFD and consumes its maximal well-formed prefix (at
// least one byte), which is how Unicode recommends counting replacements.
char32_t decodeUtf8(std::string_view in, size_t* pos) {
  const size_t size = in.size();
  const uint8_t lead = static_cast<uint8_t>(in[*pos]);
  ++*pos;
  if (lead < 0x80)
    return lead;

  int trail;
  char32_t cp;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;  // Overlong forms.
    else if (lead == 0xED)
      high = 0x9F;  // Surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;  // Overlong forms.
    else if (lead == 0xF4)
      high = 0x8F;  // Beyond U+10FFFF.
  } else {
    return kReplacement;
  }

  for (int i = 0; i < trail; ++i) {
    if (*pos >= size)
      return kReplacement;
    const uint8_t byte = static_cast<uint8_t>(in[*pos]);
    if (byte < low || byte > high)
      return kReplacement;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
    ++*pos;
  }
  return cp;
}

// Decodes one code point of UTF-16; an unpaired surrogate yields U+FFFD.
char32_t decodeUtf16(std::u16string_view in, size_t* pos) {
  const char16_t unit = in[*pos];
  ++*pos;
  if (unit < 0xD800 || unit > 0xDFFF)
    return unit;
  if (unit >= 0xDC00 || *pos >= in.size())
    return kReplacement;
  const char16_t next = in[*pos];
  if (next < 0xDC00 || next > 0xDFFF)
    return kReplacement;
  ++*pos;
  return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00);
}

void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void appendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

bool utf8FromUtf16(std::u16string_view in, std::string* out) {
  out->clear();
  out->reserve(in.size() * 3);
  size_t pos = 0;
  while (pos < in.size())
    appendUtf8(decodeUtf16(in, &pos), out);
  return true;
}

std::string utf8FromUtf16(std::u16string_view in) {
  std::string out;
  utf8FromUtf16(in, &out);
  return out;
}

bool utf16FromUtf8(std::string_view in, std::u16string* out) {
  out->clear();
  out->reserve(in.size());
  size_t pos = 0;
  while (pos < in.size())
    appendUtf16(decodeUtf8(in, &pos), out);
  return true;
}

std::u16string utf16FromUtf8(std::string_view in) {
  std::u16string out;
  utf16FromUtf8(in, &out);
  return out;
}

bool localFromUtf16(std::u16string_view in, std::string* out) {
  return utf8FromUtf16(in, out);
}

bool utf16FromLocal(std::string_view in, std::u16string* out) {
  return utf16FromUtf8(in, out);
}

std::u16string utf16FromLocal(std::string_view in) {
  return utf16FromUtf8(in);
}

std::u16string asciiToUtf16(std::string_view in) {
  std::u16string out(in.size(), u'\0');
  for (size_t i = 0; i < in.size(); ++i)
    out[i] = static_cast<uint8_t>(in[i]);
  return out;
}

std::string toValidUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t start = pos;
    const char32_t cp = decodeUtf8(in, &pos);
    const std::string_view consumed = in.substr(start, pos - start);
    if (cp == kReplacement && consumed != "\xEF\xBF\xBD")
      appendUtf8(kReplacement, &out);
    else
      out.append(consumed);
  }
  return out;
}

}  // namespace base
