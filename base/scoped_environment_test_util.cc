/*
 * Changes environment variables in the constructor, saving each earlier value first, and restores
 * them in the destructor.
 */
#include "base/scoped_environment_test_util.h"

#include <cstdlib>

namespace base::test {

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<const char*, const char*>> values)
{
    for (const auto& [name, value] : values)
    {
        // The old text is copied before setenv() can overwrite it. An empty optional means the
        // variable was not set, which differs from an empty value.
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, so that a name given twice ends as it began.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

} // namespace base::test
