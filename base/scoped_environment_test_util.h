#ifndef BASE_SCOPED_ENVIRONMENT_TEST_UTIL_H
#define BASE_SCOPED_ENVIRONMENT_TEST_UTIL_H

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::test {

// Sets (a value) or clears (null) environment variables of the process for the life of the
// object; the destructor puts back what was there.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(
        std::initializer_list<std::pair<const char*, const char*>> values);
    ~ScopedEnvironment();

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace base::test

#endif // BASE_SCOPED_ENVIRONMENT_TEST_UTIL_H
