#ifndef BASE_WIN_SECURITY_HELPERS_H
#define BASE_WIN_SECURITY_HELPERS_H

namespace base::win {

bool initializeComSecurity();

} // namespace base::win

#endif // BASE_WIN_SECURITY_HELPERS_H
