/*
 * Keeps settings as text in one ordered map and converts to and from typed values at the edge. set
 * turns a value into text through toText and get turns it back through fromText, so the two
 * families must agree for each type. Groups and arrays have no storage of their own: they are runs
 * of keys that share a prefix, with array elements numbered from 1 beside a "size" entry. set,
 * setArray and remove also raise |modified_|.
 */
#include "base/settings/settings.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <algorithm>

namespace base {

namespace {

// Far more than any real array; keeps a damaged size from making millions of empty elements.
constexpr uint32_t kMaxArraySize = 65536;

std::string joinKey(std::string_view first, std::string_view second)
{
    return strCat({ first, "/", second });
}

// False means that the text does not fit the type; get then returns its default. |text| arrives
// trimmed and not empty.
template <typename T>
bool fromText(std::string_view text, T* value);

template <>
bool fromText(std::string_view text, bool* value)
{
    if (text == "true" || text == "1")
    {
        *value = true;
        return true;
    }
    if (text == "false" || text == "0")
    {
        *value = false;
        return true;
    }
    return false;
}

template <>
bool fromText(std::string_view text, uint16_t* value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;

    uint32_t result = 0;
    for (char ch : text)
    {
        if (ch < '0' || ch > '9')
            return false;
        result = result * 10 + static_cast<uint32_t>(ch - '0');
        // Checked after every digit, so |result| is at most 65535 before the next step and 65535 *
        // 10 + 9 cannot overflow 32 bits. "65536" goes from 6553 to 65536 and is refused.
        if (result > 65535)
            return false;
    }

    *value = static_cast<uint16_t>(result);
    return true;
}

template <>
bool fromText(std::string_view text, uint32_t* value)
{
    return stringToUint(text, value);
}

template <>
bool fromText(std::string_view text, int32_t* value)
{
    return stringToInt(text, value);
}

template <>
bool fromText(std::string_view text, int64_t* value)
{
    return stringToInt64(text, value);
}

template <>
bool fromText(std::string_view text, std::u16string* value)
{
    return utf16FromUtf8(text, value);
}

template <>
bool fromText(std::string_view text, std::string* value)
{
    *value = text;
    return true;
}

template <>
bool fromText(std::string_view text, ByteArray* value)
{
    *value = fromHex(text);
    return true;
}

std::string toText(bool value) { return value ? "true" : "false"; }
std::string toText(uint16_t value) { return numberToString(static_cast<unsigned int>(value)); }
std::string toText(uint32_t value) { return numberToString(static_cast<unsigned int>(value)); }
std::string toText(int32_t value) { return numberToString(static_cast<int>(value)); }
std::string toText(int64_t value) { return numberToString(value); }
std::string toText(const std::u16string& value) { return utf8FromUtf16(value); }
std::string toText(const std::string& value) { return value; }
std::string toText(const ByteArray& value) { return toHex(value); }

} // namespace

template <typename T>
T Settings::get(std::string_view key, const T& default_value) const
{
    auto it = map_.find(key);
    if (it == map_.end())
        return default_value;

    // A value of white space alone counts as missing. The trimming also applies to strings: " x "
    // is read as "x".
    std::string_view text = trimWhitespaceASCII(it->second);
    if (text.empty())
        return default_value;

    T value;
    if (!fromText(text, &value))
        return default_value;

    return value;
}

template <typename T>
void Settings::set(std::string_view key, const T& value)
{
    map_.insert_or_assign(std::string(key), toText(value));
    modified_ = true;
}

// The templates are defined in a source file, so other files can link only against the types
// listed here. A new type needs a fromText, a toText and a line in both lists.
template bool Settings::get(std::string_view, const bool&) const;
template uint16_t Settings::get(std::string_view, const uint16_t&) const;
template uint32_t Settings::get(std::string_view, const uint32_t&) const;
template int32_t Settings::get(std::string_view, const int32_t&) const;
template int64_t Settings::get(std::string_view, const int64_t&) const;
template std::u16string Settings::get(std::string_view, const std::u16string&) const;
template std::string Settings::get(std::string_view, const std::string&) const;
template ByteArray Settings::get(std::string_view, const ByteArray&) const;

template void Settings::set(std::string_view, const bool&);
template void Settings::set(std::string_view, const uint16_t&);
template void Settings::set(std::string_view, const uint32_t&);
template void Settings::set(std::string_view, const int32_t&);
template void Settings::set(std::string_view, const int64_t&);
template void Settings::set(std::string_view, const std::u16string&);
template void Settings::set(std::string_view, const std::string&);
template void Settings::set(std::string_view, const ByteArray&);

void Settings::remove(std::string_view key)
{
    const std::string prefix = strCat({ key, "/" });

    auto it = map_.lower_bound(prefix);
    while (it != map_.end() && startsWith(it->first, prefix))
        it = map_.erase(it);

    modified_ = true;
}

// With the group "Users/1", the key "Users/1/Name" becomes "Name"; "Users/10/Name" stays out
// because of the slash added to the prefix.
Settings Settings::getGroup(std::string_view group) const
{
    const std::string prefix = strCat({ group, "/" });
    Settings result;

    // Keys with the prefix form one run in byte order, starting at the prefix itself.
    for (auto it = map_.lower_bound(prefix); it != map_.end(); ++it)
    {
        if (!startsWith(it->first, prefix))
            break;
        // Cutting the same prefix off sorted keys keeps them sorted, so each entry belongs at the
        // end and the hint makes the insertion cheap.
        result.map_.emplace_hint(result.map_.end(), it->first.substr(prefix.size()), it->second);
    }

    return result;
}

Settings::Array Settings::getArray(std::string_view key) const
{
    // A missing or unreadable size gives 0 and so an empty array; 4000000000 is cut to 65536.
    const uint32_t size = std::min(get<uint32_t>(joinKey(key, "size"), 0), kMaxArraySize);

    Array result;
    result.reserve(size);
    // Elements count from 1. One without entries still comes back, as an empty Settings, so
    // positions hold.
    for (uint32_t i = 1; i <= size; ++i)
        result.emplace_back(getGroup(joinKey(key, numberToString(i))));

    return result;
}

void Settings::setArray(std::string_view key, const Array& array)
{
    for (size_t i = 0; i < array.size(); ++i)
    {
        // The element at index 0 is stored under number 1, as getArray expects: for the key
        // "Users" its "Name" goes to "Users/1/Name".
        const std::string element_key = joinKey(key, numberToString(static_cast<uint64_t>(i + 1)));
        for (const auto& [name, value] : array[i].map_)
            map_.insert_or_assign(joinKey(element_key, name), value);
    }

    modified_ = true;
    // Written for an empty array as well, which then reads back with size 0.
    set<uint32_t>(joinKey(key, "size"), static_cast<uint32_t>(array.size()));
}

} // namespace base
