#ifndef BASE_SETTINGS_SETTINGS_H
#define BASE_SETTINGS_SETTINGS_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Flat key/value store: keys are paths with "/" between segments, values are always text.
// Typed access converts on the way in and out; groups and arrays (key/size plus key/1, key/2,
// ...) sit on top. An object belongs to the thread that uses it.
class Settings
{
public:
    using Map = std::map<std::string, std::string, std::less<>>;
    using Array = std::vector<Settings>;

    Settings() = default;
    virtual ~Settings() = default;

    Settings(const Settings&) = default;
    Settings& operator=(const Settings&) = default;
    Settings(Settings&&) = default;
    Settings& operator=(Settings&&) = default;

    // The stored value converted to T, or |default_value| when the key is absent, its text is
    // blank or it does not convert. T is one of bool, uint16_t, uint32_t, int32_t, int64_t,
    // std::u16string, std::string and ByteArray.
    template <typename T>
    T get(std::string_view key, const T& default_value = T()) const;

    template <typename T>
    void set(std::string_view key, const T& value);
    void set(std::string_view key, const char* value) { set<std::string>(key, value); }
    void set(std::string_view key, std::string_view value)
    {
        set<std::string>(key, std::string(value));
    }
    void set(std::string_view key, const char16_t* value) { set<std::u16string>(key, value); }

    // Erases every entry under "key/" (an entry named exactly |key| stays).
    void remove(std::string_view key);

    Settings getGroup(std::string_view group) const;

    Array getArray(std::string_view key) const;
    // Does not erase older elements beyond the new size; call remove() first to shrink.
    void setArray(std::string_view key, const Array& array);

    const Map& constMap() const { return map_; }
    bool isModified() const { return modified_; }

protected:
    Map& map() { return map_; }

private:
    Map map_;
    bool modified_ = false;
};

} // namespace base

#endif // BASE_SETTINGS_SETTINGS_H
