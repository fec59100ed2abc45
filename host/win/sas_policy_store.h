#ifndef HOST_WIN_SAS_POLICY_STORE_H
#define HOST_WIN_SAS_POLICY_STORE_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace host {

// The machine policy value that admits software-generated secure attention sequences. This
// platform has no such policy, so the value lives in this process-wide store, which keeps the
// value types and failure modes the policy steps handle. Any thread.
class SasPolicyStore
{
public:
    enum class Type { DWORD, BINARY, STRING };

    struct Value
    {
        Type type = Type::DWORD;
        base::ByteArray data;
    };

    static SasPolicyStore& instance();

    // False with an error code when the key cannot be opened.
    bool open(int* error_code);
    std::optional<Value> read();
    // False with an error code when the value cannot be written.
    bool writeDword(uint32_t value, int* error_code);

    // Test controls.
    void set(std::optional<Value> value);
    void setOpenError(int error_code) { open_error_ = error_code; }
    void setWriteError(int error_code) { write_error_ = error_code; }

private:
    SasPolicyStore() = default;

    std::mutex lock_;
    std::optional<Value> value_;
    int open_error_ = 0;
    int write_error_ = 0;
};

} // namespace host

#endif // HOST_WIN_SAS_POLICY_STORE_H
