/*
 * Keeps one optional typed value in process memory, and a single mutex guards the reads and
 * replacements here. Stored error codes decide whether open and writeDword succeed; read ignores
 * them.
 */
#include "host/win/sas_policy_store.h"

namespace host {

// static
SasPolicyStore& SasPolicyStore::instance()
{
    static SasPolicyStore store;
    return store;
}

bool SasPolicyStore::open(int* error_code)
{
    std::scoped_lock lock(lock_);
    *error_code = open_error_;
    return open_error_ == 0;
}

std::optional<SasPolicyStore::Value> SasPolicyStore::read()
{
    std::scoped_lock lock(lock_);
    return value_;
}

bool SasPolicyStore::writeDword(uint32_t value, int* error_code)
{
    std::scoped_lock lock(lock_);
    *error_code = write_error_;
    if (write_error_)
        return false;

    Value stored;
    stored.type = Type::DWORD;
    stored.data.resize(sizeof(value));
    // Least significant byte first on any CPU, so 3 is stored as 03 00 00 00.
    for (size_t i = 0; i < sizeof(value); ++i)
        stored.data[i] = static_cast<uint8_t>(value >> (8 * i));
    value_ = std::move(stored);
    return true;
}

void SasPolicyStore::set(std::optional<Value> value)
{
    std::scoped_lock lock(lock_);
    value_ = std::move(value);
}

} // namespace host
