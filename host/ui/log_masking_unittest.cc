/*
 * Runs a table of names and values through maskedEnvironmentValue(), covering each mark, letter
 * case, an empty value and plain names.
 */
#include "host/ui/log_masking.h"

#include <gtest/gtest.h>

namespace host {

TEST(LogMaskingTest, SecretLookingNamesAreMasked)
{
    const struct
    {
        const char* name;
        const char* value;
        const char* logged;
    } cases[] = {
        { "DB_PASSWORD", "hunter2", "********" },
        { "github_token", "ghp_x", "********" },
        { "ClientSecret", "s", "********" },
        { "SSH_AUTH_KEY", "k", "********" },
        { "API_KEY", "", "" },
        { "HOME", "/root", "/root" },
        { "PATH", "/usr/bin", "/usr/bin" },
    };

    // EXPECT_EQ lets the remaining rows run after a failure, and the streamed name tells which row
    // failed.
    for (const auto& test_case : cases)
        EXPECT_EQ(maskedEnvironmentValue(test_case.name, test_case.value), test_case.logged)
            << test_case.name;
}

} // namespace host
