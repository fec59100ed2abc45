#ifndef HOST_UI_LOG_MASKING_H
#define HOST_UI_LOG_MASKING_H

#include <string>
#include <string_view>

namespace host {

// The value of an environment variable as it may go into a log: hidden when the name looks like
// it holds a secret (contains PASS, TOKEN, SECRET or KEY in any letter case).
std::string maskedEnvironmentValue(std::string_view name, std::string_view value);

} // namespace host

#endif // HOST_UI_LOG_MASKING_H
