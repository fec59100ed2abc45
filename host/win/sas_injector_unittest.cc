#include "host/win/sas_injector.h"

#include "host/win/sas_policy_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace host {

namespace {

using Value = SasPolicyStore::Value;
using Type = SasPolicyStore::Type;

Value dword(uint32_t value, Type type = Type::DWORD)
{
    Value result;
    result.type = type;
    for (int i = 0; i < 4; ++i)
        result.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return result;
}

class SasInjectorTest : public testing::Test
{
protected:
    void TearDown() override
    {
        SasInjector::setSendSasForTesting(nullptr);
        SasPolicyStore::instance().set(std::nullopt);
        SasPolicyStore::instance().setOpenError(0);
        SasPolicyStore::instance().setWriteError(0);
    }

    // Runs the sequence with a stand-in that records the policy value while it runs.
    std::optional<Value> inject()
    {
        std::optional<Value> during;
        int calls = 0;
        SasInjector::setSendSasForTesting([&]()
        {
            ++calls;
            during = SasPolicyStore::instance().read();
        });
        SasInjector::injectSas();
        EXPECT_EQ(calls, 1);
        return during;
    }
};

} // namespace

TEST_F(SasInjectorTest, PolicyIsRaisedAndRestored)
{
    Value text;
    text.type = Type::STRING;
    text.data = { 'o', 'n', 0, 0 };

    struct Case { std::optional<Value> before; uint32_t during; Value after; };
    const Case cases[] = {
        { std::nullopt, 2, dword(0) },                 // Missing: 0 is written back.
        { dword(1), 2, dword(1) },
        { dword(3), 3, dword(3) },                     // Already allowed: not raised.
        { dword(1, Type::BINARY), 2, dword(1) },       // Read like a number, written as one.
        { text, 2, dword(0) },                         // Another type counts as 0.
        { Value{ Type::DWORD, { 1, 0 } }, 2, dword(0) }, // Short value counts as 0.
    };

    for (const Case& test : cases)
    {
        SasPolicyStore::instance().set(test.before);
        std::optional<Value> during = inject();

        ASSERT_TRUE(during.has_value());
        EXPECT_EQ(during->data, dword(test.during).data);

        std::optional<Value> after = SasPolicyStore::instance().read();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->type, test.after.type);
        EXPECT_EQ(after->data, test.after.data);
    }
}

TEST_F(SasInjectorTest, FailuresStillSendTheSequence)
{
    // The key cannot be opened: the sequence goes out and nothing is written.
    SasPolicyStore::instance().set(dword(1));
    SasPolicyStore::instance().setOpenError(EACCES);
    std::optional<Value> during = inject();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->data, dword(1).data);

    // The value cannot be written: the same, and nothing is restored.
    SasPolicyStore::instance().setOpenError(0);
    SasPolicyStore::instance().setWriteError(EROFS);
    during = inject();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->data, dword(1).data);
    EXPECT_EQ(SasPolicyStore::instance().read()->data, dword(1).data);
}

} // namespace host
