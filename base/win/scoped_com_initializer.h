#ifndef BASE_WIN_SCOPED_COM_INITIALIZER_H
#define BASE_WIN_SCOPED_COM_INITIALIZER_H

#include <cstdint>

namespace base::win {

// Per-thread component-runtime initialisation for a scope. Linux has no such runtime, so the
// initialisation always succeeds and there is nothing to undo.
class ScopedCOMInitializer
{
public:
    ScopedCOMInitializer() = default;
    ~ScopedCOMInitializer() = default;

    ScopedCOMInitializer(const ScopedCOMInitializer&) = delete;
    ScopedCOMInitializer& operator=(const ScopedCOMInitializer&) = delete;

    bool isSucceeded() const { return hr_ >= 0; }

private:
    int32_t hr_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_SCOPED_COM_INITIALIZER_H
