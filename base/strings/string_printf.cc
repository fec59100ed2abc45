#include "base/strings/string_printf.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/strings/unicode.h"

namespace base {

namespace {

void appendPadded(std::u16string_view text, int width, bool left, std::u16string* out) {
  const size_t pad = width > 0 && static_cast<size_t>(width) > text.size()
                         ? static_cast<size_t>(width) - text.size()
                         : 0;
  if (!left)
    out->append(pad, u' ');
  out->append(text);
  if (left)
    out->append(pad, u' ');
}

// Formats one numeric conversion with the C library, |directive| holding the
// complete narrow directive with '*' already resolved.
template <typename T>
bool appendNumber(const std::string& directive, T value, std::u16string* out) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (length < 0)
    return false;
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, directive.c_str(), value);
#pragma GCC diagnostic pop
  out->append(asciiToUtf16(text));
  return true;
}

}  // namespace

std::string stringPrintfV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();

  std::string result(static_cast<size_t>(length), '\0');
  const int written = std::vsnprintf(result.data(), result.size() + 1, format, args);
  if (written < 0 || written > length)
    return std::string();
  return result;
}

std::string stringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = stringPrintfV(format, args);
  va_end(args);
  return result;
}

std::u16string stringPrintfV(const char16_t* format, va_list args) {
  std::u16string out;
  va_list ap;
  va_copy(ap, args);

  const std::u16string_view fmt(format);
  size_t i = 0;
  bool ok = true;
  while (ok && i < fmt.size()) {
    const char16_t c = fmt[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (i < fmt.size() && fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }

    std::string directive = "%";
    bool left = false;
    while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) {
      left = left || fmt[i] == u'-';
      directive.push_back(static_cast<char>(fmt[i++]));
    }

    int width = 0;
    if (i < fmt.size() && fmt[i] == u'*') {
      width = va_arg(ap, int);
      if (width < 0) {
        left = true;
        directive.push_back('-');
        width = -width;
      }
      directive += std::to_string(width);
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
        width = width * 10 + (fmt[i] - u'0');
        directive.push_back(static_cast<char>(fmt[i++]));
      }
    }

    int precision = -1;
    if (i < fmt.size() && fmt[i] == u'.') {
      directive.push_back('.');
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == u'*') {
        precision = va_arg(ap, int);
        directive += std::to_string(precision < 0 ? 0 : precision);
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
          precision = precision * 10 + (fmt[i] - u'0');
          directive.push_back(static_cast<char>(fmt[i++]));
        }
      }
    }

    std::string length;
    while (i < fmt.size() &&
           std::u16string_view(u"hlzjtL").find(fmt[i]) != std::u16string_view::npos) {
      length.push_back(static_cast<char>(fmt[i++]));
    }
    if (i >= fmt.size()) {
      ok = false;
      break;
    }
    const char16_t conversion = fmt[i++];
    directive += length;
    directive.push_back(static_cast<char>(conversion));

    switch (conversion) {
      case u's': {
        const char16_t* text = va_arg(ap, const char16_t*);
        std::u16string_view view = text ? std::u16string_view(text) : u"(null)";
        if (precision >= 0 && static_cast<size_t>(precision) < view.size())
          view = view.substr(0, static_cast<size_t>(precision));
        appendPadded(view, width, left, &out);
        break;
      }
      case u'c': {
        const char16_t unit = static_cast<char16_t>(va_arg(ap, int));
        appendPadded(std::u16string_view(&unit, 1), width, left, &out);
        break;
      }
      case u'd':
      case u'i':
        if (length == "l" || length == "z" || length == "t")
          ok = appendNumber(directive, va_arg(ap, long), &out);
        else if (length == "ll" || length == "j")
          ok = appendNumber(directive, va_arg(ap, long long), &out);
        else
          ok = appendNumber(directive, va_arg(ap, int), &out);
        break;
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        if (length == "l" || length == "z" || length == "t")
          ok = appendNumber(directive, va_arg(ap, unsigned long), &out);
        else if (length == "ll" || length == "j")
          ok = appendNumber(directive, va_arg(ap, unsigned long long), &out);
        else
          ok = appendNumber(directive, va_arg(ap, unsigned int), &out);
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (length == "L")
          ok = appendNumber(directive, va_arg(ap, long double), &out);
        else
          ok = appendNumber(directive, va_arg(ap, double), &out);
        break;
      case u'p':
        ok = appendNumber(directive, va_arg(ap, void*), &out);
        break;
      default:
        ok = false;  // Unknown conversions and "%n".
        break;
    }
  }
  va_end(ap);

  if (!ok)
    return std::u16string();
  return out;
}

std::u16string stringPrintf(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string result = stringPrintfV(format, args);
  va_end(args);
  return result;
}

}  // namespace base
